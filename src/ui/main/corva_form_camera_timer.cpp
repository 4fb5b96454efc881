// The status line's timers: the camera tick with the cancel, activation and notification
// countdowns, and the one-second timers that undo the alert display and the motion outlines.
#include "ui/main/corva_form.h"
#include "ui/main/corva_form_look.h"

#include "alarmio/output_ports.h"
#include "engine/corva.h"
#include "toolkit/draw_grid.h"
#include "toolkit/image_control.h"
#include "toolkit/image_list.h"
#include "toolkit/timer.h"
#include "toolkit/tray_icon.h"
#include "video/camera.h"

#include <QGuiApplication>
#include <QIcon>

namespace {

// The low byte is red and the high byte blue: 0x91BBF5 splits into blue 0x91 = 145, green 0xBB =
// 187 and red 0xF5 = 245.
constexpr TColor FrameActive = 0x91BBF5;           // RGB 245, 187, 145
constexpr TColor FrameActiveThumbnail = 0x45C5EE;  // RGB 238, 197, 69
constexpr TColor FrameInactive = 0xDDDDDD;

// The thumbnail colour matters just while the form is active; an inactive form gets the same grey
// in both modes.
void SetFrameColour(TCorvaForm& form, bool thumbnail)
{
    form.FormPanel->SetFrameColor(form.Active() ? (thumbnail ? FrameActiveThumbnail : FrameActive) : FrameInactive);
}

// Takes colours and caption from the panel itself, so the top line repeats whatever was painted
// last, without knowing why.
void CopyLine(const TPanel* from, TPanel* to)
{
    PaintStatusPanel(to, from->Color(), from->FontColor(), from->Caption());
}

// The video chain is joined again once, at the first tick after the system's first start.
bool reconnectPending = true;

std::string Seconds(int seconds)
{
    return std::to_string(seconds) + " secs";
}

} // namespace

// Paints the idle look without asking the countdowns. The engine may still be null here, in which
// case the frame takes its normal, non-thumbnail colour.
void TCorvaForm::ShowReadyStatus()
{
    PaintStatusPanel(StatusPanel, clGreen, clWhite, "No Motion");
    CopyLine(StatusPanel, StatusPanelTop);
    SetFrameColour(*this, Corva && Corva->ThumbnailMode);
}

// The handlers capture this form, so it must outlive the controls' and timers' events. Buttons,
// tiles and menu items for the same command share one handler.
void TCorvaForm::ConnectAlertHandlers()
{
    CameraTimer->OnTimer = [this](TObject* sender) { CameraTimerTimer(sender); };
    StatusTimer->OnTimer = [this](TObject* sender) { StatusTimerTimer(sender); };
    HighlightDelayTimer->OnTimer = [this](TObject* sender) { HighlightDelayTimerTimer(sender); };
    ContextHelpTimer->OnTimer = [this](TObject* sender) { ContextHelpTimerTimer(sender); };
    TriggerDelayTimer->OnTimer = [this](TObject* sender) { TriggerDelayTimerTimer(sender); };
    TimeoutTimer->OnTimer = [this](TObject* sender) { TimeoutTimerTimer(sender); };
    StartStopTimer->OnTimer = [this](TObject* sender) { StartStopTimerTimer(sender); };
    for (TControl* control : std::initializer_list<TControl*>{StartStopButton, StartStopButtonTile, SysStartStopButton})
        control->OnClick = [this](TObject* sender) { StartStopButtonClick(sender); };
    Start1->OnClick = [this](TObject* sender) { Start1Click(sender); };
    StartAll1->OnClick = [this](TObject* sender) { StartAll1Click(sender); };
    StartAllButtonTile->OnClick = [this](TObject* sender) { StartAll1Click(sender); };
    StopAll1->OnClick = [this](TObject* sender) { StopAll1Click(sender); };
    StopAllButtonTile->OnClick = [this](TObject* sender) { StopAll1Click(sender); };
    ForceTrigger1->OnClick = [this](TObject* sender) { ForceTrigger1Click(sender); };
}

