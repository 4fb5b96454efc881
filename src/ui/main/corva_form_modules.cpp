// The modules' switches in three places (the enable box on each page, the Status page's buttons
// with their LEDs, the status bar's indicators), and the tool-bar commands that change how the
// picture is shown and whether the recorder runs.
#include "engine/corva.h"

#include "alarmio/output_ports.h"
#include "notify/email.h"
#include "notify/ftp.h"
#include "notify/run.h"
#include "notify/sms.h"
#include "store/images.h"
#include "store/recorder.h"
#include "toolkit/image_control.h"
#include "toolkit/list_view.h"
#include "toolkit/message_pump.h"
#include "video/camera.h"

#include <algorithm>

namespace {

using TCorva = TCorvaForm::TCorva;

// Two character pointers cannot be added with +, so the first becomes a std::string before the
// second is appended: "  Hide" and " Grid" give "  Hide Grid".
std::string Joined(const char* lead, const char* rest)
{
    return std::string(lead) + rest;
}

} // namespace

// Returns the table by value, built from the form's control pointers at each call. A row pointer
// got from it is good only while the caller's vector lives, which is why callers keep the vector
// in a local.
std::vector<TCorvaForm::TModuleRow> TCorvaForm::ModuleRows() const
{
    // Fields go by position: enable boxes, Status page button, status bar indicator, category
    // button, page button. The web server has no box, the proxies and the network monitor have no
    // indicator, and the microphone has neither category nor page, so code that uses a row must
    // allow for each of these gaps.
    return {
        {{EnableCameraCheckBox}, CameraStatusLabel, CameraStatusLabelButton, SensorButton, ConfigCameraButton},
        {{EnableInputsCheckBox}, InputsStatusLabel, InputsStatusLabelButton, SensorButton, ConfigInputsButton},
        {{EnableSwipeCardCheckBox}, SwipeCardStatusLabel, SwipeCardStatusLabelButton, SensorButton,
         ConfigSwipeCardButton},
        {{EnableKeyPadCheckBox}, KeyPadStatusLabel, KeyPadStatusLabelButton, SensorButton, ConfigKeyPadButton},
        {{EnableSchedulerCheckBox}, SchedulerStatusLabel, SchedulerStatusLabelButton, ModulesButton,
         ConfigSchedulerButton},
        {{RecordImagesCheckBox}, RecorderStatusLabel, RecorderStatusLabelButton, ModulesButton, ConfigRecordButton},
        {{EnableRemoteControlCheckBox}, RemoteStatusLabel, RemoteStatusLabelButton, ModulesButton,
         ConfigRemoteControlButton},
        {{}, WebServerStatusLabel, WebServerStatusLabelButton, ModulesButton, ConfigWebServerButton},
        {{SaveImagesCheckBox}, ArchiveActionLabel, ArchiveActionIndicator, ActionsButton, ConfigImagesButton},
        {{UploadImagesCheckBox}, UploadActionLabel, UploadActionIndicator, ActionsButton, ConfigUploadButton},
        {{RunProgramsCheckBox}, ProgramsActionLabel, ProgramsActionIndicator, ActionsButton, ConfigRunButton},
        {{NotifyByEmailCheckBox}, EmailActionLabel, EmailActionIndicator, ActionsButton, ConfigEmailButton},
        {{NotifyBySMSCheckBox}, MobileActionLabel, MobileActionIndicator, ActionsButton, ConfigSMSButton},
        {{EnableOutputsCheckBox}, OutputActionLabel, OutputActionIndicator, ActionsButton, ConfigOutputsButton},
        {{HTTPProxyServerCheckBox}, HTTPProxyStatusLabel, nullptr, OtherButton, ConfigInternetButton},
        {{FTPProxyServerCheckBox}, FTPProxyStatusLabel, nullptr, OtherButton, ConfigInternetButton},
        {{InternetCheckLocalCheckBox, InternetCheckPingCheckBox, InternetCheckWebCheckBox}, NetworkMonitorStatusLabel,
         nullptr, OtherButton, ConfigInternetButton},
        {{EnableMikeCheckBox}, MikeStatusLabel, MicrophoneStatusLabelButton, nullptr, nullptr},
    };
}

