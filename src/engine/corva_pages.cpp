// The engine's settings on the general, network and status pages, filled from the engine and read
// back into it, and the module pages in their order.
#include "engine/corva.h"

#include "alarmio/input_ports.h"
#include "alarmio/key_pad.h"
#include "alarmio/output_ports.h"
#include "alarmio/scheduler.h"
#include "alarmio/swipe_card.h"
#include "engine/corva_configuration_steps.h"
#include "notify/email.h"
#include "notify/ftp.h"
#include "notify/run.h"
#include "notify/sms.h"
#include "notify/update_thread.h"
#include "platform/atomic_file.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/registry_store.h"
#include "remote/corva_web_server.h"
#include "remote/remote.h"
#include "runtime/net/http_client.h"
#include "runtime/settings_file.h"
#include "runtime/shared/log.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "store/images.h"
#include "store/recorder.h"
#include "ui/settings/page_fields.h"
#include "video/camera.h"
#include "video/corva_image_list.h"

#include <cmath>
#include <filesystem>
#include <limits>

namespace {

using TCorva = TCorvaForm::TCorva;

// Each of these texts stands in a field that holds nothing, and the read turns it back into an
// empty setting. The comparison is exact, so a constant that no longer matches what the field
// shows would be taken as a real title, password or host.
constexpr const char* TitlePlaceholder = "Window Title...";
constexpr const char* PasswordPlaceholder = "Password...";
constexpr const char* AddressPlaceholder = "Server Address...";
constexpr const char* HttpProxyPlaceholder = "HTTP Proxy Server...";
constexpr const char* FtpProxyPlaceholder = "FTP Proxy Server...";

// The week-day boxes, Monday (bit 0) to Sunday (bit 6).
std::vector<TCheckBox*> RebootDayBoxes(const TCorvaForm& form)
{
    // The place in this list is the bit in RebootDaysOfWeek, and both the write and the read of
    // the pages walk it by index. Monday and Wednesday ticked give 1 + 4 = 5. Another order here
    // would move the days of settings already saved.
    return {form.RebootMondayCheckBox,   form.RebootTuesdayCheckBox, form.RebootWednesdayCheckBox,
            form.RebootThursdayCheckBox, form.RebootFridayCheckBox,  form.RebootSaturdayCheckBox,
            form.RebootSundayCheckBox};
}

// The placeholder is shown in clear, because the mask character 0 turns masking off, and any other
// text appears as asterisks. An empty text is masked too, so what is typed into such a field
// afterwards stays hidden.
void ShowPassword(TEdit* edit, const std::string& text)
{
    edit->SetText(text);
    edit->SetPasswordChar(text == PasswordPlaceholder ? '\0' : '*');
}

// The framework's strict integer conversion: an empty or non-numeric text is an error.
int StrictInt(const TEdit* edit)
{
    // Blanks around the number are forgiven, while the message quotes the field as typed. The
    // exception leaves ReadConfigurationFromPanel at that field: the settings after it and the
    // module pages are then not read.
    const std::string text = TrimText(edit->Text());
    if (!IsInteger(text))
        throw Exception("'" + edit->Text() + "' is not a valid integer value");
    return StrToIntSafe(text);
}

std::string CleanAddress(std::string address)
{
    for (char& c : address)
        if (c == '\\')
            c = '/';
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    // The lower-case copy serves the search alone. Every cut is made in both strings at the same
    // position, which keeps their indexes in step; cutting just one would make the next cut hit
    // the wrong characters.
    std::string lower = address;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::size_t at = lower.find("http://"); at != std::string::npos; at = lower.find("http://", at)) {
        address.erase(at, 7);
        lower.erase(at, 7);
    }
    return address;
}

} // namespace

// The window's caption and everything that shows the title. allPlaces: also the title bar, the
// application and the About window (the pages' Ok and Apply); the read of the file sets the
// caption, the log's prefix and the tray only.
void ApplyTitle(TCorva& engine, bool allPlaces)
{
    TCorvaForm* form = engine.Form;
    const std::string versioned = engine.VersionedDefaultTitle();
    // The title leads every log line: a control character in it would break or colour each one.
    engine.WindowTitle = WithoutControlCharacters(engine.WindowTitle);
    // Only the caption falls back to the versioned default. WindowTitle itself stays empty, so the
    // setting keeps meaning "no title of its own" and the caption follows the program's version.
    const std::string caption = engine.WindowTitle.empty() ? versioned : engine.WindowTitle;
    form->SetCaption(caption);
    if (engine.Log)
        engine.Log->LineName = caption;
#if QV_HAVE_TRAY
    // The tray menu's title shows the name and version when no title is set. On the read of the
    // file a title equal to the versioned default counts as none too; on the pages' path
    // ReadConfigurationFromPanel has already emptied such a title.
    const bool plain = engine.WindowTitle.empty() || (!allPlaces && engine.WindowTitle == versioned);
    form->Title1->SetCaption(plain ? "Quorvane v" + engine.Utility->FileVersion.Text() : caption);
    form->JvTrayIcon->SetHint(engine.WindowTitle);
#endif
    if (!allPlaces)
        return;
    form->TitleLabel->SetCaption(caption);
    form->TitlePanel->SetHint(caption);
}