// One tick moves at most one countdown: cancel first, then activation, then notification. A null
// Sender marks a direct refresh rather than a timer tick, and such a call moves the countdowns
// too.
void TCorvaForm::CameraTimerTimer(TObject* Sender)
{
    // Off while the tick runs, so that it cannot start again inside itself. The returns below
    // leave just the lambda, so the lines after it still switch the timer on again.
    CameraTimer->SetEnabled(false);
    Handler("TCorvaForm::CameraTimerTimer", [&] {
        TCorva& e = *Corva;
        TCamera::TConfiguration& camera = *e.Camera->Configuration;
        // The countdown still equals the full delay before its first decrease, which marks the
        // first tick after a start. The flag is shared by the whole process, so later starts do
        // not join the video again.
        if (reconnectPending && e.Running && e.ActivationCountdown == camera.ActivationDelay) {
            reconnectPending = false;
            camera.ConnectVideo();
        }
        // An interval of 1 gives a quick first tick; the countdowns are in seconds and need one
        // tick a second from then on.
        if (CameraTimer->Interval() == 1)
            CameraTimer->SetInterval(1000);

        // Comes before the mode tests, so the cancel text shows in every mode, and the other
        // countdowns wait until this one has reached 0.
        if (e.CancelCountdown > 0) {
            if (e.Running) {
                // The text shows the seconds before this tick's decrease: 5 .. 1.
                PaintStatusPanel(StatusPanel, clRed, clWhite, "Cancel in " + Seconds(e.CancelCountdown));
                --e.CancelCountdown;
                if (e.ThumbnailMode)
                    FormPanel->SetFrameColor(clRed);
                return;
            }
            // The camera stopped during the countdown: the alert is cancelled.
            e.AlertInProgress = false;
            e.CancelCountdown = 0;
        }

        // While the alert display shows, only a direct refresh goes on; context help freezes all.
        if ((StatusTimer->Enabled() && Sender) || e.ContextHelp)
            return;
        // Returns before the countdowns, which therefore stand still while the camera is disabled.
        if (!camera.Enabled) {
            PaintStatusPanel(StatusPanel, clInfoBk, clBlack, "Camera Disabled");  // silver is unreadable there
            SetFrameColour(*this, e.ThumbnailMode);
            return;
        }
        // The order is the precedence: with both Configuring and GridMode set the line reads
        // "Configuring". Null means that no mode is on.
        const char* mode = e.Configuring       ? "Configuring"
                           : e.GridMode        ? "Setting Grid"
                           : e.PlayerMode      ? "Playback"
                           : e.SecurityLogMode ? "Security Log"
                                               : nullptr;
        if (mode || !e.Running) {
            PaintStatusPanel(StatusPanel, clInfoBk, clBlack, mode ? mode : "Camera Stopped");
            SetFrameColour(*this, e.ThumbnailMode);
        }
        // A stopped camera keeps its activation and notification countdowns where they are.
        if (!e.Running)
            return;

        // The countdowns run in every mode; their texts show only without one.
        const bool noMode = !mode;
        const auto show = [&](TColor colour, TColor fontColour, const std::string& text) {
            if (!noMode)
                return;
            PaintStatusPanel(StatusPanel, colour, fontColour, text);
            SetFrameColour(*this, e.ThumbnailMode);
        };
        // This text shows the seconds after the decrease, unlike the cancel text. From 3 the ticks
        // show "Active in 2 secs", "Active in 1 secs" and then "No Motion", and the last one arms
        // the camera.
        if (e.ActivationCountdown >= 1) {
            --e.ActivationCountdown;
            if (e.ActivationCountdown < 1) {
                e.Armed = true;
                e.ActivationCountdown = 0;
                show(clGreen, clWhite, "No Motion");
            } else {
                show(clGreen, clWhite, "Active in " + Seconds(e.ActivationCountdown));
            }
        } else if (!e.Ready || e.NotificationCountdown > 0) {
            // With Ready false and the countdown already at 0, this gives -1 and is put back to 0
            // below. The branch is thus entered again at each tick until the alert has been
            // recorded.
            --e.NotificationCountdown;
            if (e.NotificationCountdown < 1) {
                e.NotificationCountdown = 0;
                // Notices still being sent do not hold the camera: the next alert's wait in the
                // outbox.
                e.Ready = e.AlertRecorded;
                if (e.Ready) {
                    // Consumed here, so that the next alert has to be recorded anew before the
                    // camera becomes ready after it.
                    e.AlertRecorded = false;
                    e.LastAlertTime = 0;
                    TOutputPorts::TConfiguration& outputs = *e.OutputPorts->Configuration;
                    outputs.StartStopSiren(false, 0);
                    outputs.SirenDelayed = false;
                    e.Armed = true;
                    show(clGreen, clWhite, "No Motion");
                } else {
                    show(clInfoBk, clBlack, "Waiting for Alerts");
                }
            } else {
                show(clInfoBk, clBlack, "Active in " + Seconds(e.NotificationCountdown));
            }
        } else {
            show(clGreen, clWhite, "No Motion");
        }
    });
    // In every case, a failure included: the top line follows and the tick comes again.
    CopyLine(StatusPanel, StatusPanelTop);
    CameraTimer->SetEnabled(true);
}

