// The status line, the status and action indicators, the frame colours and the locking of the
// controls while a trigger's countdown runs.
#include "engine/corva.h"

#include "alarmio/input_ports.h"
#include "alarmio/key_pad.h"
#include "alarmio/output_ports.h"
#include "alarmio/schedule.h"
#include "alarmio/scheduler.h"
#include "alarmio/scheduler_thread.h"
#include "alarmio/swipe_card.h"
#include "notify/email.h"
#include "notify/ftp.h"
#include "notify/run.h"
#include "notify/sms.h"
#include "platform/process_list.h"
#include "remote/remote.h"
#include "runtime/shared/live_copies.h"
#include "runtime/utility.h"
#include "store/images.h"
#include "store/recorder.h"
#include "toolkit/message_pump.h"
#include "toolkit/timer.h"
#include "toolkit/window_helpers.h"
#include "video/camera.h"

#include <cmath>

namespace {

// This is both the timer's interval while a message scrolls and the amount ScrollTitle takes off a
// timed message's tag at each tick. The two must stay equal, or timed messages would last too long
// or too short.
constexpr int ScrollStepMs = 100;
// Room between the end of a scrolling message and its start coming round again.
const std::string ScrollGap(12, ' ');
constexpr TColor DefaultTextShadow = 0x666666;
// The backslash and the n are two literal characters here, not a line break. SetActionIndicator
// searches for hint words followed by such a backslash, and the lower-case "enable/disable" is
// never matched by the capitalised words that are swapped in the hints.
constexpr const char* IndicatorHintTail = "\\nClick to configure\\n[CTRL]-Click to enable/disable...";

constexpr TColor HandleRunning = 0x00FF00;
constexpr TColor HandleActive = 0x0E78FC;
constexpr TColor HandleInactive = 0xB2B2B2;
constexpr TColor FrameActiveThumbnail = 0x45C5EE;
constexpr TColor FrameActive = 0x91BBF5;
constexpr TColor FrameInactive = 0xDDDDDD;

// Returns a changed copy of the text. The pattern must not be empty, since an empty one is found
// at every position and the loop would not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains the pattern is
    // not replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The controls that a countdown locks, in the order they are switched.
constexpr const char* LockedControls[] = {
    "ConfigPanel", "StartStopButton", "StartStopRecorderButton", "ConfigButton", "OpenConfigButton",
    "SensitivityButton", "PlayButton", "AlertHistoryButton", "ShowGridButton", "LiveVideoButton",
    "MonitorModeButton", "HelpButton", "ExitButton", "StartAllButtonTile", "StopAllButtonTile",
    "StartStopButtonTile", "SysStartStopButton", "StartStopRecorderButtonTile", "OpenConfigButtonTile",
    "ConfigButtonTile", "SetGridButtonTile", "PlayButtonTile", "AlertHistoryButtonTile", "ShowGridButtonTile",
    "LiveVideoButtonTile", "MonitorModeButtonTile", "HelpButtonTile", "ExitButtonTile", "ArchiveActionIndicator",
    "UploadActionIndicator", "ProgramsActionIndicator", "EmailActionIndicator", "MobileActionIndicator",
    "OutputActionIndicator", "SchedulerStatusLabelButton", "RecorderStatusLabelButton", "RemoteStatusLabelButton",
    "WebServerStatusLabelButton", "CameraStatusLabelButton", "InputsStatusLabelButton", "SwipeCardStatusLabelButton",
    "KeyPadStatusLabelButton", "ShowPTZControlsButton", "ZoomMinusButton", "ZoomPlusButton", "HelpAboutButton",
    "SysCloseButton", "SysMaxButton", "SysMinButton", "SysZoomInButton", "SysZoomOutButton", "SysZoomRestoreButton",
    "SysPinButton", "SysLockButton", "SysUpdateButton", "SysHelpButton", "SysTileButton", "SysBringAllToFrontButton",
    "SysCloseAllButton",
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Status line
// ---------------------------------------------------------------------------------------------

void TCorvaForm::TCorva::SetStatusMessage(bool show, const std::string& text, int seconds, bool append,
                                          bool updateNow, TColor colour)
{
    // With show false the line gets its default text, and text, seconds, append and updateNow are
    // ignored. With show true it gets the caller's text. The hint holds the whole message, while
    // the caption holds what is drawn, which may be a rotated part of it. The timer's Tag tells
    // ScrollTitle what a tick means: 0 is time up, 1 is scroll until replaced, more is the
    // milliseconds left.
    GuardedReport("TCorvaForm::TCorva::SetStatusMessage", [&] {
        TStatusLine* line = Form->StatusLabel;
        TStatusLine* twin = Form->ConfigStatusLabel;
        // What a message must fit: the configuration pane's own line while the pane shows (a
        // narrower one, beside the pane's buttons), else the window's.
        TStatusLine* seen = SeenStatusLine();
        TTimer* timer = TitleScrollTimer.get();
        // The colour is set ahead of the early return below, so it changes even when the text
        // stays as it is.
        line->SetFontColor(colour);
        // Both lines get the same caption, so the right text is there whichever of them comes into
        // view next.
        const auto setCaptions = [&](const std::string& caption) {
            line->SetCaption(caption);
            twin->SetCaption(caption);
        };
        const auto setCentred = [&](bool centred) {
            line->SetCentred(centred);
            twin->SetCentred(centred);
        };
        const auto scroll = [&](std::intptr_t tag) {
            timer->Tag = tag;
            timer->SetInterval(ScrollStepMs);
            timer->SetEnabled(true);
        };

        if (!show) {
            // An empty result means that there is no schedule to tell of, and the last alert is
            // shown instead.
            std::string message = SetSchedulerMessage();
            if (message.empty()) {
                const TDateTime last = LastAlert.GetDateTime();
                message = last != 0 ? LastAlertText(last) : "No Alerts";
                const bool scheduled = Scheduler && Scheduler->Configuration->EnableScheduler;
                Form->SchedulerStatusLabelButton->SetHint(
                    std::string(scheduled ? "Scheduler Enabled" : "Scheduler Disabled") + IndicatorHintTail);
                line->SetTextShadow(DefaultTextShadow);
            } else {
                Form->SchedulerStatusLabelButton->SetHint(message + IndicatorHintTail);
            }
            // Every camera frame asks for the default text again: one already on show, or already
            // scrolling, stays as it is (a scroll started afresh each frame would never move).
            const bool scrolling = timer->Enabled() && timer->Tag == 1;
            const bool shown = !timer->Enabled() && line->Caption() == message && twin->Caption() == message &&
                               seen->TextRoom() == DefaultStatusRoom;  // a narrower line may need the scroll
            // Both hints must match as well. SetStatusIndicators overwrites them with a
            // placeholder, and the mismatch then makes the next request lay the default text out
            // again.
            if (line->Hint() == message && twin->Hint() == message && (scrolling || shown))
                return;
            // Remembers the room this text was laid out for, so that a later call notices when the
            // visible line has become wider or narrower.
            DefaultStatusRoom = seen->TextRoom();
            line->SetHint(message);
            twin->SetHint(message);
            if (seen->TextWidth(message) > seen->TextRoom()) {
                // The position counts from 1. The captions are blank until the next tick, when
                // ScrollTitle fills them from the hint, so the hint must be set before this.
                ScrollPosition = 1;
                scroll(1);
                setCentred(false);
                setCaptions("");
            } else {
                // This also ends the countdown of a timed message that the default text replaces.
                timer->Tag = 0;
                timer->SetEnabled(false);
                setCentred(true);
                setCaptions(message);
            }
            return;
        }

        // The comparison uses the hint, because the caption of a scrolling message is not the
        // message itself.
        const std::string old = line->Hint();
        const bool changed = text != old;
        // While a message scrolls the caption holds a rotated window of it, so appending
        // builds on the whole message instead.
        const bool scrolling = timer->Enabled() && timer->Tag > 0;
        std::string shown = scrolling ? old : line->Caption();
        if (!append) {
            if (changed || updateNow)
                shown = text;
        } else if (shown.empty()) {
            // Appending to an empty line gives the text alone, without a separator in front.
            shown = text;
        } else if (shown.find(text) == std::string::npos) {
            // "Camera on" with "Armed" appended becomes "Camera on | Armed". Appending "Armed"
            // again adds nothing, because text already found anywhere in the line is skipped.
            shown += " | " + text;
        }
        // The hint takes the joined text, so a further append and the scroll both start from the
        // whole of it.
        if (changed || append) {
            line->SetHint(shown);
            twin->SetHint(shown);
            setCaptions(shown);
        }
        const int width = seen->TextWidth(changed || append ? shown : text);
        if (width > seen->TextRoom()) {
            // Five seconds give a tag of 5000, and no time limit gives 1. A repeat of the same
            // message renews its countdown, but the position is reset only for a changed one, so
            // the repeat does not jump back to its beginning.
            scroll(seconds < 1 ? 1 : static_cast<std::intptr_t>(seconds) * 1000);
            if (changed) {
                ScrollPosition = 1;
                setCentred(false);
                setCaptions("");
            }
        } else {
            timer->Tag = 0;
            setCentred(true);
            if (seconds < 1) {
                // Without a time limit a message that fits needs no ticks. It stays until another
                // call replaces it.
                timer->SetEnabled(false);
            } else {
                // One tick with tag 0: the time is up.
                timer->SetEnabled(false);
                // Here the interval itself is the whole time, 5000 ms for five seconds, unlike the
                // short steps of a scroll.
                timer->SetInterval(seconds * 1000);
                timer->SetEnabled(true);
            }
            if (changed || updateNow)
                setCaptions(shown);
        }
        // Pending events are handled before the call returns, so the new text can be painted ahead
        // of a long operation. Other handlers may run in the meantime.
        if (updateNow)
            ProcessMessages();
    });
}

std::string TCorvaForm::TCorva::LastAlertText(TDateTime when)
{
    // The separators are fixed here so that the text does not follow the system's settings. In the
    // format "nn" stands for minutes, and 15:05:09 comes out as 3:05:09 PM.
    TFormatSettings settings;
    settings.DateSeparator = '/';
    settings.TimeSeparator = ':';
    return "Last Alert at: [" + FormatDateTime("ddd", when, settings) + ", " +
           FormatDateTime("d mmm yyyy", when, settings) + " - " + FormatDateTime("h:nn:ss AMPM", when, settings) + "]";
}

std::string TCorvaForm::TCorva::ScheduleText(const std::string& name, bool stops, TDateTime when)
{
    // A TDateTime counts days, so a time can lie a fraction below the second it means. 0.37499999
    // of a day is 32399.999 seconds, which rounds to 32400 and is written 9:00:00 AM; without the
    // rounding it could read 8:59:59.
    TFormatSettings settings;
    settings.DateSeparator = '/';
    settings.TimeSeparator = ':';
    // To the nearest whole second.
    const TDateTime rounded = std::round(when * 86400.0) / 86400.0;
    return "\"" + name + "\"" + (stops ? " Stops on " : " Starts on ") + FormatDateTime("mmm d, yyyy", rounded, settings) +
           " at " + FormatDateTime("h:nn:ss AMPM", rounded, settings);
}

// Sets nothing itself: it returns the line for the running or the next schedule, or an empty
// string when there is none, the scheduler is off, or the window is in one of the states tested
// first.
std::string TCorvaForm::TCorva::SetSchedulerMessage()
{
    std::string text;
    GuardedReport("TCorvaForm::TCorva::SetSchedulerMessage", [&] {
        if (Starting || Configuring || GridMode || PlayerMode || SecurityLogMode)
            return;
        if (!Scheduler || !Scheduler->Configuration->EnableScheduler)
            return;
        TSchedulerThread* thread = Scheduler->Configuration->SchedulerThread.get();
        if (!thread)
            return;
        // The thread is held while its schedule and the matching time are read, so that it cannot
        // change one of them between the test and the use.
        thread->Suspend();
        // Its destructor resumes the thread on every way out, also when building the text throws.
        // Holds add up, so exactly one Resume must answer the Suspend above.
        struct Resume
        {
            TSchedulerThread* thread;
            ~Resume() { thread->Resume(); }
        } resume{thread};
        // A running schedule goes before a coming one: its stop time is shown, and the next start
        // only when none is active.
        if (thread->ActiveSchedule)
            text = ScheduleText(thread->ActiveSchedule->Name, true, thread->ActiveStop);
        else if (thread->NextSchedule)
            text = ScheduleText(thread->NextSchedule->Name, false, thread->NextStart);
    });
    return text;
}

// A Qt widget counts as visible only when its parents are shown too, so a closed pane, or a window
// not yet shown, leads to the window's own line. Text is measured against this line because the
// two may differ in width.
TStatusLine* TCorvaForm::TCorva::SeenStatusLine() const
{
    TStatusLine* pane = Form->ConfigStatusLabel;
    return pane->Widget()->isVisible() ? pane : Form->StatusLabel;
}

void TCorvaForm::TCorva::ScrollTitle()
{
    // Does one step for the timer that SetStatusMessage sets up: it ends a message whose time is
    // up, or moves a long one on by a character. The message is taken from the hint each time, so
    // a changed hint scrolls from the next step on.
    GuardedReport("TCorvaForm::TCorva::ScrollTitle", [&] {
        TStatusLine* line = Form->StatusLabel;
        TStatusLine* twin = Form->ConfigStatusLabel;
        TStatusLine* seen = SeenStatusLine();
        TTimer* timer = TitleScrollTimer.get();
        std::intptr_t tag = timer->Tag;
        const std::string full = line->Hint();
        const auto setCentred = [&](bool centred) {
            line->SetCentred(centred);
            twin->SetCentred(centred);
        };
        if (tag <= 0) {
            // The timer is stopped and the full caption put back before the default text is asked
            // for. If the hint already is the default text, that call returns early and leaves
            // this caption standing.
            timer->SetEnabled(false);
            setCentred(true);
            line->SetCaption(full);
            twin->SetCaption(full);
            SetStatusMessage(false, "", 0, false, false, clWhite);
            return;
        }
        // Tag 1 scrolls until the message is replaced; a larger tag counts the milliseconds left.
        if (tag > 1) {
            // A tag of 5000 reaches 0 after 50 ticks, and the tick after that ends the message.
            // Going down in hundreds from whole thousands, it never lands on 1, which would mean a
            // scroll without end.
            tag -= ScrollStepMs;
            timer->Tag = tag;
        }
        if (seen->TextWidth(full) <= seen->TextRoom()) {
            // The window grew: the message fits now.
            if (tag == 1) {
                // Only a scroll without a time limit stops its timer here. A timed message goes on
                // ticking, as its countdown must still reach 0 to bring the default text back.
                timer->SetEnabled(false);
                setCentred(true);
            }
            line->SetCaption(full);
            twin->SetCaption(full);
            return;
        }
        const std::string source = ScrollGap + full;
        // A position left over from a longer message may lie behind the end of this one, and
        // substr would throw for it.
        if (ScrollPosition < 1 || ScrollPosition > static_cast<int>(source.size()))
            ScrollPosition = 1;
        std::size_t start = static_cast<std::size_t>(ScrollPosition - 1);
        // Never cut a character of several bytes in two.
        while (start < source.size() && (static_cast<unsigned char>(source[start]) & 0xC0) == 0x80)
            ++start;
        // The text is rotated: what lies before the start is put on at the end. For "Door" behind
        // the gap of 12 blanks, start 12 shows "Door" and then the blanks, and start 13 shows
        // "oor", the blanks and "D".
        line->SetCaption(source.substr(start) + source.substr(0, start));
        // The pane's line scrolls along only while it is the one on show.
        if (seen == twin)
            twin->SetCaption(line->Caption());
        // One is added for counting from 1 and one for the step, so start 12 gives position 14.
        // Past the end it begins again at 1, which makes a full round for "Door" 16 ticks, or 1.6
        // seconds.
        ScrollPosition = static_cast<int>(start) + 2;
        if (ScrollPosition > static_cast<int>(source.size()))
            ScrollPosition = 1;
    });
}

// ---------------------------------------------------------------------------------------------
// Indicators
// ---------------------------------------------------------------------------------------------

namespace {

// The indicator must not be null. One that is neither an image nor a glyph button keeps its
// picture and is only repainted.
void ShowIndicatorPicture(TControl* indicator, const TImageList& pictures, int index)
{
    if (auto* image = dynamic_cast<TImageControl*>(indicator))
        image->SetFromList(pictures, index);
    else if (auto* button = dynamic_cast<TGlyphButton*>(indicator)) {
        // The same picture is set for both states, so the glyph shows the setting and does not
        // change with the button's active state.
        const QImage picture = pictures.Picture(index).toImage();
        button->SetGlyph(TGlyphState::Active, picture);
        button->SetGlyph(TGlyphState::Inactive, picture);
    }
    indicator->Widget()->update();
}

} // namespace

// Gives the index last drawn for this control, or -1 if none was. For the action and status
// indicators an even index means on, but for a control drawn by SetStatusLed 1 means on and 0 off.
int TCorvaForm::TCorva::IndicatorGlyph(const TControl* indicator) const
{
    const auto found = IndicatorGlyphs.find(indicator);
    return found == IndicatorGlyphs.end() ? -1 : found->second;
}

void TCorvaForm::TCorva::SetActionIndicator(TControl* indicator, bool toggle)
{
    // Draws an action's indicator from its setting, after flipping that setting if toggle is set.
    // The flip goes straight into the configuration object through the row's pointer; nothing is
    // written to the configuration file here.
    GuardedReport("TCorvaForm::TCorva::SetActionIndicator", [&] {
        if (!indicator)
            return;
        struct Row
        {
            TControl* control;
            bool* setting;
            int pair;
        };
        // The whole table is built at each call, so all six objects behind it must exist,
        // whichever indicator is passed.
        const Row rows[] = {
            {Form->ArchiveActionIndicator, &Images->Configuration->SaveImages, 0},
            {Form->UploadActionIndicator, &FTP->Configuration->UploadImages, 1},
            {Form->ProgramsActionIndicator, &Run->Configuration->RunPrograms, 2},
            {Form->EmailActionIndicator, &Email->Configuration->NotifyByEmail, 3},
            {Form->MobileActionIndicator, &SMS->Configuration->NotifyBySMS, 4},
            {Form->OutputActionIndicator, &OutputPorts->Configuration->EnableOutputs, 5},
        };
        const Row* row = nullptr;
        for (const Row& r : rows)
            if (r.control == indicator)
                row = &r;
        bool on = false;
        int pair = 0;
        if (row) {
            pair = row->pair;
            if (toggle) {
                // The output indicator can refuse a click: with the outputs off and
                // EnableKlaxonWav false, the setting stays off and the off picture is drawn.
                if (row->control != Form->OutputActionIndicator)
                    *row->setting = !*row->setting;
                else
                    // The outputs switch on only while the alarm sound is enabled.
                    *row->setting = !*row->setting && OutputPorts->Configuration->EnableKlaxonWav;
            }
            on = *row->setting;
        } else {
            indicator->SetEnabled(false);
        }
        // Each pair holds the on picture first and the off picture after it: pair 3 gives 6 when
        // on and 7 when off.
        const int index = 2 * pair + (on ? 0 : 1);
        ShowIndicatorPicture(indicator, *Form->IndicatorImageList, index);
        IndicatorGlyphs[indicator] = index;
        // The inner call corrects the word for the state, the outer one the action offered, which
        // is its opposite. The backslash keeps them apart: "Enable\\" does not match inside
        // "Enabled\\", so the second pass does not undo the first.
        const std::string hint = on ? ReplaceAll(ReplaceAll(indicator->Hint(), "Disabled\\", "Enabled\\"), "Enable\\", "Disable\\")
                                    : ReplaceAll(ReplaceAll(indicator->Hint(), "Enabled\\", "Disabled\\"), "Disable\\", "Enable\\");
        indicator->SetHint(hint);
    });
}

void TCorvaForm::TCorva::SetStatusIndicator(TControl* indicator, bool explicitState, bool state, bool toggle)
{
    // The state is chosen in a fixed order: the microphone is off whatever is passed, then an
    // explicit state wins and leaves the setting alone, then the setting counts, flipped first if
    // asked. Of the rows without a setting, the web server takes the given state and the recorder
    // shows off unless its state is explicit.
    GuardedReport("TCorvaForm::TCorva::SetStatusIndicator", [&] {
        if (!indicator)
            return;
        struct Row
        {
            TControl* control;
            bool* setting;  // null: the state is given
            int pair;
        };
        // As in SetActionIndicator, every object named here must exist at each call. The pairs
        // carry on after the six action pairs in the same image list, so the camera's pictures are
        // 14 and 15.
        const Row rows[] = {
            {Form->SchedulerStatusLabelButton, &Scheduler->Configuration->EnableScheduler, 6},
            {Form->CameraStatusLabelButton, &Camera->Configuration->Enabled, 7},
            {Form->InputsStatusLabelButton, &InputPorts->Configuration->EnableInputs, 8},
            {Form->RecorderStatusLabelButton, nullptr, 9},
            {Form->MicrophoneStatusLabelButton, nullptr, 10},
            {Form->RemoteStatusLabelButton, &Remote->Configuration->EnableRemoteControl, 11},
            {Form->WebServerStatusLabelButton, nullptr, 12},
            {Form->SwipeCardStatusLabelButton, &SwipeCard->Configuration->Enable, 13},
            {Form->KeyPadStatusLabelButton, &KeyPad->Configuration->Enable, 14},
        };
        const Row* row = nullptr;
        for (const Row& r : rows)
            if (r.control == indicator)
                row = &r;
        // Unlike an unknown action indicator, which gets disabled, an unknown control is left
        // untouched here.
        if (!row)
            return;
        bool on = false;
        if (row->control == Form->MicrophoneStatusLabelButton)
            on = false;  // there is no microphone input
        else if (explicitState)
            on = state;
        else if (row->setting) {
            if (toggle)
                *row->setting = !*row->setting;
            on = *row->setting;
        } else if (row->control == Form->WebServerStatusLabelButton)
            on = state;
        const int index = 2 * row->pair + (on ? 0 : 1);
        ShowIndicatorPicture(indicator, *Form->IndicatorImageList, index);
        IndicatorGlyphs[indicator] = index;
        indicator->SetHint(on ? ReplaceAll(indicator->Hint(), "Disabled", "Enabled")
                              : ReplaceAll(indicator->Hint(), "Enabled", "Disabled"));
    });
}

void TCorvaForm::TCorva::SetStatusLed(TControl* button, bool on)
{
    GuardedReport("TCorvaForm::TCorva::SetStatusLed", [&] {
        if (!button)
            return;
        // The order is the reverse of the indicators' pairs: here the off picture comes first.
        const int index = on ? 1 : 0;
        ShowIndicatorPicture(button, *Form->LedImages, index);
        IndicatorGlyphs[button] = index;
    });
}

bool TCorvaForm::TCorva::SetStatusIndicators()
{
    // Redraws the indicators from their settings without changing any. The web server's button is
    // not among them: it has no setting to read, and these arguments would draw it as off.
    return GuardedReport("TCorvaForm::TCorva::SetStatusIndicators", [&] {
        for (TControl* indicator : std::initializer_list<TControl*>{
                 Form->SchedulerStatusLabelButton, Form->RecorderStatusLabelButton, Form->RemoteStatusLabelButton,
                 Form->CameraStatusLabelButton, Form->InputsStatusLabelButton, Form->SwipeCardStatusLabelButton,
                 Form->KeyPadStatusLabelButton, Form->MicrophoneStatusLabelButton})
            SetStatusIndicator(indicator, false, false, false);
        // The placeholder hint only while no message scrolls: the scroll rotates the hint's text.
        if (!Scheduler->Configuration->EnableScheduler && !(TitleScrollTimer && TitleScrollTimer->Enabled())) {
            Form->StatusLabel->SetHint("Status Message");
            Form->ConfigStatusLabel->SetHint("Status Message");
        }
        if (!Camera->Configuration->Enabled)
            ShowPanelStatus("Camera Disabled");
    });
}

void TCorvaForm::TCorva::ShowPanelStatus(const std::string& text)
{
    for (TPanel* panel : {Form->StatusPanel, Form->StatusPanelTop}) {
        panel->SetColor(clInfoBk);
        TFont font = panel->Font();
        font.Color = clBlack;
        panel->SetFont(font);
        panel->SetCaption(text);
    }
    // The same choice of frame colour stands in DrawActivate; a change to one belongs in both.
    Form->FormPanel->SetFrameColor(Form->Active() ? (ThumbnailMode ? FrameActiveThumbnail : FrameActive) : FrameInactive);
}

// ---------------------------------------------------------------------------------------------
// Frame colours
// ---------------------------------------------------------------------------------------------

TColor TCorvaForm::TCorva::HandleColor() const
{
    return Form->FormPanel->HandleColor();
}

TColor TCorvaForm::TCorva::FrameColor() const
{
    return Form->FormPanel->FrameColor();
}

void TCorvaForm::TCorva::DrawActivate()
{
    GuardedReport("TCorvaForm::TCorva::DrawActivate", [&] {
        // The help window is not there yet, so context help never holds the colours still.
        if (!Pinned && CountCopies() > 1)
            Form->BringToFront();
        // A red handle is left alone here and in DrawDeactivate, so gaining or losing the focus
        // does not wipe it out.
        if (HandleColor() != clRed)
            Form->FormPanel->SetHandleColor(Running ? HandleRunning : HandleActive);
        Form->FormPanel->SetFrameColor(Form->Active() ? (ThumbnailMode ? FrameActiveThumbnail : FrameActive)
                                                 : FrameInactive);
    });
}

void TCorvaForm::TCorva::DrawDeactivate()
{
    GuardedReport("TCorvaForm::TCorva::DrawDeactivate", [&] {
        // A running camera keeps the same handle colour with the window active or not; only a
        // stopped one changes to the inactive colour.
        if (HandleColor() != clRed)
            Form->FormPanel->SetHandleColor(Running ? HandleRunning : HandleInactive);
        Form->FormPanel->SetFrameColor(FrameInactive);
    });
}

// ---------------------------------------------------------------------------------------------
// Locking
// ---------------------------------------------------------------------------------------------

namespace {

void EnableTrayMenu(TCorvaForm& form, bool enabled)
{
    for (int i = 0; i < form.TrayPopupMenu->Count(); ++i)
        form.TrayPopupMenu->Item(i)->SetEnabled(enabled);
}

void RunCameraTimerOnce(TCorvaForm& form)
{
    // Calls the timer's handler directly instead of waiting for its next tick. Nothing happens
    // while there is no timer or no handler.
    if (form.CameraTimer && form.CameraTimer->OnTimer)
        form.CameraTimer->OnTimer(form.CameraTimer);
}

} // namespace

void TCorvaForm::TCorva::LockControls(TControl* keep, bool locked)
{
    GuardedReport("TCorvaForm::TCorva::LockControls", [&] {
        // The flag only decides whether a later UnlockControls does anything. The controls below
        // are disabled whatever its value.
        ControlsLocked = locked;
        EnableTrayMenu(*Form, false);
        // The controls are looked up by name, and a name that finds nothing, or something that is
        // not a TControl, is passed over. A renamed control would therefore drop out of the lock
        // without any error.
        for (const char* name : LockedControls)
            if (auto* control = dynamic_cast<TControl*>(Form->FindComponent(name)))
                control->SetEnabled(false);
        EnableControls(Form->ConfigPanel, false);
        if (keep) {
            // This must come after the loop, which has just disabled the kept control along with
            // the rest. Its counterparts elsewhere in the window are enabled with it, so that each
            // way to the same action works.
            keep->SetEnabled(true);
            if (keep == Form->ExitButton) {
                Form->ExitButtonTile->SetEnabled(true);
                Form->Exit1->SetEnabled(true);
                Form->SysStartStopButton->SetEnabled(true);
            } else if (keep == Form->StartStopButton) {
                Form->StartStopButtonTile->SetEnabled(true);
                Form->SysStartStopButton->SetEnabled(true);
                Form->Start1->SetEnabled(true);
            }
        }
        RunCameraTimerOnce(*Form);
        ProcessMessages();
    });
}

void TCorvaForm::TCorva::UnlockControls()
{
    GuardedReport("TCorvaForm::TCorva::UnlockControls", [&] {
        // Only after a lock; the flag stays set afterwards, since the supervisor goes by the
        // close button's state.
        if (!ControlsLocked)
            return;
        EnableTrayMenu(*Form, true);
        // Controls in these three lists are skipped while their mode is on, so they stay as the
        // lock left them. The names must be spelt as in LockedControls, or the exception would
        // have no effect.
        const std::string name_player[] = {"PlayButton", "PlayButtonTile"};
        const std::string name_log[] = {"AlertHistoryButton", "AlertHistoryButtonTile"};
        const std::string name_kiosk[] = {"SysCloseButton", "SysMinButton", "SysCloseAllButton"};
        const auto among = [](const std::string& name, const auto& names) {
            return std::find(std::begin(names), std::end(names), name) != std::end(names);
        };
        for (const char* name : LockedControls) {
            if (PlayerMode && among(name, name_player))
                continue;
            if (SecurityLogMode && among(name, name_log))
                continue;
            if (KioskMode && among(name, name_kiosk))
                continue;
            if (auto* control = dynamic_cast<TControl*>(Form->FindComponent(name)))
                control->SetEnabled(true);
        }
        // The pane's contents are switched separately, as they were when locking, because the list
        // names only the pane itself.
        EnableControls(Form->ConfigPanel, true);
        RunCameraTimerOnce(*Form);
        ProcessMessages();
    });
}