void ApplyTitle(TCorva& engine)
{
    ApplyTitle(engine, false);
}

namespace {

// A number field of the pages and what it takes.
struct TNumberField
{
    TControl* PageButton;
    TEdit* Field;
    const char* Page;
    const char* Caption;
    // Both bounds are inclusive. The largest int as Max, or its negative as Min, means that there
    // is no limit worth naming, and CheckPageNumbers then words its message without it.
    int Min;
    int Max;
    bool EmptyAllowed;  // an empty field stands for 0 or the default, as the settings read it
};

// Tells whether the text is a whole number within the bounds, and sets value only if it is. The
// limit of 10 characters, a sign included, keeps stoll from overflowing: "9999999999" still fits a
// long long and is then refused by the range, before the cast to int could change it.
bool WholeNumberIn(const std::string& text, int min, int max, int& value)
{
    if (text.empty() || text.size() > 10 || !IsInteger(text))
        return false;
    const long long number = std::stoll(text);
    if (number < min || number > max)
        return false;
    value = static_cast<int>(number);
    return true;
}

} // namespace

// Looks for the first field whose text the pages cannot take and returns its page button, the
// field and a message; the settings stay untouched. It covers the fields that StrictInt would
// throw on, and names the page and the permitted range, which that exception does not.
TCorvaForm::TCorva::TPageFault TCorvaForm::TCorva::CheckPageNumbers() const
{
    const TCorvaForm& f = *Form;
    // Stands for "no upper limit" in the table, and negated for "no lower limit".
    constexpr int Huge = std::numeric_limits<int>::max();
    // In page order. Maximum Alerts and its period take any whole number: the read clamps them.
    const TNumberField fields[] = {
        {f.ConfigOtherButton, f.MaxAlertsEdit, "General Settings", "Maximum Alerts", 0, Huge, true},
        {f.ConfigOtherButton, f.MaxAlertsPeriodEdit, "General Settings", "per Hours", 0, Huge, true},
        {f.ConfigInternetButton, f.ConnectionCheckPeriodEdit, "Network", "Check every (mins)", 1, MaxConnectionCheckPeriod, false},
        {f.ConfigInternetButton, f.MaxConnectionFailsEdit, "Network", "Failures allowed", 0, MaxConnectionFails, false},
        {f.ConfigInternetButton, f.HTTPProxyPortEdit, "Network", "HTTP Proxy Port", 1, 65535, false},
        {f.ConfigInternetButton, f.FTPProxyPortEdit, "Network", "FTP Proxy Port", 1, 65535, false},
        // The modules' ports: empty (and the e-mail's 0) is their default port.
        {f.ConfigCameraButton, f.NumMotionsEdit, "Camera", "Hits", 1, 99, false},
        {f.ConfigCameraButton, f.NumSecondsEdit, "Camera", "Hits within (secs)", 1, 60, false},
        {f.ConfigCameraButton, f.ActivationDelayEdit, "Camera", "Delay after Camera Start (secs)", 0, 999, false},
        {f.ConfigCameraButton, f.NotificationDelayEdit, "Camera", "Minimum Time after a Trigger (secs)", 1, 999, false},
        {f.ConfigCameraButton, f.TriggerDelayEdit, "Camera", "Trigger after (secs)", 0, 999, false},
        {f.ConfigCameraButton, f.NumImagesBeforeEdit, "Camera", "Images before a trigger", 0, Huge, false},
        {f.ConfigCameraButton, f.NumImagesAfterEdit, "Camera", "Images after", 0, Huge, false},
        {f.ConfigCameraButton, f.MotionGridRowsEdit, "Camera", "Number of Motion Grid Rows", 1, 100, false},
        {f.ConfigCameraButton, f.MotionGridColsEdit, "Camera", "Number of Motion Grid Columns", 1, 100, false},
        // The selected network camera's; 0 and empty stand for the defaults.
        {f.ConfigCameraButton3, f.IpCameraTimeoutEdit, "Network Camera", "Timeout (ms)", 0, Huge, true},
        {f.ConfigCameraButton3, f.IpCameraCmdTimeoutEdit, "Network Camera", "PTZ Timeout (ms)", 0, Huge, true},
        {f.ConfigCameraButton3, f.IpCameraPortEdit, "Network Camera", "Port", 0, 65535, true},
        {f.ConfigCameraButton3, f.IpCameraNumberEdit, "Network Camera", "Camera No", 0, Huge, true},
        {f.ConfigInputsButton, f.PushButtonCountEdit, "Input Switches", "Button Hold Time (secs)", 1, 30, false},
        {f.ConfigRecordButton, f.MaxRecordedImageAgeEdit, "Recorder", "Maximum File Age", 0, Huge, true},
        {f.ConfigRecordButton, f.MaxRecordedImagesEdit, "Recorder", "Maximum Files", 0, MaxImagesLimit, true},
        {f.ConfigRemoteControlButton, f.RemoteIntervalEdit, "Remote Control", "Interval (secs)", 10, 86400, false},
        {f.ConfigImagesButton, f.MaxImageAgeEdit, "Save Images", "Maximum File Age", 0, Huge, true},
        {f.ConfigImagesButton, f.MaxImagesEdit, "Save Images", "Maximum Files", 0, MaxImagesLimit, true},
        {f.ConfigUploadButton, f.FTPTimeoutEdit, "Upload Images", "Timeout (secs)", 1, 999, false},
        {f.ConfigUploadButton, f.FTPMaxImageAgeEdit, "Upload Images", "Maximum File Age", 0, Huge, true},
        {f.ConfigUploadButton, f.FTPMaxImagesEdit, "Upload Images", "Maximum Files", 0, Huge, true},
        {f.ConfigOutputsButton, f.SirenWarningIntervalEdit, "Set Output Signal", "Warning Beep Interval (secs)", 0, Huge, false},
        {f.ConfigEmailButton, f.EmailServerPortEdit, "Email Message", "Port", 0, 65535, true},
        // The selected gateway's picture upload; 0 and empty stand for the defaults, and the
        // picture's size is what the file keeps.
        {f.ConfigMMSButton, f.MMSFTPPortEdit, "MMS", "Port", 0, 65535, true},
        {f.ConfigMMSButton, f.MMSFTPMaxImageAgeEdit, "MMS", "Maximum File Age", 0, Huge, true},
        {f.ConfigMMSButton, f.MMSFTPMaxImagesEdit, "MMS", "Maximum Total Size of Stored Files", 0, Huge, true},
        {f.ConfigMMSButton, f.MMSFTPTimeoutEdit, "MMS", "Connect Timeout (secs)", 0, 999, true},
        {f.ConfigMMSButton, f.MMSImageIndexEdit, "MMS", "Image Index Offset", -Huge, Huge, true},
        {f.ConfigMMSButton, f.MMSImageWidthEdit, "MMS", "Image Width", 0, 1600, true},
        {f.ConfigMMSButton, f.MMSImageHeightEdit, "MMS", "Image Height", 0, 1200, true},
        {f.ConfigUploadButton, f.FTPPortEdit, "Upload Images", "Port", 1, 65535, true},
        {f.ConfigRemoteControlButton, f.FTPRemotePortEdit, "Remote Control", "Port", 1, 65535, true},
        {f.ConfigWebServerButton, f.WebServerPortEdit, "Web Server", "Port", 1, 65535, true},
    };
    // The first fault ends the check, so the order of the table decides which one is reported when
    // several fields are wrong.
    for (const TNumberField& field : fields) {
        const std::string text = TrimText(field.Field->Text());
        int value = 0;
        // An empty field that is allowed skips the range as well. The upload's port has the range
        // 1 to 65535 and may be empty: "" passes, while "0" and "70000" are refused.
        if ((text.empty() && field.EmptyAllowed) || WholeNumberIn(text, field.Min, field.Max, value))
            continue;
        std::string range = " from " + std::to_string(field.Min) + " to " + std::to_string(field.Max);
        // The lower bound is tested first because the Image Index Offset has neither limit, and
        // its message names no range at all. The other forms read "from 1 to 30" for the Button
        // Hold Time and "from 0 or more" for Images after.
        if (field.Min == -Huge)
            range.clear();
        else if (field.Max == Huge)
            range = " from " + std::to_string(field.Min) + " or more";
        return {field.PageButton, field.Field,
                std::string(field.Page) + " page, " + field.Caption + ":\r\n'" + text + "' is not a whole number" +
                    range + "."};
    }
    // The two fields with decimals come after the table, which knows whole numbers only. For the
    // CPU usage any number will do, since the read brings it into range, and an empty field counts
    // as 0.
    const std::string cpu = TrimText(f.MaxCpuUsageEdit->Text());
    double typed = 0.0;
    if (!cpu.empty() && !ParseConfigurationReal(cpu, typed))
        return {f.ConfigCameraButton, f.MaxCpuUsageEdit, "Camera page, Max CPU Usage:\r\n'" + cpu + "' is not a number."};
    // The interval has no such correction here: it must be a number of at least 0.1. The
    // comparison relies on the parse before it having succeeded, as typed may otherwise still hold
    // the CPU figure.
    const std::string interval = TrimText(f.RecorderFrameIntervalEdit->Text());
    if (!ParseConfigurationReal(interval, typed) || typed < 0.1)
        return {f.ConfigRecordButton, f.RecorderFrameIntervalEdit,
                "Recorder page, Frame Interval (secs):\r\n'" + interval + "' is not a number from 0.1 on."};
    // A fault without field or message tells the caller that the numbers of all pages can be read.
    return {};
}

