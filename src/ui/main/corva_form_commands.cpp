// The commands of the general, network and status pages (the engine's own settings), the proxy
// boxes and the tray menu.
#include "engine/corva.h"

#include "notify/update_thread.h"
#include "platform/atomic_file.h"
#include "platform/exception.h"
#include "platform/file_modes.h"
#include "platform/paths.h"
#include "runtime/shared/log.h"
#include "runtime/utility.h"
#include "toolkit/dialog_service.h"
#include "toolkit/list_view.h"
#include "toolkit/message_pump.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace {

using TCorva = TCorvaForm::TCorva;

constexpr const char* UpdateErrorTitle = "Configuration Update Error";
constexpr const char* CannotAccess = "Unable to access Configuration File.";
// The device list's fixed entries: "None", "Default", "Network Camera".
constexpr int NetworkCameraEntry = 2;
// The shell's own numbers for a file that is not there and for one nothing opens.
constexpr int ShellFileNotFound = 2;
constexpr int ShellNoAssociation = 31;

// Shows the message and waits for Ok; for failures that a command reports itself instead of
// throwing.
void ErrorBox(const std::string& text, const std::string& title)
{
    Dialogs().MessageBox(text, title, TMsgIcon::Error, TMsgButtons::Ok);
}

// Lets a chain of file steps be written as plain statements: the first that fails throws, and the
// steps after it do not run.
void Require(bool done)
{
    if (!done)
        throw Exception(CannotAccess);
}

// Enables the proxy's four fields with its box and lights the box's LED.
void FollowProxyBox(TCorvaForm& f, TCheckBox* box, std::initializer_list<TEdit*> fields)
{
    for (TEdit* field : fields)
        field->SetEnabled(box->Checked());
    f.EnableCheckBoxClick(box);
}

} // namespace

// Ties the controls of these pages and the tray menu to their handlers. The same command may sit
// on several controls, such as the log on two buttons and a menu item, so the handlers must not
// assume which one was clicked.
void TCorvaForm::ConnectPageCommands()
{
    // Turns a member function into an event handler. The member pointer is captured by value,
    // since it has to outlast the call to click.
    const auto click = [this](void (TCorvaForm::*handler)(TObject*)) {
        return [this, handler](TObject* sender) { (this->*handler)(sender); };
    };
    WindowTitleEdit->OnChange = click(&TCorvaForm::WindowTitleEditChange);
    EnableErrorMessagesCheckBox->OnClick = click(&TCorvaForm::EnableErrorMessagesCheckBoxClick);
    TileOnStartupCheckBox->OnClick = click(&TCorvaForm::TileOnStartupCheckBoxClick);
    MinimizeAtStartupCheckBox->OnClick = click(&TCorvaForm::MinimizeAtStartupCheckBoxClick);
    AlwaysOnCheckBox->OnClick = click(&TCorvaForm::AlwaysOnCheckBoxClick);
    CheckForUpdatesButton->OnClick = click(&TCorvaForm::CheckForUpdatesButtonClick);
    CheckForUpdatesButton1->OnClick = click(&TCorvaForm::CheckForUpdatesButtonClick);
    ShowLogButton->OnClick = click(&TCorvaForm::ShowLogButtonClick);
    ShowLogButton1->OnClick = click(&TCorvaForm::ShowLogButtonClick);
    ShowLogFile1->OnClick = click(&TCorvaForm::ShowLogButtonClick);
    ClearLogButton->OnClick = click(&TCorvaForm::ClearLogButtonClick);
    for (TCheckBox* box : {InternetCheckLocalCheckBox, InternetCheckPingCheckBox, InternetCheckWebCheckBox})
        box->OnClick = click(&TCorvaForm::InternetCheckCheckBoxClick);
    BrowseConfigFileButton->OnClick = click(&TCorvaForm::BrowseConfigFileButtonClick);
    MergeIniFileButton->OnClick = click(&TCorvaForm::MergeIniFileButtonClick);
    ConfigVersionButton->OnClick = click(&TCorvaForm::ConfigVersionButtonClick);
    HTTPProxyServerCheckBox->OnClick = click(&TCorvaForm::HTTPProxyServerCheckBoxClick);
    FTPProxyServerCheckBox->OnClick = click(&TCorvaForm::FTPProxyServerCheckBoxClick);

    ShowWindowCommand->OnClick = click(&TCorvaForm::ShowWindowCommandClick);
    Exit1->OnClick = click(&TCorvaForm::Exit1Click);
    Configure1->OnClick = click(&TCorvaForm::Configure1Click);
    Open1->OnClick = click(&TCorvaForm::Open1Click);
    Play1->OnClick = click(&TCorvaForm::Play1Click);
    Alerts1->OnClick = click(&TCorvaForm::Alerts1Click);
}

