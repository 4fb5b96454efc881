// The main window's hot keys and the context-help mode. Keys arrive as virtual-key codes: the
// toolkit maps Qt's keys once, where the key event enters the window.
#include "engine/corva.h"

#include "alarmio/input_ports.h"
#include "alarmio/output_ports.h"
#include "alarmio/scheduler.h"
#include "notify/email.h"
#include "notify/ftp.h"
#include "notify/run.h"
#include "notify/sms.h"
#include "platform/exception.h"
#include "platform/file_modes.h"
#include "remote/remote.h"
#include "runtime/utility.h"
#include "store/images.h"
#include "store/recorder.h"
#include "toolkit/timer.h"
#include "toolkit/virtual_keys.h"
#include "ui/windows/help_form.h"
#include "ui/windows/screen_shot_form.h"
#include "video/camera.h"

namespace {

constexpr TColor HelpModePanel = 0x34BC5B;
constexpr TColor HelpModeShadow = 0xA0A0A0;

// Pictures of SysImageList for the title bar's help button.
constexpr int HelpGlyphInactive = 6;
constexpr int HelpGlyphOn = 7;
constexpr int HelpGlyphActive = 8;

void SetHelpGlyphs(TCorvaForm& form, int active, int inactive)
{
    form.SysHelpButton->SetGlyph(TGlyphState::Active, form.SysImageList->Picture(active).toImage());
    form.SysHelpButton->SetGlyph(TGlyphState::Inactive, form.SysImageList->Picture(inactive).toImage());
    form.SysHelpButton->Widget()->update();
}

// Esc leaves the player or the security log through the handler of the button that opened it: the
// pane disables that button while it is open, and a disabled button's click does nothing.
void LeaveThrough(TControl* opener)
{
    if (opener->OnClick)
        opener->OnClick(opener);
}

} // namespace

void TCorvaForm::TCorva::ParseHotKeys(unsigned short& key, TShiftState shift)
{
    GuardedReport("TCorvaForm::TCorva::ParseHotKeys", [&] {
        bool handled = false;
        if (key == vk::F1) {
            if (shift & ssShift)
                SetContextHelp();
            else
                Form->HelpButton->Click();
        } else if (key == vk::F1 + 11) {
            // A switch for this session: the configuration file keeps its own value.
            Utility->OfferErrorReports = !Utility->OfferErrorReports;
            // The pages show the switch; filling them drops the keyboard hook until the next read.
            WriteConfigurationToPanel();
            SetStatusMessage(true, std::string("Errors ") + (Utility->OfferErrorReports ? "ON" : "OFF"), 5, false,
                             false, clWhite);
        } else if (key == vk::Escape) {
            // The innermost mode ends first.
            if (ContextHelp)
                SetContextHelp();
            else if (Configuring)
                Form->CancelConfigButton->Click();
            else if (PlayerMode)
                LeaveThrough(Form->PlayButton);
            else if (SecurityLogMode) {
                if (GridMouseDown && Form->StringGrid->OnMouseUp)
                    Form->StringGrid->OnMouseUp(Form->StringGrid, TMouseButton::mbLeft, 0, 0, 0);
                else
                    LeaveThrough(Form->AlertHistoryButton);
            } else if (GridMode && Form->StringGrid->OnKeyDown) {
                unsigned short escape = vk::Escape;
                Form->StringGrid->OnKeyDown(Form->StringGrid, escape, 0);
            }
            handled = true;
        } else if (!Configuring && !PlayerMode && !GridMode && !SecurityLogMode) {
            if (!SetFileNormal(IniFile))
                throw Exception("Unable to access Configuration File.");
            struct Offer
            {
                TCorvaModule* module;
                std::function<bool()> writeSection;
            };
            // Every module hears every key, in this order; each one that takes it is saved at once.
            const Offer offers[] = {
                {Scheduler.get(), [&] { return Scheduler->Configuration->WriteToIniFile(nullptr); }},
                {Camera.get(), [&] { return Camera->Configuration->WriteToIniFile(nullptr); }},
                {SMS.get(), [&] { return SMS->Configuration->WriteToIniFile(nullptr); }},
                {Email.get(), [&] { return Email->Configuration->WriteToIniFile(nullptr); }},
                {Images.get(), [&] { return Images->Configuration->WriteToIniFile(nullptr); }},
                {Recorder.get(), [&] { return Recorder->Configuration->WriteToIniFile(nullptr); }},
                {FTP.get(), [&] { return FTP->Configuration->WriteToIniFile(nullptr); }},
                {Run.get(), [&] { return Run->Configuration->WriteToIniFile(nullptr); }},
                {InputPorts.get(), [&] { return InputPorts->Configuration->WriteToIniFile(nullptr); }},
                {OutputPorts.get(), [&] { return OutputPorts->Configuration->WriteToIniFile(nullptr); }},
                {Remote.get(), [&] { return Remote->Configuration->WriteToIniFile(nullptr); }},
            };
            bool restored = false;
            try {
                for (const Offer& offer : offers) {
                    if (offer.module->ParseHotKeys(key, shift)) {
                        offer.writeSection();
                        handled = true;
                    }
                }
            } catch (...) {
                restored = SetFileHiddenReadOnly(IniFile);
                throw;
            }
            restored = SetFileHiddenReadOnly(IniFile);
            if (!restored)
                throw Exception("Unable to access Configuration File.");
        }
        if (handled) {
            // The alert period starts afresh, and the motion window with it.
            LastResetTime = Now();
            LastAlertTime = 0;
            AlertPeriodStart = 0;
            AlertCount = 0;
            SetStatusIndicators();
        }
    });
}

