// The remote control page's exchange (ui/main/facts/remote.inc), its include boxes and buttons, and
// the publishing of the control page by FTP.
#include "ui/pages/remote_page.h"

#include "engine/corva.h"
#include "notify/ics_ftp_thread.h"
#include "platform/application_state.h"
#include "platform/atomic_file.h"
#include "platform/exception.h"
#include "platform/guard.h"
#include "remote/remote.h"
#include "runtime/shared/log.h"
#include "runtime/text_helpers.h"
#include "toolkit/dialog_service.h"
#include "ui/pages/page_exchange.h"
#include "ui/settings/page_fields.h"
#include "ui/settings/scratch_settings.h"

#include <filesystem>

namespace {

// Connects the remote control page to its settings: InstallRemotePage hooks up the click handlers,
// and the two panel methods copy the boxes to the fields and back. An upload first reads the page
// into the fields; UploadIniFile then prepares an FTP thread, has AddUploadFiles fill that
// thread's own folder, resumes it and waits for the result. The two upload methods share
// UploadThread, which UploadIniFile sets and clears again at its end. SwitchPairs ties the page's
// switches to SwitchValues by position, so reading, writing and publishing all depend on its
// order.
constexpr const char* URLPlaceholder = "Remote Web Page URL...";
constexpr const char* IniPlaceholder = "Configuration File Name...";
constexpr const char* ServerPlaceholder = "FTP Server...";
constexpr const char* UsernamePlaceholder = "Username...";
constexpr const char* PasswordPlaceholder = "Password...";
constexpr const char* FolderPlaceholder = "Remote Folder...";

// Each switch's value box and the include box that says whether the page publishes it, in the
// page's order.
struct TSwitchPair
{
    TCheckBox* TCorvaForm::*Value;
    TCheckBox* TCorvaForm::*Include;
};

// Entry i belongs to SwitchValues[i]. Moving a row without moving the stored values would give a
// switch its neighbour's setting; row 0 is the camera, row 9 the outputs.
constexpr TSwitchPair SwitchPairs[RemoteSwitchCount] = {
    {&TCorvaForm::RemoteEnableCameraCheckBox, &TCorvaForm::CameraRadioButton},
    {&TCorvaForm::RemoteStartStopCameraCheckBox, &TCorvaForm::StartStopCameraRadioButton},
    {&TCorvaForm::RemoteRecordImagesCheckBox, &TCorvaForm::RecorderRadioButton},
    {&TCorvaForm::RemoteEnableSchedulerCheckBox, &TCorvaForm::SchedulerRadioButton},
    {&TCorvaForm::RemoteSaveImagesCheckBox, &TCorvaForm::SaveImagesRadioButton},
    {&TCorvaForm::RemoteUploadImagesCheckBox, &TCorvaForm::UploadImagesRadioButton},
    {&TCorvaForm::RemoteNotifyBySMSCheckBox, &TCorvaForm::NotifyBySMSRadioButton},
    {&TCorvaForm::RemoteNotifyByEmailCheckBox, &TCorvaForm::NotifyByEmailRadioButton},
    {&TCorvaForm::RemoteRunProgramsCheckBox, &TCorvaForm::RunProgramsRadioButton},
    {&TCorvaForm::RemoteEnableOutputsCheckBox, &TCorvaForm::OutputsRadioButton},
};

// Returns nothing, so a handler can show the box and leave in one statement with return
// ErrorBox(...).
void ErrorBox(const std::string& text, const std::string& caption)
{
    Dialogs().MessageBox(text, caption, TMsgIcon::Error, TMsgButtons::Ok);
}

// The configuration file named on the page, trimmed; "" for none.
std::string NamedIniFile(TCorvaForm& f)
{
    const std::string text = TrimText(f.RemoteINIFileEdit->Text());
    return text == IniPlaceholder ? "" : text;
}

void EditRemoteINIFileButtonClick(TCorvaForm& f)
{
    Guarded("TCorvaForm::EditRemoteINIFileButtonClick", EventErrorReporter(), [&] {
        const std::string text = TrimText(f.RemoteINIFileEdit->Text());
        // The trimmed text goes back into the box before the checks, so it stays trimmed even when
        // the name is then refused.
        f.RemoteINIFileEdit->SetText(text);
        if (text.empty() || text == IniPlaceholder)
            return ErrorBox("Remote INI File not selected.", "INI File Error");
        if (!IsRegularFile(text))
            return ErrorBox("Remote INI File does not exist.", "INI File Error");
        Dialogs().OpenUrl(text);
    });
}

void BrowseRemoteINIFileButtonClick(TCorvaForm& f)
{
    Guarded("TCorvaForm::BrowseRemoteINIFileButtonClick", EventErrorReporter(), [&] {
        TOpenDialog& dialog = *f.OpenFileDialog;
        // The dialog is shared with the configuration-file commands. The guard object must exist
        // before the first change below, because it saves the folder and name it finds and puts
        // them back on every way out.
        const TDialogRestore restore(dialog);
        dialog.Filter = "Remote INI Files (*.ini)|*.ini";
        dialog.Title = "Select Remote INI File";
        // The dialog starts from the stored name, not from what is typed in the box. Without an
        // engine the name counts as empty and the data folder is used.
        const std::string stored = f.Corva ? f.Corva->Remote->Configuration->IniFileName : "";
        if (stored.empty() || stored == IniPlaceholder) {
            dialog.InitialDir = f.Utility->DataFolder;
            dialog.FileName = "Quorvane.ini";
        } else {
            dialog.InitialDir = f.Utility->ExtractFilePathEx(stored, false);
            dialog.FileName = f.Utility->ExtractFileNameEx(stored, false);
        }
        // A cancelled dialog, or a name that is not an existing file, leaves the box as it was.
        // The stored setting is not touched here; it follows when the page is read.
        if (dialog.Execute() && IsRegularFile(dialog.FileName))
            f.RemoteINIFileEdit->SetText(dialog.FileName);
    });
}

void BrowseRemoteWebPageButtonClick(TCorvaForm& f)
{
    Guarded("TCorvaForm::BrowseRemoteWebPageButtonClick", EventErrorReporter(), [&] {
        std::string url = TrimText(f.RemoteURLEdit->Text());
        if (url.empty() || url == URLPlaceholder)
            return ErrorBox("Remote Web Page not specified.", "Remote Web Page Error");
        if (f.Utility->IsValidUrl(url))
            f.RemoteURLEdit->SetText(url);
        Dialogs().OpenUrl(url);
    });
}

void UploadRemotePageButtonClick(TCorvaForm& f)
{
    Guarded("TCorvaForm::UploadRemotePageButtonClick", EventErrorReporter(), [&] {
        if (!f.Corva)
            return;
        TCorvaForm::TCorva& e = *f.Corva;
        // The page is published as it stands; the module takes it only with Ok.
        const TScratchSettings<TRemote> scratch(*e.Remote);
        // The read below overwrites the live configuration, so the scratch object has to be made
        // before it.
        TRemote::TConfiguration& c = *e.Remote->Configuration;
        if (!c.ReadConfigurationFromPanel())
            return;
        const TCursorGuard hourglass;
        e.SetStatusMessage(true, "Uploading Remote Configuration File", 0);
        // Returns only when the upload has ended, been refused or failed, so the messages below
        // report a final result.
        if (c.UploadIniFile()) {
            Dialogs().MessageBox("Remote Configuration file successfully uploaded.", "File Upload",
                                 TMsgIcon::Information, TMsgButtons::Ok);
            e.SetStatusMessage(true, "Remote Configuration upload successful", 5);
        } else {
            ErrorBox("Remote Configuration file upload failed!", "File Upload Error");
            e.SetStatusMessage(true, "Remote Configuration upload failed", 5);
        }
    });
}

} // namespace