namespace {

// The row a control belongs to, by its enable box, status button or indicator.
const TCorvaForm::TModuleRow* RowOf(const std::vector<TCorvaForm::TModuleRow>& rows, const TObject* control)
{
    for (const TCorvaForm::TModuleRow& row : rows) {
        // The indicator is tested for null first, so that a null control cannot match the rows
        // that have no indicator. Category and page buttons are not compared, because several rows
        // share them and they would not name one module.
        if (row.StatusButton == control || (row.Indicator && row.Indicator == control))
            return &row;
        // Each of the network monitor's three boxes leads to the same row.
        if (std::find(row.EnableBoxes.begin(), row.EnableBoxes.end(), control) != row.EnableBoxes.end())
            return &row;
    }
    // Null means that the control is in no row; callers must test for it before using the result.
    return nullptr;
}

// One ticked box is enough: the network monitor counts as on with only its ping check ticked. A
// row without boxes gives false.
bool AnyTicked(const TCorvaForm::TModuleRow& row)
{
    return std::any_of(row.EnableBoxes.begin(), row.EnableBoxes.end(), [](TCheckBox* box) { return box->Checked(); });
}

} // namespace

void TCorvaForm::ConnectModuleHandlers()
{
    const std::vector<TModuleRow> rows = ModuleRows();
    // The handlers set here capture only the form, not the row, because the table is gone once
    // this method returns.
    for (const TModuleRow& row : rows) {
        // The camera, proxy and network-monitor boxes have handlers of their own, which call this
        // one; the microphone's light is never lit.
        if (row.EnableBoxes.size() == 1 && row.EnableBoxes[0] != EnableCameraCheckBox &&
            row.EnableBoxes[0] != HTTPProxyServerCheckBox && row.EnableBoxes[0] != FTPProxyServerCheckBox)
            row.EnableBoxes[0]->OnClick = [this](TObject* sender) { EnableCheckBoxClick(sender); };
        // One button carries both the light and the name, so it listens to the mouse-down event,
        // which has the X position, rather than to a plain click, which has none.
        if (row.StatusButton != MikeStatusLabel) {
            row.StatusButton->OnMouseDown = [this](TObject* sender, TMouseButton button, TShiftState shift, int x,
                                                   int y) { StatusButtonMouseDown(sender, button, shift, x, y); };
            row.StatusButton->OnMouseMove = [this](TObject* sender, TShiftState shift, int x, int y) {
                StatusButtonMouseMove(sender, shift, x, y);
            };
        }
        if (!row.Indicator)
            continue;
        // The category picks the handler, so ActionIndicatorClick receives only rows of the
        // Actions category. The microphone's indicator also goes to StatusIndicatorClick, which
        // turns it away.
        if (row.Category == ActionsButton)
            row.Indicator->OnClick = [this](TObject* sender) { ActionIndicatorClick(sender); };
        else
            row.Indicator->OnClick = [this](TObject* sender) { StatusIndicatorClick(sender); };
    }
    // Wraps a member function as an event handler. The pointer is captured by value, so the
    // handler stays usable after this local helper is gone.
    const auto click = [this](void (TCorvaForm::*handler)(TObject*)) {
        return [this, handler](TObject* sender) { (this->*handler)(sender); };
    };
    // The tool-bar button and its tile share one handler, which ignores its sender; the same holds
    // for the three pairs below.
    for (TGlyphButton* button : {ShowGridButton, ShowGridButtonTile})
        button->OnClick = click(&TCorvaForm::ShowGridButtonClick);
    for (TGlyphButton* button : {LiveVideoButton, LiveVideoButtonTile})
        button->OnClick = click(&TCorvaForm::LiveVideoButtonClick);
    for (TGlyphButton* button : {MonitorModeButton, MonitorModeButtonTile})
        button->OnClick = click(&TCorvaForm::MonitorModeButtonClick);
    for (TGlyphButton* button : {StartStopRecorderButton, StartStopRecorderButtonTile})
        button->OnClick = click(&TCorvaForm::StartStopRecorderButtonClick);
}

