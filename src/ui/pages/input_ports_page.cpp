// The input lines page's exchange: its plain controls, the line grid edited live on the module's
// lines (one start/stop and one panic line at most), the COM port mirror and the panic message.
#include "ui/pages/input_ports_page.h"

#include "alarmio/input_port.h"
#include "alarmio/input_ports.h"
#include "alarmio/io_interface.h"
#include "engine/corva.h"
#include "platform/exception.h"
#include "platform/guard.h"
#include "runtime/engine_link.h"
#include "runtime/system/threaded_serial_port.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "ui/pages/output_ports_page.h"
#include "ui/pages/page_exchange.h"
#include "ui/pages/sms_page.h"
#include "ui/settings/check_grid.h"

#include <algorithm>
#include <array>

namespace {

using TConfiguration = TInputPorts::TConfiguration;

// Connects the input lines page to the input module. Ticks and names in the line grid act on the
// module's lines at once, through the rules that InstallInputPage gives to the grid, while the
// plain controls are carried over by the configuration's read and write methods. StartStopLine and
// PanicLine hold the row of each button, or -1 for none, and must agree with the flags on the
// lines. The module and the board may both be absent, so each is looked up when needed and tested
// for null.
constexpr const char* PanicPlaceholder = "Panic SMS Message...";
constexpr const char* NamePlaceholder = "Name...";

// PushButtonKeyComboBox's items by position: None, Right CTRL, Left CTRL, Right ALT, Left ALT,
// Right SHIFT, Left SHIFT, Space Bar, ScrollLock, ESC.
constexpr std::array<int, 10> KeyCodes = {0, 163, 162, 165, 164, 161, 160, 32, 145, 27};

TConfiguration* Inputs(TCorvaForm& f)
{
    return f.Corva && f.Corva->InputPorts ? f.Corva->InputPorts->Configuration.get() : nullptr;
}

TIOInterface* Board(const TUtility* hub)
{
    return hub && hub->Engine ? hub->Engine->IOInterface() : nullptr;
}

} // namespace

void InstallInputPage(TCorvaForm& form)
{
    TCorvaForm* f = &form;
    // Looks the line up afresh on every call, so the grid keeps no pointer to a line. The result
    // is null without a module or for a row outside the list, and the rules below test for that.
    const auto line = [f](int row) -> TInputPort* {
        TConfiguration* inputs = Inputs(*f);
        return inputs && row >= 0 && row < static_cast<int>(inputs->Lines.size())
                   ? inputs->Lines[static_cast<std::size_t>(row)].get()
                   : nullptr;
    };
    TCheckGridRules rules;
    rules.Prefix = "TCorvaForm::InputGrid";
    rules.Lines = 4;
    rules.TickColumns = 3;
    rules.Hints = {"Input Port number",
                   "Enable/Disable the Input",
                   "Use Input for a Start/Stop Button",
                   "Use Input for a Panic Button",
                   "Edit the Input Name",
                   "Edit the Input names and options"};
    // Column 1 is the enable tick, 2 the start/stop tick, and what remains is the panic tick.
    rules.Ticked = [line](int row, int col) {
        const TInputPort* l = line(row);
        if (!l)
            return false;
        return col == 1 ? l->Enabled : col == 2 ? l->UseForStartStop : l->UseForPanic;
    };
    rules.Tick = [f, line](int row, int col) {
        TInputPort* l = line(row);
        if (!l)
            return;
        // Enabling concerns this line alone, so it is flipped directly. A line was found, which
        // means the module's configuration exists and can be dereferenced below.
        if (col == 1) {
            l->Enabled = !l->Enabled;
            return;
        }
        // One line per button; the module's button line follows the tick.
        TConfiguration& inputs = *Inputs(*f);
        const TConfiguration::TButton button = col == 2 ? TConfiguration::StartStop : TConfiguration::Panic;
        const bool marked = col == 2 ? l->UseForStartStop : l->UseForPanic;
        // A second tick on the same line takes the button away. Clicking row 2 while it is
        // unmarked passes 2; clicking it again passes -1.
        inputs.SetButtonLine(button, marked ? -1 : row);
    };
    // A name equal to the placeholder counts as empty, both here and when it is set.
    rules.Name = [line](int row) {
        const TInputPort* l = line(row);
        return l && l->Name != NamePlaceholder ? l->Name : std::string();
    };
    rules.SetName = [f, line](int row, const std::string& name) {
        TInputPort* l = line(row);
        if (!l)
            return;
        l->Name = name == NamePlaceholder ? std::string() : name;
        if (!l->Name.empty())
            return;
        // An unnamed line is no button and no switch.
        TConfiguration& inputs = *Inputs(*f);
        // Only a button that pointed to this row is released: clearing the name of row 1 with
        // StartStopLine 1 and PanicLine 3 sets the first to -1 and leaves the second at 3.
        if (inputs.StartStopLine == row)
            inputs.StartStopLine = -1;
        if (inputs.PanicLine == row)
            inputs.PanicLine = -1;
        l->Enabled = l->UseForStartStop = l->UseForPanic = false;
    };
    form.Adopt(std::make_unique<TCheckGrid>(form.InputGrid, std::move(rules)));
    // The name's header cell runs to the header's end, as the name column runs to the grid's.
    form.InputGridHeaderPanel->OnResize = [f](TObject*) {
        Guarded("TCorvaForm::InputGridHeaderPanelResize", EventErrorReporter(), [&] {
            TControl* name = f->InputNameHeader;
            // A header 400 wide with the name cell at 150 gives a width of 250; a header narrower
            // than 150 gives 0 and not a negative width.
            name->SetBounds(name->Left(), 0, std::max(0, f->InputGridHeaderPanel->Width() - name->Left()),
                            name->Height());
        });
    };

    form.InputsComPortComboBox->OnChange = [f](TObject*) {
        Guarded("TCorvaForm::InputsComPortComboBoxChange", EventErrorReporter(),
                [&] { MirrorComPort(f->InputsComPortComboBox, f->OutputsComPortComboBox); });
    };
    InstallMessageMemo(form.SMSPanicMemo, "TCorvaForm::SMSPanicMemo");
}

