// The save-images and recorder pages' own handlers: the folder browse buttons, "Clear Now" and the
// archive prefix's character filter (ui/main/pages/images.inc, record.inc).
#include "ui/main/corva_form.h"

#include "engine/corva.h"
#include "platform/file_prefix.h"
#include "platform/regex.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "store/images.h"
#include "store/recorder.h"
#include "toolkit/dialog_service.h"
#include "toolkit/message_pump.h"
#include "toolkit/window_helpers.h"
#include "ui/windows/select_folder_form.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr const char* ClearQuestion = "\rDo you wish to continue?";

// The characters a file name may hold; the bars inside the brackets are members of the set.
constexpr const char* OutsideFileNameSet =
    R"([^ |a-z|A-Z|0-9|\$|%|'|`|\-|@|\{|\}|~|!|#|\(|\)|&|_|\^|\+|,|\.|=|\[|\]]+)";

std::string WithSeparator(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// The picker opens on the applied folder, made when missing (a failure there is no reason not to
// pick); true with the chosen folder, ending in "/".
bool PickFolder(TCorvaForm& form, const std::string& applied, std::string& chosen)
{
    if (!applied.empty()) {
        std::error_code ignored;
        fs::create_directories(applied, ignored);
    }
    TSelectFolderForm& picker = form.FolderPicker();
    picker.SetPath(applied);
    if (picker.Pick(&form) != mrOk)
        return false;
    chosen = WithSeparator(picker.Path());
    return !picker.Path().empty();
}

// Deletes the program's own files of prefix in folder: stamped pictures, and with movies the
// archive's movies. Nothing in a subfolder, nothing through a link: the folder may hold the
// user's own pictures.
void DeleteOwnImages(const std::string& folder, const std::string& prefix, bool movies)
{
    std::error_code error;
    if (folder.empty() || !fs::is_directory(fs::symlink_status(folder, error)))
        return;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        const bool ours = IsStampedFileName(name, prefix, {"jpg", "bmp"}) || (movies && IsStampedMovieName(name, prefix));
        if (ours && fs::is_regular_file(entry.symlink_status(error)))
            fs::remove(entry.path(), error);
    }
}

// "Clear Now" of a page: asks, then with the page disabled deletes the prefix's files in the
// field's folder (trimmed in place).
void ClearFolder(TControl* page, TEdit* folderEdit, TEdit* prefixEdit, const char* which, bool movies)
{
    const std::string question = std::string("This will delete all saved images in your ") + which + "." + ClearQuestion;
    if (Dialogs().MessageBox(question, "Warning", TMsgIcon::Warning, TMsgButtons::YesNo) != idYes)
        return;
    TCursorGuard busy;
    struct TEnabledAgain
    {
        TControl* page;
        ~TEnabledAgain() { EnableControls(page, true); }
    } again{page};
    EnableControls(page, false);
    ProcessMessages();  // once, so that the page shows disabled; no frame is stored meanwhile
    const std::string folder = TrimText(folderEdit->Text());
    folderEdit->SetText(folder);
    DeleteOwnImages(WithSeparator(folder), TypedFilePrefix(prefixEdit->Text()), movies);
}

} // namespace

void TCorvaForm::ConnectFolderPages()
{
    const auto click = [this](void (TCorvaForm::*handler)(TObject*)) {
        return [this, handler](TObject* sender) { (this->*handler)(sender); };
    };
    BrowseBackupFolderButton->OnClick = click(&TCorvaForm::BrowseBackupFolderButtonClick);
    BrowseRecorderFolderButton->OnClick = click(&TCorvaForm::BrowseRecorderFolderButtonClick);
    ClearImageSaveFolderButton->OnClick = click(&TCorvaForm::ClearImageSaveFolderButtonClick);
    ClearRecorderFolderButton->OnClick = click(&TCorvaForm::ClearRecorderFolderButtonClick);
    // The field's own filter runs after the shared entry rules bound to it.
    TKeyPressEvent shared = std::move(FileNamePrefixEdit->OnKeyPress);
    FileNamePrefixEdit->OnKeyPress = [this, shared](TObject* sender, char& key) {
        if (shared)
            shared(sender, key);
        if (key)
            FileNamePrefixEditKeyPress(sender, key);
    };
}

void TCorvaForm::BrowseBackupFolderButtonClick(TObject*)
{
    Handler("TCorvaForm::BrowseBackupFolderButtonClick", [&] {
        std::string chosen;
        if (PickFolder(*this, Corva->Images->Configuration->EffectiveFolder(), chosen))
            ImageFolderEdit->SetText(chosen);
    });
}

void TCorvaForm::BrowseRecorderFolderButtonClick(TObject*)
{
    Handler("TCorvaForm::BrowseRecorderFolderButtonClick", [&] {
        std::string chosen;
        if (!PickFolder(*this, Corva->Recorder->Configuration->EffectiveFolder(), chosen))
            return;
        // Names are case-sensitive here: another letter case is another folder.
        if (chosen == WithSeparator(Corva->Images->Configuration->EffectiveFolder())) {
            Dialogs().MessageBox("The Recorder Images Folder cannot be the same as the Security Images Folder",
                                 "Folder Error", TMsgIcon::Error, TMsgButtons::Ok);
            return;
        }
        RecorderFolderEdit->SetText(chosen);
    });
}

void TCorvaForm::ClearImageSaveFolderButtonClick(TObject*)
{
    Handler("TCorvaForm::ClearImageSaveFolderButtonClick", [&] {
        ClearFolder(ConfigImagesGroupBox, ImageFolderEdit, FileNamePrefixEdit, "Image Save Folder", true);
    });
}

void TCorvaForm::ClearRecorderFolderButtonClick(TObject*)
{
    Handler("TCorvaForm::ClearRecorderFolderButtonClick", [&] {
        ClearFolder(ConfigRecordGroupBox, RecorderFolderEdit, RecordedImagePrefixEdit, "Image Recorder Folder", false);
    });
}

void TCorvaForm::FileNamePrefixEditKeyPress(TObject*, char& Key)
{
    Handler("TCorvaForm::FileNamePrefixEditKeyPress", [&] {
        const auto code = static_cast<unsigned char>(Key);
        if (code < 32 || code > 126)
            return;  // control keys, DEL and the bytes of other letters are not tested
        TRegex& regex = *Utility->Regex;
        regex.Expression = OutsideFileNameSet;
        regex.Subject = FileNamePrefixEdit->Text() + Key;
        if (regex.Search() && !regex.Matches.empty())
            Key = 0;
    });
}