// ---------------------------------------------------------------------------------------------
// The general page
// ---------------------------------------------------------------------------------------------

void TCorvaForm::WindowTitleEditChange(TObject*)
{
    Handler("TCorvaForm::WindowTitleEditChange", [&] {
        if (!WindowTitleEdit->Text().empty())
            return;
        // Setting the text is itself a change, so the event is held off while this handler writes
        // to the field.
        TEventGuard<TNotifyEvent> quiet(WindowTitleEdit->OnChange);
        const TListItem* camera = IpCameraListView->Selected();
        // An emptied title falls back to the caption of the selected network camera. With another
        // device chosen, or no camera selected, it stays empty.
        if (DeviceList->ItemIndex() == NetworkCameraEntry && camera)
            WindowTitleEdit->SetText(camera->Caption());
    });
}

// Asks just when the box is ticked. Cancel takes the tick off again; should that call this handler
// once more, the first test ends it without a second question.
void TCorvaForm::EnableErrorMessagesCheckBoxClick(TObject*)
{
    Handler("TCorvaForm::EnableErrorMessagesCheckBoxClick", [&] {
        if (!EnableErrorMessagesCheckBox->Checked())
            return;
        const int answer = Dialogs().MessageBox(
            "This option should only be enabled to confirm that the system is operating correctly\r\n"
            "or to obtain further information about an error condition.",
            "Warning", TMsgIcon::Warning, TMsgButtons::OkCancel);
        if (answer == idCancel)
            EnableErrorMessagesCheckBox->SetChecked(false);
    });
}

// Tiling and minimising at startup exclude each other, though both may be off. Clearing the other
// box cannot go round in circles, because its handler does nothing for a box that is not ticked.
void TCorvaForm::TileOnStartupCheckBoxClick(TObject*)
{
    Handler("TCorvaForm::TileOnStartupCheckBoxClick", [&] {
        if (TileOnStartupCheckBox->Checked())
            MinimizeAtStartupCheckBox->SetChecked(false);
    });
}

void TCorvaForm::MinimizeAtStartupCheckBoxClick(TObject*)
{
    Handler("TCorvaForm::MinimizeAtStartupCheckBoxClick", [&] {
        if (MinimizeAtStartupCheckBox->Checked())
            TileOnStartupCheckBox->SetChecked(false);
    });
}

// The controls that have no use while the camera is always on. A new schedule control has to be
// added here, or it would stay enabled beside the disabled ones.
std::vector<TControl*> TCorvaForm::AlwaysOnControls() const
{
    return {EnableSchedulerCheckBox,
            AddScheduleButton,
            DeleteScheduleButton,
            ScheduleRecurringCheckBox,
            EnableScheduleStartDateCheckBox,
            EnableScheduleStopDateCheckBox,
            ScheduleStartDate,
            ScheduleStopDate,
            ScheduleStartTime,
            ScheduleStopTime,
            DaysOfWeekPanel,
            MondayCheckBox,
            TuesdayCheckBox,
            WednesdayCheckBox,
            ThursdayCheckBox,
            FridayCheckBox,
            SaturdayCheckBox,
            SundayCheckBox,
            ScheduleNotifyOnStartCheckBox,
            ScheduleNotifyOnStopCheckBox,
            ScheduleNotifyBySMSCheckBox,
            ScheduleNotifyByEmailCheckBox,
            ScheduleEnableRecorderCheckBox,
            ScheduleEnableSecurityCheckBox};
}

void TCorvaForm::AlwaysOnCheckBoxClick(TObject*)
{
    Handler("TCorvaForm::AlwaysOnCheckBoxClick", [&] {
        const bool alwaysOn = AlwaysOnCheckBox->Checked();
        for (TControl* control : AlwaysOnControls())
            control->SetEnabled(!alwaysOn);
        // The day panels are not disabled but greyed by their font colour, so they are not part of
        // the list above.
        for (TPanel* day : {MondayEnablePanel, TuesdayEnablePanel, WednesdayEnablePanel, ThursdayEnablePanel,
                            FridayEnablePanel, SaturdayEnablePanel, SundayEnablePanel})
            day->SetFontColor(alwaysOn ? clSilver : clBlack);
    });
}