bool TInputPorts::TConfiguration::ReadConfigurationFromPanel()
{
    return OnPage(Utility, Owner, "TInputPorts::TConfiguration::ReadConfigurationFromPanel", [&](TCorvaForm& f) {
        // The board's one port is chosen here; the outputs page only mirrors it.
        if (TIOInterface* board = Board(Utility)) {
            board->Initialise();
            TComboBox* box = f.InputsComPortComboBox;
            // With no item selected the board keeps the port number it had. The number is stored
            // before IOConnected is called.
            if (box->ItemIndex() >= 0)
                board->Port->PortNumber = StrToIntSafe(Utility->GetDigits(box->Item(box->ItemIndex()), false));
            board->IOConnected();
        }
        // Without a port the keyboard key still works: Enable does not depend on it.
        EnableInputs = f.EnableInputsCheckBox->Checked();
        EnableStartStopAll = f.EnableStartStopAllCheckBox->Checked();
        SendPanicSMS = f.SendSMSPanicCheckBox->Checked();
        StartPanicRecorder = f.StartRecorderPanicCheckBox->Checked();
        SoundPanicKlaxon = f.SoundKlaxonPanicCheckBox->Checked();
        const int hold = StrToIntSafe(f.PushButtonCountEdit->Text());
        // A hold time below 1 becomes the default of 2 and not the minimum of 1; the top is 30. So
        // 0 gives 2, 5 stays 5 and 45 gives 30.
        PushButtonHoldTime = hold < 1 ? 2 : std::min(hold, 30);
        const int item = f.PushButtonKeyComboBox->ItemIndex();
        // The list position is the index into KeyCodes: position 3 gives 165. No selection, or a
        // position past the table, gives 0, the code for None.
        PushButtonKey = item >= 0 && item < static_cast<int>(KeyCodes.size()) ? KeyCodes[static_cast<std::size_t>(item)] : 0;
        const std::string message = TrimText(f.SMSPanicMemo->Text());
        // The placeholder is stored as an empty message, so it cannot be taken for the user's
        // text.
        PanicMessage = message == PanicPlaceholder ? std::string() : message;
    });
}

bool TInputPorts::TConfiguration::WriteConfigurationToPanel()
{
    return OnPage(Utility, Owner, "TInputPorts::TConfiguration::WriteConfigurationToPanel", [&](TCorvaForm& f) {
        f.EnableInputsCheckBox->SetChecked(EnableInputs);
        const TIOInterface* board = Board(Utility);
        FillComPortBox(f.InputsComPortComboBox, *Utility, board ? board->Port->PortNumber : 0);
        f.EnableStartStopAllCheckBox->SetChecked(EnableStartStopAll);
        f.SendSMSPanicCheckBox->SetChecked(SendPanicSMS);
        f.StartRecorderPanicCheckBox->SetChecked(StartPanicRecorder);
        f.SoundKlaxonPanicCheckBox->SetChecked(SoundPanicKlaxon);
        // A stored 0 is shown as 2, the same default that reading uses.
        f.PushButtonCountEdit->SetText(std::to_string(PushButtonHoldTime == 0 ? 2 : PushButtonHoldTime));
        const auto key = std::find(KeyCodes.begin(), KeyCodes.end(), PushButtonKey);
        // The reverse of the lookup in reading: 165 is found at position 3. A code that is not in
        // the table selects position 0, None.
        f.PushButtonKeyComboBox->SetItemIndex(key == KeyCodes.end() ? 0 : static_cast<int>(key - KeyCodes.begin()));
        f.SMSPanicMemo->SetText(PanicMessage.empty() ? PanicPlaceholder : PanicMessage);

        RefillLineGrid(f.InputGrid, [&] {
            for (const auto& line : Lines)
                line->WriteConfigurationToPanel();
        });
    });
}

// The grid fetches ticks and names through the installed rules, so no value is copied here. The
// call checks that the line has a row in the grid and throws if its index lies outside.
bool TInputPort::WriteConfigurationToPanel()
{
    return OnPage(Utility, Owner ? Owner->Owner : nullptr, "TInputPort::WriteConfigurationToPanel",
                  [&](TCorvaForm& f) {
                      if (Index < 0 || Index >= f.InputGrid->RowCount())
                          throw Exception("Invalid Index");
                  });
}