// Ends the alert display. Switching the timer off is what lets the camera tick, held back while it
// is enabled, write to the status line again.
void TCorvaForm::StatusTimerTimer(TObject*)
{
    StatusTimer->SetEnabled(false);
    Handler("TCorvaForm::StatusTimerTimer", [&] {
        TCorva& e = *Corva;
        // A running cancel countdown keeps both the line and the alert icons.
        if (e.AlertInProgress && e.CancelCountdown > 0)
            return;
        // If the camera is not armed and ready, the text is left for the next camera tick to
        // choose.
        if (e.Armed && e.Ready) {
            PaintStatusPanel(StatusPanel, clGreen, clWindowText, " No Motion");
            CopyLine(StatusPanel, StatusPanelTop);
            SetFrameColour(*this, e.ThumbnailMode);
        }
        ShowAlertIcons(e.ThumbnailMode, 0);
    });
}

// The tray and window icons are set just when the image number changes, so repeated calls cost
// little. The application image is set at every call, because the thumbnail mode may have changed
// while the number did not.
void TCorvaForm::ShowAlertIcons(bool thumbnail, int image)
{
    if (image != alertIconsShown_) {
        alertIconsShown_ = image;
#if QV_HAVE_TRAY
        JvTrayIcon->SetIcon(*IconImages, image);
#endif
        // The list may be shorter than the number asked for; the window icons then stay as they
        // were.
        if (image < IconImages->Count()) {
            const QIcon icon(IconImages->Picture(image));
            Widget()->setWindowIcon(icon);
            QGuiApplication::setWindowIcon(icon);
        }
    }
    if (thumbnail)
        ApplicationImage->Clear();
    else
        ApplicationImage->SetFromList(*AppIconImages, 0);
}

// Runs once each time it is enabled: it takes the motion marks off the picture and repaints.
void TCorvaForm::HighlightDelayTimerTimer(TObject*)
{
    HighlightDelayTimer->SetEnabled(false);
    Handler("TCorvaForm::HighlightDelayTimerTimer", [&] {
        const TCorva& e = *Corva;
        TCorvaStringGrid& display = *StringGrid;
        // The cell selection and the grid editor draw their own cells.
        if (display.SelectionMode || e.CellSelecting || e.GridMode || (!display.MotionOutline && !display.HighlightCell))
            return;
        // The outline is drawn from these lists at every paint: emptied, it is gone from the picture.
        if (display.MotionOutline)
            display.ClearOutline();
        if (display.HighlightCell) {
            // -1 stands for no cell, as columns and rows count from 0.
            display.SelectedCol = -1;
            display.SelectedRow = -1;
        }
        display.Repaint();
    });
}

void TCorvaForm::ContextHelpTimerTimer(TObject*)
{
}

void TCorvaForm::TriggerDelayTimerTimer(TObject*)
{
}

void TCorvaForm::TimeoutTimerTimer(TObject*)
{
    // Raises the flag and nothing else: the timer stays on, and clearing the flag is left to the
    // code that reads it.
    Handler("TCorvaForm::TimeoutTimerTimer", [&] { Corva->TimedOut = true; });
}