void InstallRemotePage(TCorvaForm& form)
{
    // The handlers keep this pointer after the function has returned, so the form must outlive its
    // controls' click handlers.
    TCorvaForm* f = &form;
    form.EnableRemoteURLCheckBox->OnClick = [f](TObject*) {
        Guarded("TCorvaForm::EnableRemoteURLCheckBoxClick", EventErrorReporter(),
                [&] { f->RemoteURLEdit->SetEnabled(f->EnableRemoteURLCheckBox->Checked()); });
    };
    // The controls must already exist, because their pointers are fetched now. Each handler copies
    // its own two pointers, since the loop variables are gone by the time of a click.
    for (const TSwitchPair& pair : SwitchPairs) {
        TCheckBox* value = form.*pair.Value;
        TCheckBox* include = form.*pair.Include;
        include->OnClick = [value, include](TObject*) {
            // Leaving a switch out only disables its value box and keeps the tick, so including it
            // again brings the old choice back.
            Guarded("TCorvaForm::IncludeRadioButtonClick", EventErrorReporter(),
                    [&] { value->SetEnabled(include->Checked()); });
        };
    }
    form.EditRemoteINIFileButton->OnClick = [f](TObject*) { EditRemoteINIFileButtonClick(*f); };
    form.BrowseRemoteINIFileButton->OnClick = [f](TObject*) { BrowseRemoteINIFileButtonClick(*f); };
    form.BrowseRemoteWebPageButton->OnClick = [f](TObject*) { BrowseRemoteWebPageButtonClick(*f); };
    form.UploadRemotePageButton->OnClick = [f](TObject*) { UploadRemotePageButtonClick(*f); };
}