// Asks for a check rather than making one: the work is left to the update thread, and the button
// shows meanwhile that a check is under way.
void TCorvaForm::CheckForUpdatesButtonClick(TObject*)
{
    Handler("TCorvaForm::CheckForUpdatesButtonClick", [&] {
        TCorva& e = *Corva;
        e.SetStatusMessage(true, "Checking for updates...");
        TUpdateThread* thread = e.UpdateThread.get();
        if (!thread)
            return;
        // The thread never reads the two flags half set.
        TUpdateHold hold(*thread);
        thread->CheckNow = true;
        thread->UserStarted = true;
        constexpr int CheckingPicture = 25;
        TCorva::SetButtonGlyphs(SysUpdateButton, *SysImageList, CheckingPicture, CheckingPicture, -1);
        SysUpdateButton->SetHint("Checking for Updates...");
    });
}

// The two failures carry different numbers: 2 when the log does not exist, 31 when it exists but
// could not be opened. Testing for the file first is what tells them apart.
void TCorvaForm::ShowLogButtonClick(TObject*)
{
    Handler("TCorvaForm::ShowLogButtonClick", [&] {
        const std::string log = Utility->DataFolder + "Quorvane.log";
        if (!IsRegularFile(log))
            throw Exception("Unable to open Log File: [#Error = " + std::to_string(ShellFileNotFound) + "]");
        if (!Dialogs().OpenUrl(log))
            throw Exception("Unable to open Log File: [#Error = " + std::to_string(ShellNoAssociation) + "]");
    });
}

// ---------------------------------------------------------------------------------------------
// The network page
// ---------------------------------------------------------------------------------------------

void TCorvaForm::InternetCheckCheckBoxClick(TObject* Sender)
{
    // The three boxes act like radio buttons: a click on one clears the other two.
    TCheckBox* const boxes[] = {InternetCheckLocalCheckBox, InternetCheckPingCheckBox, InternetCheckWebCheckBox};
    // Clearing a box could raise its own click and clear the one just chosen, so all three events
    // are held off. The guards stand outside the handler's body and last until the whole method is
    // left.
    TEventGuard<TNotifyEvent> quietLocal(boxes[0]->OnClick);
    TEventGuard<TNotifyEvent> quietPing(boxes[1]->OnClick);
    TEventGuard<TNotifyEvent> quietWeb(boxes[2]->OnClick);
    Handler("TCorvaForm::InternetCheckCheckBoxClick", [&] {
        for (TCheckBox* box : boxes)
            if (box != Sender) {
                box->SetChecked(false);
                // Tag marks the chosen method: when the sender is one of the three, it ends with 1
                // and the others with 0.
                box->Tag = 0;
            }
        EnableCheckBoxClick(Sender);
        if (auto* clicked = dynamic_cast<TCheckBox*>(Sender))
            clicked->Tag = 1;
    });
}

void TCorvaForm::HTTPProxyServerCheckBoxClick(TObject*)
{
    // Server, port, user name and password follow the box together; unticking it disables the
    // fields but does not empty them.
    Handler("TCorvaForm::HTTPProxyServerCheckBoxClick", [&] {
        FollowProxyBox(*this, HTTPProxyServerCheckBox,
                       {HTTPProxyServerEdit, HTTPProxyPortEdit, HTTPProxyUsernameEdit, HTTPProxyPasswordEdit});
    });
}

void TCorvaForm::FTPProxyServerCheckBoxClick(TObject*)
{
    Handler("TCorvaForm::FTPProxyServerCheckBoxClick", [&] {
        FollowProxyBox(*this, FTPProxyServerCheckBox,
                       {FTPProxyServerEdit, FTPProxyPortEdit, FTPProxyUsernameEdit, FTPProxyPasswordEdit});
    });
}

// ---------------------------------------------------------------------------------------------
// The status page: the configuration file, merging, backups and the log
// ---------------------------------------------------------------------------------------------

void TCorvaForm::BrowseConfigFileButtonClick(TObject*)
{
    Handler("TCorvaForm::BrowseConfigFileButtonClick", [&] {
        TCorva& e = *Corva;
        TOpenDialog* dialog = OpenFileDialog;
        dialog->InitialDir = ExtractFilePathEx(e.IniFile, false);
        dialog->FileName = e.IniFile;
        // Cancelling and choosing the file already in use both leave everything as it is.
        if (!dialog->Execute() || dialog->FileName == e.IniFile)
            return;
        const std::string chosen = dialog->FileName;
        if (!ConfigurationTargetAccepted(chosen))
            return;
        // A new name is created as a file first. The test below then looks at the disk again, so a
        // creation that failed ends in the error box and not in the name field.
        if (!IsRegularFile(chosen))
            Utility->CreateFileEx(chosen, false);
        // Ok or Apply switches to the file the field names.
        if (IsRegularFile(chosen))
            ConfigFileNameEdit->SetText(chosen);
        else
            ErrorBox("File does not exist.", "Configuration Save Error");
    });
}