// Tells whether a chosen path is one of the program's own files: the database, wherever it lies,
// or a file directly in the data folder whose name IsProgramFileName knows. A path that cannot be
// resolved counts as not being one.
bool TCorvaForm::TCorva::IsProgramFile(const std::string& path) const
{
    namespace fs = std::filesystem;
    if (path.empty())
        return false;
    // Compared as the file system resolves them: a link or a "../" leads to the same file.
    std::error_code error;
    // The weak form also resolves a path whose last parts do not exist yet, so a file still to be
    // created can be compared as well.
    const fs::path chosen = fs::weakly_canonical(path, error);
    if (error)
        return false;
    // A database path that cannot be resolved comes back empty and matches nothing. The error it
    // leaves does no harm to the next test, because the call below sets the code anew.
    if (!DatabaseFile.empty() && chosen == fs::weakly_canonical(DatabaseFile, error))
        return true;
    // DataFolder ends in a slash, and parent_path takes just that off: "/x/data/" gives "/x/data".
    // Without the slash it would name the folder above, and the comparison with the chosen file's
    // folder would fail. Files in subfolders do not match.
    const fs::path data = fs::weakly_canonical(fs::path(Utility->DataFolder).parent_path(), error);
    return !error && chosen.parent_path() == data && IsProgramFileName(chosen.filename().string());
}

