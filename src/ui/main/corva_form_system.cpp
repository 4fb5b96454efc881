// The general page's controls that tie the program to the computer: start at log-on, the reboot
// schedule, kiosk mode, the shutdown and the desktop heap. The boxes only keep one another
// consistent; the settings take effect when the configuration is accepted, except the shutdown
// and the heap, which act at once.
#include "engine/corva.h"

#include "runtime/utility.h"
#include "toolkit/check_box.h"
#include "toolkit/dialog_service.h"
#include "toolkit/edit.h"
#include "toolkit/glyph_button.h"

namespace {

constexpr const char* UsernamePlaceholder = "Username...";
constexpr const char* PasswordPlaceholder = "Password...";
constexpr const char* HeapCaption = "Desktop Heap Size";
constexpr int HeapTarget = 8192;

} // namespace

void TCorvaForm::ConnectSystemCommands()
{
    const auto click = [this](void (TCorvaForm::*handler)(TObject*)) {
        return [this, handler](TObject* sender) { (this->*handler)(sender); };
    };
    RunAtStartupCheckBox->OnClick = click(&TCorvaForm::RunAtStartupCheckBoxClick);
    RebootCheckBox->OnClick = click(&TCorvaForm::RebootCheckBoxClick);
    KioskOnStartupCheckBox->OnClick = click(&TCorvaForm::KioskOnStartupCheckBoxClick);
    KioskModeButton->OnClick = click(&TCorvaForm::KioskModeButtonClick);
    ShutdownButton->OnClick = click(&TCorvaForm::ShutdownButtonClick);
    SetHeapButton->OnClick = click(&TCorvaForm::SetHeapButtonClick);
}

void TCorvaForm::RunAtStartupCheckBoxClick(TObject*)
{
    Handler("TCorvaForm::RunAtStartupCheckBoxClick",
            [&] { KioskOnStartupCheckBox->SetEnabled(RunAtStartupCheckBox->Checked()); });
}

void TCorvaForm::RebootCheckBoxClick(TObject*)
{
    Handler("TCorvaForm::RebootCheckBoxClick", [&] {
        if (!RebootCheckBox->Checked() || Corva->FillingPages)
            return;
        // An unattended reboot is only useful when the program comes back by itself at log-on.
        const std::string user = WindowsUsernameEdit->Text();
        const bool configured = RunAtStartupCheckBox->Checked() && !user.empty() && user != UsernamePlaceholder &&
                                WindowsPasswordEdit->Text() != PasswordPlaceholder;
        if (configured)
            return;
        {
            TEventGuard<TNotifyEvent> quiet(RebootCheckBox->OnClick);
            RebootCheckBox->SetChecked(false);
        }
        Dialogs().MessageBox("Automatic Rebooting cannot be enabled unless the \"Run at Windows Startup\" option is "
                             "enabled and configured",
                             "Automatic Reboot", TMsgIcon::Error, TMsgButtons::Ok);
    });
}

void TCorvaForm::KioskOnStartupCheckBoxClick(TObject*)
{
    Handler("TCorvaForm::KioskOnStartupCheckBoxClick", [&] {
        // Filling the page shows the stored boxes as they are.
        if (!KioskOnStartupCheckBox->Checked() || Corva->FillingPages)
            return;
        MinimizeAtStartupCheckBox->SetChecked(false);
        MinimizeToTrayCheckBox->SetChecked(false);
    });
}

void TCorvaForm::KioskModeButtonClick(TObject*)
{
    Handler("TCorvaForm::KioskModeButtonClick", [&] {
        const bool on = KioskModeButton->Tag == 0;
        TCorva::ShowKioskButton(*this, on);
        if (on) {
            MinimizeAtStartupCheckBox->SetChecked(false);
            MinimizeToTrayCheckBox->SetChecked(false);
        }
    });
}

void TCorvaForm::ShutdownButtonClick(TObject*)
{
    Handler("TCorvaForm::ShutdownButtonClick", [&] {
        if (Dialogs().MessageBox("Are you sure you want to Shut Down the Computer?", "Quorvane Shutdown",
                                 TMsgIcon::Question, TMsgButtons::YesNo) != idYes)
            return;
        const int save =
            Dialogs().MessageBox("Do you want to save any Configuration changes before Shutting Down the Computer?",
                                 "Save Configuration", TMsgIcon::Question, TMsgButtons::YesNo);
        if (save == idYes)
            AcceptConfigButtonClick(AcceptConfigButton);
        else
            CancelConfigButtonClick(CancelConfigButton);
        // The next start after the power-off is a normal one, whatever was saved.
        Corva->KioskMode = false;
        Corva->StoreKioskKeys();
        // The coordination tick powers the machine off.
        Corva->ShutdownRequested = true;
    });
}

void TCorvaForm::SetHeapButtonClick(TObject*)
{
    Handler("TCorvaForm::SetHeapButtonClick", [&] {
        const std::string size = std::to_string(HeapTarget) + "MB.";
        if (TCorva::RebootPending(Utility->DataFolder)) {
            Dialogs().MessageBox("Your Desktop Heap Size has been adjusted to " + size +
                                     "\r\nYou must Reboot before these changes take effect.",
                                 HeapCaption, TMsgIcon::Information, TMsgButtons::Ok);
            return;
        }
        if (Corva->SetHeapSize() && Corva->DesktopHeapSize == HeapTarget)
            Dialogs().MessageBox("Your Desktop Heap Size has been set to " + size, HeapCaption, TMsgIcon::Information,
                                 TMsgButtons::Ok);
    });
}
