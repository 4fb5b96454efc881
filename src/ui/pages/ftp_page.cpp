// The upload page's exchange (ui/main/pages/upload.inc), its two exclusive image choices and
// "Clear Now".
#include "ui/pages/ftp_page.h"

#include "engine/corva.h"
#include "notify/ftp.h"
#include "platform/guard.h"
#include "runtime/text_helpers.h"
#include "toolkit/dialog_service.h"
#include "toolkit/message_pump.h"
#include "toolkit/window_helpers.h"
#include "ui/pages/page_exchange.h"
#include "ui/settings/page_fields.h"

namespace {

// Carries the upload settings between the page's controls and the configuration object, and ties
// three of the page's controls to their handlers. Reading takes the typed text, drops
// placeholders, limits the numbers and stores the results; writing goes the other way with the
// same placeholder constants, so the two methods must stay in step. Both work inside OnPage, which
// hands them the form. The handlers are bound by InstallFTPPage and work on the form alone, except
// for the clearing button, which asks the engine to delete the uploaded files.
constexpr const char* ServerPlaceholder = "FTP Server...";
constexpr const char* UsernamePlaceholder = "Username...";
constexpr const char* PasswordPlaceholder = "Password...";
constexpr const char* FolderPlaceholder = "Remote Folder...";
constexpr const char* DefaultPrefix = "Quorvane";

// "Upload Single" and "Upload All" exclude each other; unchecking one leaves the other alone.
void Exclude(const char* where, TCheckBox* checked, TCheckBox* other)
{
    // The test reads the box's state after the click, so a box just unchecked does nothing here
    // and both choices may be off together.
    Guarded(where, EventErrorReporter(), [&] {
        if (checked->Checked())
            other->SetChecked(false);
    });
}

void ClearUploadedFilesButtonClick(TCorvaForm& f)
{
    Guarded("TCorvaForm::ClearUploadedFilesButtonClick", EventErrorReporter(), [&] {
        const std::string text = std::string("This will delete all saved images on your FTP server.") + '\r' +
                                 "Do you wish to continue?";
        // An answer other than Yes leaves before the page is disabled, so nothing has to be
        // undone.
        if (Dialogs().MessageBox(text, "Warning", TMsgIcon::Warning, TMsgButtons::YesNo) != idYes)
            return;
        // The page comes back whatever the start of the deletion does.
        struct TEnableAgain
        {
            TCorvaForm& form;
            ~TEnableAgain() { EnableControls(form.ConfigUploadGroupBox, true); }
        } enableAgain{f};
        // Declared after enableAgain and therefore destroyed first: the cursor guard ends before
        // the page is enabled again.
        const TCursorGuard hourglass;
        EnableControls(f.ConfigUploadGroupBox, false);
        // Runs the waiting messages once the controls are disabled, so the page can show its
        // disabled state before the deletion starts.
        ProcessMessages();
        // Without an engine nothing is deleted, and the page is simply enabled again on the way
        // out.
        if (f.Corva)
            f.Corva->DeleteFiles();
    });
}

} // namespace

void InstallFTPPage(TCorvaForm& form)
{
    // The handlers outlive this call, so they copy this pointer; capturing a local by reference
    // would leave it dangling.
    TCorvaForm* f = &form;
    form.UploadSingleImageCheckBox->OnClick = [f](TObject*) {
        Exclude("TCorvaForm::UploadSingleImageCheckBoxClick", f->UploadSingleImageCheckBox,
                f->UploadAllImagesCheckBox);
    };
    form.UploadAllImagesCheckBox->OnClick = [f](TObject*) {
        Exclude("TCorvaForm::UploadAllImagesCheckBoxClick", f->UploadAllImagesCheckBox,
                f->UploadSingleImageCheckBox);
    };
    form.ClearUploadedFilesButton->OnClick = [f](TObject*) { ClearUploadedFilesButtonClick(*f); };
}