// ---------------------------------------------------------------------------------------------
// Enable boxes and the Status page's buttons
// ---------------------------------------------------------------------------------------------

void TCorvaForm::EnableCheckBoxClick(TObject* Sender)
{
    // With no Corva yet there is no light to set, so a change of a box is ignored.
    if (!Corva)
        return;
    const std::vector<TModuleRow> rows = ModuleRows();
    const TModuleRow* row = RowOf(rows, Sender);
    auto* box = dynamic_cast<TCheckBox*>(Sender);
    // Anything that is not a check box in the table is ignored, and so is the microphone, whose
    // light stays dark.
    if (!row || !box || row->StatusButton == MikeStatusLabel)
        return;
    // A module that works from a list cannot be on with the list empty; unticking runs this
    // handler once more, which then finds nothing to change.
    const std::pair<TCheckBox*, TListView*> listed[] = {
        {EnableSwipeCardCheckBox, SwipeCardCodeList},
        {EnableKeyPadCheckBox, KeyPadCodeList},
        {EnableSchedulerCheckBox, ScheduleListView},
    };
    // Ticking the scheduler with no rows in its list, for example, takes the tick straight off
    // again and returns before the line that would light the LED.
    for (const auto& [listBox, list] : listed)
        if (box == listBox && box->Checked() && list->Count() == 0) {
            box->SetChecked(false);
            return;
        }
    // The light is set from the boxes as they now stand, not from the click, so it cannot drift
    // from them.
    Corva->SetStatusLed(row->StatusButton, AnyTicked(*row));
}

// Splits the button at StatusNameLeft: a press on or right of it opens the module's page, a press
// left of it works the light.
void TCorvaForm::StatusButtonMouseDown(TObject* Sender, TMouseButton, TShiftState, int X, int)
{
    Handler("TCorvaForm::StatusButtonMouseDown", [&] {
        if (X >= StatusNameLeft) {
            StatusLabelClick(Sender);
            return;
        }
        // Handled before StatusLedClick, which returns at once for a row without boxes and so
        // would do nothing for the web server.
        if (Sender == WebServerStatusLabel) {
            // The web server has no box: its light starts or stops the server.
            if (StartWebServerButton->OnClick)
                StartWebServerButton->OnClick(Sender);
            return;
        }
        StatusLedClick(Sender);
    });
}

// Uses the same boundary as StatusButtonMouseDown, so that the hint tells what a press at this
// spot would do. Change both together.
void TCorvaForm::StatusButtonMouseMove(TObject* Sender, TShiftState, int X, int)
{
    Handler("TCorvaForm::StatusButtonMouseMove", [&] {
        if (auto* button = dynamic_cast<TControl*>(Sender))
            button->SetHint(X >= StatusNameLeft ? "Click to configure..." : "Click to Enable/Disable");
    });
}

void TCorvaForm::StatusLabelClick(TObject* Sender)
{
    Handler("TCorvaForm::StatusLabelClick", [&] {
        const std::vector<TModuleRow> rows = ModuleRows();
        const TModuleRow* row = RowOf(rows, Sender);
        // The microphone's row stops here, having no category or page to open.
        if (!row || !row->Category)
            return;
        // The category is opened before the page that lies in it. Unlike OpenModulePage, this does
        // not switch to configuration mode first.
        ConfigPanelButtonClick(row->Category);
        ShowHideConfigGroupBoxButtonClick(row->PageButton);
    });
}