bool TRemote::TConfiguration::ReadConfigurationFromPanel()
{
    return OnPage(Utility, Owner, "TRemote::TConfiguration::ReadConfigurationFromPanel", [&](TCorvaForm& f) {
        EnableRemoteControl = f.EnableRemoteControlCheckBox->Checked();
        EnableURL = f.EnableRemoteURLCheckBox->Checked();
        RemoteInterval = ClampInterval(StrToIntSafe(TrimText(f.RemoteIntervalEdit->Text())));
        RemoteURL = PlaceholderValue(f.RemoteURLEdit->Text(), URLPlaceholder);
        // A refused address is stored as empty, while the box keeps the typed text for correction.
        if (!RemoteURL.empty()) {
            if (Utility->IsValidUrl(RemoteURL))
                f.RemoteURLEdit->SetText(RemoteURL);
            else
                RemoteURL.clear();
        }
        for (int i = 0; i < RemoteSwitchCount; ++i) {
            const TCheckBox* value = f.*SwitchPairs[i].Value;
            // A disabled box counts as off whatever its tick: ticked but not included is stored as
            // false.
            SwitchValues[static_cast<std::size_t>(i)] = value->Enabled() && value->Checked();
        }
        IniFileName = PlaceholderValue(f.RemoteINIFileEdit->Text(), IniPlaceholder);
        FTPServer = PlaceholderValue(f.FTPRemoteServerEdit->Text(), ServerPlaceholder);
        FTPUsername = PlaceholderValue(f.FTPRemoteUsernameEdit->Text(), UsernamePlaceholder);
        FTPPassword = PlaceholderValue(f.FTPRemotePasswordEdit->Text(), PasswordPlaceholder);
        FTPFolder = PlaceholderValue(f.FTPRemoteFolderEdit->Text(), FolderPlaceholder);
        // A folder typed as cams\front is stored as cams/front, the separator FTP paths use.
        std::replace(FTPFolder.begin(), FTPFolder.end(), '\\', '/');
        FTPPort = StrToIntSafe(TrimText(f.FTPRemotePortEdit->Text()));
        FTPTimeout = StrToIntSafe(TrimText(f.FTPRemoteTimeoutEdit->Text()));
        FTPPassiveMode = f.FTPRemotePassiveModeCheckBox->Checked();
        // Comes last, when all the fields above hold their new values.
        TransferToThread();
    });
}