bool TFTP::TConfiguration::ReadConfigurationFromPanel()
{
    return OnPage(Utility, Owner, "TFTP::TConfiguration::ReadConfigurationFromPanel", [&](TCorvaForm& f) {
        UploadImages = f.UploadImagesCheckBox->Checked();
        FTPServer = PlaceholderValue(f.FTPServerEdit->Text(), ServerPlaceholder);
        FTPPort = ClampPort(StrToIntSafe(TrimText(f.FTPPortEdit->Text())));
        FTPUsername = PlaceholderValue(f.FTPUsernameEdit->Text(), UsernamePlaceholder);
        FTPPassword = PlaceholderValue(f.FTPPasswordEdit->Text(), PasswordPlaceholder);
        FTPFolder = NormaliseFolder(PlaceholderValue(f.FTPFolderEdit->Text(), FolderPlaceholder));
        FTPFileNamePrefix = PrefixWithoutBlanks(f.FTPFileNamePrefixEdit->Text());
        // A prefix left empty is replaced at once, so after a read the stored prefix has text.
        if (FTPFileNamePrefix.empty())
            FTPFileNamePrefix = DefaultPrefix;
        FTPPassiveMode = f.FTPPassiveModeCheckBox->Checked();
        // Held between 1 and 999 whatever is typed: 0 becomes 1 and 5000 becomes 999.
        FTPTimeout = std::clamp(StrToIntSafe(TrimText(f.FTPTimeoutEdit->Text())), 1, 999);
        // Age and count have a lower bound but no upper one here: -5 is stored as 0.
        FTPMaximumImageAge = std::max(0, StrToIntSafe(TrimText(f.FTPMaxImageAgeEdit->Text())));
        FTPMaximumImages = std::max(0, StrToIntSafe(TrimText(f.FTPMaxImagesEdit->Text())));
        UploadSingleImage = f.UploadSingleImageCheckBox->Checked();
        UploadAllImages = f.UploadAllImagesCheckBox->Checked();
        UploadAVIMovie = f.UploadAVIMovieCheckBox->Checked();
        // Comes last, when the fields already hold the new values.
        RefreshIndicator();
    });
}

bool TFTP::TConfiguration::WriteConfigurationToPanel()
{
    return OnPage(Utility, Owner, "TFTP::TConfiguration::WriteConfigurationToPanel", [&](TCorvaForm& f) {
        f.UploadImagesCheckBox->SetChecked(UploadImages);
        f.FTPServerEdit->SetText(PlaceholderShown(FTPServer, ServerPlaceholder));
        f.FTPPortEdit->SetText(std::to_string(FTPPort));
        f.FTPUsernameEdit->SetText(PlaceholderShown(FTPUsername, UsernamePlaceholder));
        // The text goes in before the mask is chosen, because the next statement decides by what
        // the edit then holds.
        f.FTPPasswordEdit->SetText(PlaceholderShown(FTPPassword, PasswordPlaceholder));
        // The placeholder reads in clear; a password never does.
        f.FTPPasswordEdit->SetPasswordChar(f.FTPPasswordEdit->Text() == PasswordPlaceholder ? '\0' : '*');
        f.FTPFolderEdit->SetText(PlaceholderShown(FTPFolder, FolderPlaceholder));
        // The same fallback as in reading, but for display: an empty stored prefix stays empty
        // until the page is read back.
        f.FTPFileNamePrefixEdit->SetText(FTPFileNamePrefix.empty() ? DefaultPrefix : FTPFileNamePrefix);
        f.FTPPassiveModeCheckBox->SetChecked(FTPPassiveMode);
        f.FTPTimeoutEdit->SetText(std::to_string(FTPTimeout));
        f.FTPMaxImageAgeEdit->SetText(std::to_string(FTPMaximumImageAge));
        f.FTPMaxImagesEdit->SetText(std::to_string(FTPMaximumImages));
        // All before single: with both on, single's click unchecks all.
        f.UploadAllImagesCheckBox->SetChecked(UploadAllImages);
        f.UploadSingleImageCheckBox->SetChecked(UploadSingleImage);
        f.UploadAVIMovieCheckBox->SetChecked(UploadAVIMovie);
    });
}