// Toggles the module's box from code and then sets the light from the result. The camera, proxy
// and network branches silence the box's own handler and do the needed work here; the plain branch
// leaves it active, so EnableCheckBoxClick still runs and may refuse the tick.
void TCorvaForm::StatusLedClick(TObject* Sender)
{
    Handler("TCorvaForm::StatusLedClick", [&] {
        TCorva& e = *Corva;
        const std::vector<TModuleRow> rows = ModuleRows();
        const TModuleRow* row = RowOf(rows, Sender);
        if (!row || row->EnableBoxes.empty())
            return;
        TCheckBox* box = row->EnableBoxes.front();
        if (box == EnableCameraCheckBox) {
            TEventGuard<TNotifyEvent> quiet(box->OnClick);
            // Without an available camera the box is forced off instead of toggled, and a warning
            // may follow. None is shown while the pages are being filled, since no user is then
            // waiting for an answer.
            if (e.CameraAvailable()) {
                box->SetChecked(!box->Checked());
            } else {
                box->SetChecked(false);
                // True only with exactly three devices listed and an entry other than index 2
                // selected. In configuration mode any other state unticks the box without a
                // message.
                const bool choosing = DeviceList->ItemCount() == 3 && DeviceList->ItemIndex() != 2;
                if (e.Configuring && !e.FillingPages && choosing)
                    Dialogs().MessageBox("No DirectShow Compatible Video Devices Detected", "Warning",
                                         TMsgIcon::Warning, TMsgButtons::Ok);
                else if (!e.Configuring && !e.FillingPages)
                    Dialogs().MessageBox("No Camera Selected", "Warning", TMsgIcon::Warning, TMsgButtons::Ok);
            }
        } else if (box == HTTPProxyServerCheckBox || box == FTPProxyServerCheckBox) {
            TEventGuard<TNotifyEvent> quiet(box->OnClick);
            box->SetChecked(!box->Checked());
            const bool http = box == HTTPProxyServerCheckBox;
            const std::vector<TEdit*> fields =
                http ? std::vector<TEdit*>{HTTPProxyServerEdit, HTTPProxyPortEdit, HTTPProxyUsernameEdit,
                                           HTTPProxyPasswordEdit}
                     : std::vector<TEdit*>{FTPProxyServerEdit, FTPProxyPortEdit, FTPProxyUsernameEdit,
                                           FTPProxyPasswordEdit};
            // The box's handler is silenced here, so the address, port, user and password fields
            // must follow the tick from this loop.
            for (TEdit* field : fields)
                field->SetEnabled(box->Checked());
        } else if (row->EnableBoxes.size() > 1) {
            // The network monitor toggles the check used last, "Local Connection" the first time.
            TEventGuard<TNotifyEvent> quietLocal(row->EnableBoxes[0]->OnClick);
            TEventGuard<TNotifyEvent> quietPing(row->EnableBoxes[1]->OnClick);
            TEventGuard<TNotifyEvent> quietWeb(row->EnableBoxes[2]->OnClick);
            // Tag 1 marks the check to toggle. With none marked the first box is taken and then
            // marked, so a second press switches the same box back. If several are marked, the
            // first in row order wins.
            const auto tagged = std::find_if(row->EnableBoxes.begin(), row->EnableBoxes.end(),
                                             [](const TCheckBox* b) { return b->Tag == 1; });
            TCheckBox* chosen = tagged != row->EnableBoxes.end() ? *tagged : row->EnableBoxes.front();
            chosen->SetChecked(!chosen->Checked());
            chosen->Tag = 1;
        } else {
            box->SetChecked(!box->Checked());
        }
        // Read back from the boxes, since the tick may have been refused above, or another network
        // check may still be on: unticking the local check with ping ticked keeps the light lit.
        e.SetStatusLed(row->StatusButton, AnyTicked(*row));
    });
}