bool TRemote::TConfiguration::WriteConfigurationToPanel()
{
    return OnPage(Utility, Owner, "TRemote::TConfiguration::WriteConfigurationToPanel", [&](TCorvaForm& f) {
        f.EnableRemoteControlCheckBox->SetChecked(EnableRemoteControl);
        f.EnableRemoteURLCheckBox->SetChecked(EnableURL);
        // The field follows the tick whether or not the tick changed.
        f.RemoteURLEdit->SetEnabled(EnableURL);
        // A running thread's interval wins over the stored one. A zero from either is shown as
        // 180, so the next read of the page takes up 180 unless the user changes it.
        const TRemoteThread* thread = Owner->RemoteThread.get();
        const int interval = thread ? thread->Interval : RemoteInterval;
        f.RemoteIntervalEdit->SetText(std::to_string(interval == 0 ? 180 : interval));
        f.RemoteURLEdit->SetText(PlaceholderShown(RemoteURL, URLPlaceholder));
        // Only the value boxes are filled; the include boxes keep their state, as SwitchValues
        // does not record them.
        for (int i = 0; i < RemoteSwitchCount; ++i)
            (f.*SwitchPairs[i].Value)->SetChecked(SwitchValues[static_cast<std::size_t>(i)]);
        f.FTPRemotePassiveModeCheckBox->SetChecked(FTPPassiveMode);
        f.FTPRemoteServerEdit->SetText(PlaceholderShown(FTPServer, ServerPlaceholder));
        f.FTPRemoteUsernameEdit->SetText(PlaceholderShown(FTPUsername, UsernamePlaceholder));
        // Must be set before the mask is chosen, because the next statement compares the box's
        // text with the placeholder.
        f.FTPRemotePasswordEdit->SetText(PlaceholderShown(FTPPassword, PasswordPlaceholder));
        // The placeholder reads in clear; a password never does.
        f.FTPRemotePasswordEdit->SetPasswordChar(f.FTPRemotePasswordEdit->Text() == PasswordPlaceholder ? '\0' : '*');
        f.FTPRemoteFolderEdit->SetText(PlaceholderShown(FTPFolder, FolderPlaceholder));
        f.RemoteINIFileEdit->SetText(PlaceholderShown(IniFileName, IniPlaceholder));
        // Zero stands for not set: the page then offers 21, the standard FTP port, and a timeout
        // of 60.
        f.FTPRemotePortEdit->SetText(std::to_string(FTPPort == 0 ? 21 : FTPPort));
        f.FTPRemoteTimeoutEdit->SetText(std::to_string(FTPTimeout == 0 ? 60 : FTPTimeout));
    });
}

// Needs UploadThread set and its folder created, and must run before the thread is resumed. An
// exception thrown inside is reported by OnPage and comes back as false, which UploadIniFile
// treats as a failed upload.
bool TRemote::TConfiguration::AddUploadFiles()
{
    return OnPage(Utility, Owner, "TRemote::TConfiguration::AddUploadFiles", [&](TCorvaForm& f) {
        if (!UploadThread)
            throw Exception("No upload thread");
        TICSFTPThread& thread = *UploadThread;
        // Held for the call, released on every path.
        const TScopedHold hold(thread);
        const std::string folder = thread.TempFolder;
        if (!IsFolder(folder))
            throw Exception("Upload folder does not exist");

        // Three states per switch: -1 for not included, 0 for off, 1 for on. Inclusion is taken
        // from the page and the value from SwitchValues, so the page must have been read
        // beforehand. An included, unticked switch gives 0; the same switch left out gives -1.
        std::array<int, RemoteSwitchCount> values{};
        for (int i = 0; i < RemoteSwitchCount; ++i)
            values[static_cast<std::size_t>(i)] =
                (f.*SwitchPairs[i].Value)->Enabled() ? (SwitchValues[static_cast<std::size_t>(i)] ? 1 : 0) : -1;

        // The configuration goes first, so the page never names a file the server lacks.
        std::string named = NamedIniFile(f);
        if (!named.empty() && IsRegularFile(named)) {
            const std::string copy = folder + f.Utility->ExtractFileNameEx(named, false);
            std::error_code error;
            // With an error code the copy does not throw. A failed copy only clears the name, and
            // the page is still published without a configuration file.
            std::filesystem::copy_file(named, copy, std::filesystem::copy_options::overwrite_existing, error);
            if (error)
                named.clear();
            else
                thread.UploadFiles.push_back(copy);
        } else {
            named.clear();
        }
        const std::string page = folder + PageFileName(IniFileName);
        // Unlike the configuration copy, the page is essential: if it cannot be written, the whole
        // upload fails.
        if (WriteFileAtomic(page, PageText(values, named)) != TWriteResult::Written)
            throw Exception("Unable to write the remote control page");
        thread.UploadFiles.push_back(page);
    });
}