// The ending "th" fits because FillBackupList asks for the numbers 1 to 10 and the first three
// have words of their own.
std::string TCorvaForm::TCorva::BackupLabel(int number)
{
    switch (number) {
    case 1: return "Previous";
    case 2: return "2nd Last";
    case 3: return "3rd Last";
    default: return std::to_string(number) + "th last";
    }
}

// Lists the backups that exist, from number 1 upwards. Missing ones are left out, so a position in
// the list is not a backup's number: with 1 and 3 present the second entry is "3rd Last". Whoever
// maps a selection back has to go by the label.
void TCorvaForm::TCorva::FillBackupList()
{
    TComboBox* versions = Form->ConfigVersionComboBox;
    versions->ClearItems();
    for (int n = 1; n <= 10; ++n)
        if (IsRegularFile(BackupIniFileName(n)))
            versions->AddItem(BackupLabel(n));
    // Without a backup there is nothing to select, so the list and its button are both switched
    // off. Otherwise the lowest number found is preselected and the drop-down is made long enough
    // for all entries.
    const bool anyBackup = versions->ItemCount() > 0;
    versions->SetEnabled(anyBackup);
    Form->ConfigVersionButton->SetEnabled(anyBackup);
    if (anyBackup) {
        versions->SetItemIndex(0);
        versions->SetDropDownCount(versions->ItemCount());
    }
}

// The button's Tag holds the mode chosen on the page. KioskMode itself changes only when
// ReadConfigurationFromPanel takes the Tag over, so a click that is not confirmed has no effect on
// the engine's setting.
void TCorvaForm::TCorva::ShowKioskButton(TCorvaForm& form, bool on)
{
    form.KioskModeButton->Tag = on ? 1 : 0;
    form.KioskModeButton->SetHint(
        on ? "Quorvane Kiosk Mode = ON\\nWindows Shell will be terminated,\\nand Windows can no longer be "
             "minimised\\n[Note: Mode will only be enabled when configuration is saved]"
           : "Quorvane Kiosk Mode = OFF\\n[Note: Mode will only be enabled when configuration is saved]");
#if QV_HAVE_IMAGE_LIST
    // Both states of the button get the same picture, so the glyph tells the kiosk mode and does
    // not change with the button's own state.
    const QImage glyph = form.ToolButtonImages->Picture(on ? 8 : 7).toImage();
    form.KioskModeButton->SetGlyph(TGlyphState::Active, glyph);
    form.KioskModeButton->SetGlyph(TGlyphState::Inactive, glyph);
#endif
    form.KioskModeButton->Widget()->update();
}