// ---------------------------------------------------------------------------------------------
// The status bar's indicators
// ---------------------------------------------------------------------------------------------

namespace {

// A TNotifyEvent carries no key state, so it is taken from the control that was clicked. A sender
// that is not a TControl counts as a click without Ctrl.
bool ControlClick(const TObject* sender)
{
    const auto* control = dynamic_cast<const TControl*>(sender);
    return control && (control->ClickShift() & ssCtrl);
}

// Leaves the player, the grid or the security log, enters configuration mode when not in it,
// and opens the row's category and page.
void OpenModulePage(TCorvaForm& f, THeaderButton* category, TControl* page)
{
    TCorva& e = *f.Corva;
    // The special panes are left first, so that configuration mode is entered from the normal
    // view; Configuring is read only after that.
    if (e.PlayerMode || e.GridMode || e.SecurityLogMode)
        f.ExitButtonClick(nullptr);
    if (!e.Configuring)
        f.ConfigButtonClick(f.ConfigButton);
    f.ConfigPanelButtonClick(category);
    f.ShowHideConfigGroupBoxButtonClick(page);
}

} // namespace

// A plain click opens the module's page, while a click with Ctrl switches the module itself.
void TCorvaForm::StatusIndicatorClick(TObject* Sender)
{
    Handler("TCorvaForm::StatusIndicatorClick", [&] {
        // Must come before the rest: the microphone's row has null for category and page, which
        // OpenModulePage would pass on.
        if (Sender == MicrophoneStatusLabelButton)
            return;
        if (ControlClick(Sender)) {
            // The recorder goes through its own button's handler, which also applies the setting
            // and may start the camera. The web server has no box to toggle, so its start button
            // is run instead.
            if (Sender == RecorderStatusLabelButton)
                StartStopRecorderButtonClick(StartStopRecorderButton);
            else if (Sender == WebServerStatusLabelButton) {
                if (StartWebServerButton->OnClick)
                    StartWebServerButton->OnClick(StartWebServerButton);
            } else
                Corva->SetStatusIndicator(dynamic_cast<TControl*>(Sender), false, false, true);
            return;
        }
        const std::vector<TModuleRow> rows = ModuleRows();
        if (const TModuleRow* row = RowOf(rows, Sender))
            OpenModulePage(*this, row->Category, row->PageButton);
    });
}

void TCorvaForm::ActionIndicatorClick(TObject* Sender)
{
    Handler("TCorvaForm::ActionIndicatorClick", [&] {
        if (ControlClick(Sender)) {
            Corva->SetActionIndicator(dynamic_cast<TControl*>(Sender), true);
            return;
        }
        const std::vector<TModuleRow> rows = ModuleRows();
        // ActionsButton can be named outright because ConnectModuleHandlers gives this handler
        // only to rows of that category.
        if (const TModuleRow* row = RowOf(rows, Sender))
            OpenModulePage(*this, ActionsButton, row->PageButton);
    });
}

// ---------------------------------------------------------------------------------------------
// Display modes and the recorder
// ---------------------------------------------------------------------------------------------

namespace {

// Toggles a camera page box and reads the camera page back, so the detector shows the change.
// Edits not applied on the camera page are dropped: the page is filled from the settings first.
void ToggleCameraBox(TCorvaForm& f, TCheckBox* box)
{
    TCamera::TConfiguration& camera = *f.Corva->Camera->Configuration;
    // The page is filled before the toggle so that reading it back changes only this one setting.
    camera.WriteConfigurationToPanel();
    box->SetChecked(!box->Checked());
    // Lets waiting messages, such as those the toggle caused, be handled before the page is read.
    ProcessMessages();
    camera.ReadConfigurationFromPanel();
    camera.LastNetworkImage = f.StringGrid->BackgroundBitmap();
}

// The button names what the next click will do, not the present state: with all frames shown it
// offers "Motion Only". The tile has its hint changed but no caption.
void ShowLiveVideoCaption(TCorvaForm& f, bool allFrames)
{
    f.LiveVideoButton->SetCaption(allFrames ? "  Motion Only" : "  Live Video");
    const std::string hint = Joined("Show ", allFrames ? "Detected Motion Only\\n(Camera Images with Motion)"
                                                       : "Live Video\\n(All Camera Images)");
    f.LiveVideoButton->SetHint(hint);
    f.LiveVideoButtonTile->SetHint(hint);
}

} // namespace