// Works in three steps that build on each other: merge into the current file, read that file back
// into the engine, show the result on the pages. A step that fails is reported and stops the rest,
// but the steps already made are not undone.
void TCorvaForm::MergeIniFileButtonClick(TObject*)
{
    Handler("TCorvaForm::MergeIniFileButtonClick", [&] {
        TCorva& e = *Corva;
        const int answer = Dialogs().MessageBox(
            "This will overwrite your current configuration with the values from the selected file.\r"
            "Do you wish to continue?",
            "Warning", TMsgIcon::Warning, TMsgButtons::YesNo);
        // The question comes before the file dialog, so a refusal ends the command without a file
        // being chosen.
        if (answer != idYes || !OpenFileDialog->Execute())
            return;
        const std::string chosen = OpenFileDialog->FileName;
        if (!IsRegularFile(chosen)) {
            ErrorBox("The selected configuration file does not exist.", UpdateErrorTitle);
            return;
        }
        // Merging a file into itself would change nothing, so it is refused with a message.
        if (chosen == e.IniFile) {
            ErrorBox("Configuration files have identical names.", UpdateErrorTitle);
            return;
        }
        if (!e.MergeIniFile(chosen)) {
            ErrorBox("Configuration file update failed.", UpdateErrorTitle);
            return;
        }
        // The merge is followed by a full read, so the engine's settings come from the file as it
        // now stands.
        if (!e.ReadFromIniFile()) {
            ErrorBox("Unable to read Configuration file.", UpdateErrorTitle);
            return;
        }
        if (!e.WriteConfigurationToPanel()) {
            ErrorBox("Unable to write new Configuration to window.", UpdateErrorTitle);
            return;
        }
        Dialogs().MessageBox("Configuration file successfully updated.", "Configuration Update",
                             TMsgIcon::Information, TMsgButtons::Ok);
    });
}

// Restores the chosen backup over the current configuration file and loads it. The checks that can
// fail without touching anything come first.
void TCorvaForm::ConfigVersionButtonClick(TObject*)
{
    Handler("TCorvaForm::ConfigVersionButtonClick", [&] {
        TCorva& e = *Corva;
        if (ConfigVersionComboBox->ItemIndex() < 0)
            return;
        const std::string label = ConfigVersionComboBox->Text();
        // The box holds labels, not numbers, so the number is found by making each label again. If
        // the third one matches, n = 1 and 2 pass, n = 3 sets number to 3 and the loop ends. Zero
        // afterwards means no match.
        int number = 0;
        for (int n = 1; n <= 10 && number == 0; ++n)
            if (TCorva::BackupLabel(n) == label)
                number = n;
        if (number == 0)
            return;
        const std::string backup = e.BackupIniFileName(number);
        // Checked before any attribute changes, so a missing backup leaves both files as they
        // were.
        Require(IsRegularFile(backup));
        // The files are kept hidden and read-only; that has to come off before the configuration
        // can be replaced.
        Require(SetFileNormal(e.IniFile));
        Require(SetFileNormal(backup));
        // Both files end read-only however the restore ends.
        struct TProtect
        {
            std::string file, backup;
            bool armed = true;
            ~TProtect()
            {
                // The results are not checked here: the destructor may run while an exception is
                // on its way, and throwing a second one would end the program.
                if (armed) {
                    SetFileHiddenReadOnly(file);
                    SetFileHiddenReadOnly(backup);
                }
            }
        } protect{e.IniFile, backup, true};
        std::string content;
        // Replaced whole, so a copy that reads it meanwhile sees the old file or the backup.
        Require(ReadWholeFile(backup, content) && WriteFileAtomic(e.IniFile, content) == TWriteResult::Written);
        {
            // The inner block ends the waiting state before the files are protected again. Its
            // objects go in reverse order, so the status message is reset first and the cursor
            // after it.
            TCursorGuard busy;
            struct TDefaultStatus
            {
                TCorva& e;
                ~TDefaultStatus() { e.SetStatusMessage(false); }
            } status{e};
            e.SetStatusMessage(true, "Opening Configuration...");
            // Lets the window paint the message before the read and the initialisation keep this
            // thread busy. Other waiting events are handled here as well, so handlers may run in
            // the middle of the restore.
            ProcessMessages();
            // Initialise runs whether or not the read succeeded; Configured keeps the outcome of
            // the read. The pages are refilled just when Initialise succeeds.
            e.Configured = e.ReadFromIniFile();
            if (e.Initialise())
                e.WriteConfigurationToPanel();
        }
        // From here the protection is done in the open, where a failure can be reported by an
        // exception, which the destructor could not do.
        protect.armed = false;
        Require(SetFileHiddenReadOnly(e.IniFile));
        Require(SetFileHiddenReadOnly(backup));
    });
}