bool TCorvaForm::TCorva::SetContextHelp()
{
    bool result = false;
    GuardedReport("TCorvaForm::TCorva::SetContextHelp", [&] {
        if (ContextHelp) {
            // The click filter and HelpTimer go, and the help window with them.
            Form->HelpWindow()->ContextHelpChanged(false);
            if (Form->HelpWindow()->AuthoringWindow()->Widget()->isVisible())
                Form->HelpWindow()->AuthoringWindow()->Hide();
            SetHelpGlyphs(*Form, HelpGlyphActive, HelpGlyphInactive);
            Form->SysHelpButton->SetHint("Context Sensitive Help");
            Form->SetCursor(crDefault);
            ContextHelp = false;
            // A camera that context help stopped stays stopped; the status line loses the request.
            StartStopCamera(Running, false, true);
            result = PinWindow(false);
            return;
        }
        if (!HelpAuthoring)
            SetHelpGlyphs(*Form, HelpGlyphOn, HelpGlyphOn);
        Form->SysHelpButton->SetHint("Turn Off Context Sensitive Help");
        Form->SetCursor(crHelp);
        ContextHelp = true;
        // The camera rests while the user reads the help.
        if (Running)
            StartStopCamera(false, true, true);
        ActivationCountdown = 0;
        if (!HelpAuthoring) {
            SetStatusMessage(true, "Click on any item for Help, Press ESC or SHIFT-F1 to cancel", 0, false, false, clRed);
            Form->StatusLabel->SetFontColor(clRed);
            Form->StatusLabel->SetTextShadow(HelpModeShadow);
            for (TPanel* panel : {Form->StatusPanel, Form->StatusPanelTop}) {
                panel->SetColor(HelpModePanel);
                TFont font = panel->Font();
                font.Color = clWhite;
                panel->SetFont(font);
                panel->SetCaption("Help Mode");
            }
            DrawActivate();
        }
        if (Form->HelpWindow()->AuthoringWindow()->Widget()->isVisible())
            Form->HelpWindow()->AuthoringWindow()->Hide();
        if (HelpAuthoring)
            Form->HelpWindow()->AuthoringWindow()->Initialised = false;
        // The next click on the main window goes to the help; the help window waits hidden.
        Form->HelpWindow()->ContextHelpChanged(true);
        // Above the other windows while the user picks a control.
        result = PinWindow(true);
    });
    return result;
}