// Fills the pages from the engine's settings, first its own and then those of the modules. An
// exception ends the filling at that point and makes the result false; the fields after it keep
// what they showed.
bool TCorvaForm::TCorva::WriteConfigurationToPanel()
{
    // Marks the time in which the fields are changed by the program and not by the user. It is
    // cleared behind GuardedReport, not inside the lambda, so a fill that fails halfway does not
    // leave it set.
    FillingPages = true;
    const bool filled = GuardedReport("TCorvaForm::TCorva::WriteConfigurationToPanel", [&] {
        // The counterpart is HookKeyboardWhenInUse, the last step of ReadConfigurationFromPanel.
        UnhookKeyboard();

        FillBackupList();

        // What a field takes is what the file gives back.
        for (TEdit* edit : {Form->WindowTitleEdit, Form->InternetCheckAddressEdit, Form->HTTPProxyServerEdit,
                            Form->FTPProxyServerEdit})
            edit->SetMaxCharacters(MaxTextSetting);
        Form->WindowTitleEdit->SetText(WindowTitle.empty() ? TitlePlaceholder : WindowTitle);
        ShowPassword(Form->ConfigPasswordEdit, ConfigurationPassword.empty() ? PasswordPlaceholder : ConfigurationPassword);
        Form->SetHeapButton->SetHint("Set the Desktop Heap size to 8192MB");

        {
            // The box shows the switch without running its handler.
            TCheckBox* box = Form->EnableErrorMessagesCheckBox;
            TNotifyEvent handler = std::move(box->OnClick);
            // Cleared explicitly, because a handler that was moved from is not sure to be empty
            // and might still run during SetChecked.
            box->OnClick = nullptr;
            box->SetChecked(Utility->OfferErrorReports);
            box->OnClick = std::move(handler);
        }
        Form->USDateFormatCheckBox->SetChecked(USDateFormat);
        Form->KioskOnStartupCheckBox->SetChecked(KioskOnStartup);
        ShowKioskButton(*Form, KioskMode);

        Form->CheckForUpdatesCheckBox->SetChecked(CheckForUpdates);
        Form->LockOnTriggerCheckBox->SetChecked(LockOnTrigger);
        Form->MinimizeToTrayCheckBox->SetChecked(MinimizeToTray);
        Form->TileOnStartupCheckBox->SetChecked(TileOnStartup);
        Form->NotifyOnStartCheckBox->SetChecked(NotifyOnStart);
        Form->NotifyOnStopCheckBox->SetChecked(NotifyOnStop);
        Form->NotifyStartStopBySMSCheckBox->SetChecked(NotifyBySMS);
        Form->NotifyStartStopByEmailCheckBox->SetChecked(NotifyByEmail);
        Form->NotifyOnReconnectCheckBox->SetChecked(NotifyOnConnect);

        // Type 0, no check at all, leaves the three boxes empty. The read gives the same numbers
        // back, so a new type needs a change in both places.
        Form->InternetCheckLocalCheckBox->SetChecked(ConnectionCheckType == 1);
        Form->InternetCheckPingCheckBox->SetChecked(ConnectionCheckType == 2);
        Form->InternetCheckWebCheckBox->SetChecked(ConnectionCheckType == 3);
        Form->ConnectionCheckPeriodEdit->SetText(std::to_string(ConnectionCheckPeriod));
        // The spin control takes a 16-bit position. The edit is given the same narrowed value, so
        // that the two cannot show different numbers.
        Form->MaxConnectionFailsUpDown->SetPosition(static_cast<std::int16_t>(ConnectionCheckFails));
        Form->MaxConnectionFailsEdit->SetText(std::to_string(static_cast<std::int16_t>(ConnectionCheckFails)));
        Form->InternetCheckAddressEdit->SetText(InternetCheckAddress);

        Form->RunAtStartupCheckBox->SetChecked(RunAtStartup);
        Form->StartAtStartupCheckBox->SetChecked(StartAtStartup);
        Form->LockOnStartupCheckBox->SetChecked(LockOnStartup);
        Form->MinimizeAtStartupCheckBox->SetChecked(MinimizeAtStartup);
        Form->PreserveStatusCheckBox->SetChecked(PreserveStatusAfterReboot);

        {
            TCheckBox* box = Form->RebootCheckBox;
            TNotifyEvent handler = std::move(box->OnClick);
            box->OnClick = nullptr;
            // The handler is put back on the way out of an exception too. Otherwise the box would
            // stay without one after a failed fill, and ticking it would do nothing more.
            try {
                box->SetChecked(RebootEnabled);
            } catch (...) {
                box->OnClick = std::move(handler);
                throw;
            }
            box->OnClick = std::move(handler);
        }
        // The whole part of a date-time counts days and the fraction is the time of day: 45000.25
        // leaves 0.25, which is 06:00. The picker gets the time without a date.
        Form->RebootTimePicker->SetDateTime(RebootTime - std::floor(RebootTime));
        const std::vector<TCheckBox*> days = RebootDayBoxes(*Form);
        for (std::size_t bit = 0; bit < days.size(); ++bit)
            days[bit]->SetChecked((RebootDaysOfWeek >> bit) & 1);

        Form->WindowsUsernameEdit->SetText(WindowsUsername);
        ShowPassword(Form->WindowsPasswordEdit, WindowsPassword);
        // For display: ReadConfigurationFromPanel does not take this field back.
        Form->ConfigFileNameEdit->SetText(IniFile);

        Form->HTTPProxyServerCheckBox->SetChecked(UseHttpProxy);
        // The edits are greyed with the switch but still filled, because the read takes their text
        // whether the proxy is used or not.
        for (TEdit* edit : {Form->HTTPProxyServerEdit, Form->HTTPProxyPortEdit, Form->HTTPProxyUsernameEdit,
                            Form->HTTPProxyPasswordEdit})
            edit->SetEnabled(UseHttpProxy);
        Form->HTTPProxyBasicAuthCheckBox->SetChecked(HttpProxyBasicAuth);
        Form->HTTPProxyServerEdit->SetText(HttpProxyServer);
        Form->HTTPProxyPortEdit->SetText(std::to_string(HttpProxyPort));
        Form->HTTPProxyUsernameEdit->SetText(HttpProxyUsername);
        ShowPassword(Form->HTTPProxyPasswordEdit, HttpProxyPassword);
        Form->FTPProxyServerCheckBox->SetChecked(UseFtpProxy);
        for (TEdit* edit : {Form->FTPProxyServerEdit, Form->FTPProxyPortEdit, Form->FTPProxyUsernameEdit,
                            Form->FTPProxyPasswordEdit})
            edit->SetEnabled(UseFtpProxy);
        Form->FTPProxyServerEdit->SetText(FtpProxyServer);
        Form->FTPProxyPortEdit->SetText(std::to_string(FtpProxyPort));
        Form->FTPProxyUsernameEdit->SetText(FtpProxyUsername);
        ShowPassword(Form->FTPProxyPasswordEdit, FtpProxyPassword);

        Form->MaxCpuUsageEdit->SetText(FloatToStrFixed(MaxCpuUsage, 1));
        Form->MaxAlertsEdit->SetText(std::to_string(MaxAlerts));
        Form->MaxAlertsPeriodEdit->SetText(std::to_string(MaxAlertsPeriod));

        // From here each module fills its own pages. They share the one guard, so an exception in
        // one leaves the pages of the modules after it unfilled.
        Scheduler->Configuration->WriteConfigurationToPanel();
        Camera->Configuration->WriteConfigurationToPanel();
        SMS->Configuration->WriteConfigurationToPanel();
        Email->Configuration->WriteConfigurationToPanel();
        Images->Configuration->WriteConfigurationToPanel();
        Recorder->Configuration->WriteConfigurationToPanel();
        FTP->Configuration->WriteConfigurationToPanel();
        Run->Configuration->WriteConfigurationToPanel();
        InputPorts->Configuration->WriteConfigurationToPanel();
        SwipeCard->Configuration->WriteConfigurationToPanel();
        KeyPad->Configuration->WriteConfigurationToPanel();
        OutputPorts->Configuration->WriteConfigurationToPanel();
        Remote->Configuration->WriteConfigurationToPanel();
        WebServer->WriteConfigurationToPanel();
    });
    FillingPages = false;
    return filled;
}