void TCorvaForm::ClearLogButtonClick(TObject*)
{
    Handler("TCorvaForm::ClearLogButtonClick", [&] {
        const int answer = Dialogs().MessageBox(
            "This will clear all entries from the Quorvane Log File.\r\nDo you wish to continue?", "Clear Log File",
            TMsgIcon::Question, TMsgButtons::YesNo);
        // The engine may have no log; the answer is then without effect.
        if (answer == idYes && Corva->Log)
            Corva->Log->Clear();
    });
}

// ---------------------------------------------------------------------------------------------
// The tray menu
// ---------------------------------------------------------------------------------------------

bool TCorvaForm::ApplicationVisible() const
{
    // A minimised window still counts as visible to Qt, so this tells hidden from shown, not
    // whether the user can see the window.
    return Widget()->isVisible();
}

// Brings back the windows that went to the tray, then the main window, which is shown even if it
// is not in the list. Raising and activating come last, so the main window ends up in front of the
// others.
void TCorvaForm::ShowApplication()
{
    for (const QPointer<QWidget>& window : hiddenToTray_)
        if (window)
            window->show();
    // Emptied so that a window closed later is not opened again the next time.
    hiddenToTray_.clear();
    Widget()->show();
    Widget()->raise();
    Widget()->activateWindow();
    ShowWindowCommand->SetCaption("Hide Window");
}

// Works as a switch, and the menu caption names the next action. It shows the window when it is
// hidden, and also in kiosk mode or without a visible tray icon, where hiding is not offered.
void TCorvaForm::ShowWindowCommandClick(TObject*)
{
    Handler("TCorvaForm::ShowWindowCommandClick", [&] {
        // Without a tray there would be no way back to a hidden window.
        if (!ApplicationVisible() || Corva->KioskMode || !JvTrayIcon->Visible()) {
            ShowApplication();
            return;
        }
        // The window type is compared whole: every type shares the Qt::Window bit, so a mask
        // test against Qt::Popup matched every window and none was hidden. Windows the window
        // manager does not manage stay: a popup closes itself, and the tray icon's own window,
        // docked into the panel, would leave the tray for good once unmapped.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->isWindow() && window->windowType() != Qt::Popup &&
                !window->windowFlags().testFlag(Qt::BypassWindowManagerHint)) {
                // Just windows that are visible now are noted, so one that was already hidden
                // stays hidden when the rest return. The list holds QPointers, which turn null if
                // a window is destroyed in the meantime.
                hiddenToTray_.push_back(window);
                window->hide();
            }
        ShowWindowCommand->SetCaption("Show Window");
    });
}

void TCorvaForm::Exit1Click(TObject*)
{
    // Goes through the exit button's handler, so both ways out take the same path; the menu item
    // is passed as the sender.
    Handler("TCorvaForm::Exit1Click", [&] { ExitButtonClick(Exit1); });
}

// The command needs the main window on screen, so a hidden one is brought back first; the three
// commands below do the same.
void TCorvaForm::Configure1Click(TObject*)
{
    Handler("TCorvaForm::Configure1Click", [&] {
        if (!ApplicationVisible())
            ShowApplication();
        ConfigButtonClick(nullptr);
    });
}

void TCorvaForm::Open1Click(TObject*)
{
    Handler("TCorvaForm::Open1Click", [&] {
        if (!ApplicationVisible())
            ShowApplication();
        OpenConfigButtonClick(nullptr);
    });
}

void TCorvaForm::Play1Click(TObject*)
{
    Handler("TCorvaForm::Play1Click", [&] {
        if (!ApplicationVisible())
            ShowApplication();
        // Calls whatever handler the button has at the moment, so the menu follows it if it is
        // replaced. A button without a handler makes this command just show the window.
        if (PlayButton->OnClick)
            PlayButton->OnClick(PlayButton);
    });
}

void TCorvaForm::Alerts1Click(TObject*)
{
    Handler("TCorvaForm::Alerts1Click", [&] {
        if (!ApplicationVisible())
            ShowApplication();
        // Unlike the play command, this one passes no sender, so the handler must accept null.
        if (AlertHistoryButton->OnClick)
            AlertHistoryButton->OnClick(nullptr);
    });
}