bool TRemote::TConfiguration::UploadIniFile()
{
    // These four live outside the guarded body so that the cleanup after it can still see them
    // when the body fails halfway; uploaded then simply stays false.
    TICSFTPThread* made = nullptr;
    TCorvaForm::TCorva* engine = nullptr;
    std::string madeFolder;  // the upload's own temporary folder, made below
    bool uploaded = false;
    OnPage(Utility, Owner, "TRemote::TConfiguration::UploadIniFile", [&](TCorvaForm& f) {
        if (!f.Corva)
            return;
        TCorvaForm::TCorva& e = *f.Corva;
        engine = &e;
        // One upload at a time: CurrentFTPThread and the two result flags below belong to the
        // engine and hold a single transfer's state.
        if (e.FTPThreadCount > 0)
            return ErrorBox("An FTP Upload is currently in progress.", "Upload Error");
        if (FTPServer.empty() || FTPServer == ServerPlaceholder)
            return ErrorBox("FTP Server not specified.", "Upload Error");
        if (FTPPort == 0)
            return ErrorBox("FTP Port not specified.", "Upload Error");
        FTPTimeout = ClampTimeout(FTPTimeout);
        if (FTPPort < 2 || FTPPort > 65535)
            return;

        TFtpSettings account;
        account.Host = FTPServer;
        account.Port = FTPPort;
        account.UserName = FTPUsername;
        account.Password = FTPPassword;
        account.Folder = FTPFolder;
        account.Passive = FTPPassiveMode;
        account.Timeout = FTPTimeout;
        // Sets UploadThread for AddUploadFiles, and made for the cleanup and for telling this
        // thread from a later one.
        UploadThread = e.PrepareFTPThread(account, FTPFolder, 0, 0, &made);
        // Cleared before the thread is resumed; a result left from an earlier upload would end the
        // wait at once.
        e.FTPFinished = false;
        e.FTPSucceeded = false;
        TICSFTPThread& thread = *UploadThread;
        thread.UploadKind = 1;
        // A folder of this upload alone: the main window deletes it with the thread.
        thread.TempFolder = e.TempFolder + "Remote/" + e.ThreadFolderName(thread) + "/";
        madeFolder = thread.TempFolder;
        std::error_code error;
        std::filesystem::create_directories(thread.TempFolder, error);
        if (error || !IsFolder(thread.TempFolder))
            throw Exception("Unable to create temporary upload folder");
        if (!AddUploadFiles())
            throw Exception("Unable to create upload file set.");
        if (e.Log)
            e.Log->WriteRecord("Uploading Remote Configuration File to FTP Server \"" + FTPServer + "\"");
        // Resumed only after the folder is filled and the file list complete, so the thread never
        // works from a half-built list.
        thread.Resume();

        // The thread's result handlers set FTPFinished; the wait also ends when the program ends
        // or the thread is gone without a result.
        while (!e.FTPFinished && !ApplicationTerminated() && e.CurrentFTPThread == made)
            TCorvaForm::TCorva::NestedWait(100);
        // Both flags are needed: finished alone may mean a failed transfer, and a wait that ended
        // because the program is closing has no result.
        uploaded = e.FTPFinished && e.FTPSucceeded;
    });
    // A thread that is no longer the current one was freed by the main window.
    if (!uploaded && made && engine && engine->CurrentFTPThread == made) {
        // The stop frees the thread, unless its done message reaches the window's end-of-thread
        // handler during the stop's wait; the folder goes here whichever of the two freed it.
        engine->StopThread(made);
        if (!madeFolder.empty())
            Utility->DeleteFolder(madeFolder, true);
    } else if (uploaded && !madeFolder.empty()) {
        // Its files are sent once the thread has reported success.
        Utility->DeleteFolder(madeFolder, true);
    }
    // Cleared on every path, since the thread may be freed by now and the pointer would dangle.
    UploadThread = nullptr;
    return uploaded;
}