void TCorvaForm::ShowGridButtonClick(TObject*)
{
    Handler("TCorvaForm::ShowGridButtonClick", [&] {
        ToggleCameraBox(*this, DisplayGridCheckBox);
        // Taken from the setting after the page was read back, so the wording follows what is in
        // force rather than the box.
        const bool shown = Corva->Camera->Configuration->ShowGrid;
        ShowGridButton->SetCaption(Joined(shown ? "  Hide" : "  Show", " Grid"));
        const std::string hint = Joined(shown ? "Hide" : "Show", " Motion Grid");
        ShowGridButton->SetHint(hint);
        ShowGridButtonTile->SetHint(hint);
    });
}

void TCorvaForm::LiveVideoButtonClick(TObject*)
{
    Handler("TCorvaForm::LiveVideoButtonClick", [&] {
        ToggleCameraBox(*this, LiveVideoCheckBox);
        ShowLiveVideoCaption(*this, Corva->Camera->Configuration->LiveVideo);
    });
}

void TCorvaForm::MonitorModeButtonClick(TObject*)
{
    Handler("TCorvaForm::MonitorModeButtonClick", [&] {
        TCorva& e = *Corva;
        e.Camera->Configuration->LastNetworkImage = StringGrid->BackgroundBitmap();
        // True is passed ahead of the assignment below, which turns LiveVideo on; the button
        // therefore offers "Motion Only" next.
        ShowLiveVideoCaption(*this, true);
        // The switches themselves, not the pages or the file: the next read of either brings
        // them back.
        e.Camera->Configuration->LiveVideo = true;
        e.Images->Configuration->SaveImages = false;
        e.FTP->Configuration->UploadImages = false;
        e.Run->Configuration->RunPrograms = false;
        e.Email->Configuration->NotifyByEmail = false;
        e.SMS->Configuration->NotifyBySMS = false;
        e.OutputPorts->Configuration->EnableOutputs = false;
        // The settings were changed directly, without the boxes' handlers, so the six action
        // indicators have to be switched off here.
        for (TControl* indicator : std::initializer_list<TControl*>{
                 ArchiveActionIndicator, UploadActionIndicator, ProgramsActionIndicator, EmailActionIndicator,
                 MobileActionIndicator, OutputActionIndicator})
            e.SetActionIndicator(indicator, false);
    });
}

// Goes by way of the panel: the settings fill it, the recorder's box is toggled, and the panel is
// read back. With RecordImages false, the box starts unticked, becomes ticked, and the read turns
// RecordImages true.
void TCorvaForm::StartStopRecorderButtonClick(TObject*)
{
    Handler("TCorvaForm::StartStopRecorderButtonClick", [&] {
        TCorva& e = *Corva;
        // Makes the box agree with the setting before the toggle; otherwise an edit not yet
        // applied could turn a start into a stop.
        e.WriteConfigurationToPanel();
        StatusLedClick(RecorderStatusLabel);
        TRecorder::TConfiguration& recorder = *e.Recorder->Configuration;
        recorder.ReadConfigurationFromPanel();
        e.SetStatusIndicator(RecorderStatusLabelButton, true, recorder.RecordImages, false);
        // The camera is asked to start only when recording has just been turned on; turning it off
        // makes no camera call here.
        if (recorder.RecordImages)
            e.StartStopCamera(true, true, true);
    });
}