// Takes the pages into the engine, the reverse of WriteConfigurationToPanel. The settings are
// assigned one by one, not gathered first: when a field throws, those before it already have their
// new values and the result is false.
bool TCorvaForm::TCorva::ReadConfigurationFromPanel()
{
    return GuardedReport("TCorvaForm::TCorva::ReadConfigurationFromPanel", [&] {
        const std::string title = TrimText(Form->WindowTitleEdit->Text());
        // The versioned default is stored as an empty title. Kept as text, it would go on showing
        // the old version after an update.
        WindowTitle = title == TitlePlaceholder || title == VersionedDefaultTitle() ? std::string() : title;
        ApplyTitle(*this, true);

        // Not trimmed, since a blank may belong to a password. The placeholder's text cannot serve
        // as a password, as it reads as none.
        const std::string password = Form->ConfigPasswordEdit->Text();
        ConfigurationPassword = password == PasswordPlaceholder ? std::string() : password;
        Utility->OfferErrorReports = Form->EnableErrorMessagesCheckBox->Checked();
        USDateFormat = Form->USDateFormatCheckBox->Checked();

        // The kiosk keys live in the state file, which the write stores them in once the
        // configuration file holds the rest: a save that fails must not lock the desktop.
        KioskOnStartup = Form->KioskOnStartupCheckBox->Checked();
        // The Tag was set by ShowKioskButton, which is the place where the page keeps this choice.
        KioskMode = Form->KioskModeButton->Tag != 0;

        CheckForUpdates = Form->CheckForUpdatesCheckBox->Checked();
        LockOnTrigger = Form->LockOnTriggerCheckBox->Checked();
        MinimizeToTray = Form->MinimizeToTrayCheckBox->Checked();
        MinimizeAtStartup = Form->MinimizeAtStartupCheckBox->Checked();
        TileOnStartup = Form->TileOnStartupCheckBox->Checked();
        NotifyOnStart = Form->NotifyOnStartCheckBox->Checked();
        NotifyOnStop = Form->NotifyOnStopCheckBox->Checked();
        NotifyBySMS = Form->NotifyStartStopBySMSCheckBox->Checked();
        NotifyByEmail = Form->NotifyStartStopByEmailCheckBox->Checked();
        NotifyOnConnect = Form->NotifyOnReconnectCheckBox->Checked();

        // The first ticked box wins, so two ticked at once still give one type: ping and web
        // together give 2. None ticked gives 0.
        ConnectionCheckType = Form->InternetCheckLocalCheckBox->Checked()  ? 1
                              : Form->InternetCheckPingCheckBox->Checked() ? 2
                              : Form->InternetCheckWebCheckBox->Checked()  ? 3
                                                                           : 0;
        ConnectionCheckPeriod = StrictInt(Form->ConnectionCheckPeriodEdit);
        ConnectionCheckFails = StrictInt(Form->MaxConnectionFailsEdit);
        // A field that shows its placeholder holds nothing: the placeholder is no host.
        InternetCheckAddress = CleanAddress(PlaceholderValue(Form->InternetCheckAddressEdit->Text(), AddressPlaceholder));

        RunAtStartup = Form->RunAtStartupCheckBox->Checked();
        StartAtStartup = Form->StartAtStartupCheckBox->Checked();
        LockOnStartup = Form->LockOnStartupCheckBox->Checked();
        PreserveStatusAfterReboot = Form->PreserveStatusCheckBox->Checked();
        RebootEnabled = Form->RebootCheckBox->Checked();
        const double picked = Form->RebootTimePicker->DateTime();
        // Keeps the time of day alone, whatever date the picker carries along.
        RebootTime = picked - std::floor(picked);
        // Must start from 0, because the loop only adds bits: a day that was unticked would
        // otherwise stay set.
        RebootDaysOfWeek = 0;
        const std::vector<TCheckBox*> days = RebootDayBoxes(*Form);
        for (std::size_t bit = 0; bit < days.size(); ++bit)
            if (days[bit]->Checked())
                RebootDaysOfWeek |= 1 << bit;
        // So that today's reboot is not due the moment it is switched on; the write stores it with
        // the rest of the file.
        if (RebootEnabled)
            LastRebootTime = Now();

        WindowsUsername = Form->WindowsUsernameEdit->Text();
        WindowsPassword = Form->WindowsPasswordEdit->Text();

        UseHttpProxy = Form->HTTPProxyServerCheckBox->Checked();
        HttpProxyBasicAuth = Form->HTTPProxyBasicAuthCheckBox->Checked();
        // Read even while the proxy is switched off, so the greyed field must hold a whole number
        // as well; an empty one throws.
        HttpProxyPort = StrictInt(Form->HTTPProxyPortEdit);
        HttpProxyServer = PlaceholderValue(Form->HTTPProxyServerEdit->Text(), HttpProxyPlaceholder);
        HttpProxyUsername = Form->HTTPProxyUsernameEdit->Text();
        HttpProxyPassword = Form->HTTPProxyPasswordEdit->Text();
        // Comes after all proxy fields are read, as it hands the finished settings to the client
        // in use. Without a client they just wait in the engine.
        if (Utility->HttpClient)
            ApplyHttpProxy(*Utility->HttpClient);
        UseFtpProxy = Form->FTPProxyServerCheckBox->Checked();
        FtpProxyPort = StrictInt(Form->FTPProxyPortEdit);
        FtpProxyServer = PlaceholderValue(Form->FTPProxyServerEdit->Text(), FtpProxyPlaceholder);
        // The user name and password are kept as shown, placeholder included. PrepareFTPThread
        // drops the placeholders when it fills the account of an upload.
        FtpProxyUsername = Form->FTPProxyUsernameEdit->Text();
        FtpProxyPassword = Form->FTPProxyPasswordEdit->Text();

        const std::string cpu = TrimText(Form->MaxCpuUsageEdit->Text());
        double typed = 0.0;  // an empty edit counts 0
        if (!cpu.empty() && !ParseConfigurationReal(cpu, typed))
            throw Exception("'" + cpu + "' is not a valid floating point value");
        MaxCpuUsage = typed;
        // A figure out of range is corrected and the field rewritten, so the page shows what is in
        // force: "-5" becomes 10.0 and "95" becomes 90.0. An empty field gives 0, which is kept.
        if (MaxCpuUsage < 0) {
            MaxCpuUsage = 10.0;
            Form->MaxCpuUsageEdit->SetText("10.0");
        } else if (MaxCpuUsage > 90) {
            MaxCpuUsage = 90.0;
            Form->MaxCpuUsageEdit->SetText("90.0");
        }
        MaxAlerts = StrToIntSafe(Form->MaxAlertsEdit->Text());
        if (MaxAlerts > 99)
            MaxAlerts = 99;  // the edit keeps what was typed
        MaxAlertsPeriod = StrToIntSafe(Form->MaxAlertsPeriodEdit->Text());
        // The period is never left at 0: 0 becomes 1 and 150 becomes 99. Unlike the number of
        // alerts above, the corrected value is written back to the field.
        if (MaxAlertsPeriod == 0) {
            MaxAlertsPeriod = 1;
            Form->MaxAlertsPeriodEdit->SetText("1");
        } else if (MaxAlertsPeriod > 99) {
            MaxAlertsPeriod = 99;
            Form->MaxAlertsPeriodEdit->SetText("99");
        }

        ApplyUpdateSettings();

        // The modules read their own pages after the engine's fields have been accepted. An
        // exception in one skips the modules behind it and the closing steps below.
        Scheduler->Configuration->ReadConfigurationFromPanel();
        Camera->Configuration->ReadConfigurationFromPanel();
        SMS->Configuration->ReadConfigurationFromPanel();
        Email->Configuration->ReadConfigurationFromPanel();
        Images->Configuration->ReadConfigurationFromPanel();
        Recorder->Configuration->ReadConfigurationFromPanel();
        FTP->Configuration->ReadConfigurationFromPanel();
        Run->Configuration->ReadConfigurationFromPanel();
        InputPorts->Configuration->ReadConfigurationFromPanel();
        OutputPorts->Configuration->ReadConfigurationFromPanel();
        SwipeCard->Configuration->ReadConfigurationFromPanel();
        KeyPad->Configuration->ReadConfigurationFromPanel();
        Remote->Configuration->ReadConfigurationFromPanel();
        WebServer->ReadConfigurationFromPanel();

        // Done once the modules have their new settings, so that no image buffered under the old
        // ones stays behind.
        if (ImageBuffer)
            ImageBuffer->Clear();
        // True when the camera is on but none of the six actions follows a trigger: saving,
        // upload, programs, e-mail, SMS or outputs. It is worked out from the modules' settings
        // and therefore has to come after they are read. With the camera off it is false, whatever
        // the rest says.
        NoActionEnabled = Camera->Configuration->Enabled && !Images->Configuration->SaveImages &&
                          !FTP->Configuration->UploadImages && !Run->Configuration->RunPrograms &&
                          !Email->Configuration->NotifyByEmail && !SMS->Configuration->NotifyBySMS &&
                          !OutputPorts->Configuration->EnableOutputs;
        // Ends the release of the keyboard begun by WriteConfigurationToPanel, and comes last so
        // that it can go by the settings just read.
        HookKeyboardWhenInUse();
    });
}
