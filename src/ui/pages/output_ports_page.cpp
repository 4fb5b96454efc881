// The output lines page's exchange (ui/main/pages/output.inc): its plain controls, the line grid
// edited live on the module's lines, the COM port mirror, the volume, the browse button and the
// siren tests.
#include "ui/pages/output_ports_page.h"

#include "alarmio/io_interface.h"
#include "alarmio/output_port.h"
#include "alarmio/output_ports.h"
#include "engine/corva.h"
#include "platform/folders.h"
#include "platform/exception.h"
#include "platform/guard.h"
#include "runtime/engine_link.h"
#include "runtime/system/threaded_serial_port.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "toolkit/dialog_service.h"
#include "ui/pages/page_exchange.h"
#include "ui/settings/check_grid.h"

#include <chrono>
#include <functional>
#include <thread>

namespace {

// Carries the output page's switches, port, volume and sound file between the form and the
// outputs' configuration, and wires the page's events. The line grid works differently: its
// callbacks read and change the configuration's lines directly, so reading the panel does not
// collect them. The siren test reads the page first and then changes the switches only for the
// length of the test. Handlers fetch the configuration anew at each use, since it may be absent.
constexpr const char* WavPlaceholder = "Ruzado Audio Wave File Pathname...";
constexpr const char* DefaultWavFile = "klaxon.wav";

// Null while the form has no engine or the engine no outputs. The pointer is borrowed, so it is
// asked for at each event and not stored.
TOutputPorts::TConfiguration* Outputs(TCorvaForm& f)
{
    return f.Corva && f.Corva->OutputPorts ? f.Corva->OutputPorts->Configuration.get() : nullptr;
}

// Position 70 gives the caption "70%" and the hint "Wave File Volume = 70%" on both the track bar
// and the panel.
void ShowVolume(TCorvaForm& f)
{
    const std::string caption = std::to_string(f.VolumeTrackBar->Position()) + "%";
    f.KlaxonVolumePanel->SetCaption(caption);
    f.VolumeTrackBar->SetHint("Wave File Volume = " + caption);
    f.KlaxonVolumePanel->SetHint("Wave File Volume = " + caption);
}

void BrowseKlaxonWavFile(TCorvaForm& f)
{
    TOutputPorts::TConfiguration* outputs = Outputs(f);
    if (!outputs)
        return;
    TOpenDialog& dialog = *f.OpenFileDialog;
    // The open dialog belongs to the form, so its settings are saved before this function changes
    // them.
    const TDialogRestore restore(dialog);
    dialog.Filter = "Wav Sound Files (*.wav)|*.wav";
    dialog.Title = "Select Ruzado Wav File";
    const std::string& file = outputs->KlaxonWavFile;
    // With no file chosen yet, the dialog starts at the default sound in the data folder,
    // otherwise at the present file.
    if (file.empty() || file == WavPlaceholder) {
        dialog.InitialDir = DataFolder();
        dialog.FileName = DefaultWavFile;
    } else {
        dialog.InitialDir = outputs->Utility->ExtractFilePathEx(file, false);
        dialog.FileName = outputs->Utility->ExtractFileNameEx(file, false);
    }
    // The choice goes only into the box; the configuration takes it over when the panel is next
    // read.
    if (dialog.Execute() && IsValidFileName(dialog.FileName, true))
        f.KlaxonWavFileEdit->SetText(dialog.FileName);
}

} // namespace

// Sounds the siren for half a second, through the klaxon line or, when `klaxonLine` is false,
// through the wave file.
void TestSiren(TCorvaForm& f, bool klaxonLine)
{
    TOutputPorts::TConfiguration* outputs = Outputs(f);
    if (!outputs)
        return;
    // Reads the page first, so the test uses what the user sees. This has to come before the
    // switches are saved, or the restore would bring back values older than the page's.
    if (!outputs->ReadConfigurationFromPanel())
        return;
    // Saves the three switches when it is created and puts them back in its destructor, so they
    // return on an exception as well. `o` has to stay the first member, because the others are
    // initialised from it.
    struct TRestore
    {
        TOutputPorts::TConfiguration& o;
        bool outputs = o.EnableOutputs;
        bool klaxon = o.EnableKlaxon;
        bool wav = o.EnableKlaxonWav;
        ~TRestore()
        {
            o.EnableOutputs = outputs;
            o.EnableKlaxon = klaxon;
            o.EnableKlaxonWav = wav;
        }
    } restore{*outputs};
    // The wave test turns the outputs on for its duration; the line test keeps the user's setting.
    if (!klaxonLine)
        outputs->EnableOutputs = true;
    // Just one of the two is on, so one kind of sound is tested at a time.
    outputs->EnableKlaxon = klaxonLine;
    outputs->EnableKlaxonWav = !klaxonLine;
    outputs->StartStopSiren(true, 0);
    // Blocks the calling thread for the half second. The siren is stopped before `restore` ends,
    // so the stop sees the same switches as the start.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    outputs->StartStopSiren(false, 0);
}


// Matches by the item's text and not by its index, as the two boxes may list their ports
// differently. With nothing chosen in `from`, the other box keeps its selection.
void MirrorComPort(TComboBox* from, TComboBox* to)
{
    if (from->ItemIndex() < 0)
        return;
    // Keeps the change made here from being handled as the user's own choice in the other box.
    TEventGuard<TNotifyEvent> quiet(to->OnChange);
    to->SetItemIndex(to->IndexOf(from->Item(from->ItemIndex())));
}

// `chosen` is a port number, not an index. If no listed port has it, `selected` stays -1 and the
// box shows no choice.
void FillComPortBox(TComboBox* box, TUtility& hub, int chosen)
{
    TEventGuard<TNotifyEvent> quiet(box->OnChange);
    box->ClearItems();
    std::vector<std::string> ports;
    hub.ListSerialPorts(ports, false);
    int selected = -1;
    for (const std::string& port : ports) {
        const std::string digits = hub.GetDigits(port, false);
        // A port name without digits has no number to show or compare, so it is left out.
        if (digits.empty())
            continue;
        const int number = StrToIntSafe(digits);
        // Taken before the item is added, when the count equals the index the item will get: with
        // two items in the box, the next one is 2.
        if (number == chosen)
            selected = box->ItemCount();
        box->AddItem("COM " + std::to_string(number));
    }
    box->SetItemIndex(selected);
}

// Checks the lines first and only then enables and redraws the grid, so an exception from
// `checkLines` leaves the grid as it was.
void RefillLineGrid(TStringGrid* grid, const std::function<void()>& checkLines)
{
    TEventGuard<TNotifyEvent> still(grid->OnTopLeftChanged);
    // The copy Cancel returns to is the engine's, taken as the pane opens: a refill while editing
    // must not move it.
    checkLines();
    grid->SetEnabled(true);
    grid->SetCell(-1, -1);
    // No change of size raises this event here, so the handler is called by hand if there is one.
    if (grid->OnResize)
        grid->OnResize(grid);
    grid->Repaint();
}

void InstallOutputPage(TCorvaForm& form)
{
    TCorvaForm* f = &form;
    // Gives the line of a grid row, or null when there is no configuration or the row is outside
    // the lines. The callbacks below hold a copy of this lambda, because they live on after the
    // function returns.
    const auto line = [f](int row) -> TOutputPort* {
        TOutputPorts::TConfiguration* outputs = Outputs(*f);
        return outputs && row >= 0 && row < static_cast<int>(outputs->Lines.size())
                   ? outputs->Lines[static_cast<std::size_t>(row)].get()
                   : nullptr;
    };
    TCheckGridRules rules;
    rules.Prefix = "TCorvaForm::OutputGrid";
    // A row without a line behind it shows no tick and an empty name, and edits to it are ignored.
    rules.Lines = 8;
    // These are column 1, whether the line is enabled, and column 2, whether it drives the klaxon.
    rules.TickColumns = 2;
    rules.Hints = {"Output Port number", "Enable/Disable the Output", "Use Output for an external Ruzado",
                   "Edit the Output Name", "Edit the Output names and options"};
    rules.Ticked = [line](int row, int col) {
        const TOutputPort* l = line(row);
        return l && (col == 1 ? l->Enabled : l->UseForKlaxon);
    };
    rules.Tick = [f, line](int row, int col) {
        TOutputPort* l = line(row);
        if (!l)
            return;
        if (col == 1) {
            l->Enabled = !l->Enabled;
            return;
        }
        // One klaxon line at most; the klaxon switch follows its tick.
        TOutputPorts::TConfiguration& outputs = *Outputs(*f);
        // The new state is worked out before anything changes. Ticking row 3 passes 3 to
        // SetKlaxonLine and turns the klaxon on; ticking it again clears the mark and turns the
        // klaxon off.
        const bool marked = !l->UseForKlaxon;
        if (marked)
            outputs.SetKlaxonLine(row);
        else
            l->UseForKlaxon = false;
        outputs.EnableKlaxon = marked;
    };
    rules.Name = [line](int row) {
        const TOutputPort* l = line(row);
        return l ? l->Name : std::string();
    };
    // Emptying the name retires the line: both its ticks are cleared, and the klaxon goes off if
    // this was its line.
    rules.SetName = [f, line](int row, const std::string& name) {
        TOutputPort* l = line(row);
        if (!l)
            return;
        l->Name = name;
        if (!name.empty())
            return;
        // Has to be tested before the next statement clears the mark it depends on.
        if (l->UseForKlaxon)
            Outputs(*f)->EnableKlaxon = false;
        l->Enabled = l->UseForKlaxon = false;
    };
    // The form takes ownership of the grid helper, and `rules` is moved into it and not to be used
    // afterwards.
    form.Adopt(std::make_unique<TCheckGrid>(form.OutputGrid, std::move(rules)));

    form.OutputsComPortComboBox->OnChange = [f](TObject*) {
        Guarded("TCorvaForm::OutputsComPortComboBoxChange", EventErrorReporter(),
                [&] { MirrorComPort(f->OutputsComPortComboBox, f->InputsComPortComboBox); });
    };
    form.VolumeTrackBar->OnChange = [f](TObject*) {
        Guarded("TCorvaForm::VolumeTrackBarChange", EventErrorReporter(), [&] { ShowVolume(*f); });
    };
    form.BrowseKlaxonWavFileButton->OnClick = [f](TObject*) {
        Guarded("TCorvaForm::BrowseKlaxonWavFileButtonClick", EventErrorReporter(), [&] { BrowseKlaxonWavFile(*f); });
    };
}

// Besides taking over the controls, this resets the siren's running state, so the new settings
// start from silence.
bool TOutputPorts::TConfiguration::ReadConfigurationFromPanel()
{
    return OnPage(Utility, Owner, "TOutputPorts::TConfiguration::ReadConfigurationFromPanel", [&](TCorvaForm& f) {
        if (TIOInterface* board = Board())
            board->IOConnected();
        // The switch is the user's: the alarm sound plays without a board, and the board's lines
        // stay off by themselves while no port is chosen.
        EnableOutputs = f.EnableOutputsCheckBox->Checked();
        EnableKlaxonAlert = f.EnableKlaxonAlertCheckBox->Checked();
        EnableKlaxonWarning = f.EnableKlaxonWarningCheckBox->Checked();
        EnableKlaxonIndicator = f.EnableKlaxonIndicatorCheckBox->Checked();
        EnableKlaxonPanic = f.EnableKlaxonPanicCheckBox->Checked();
        EnableKlaxonWav = f.EnableKlaxonWavCheckBox->Checked();
        EnableKlaxonWavAlert = f.EnableKlaxonWavAlertCheckBox->Checked();
        EnableKlaxonWavWarning = f.EnableKlaxonWavWarningCheckBox->Checked();
        EnableKlaxonWavIndicator = f.EnableKlaxonWavIndicatorCheckBox->Checked();
        EnableKlaxonWavPanic = f.EnableKlaxonWavPanicCheckBox->Checked();
        const std::string file = TrimText(f.KlaxonWavFileEdit->Text());
        // A name that fails the check is stored as empty, and the next write to the panel then
        // shows the default sound file.
        KlaxonWavFile = Utility->IsValidFileName(file, true) ? file : std::string();
        SirenWarningInterval = StrToIntSafe(f.SirenWarningIntervalEdit->Text());
        // Warnings need an interval of at least 1: with the box ticked and an interval of 0, they
        // stay off.
        SirenWarningEnabled = f.SirenWarningEnabledCheckBox->Checked() && SirenWarningInterval >= 1;
        DelaySiren = f.DelaySirenCheckBox->Checked();
        // The warning count, the delay and the playing marks belong to the old settings; the
        // output indicator is cleared with them when there is an engine.
        SirenWarningCount = 0;
        SirenDelayed = KlaxonOn = WavPlaying = false;
        if (Utility->Engine)
            Utility->Engine->SetActionIndicator(TActionIndicator::Output, false);
        WavFileVolume = f.VolumeTrackBar->Position();
    });
}

bool TOutputPorts::TConfiguration::WriteConfigurationToPanel()
{
    return OnPage(Utility, Owner, "TOutputPorts::TConfiguration::WriteConfigurationToPanel", [&](TCorvaForm& f) {
        f.EnableOutputsCheckBox->SetChecked(EnableOutputs);
        {
            const TIOInterface* board = Board();
            // Without a board, 0 is passed as the port to select.
            FillComPortBox(f.OutputsComPortComboBox, *Utility, board ? board->Port->PortNumber : 0);
        }
        f.EnableKlaxonAlertCheckBox->SetChecked(EnableKlaxonAlert);
        f.EnableKlaxonWarningCheckBox->SetChecked(EnableKlaxonWarning);
        f.EnableKlaxonIndicatorCheckBox->SetChecked(EnableKlaxonIndicator);
        f.EnableKlaxonPanicCheckBox->SetChecked(EnableKlaxonPanic);
        f.EnableKlaxonWavCheckBox->SetChecked(EnableKlaxonWav);
        f.EnableKlaxonWavAlertCheckBox->SetChecked(EnableKlaxonWavAlert);
        f.EnableKlaxonWavWarningCheckBox->SetChecked(EnableKlaxonWavWarning);
        f.EnableKlaxonWavIndicatorCheckBox->SetChecked(EnableKlaxonWavIndicator);
        f.EnableKlaxonWavPanicCheckBox->SetChecked(EnableKlaxonWavPanic);
        // An empty file name is shown as the default sound in the data folder; the configuration
        // itself stays empty until the panel is read.
        f.KlaxonWavFileEdit->SetText(KlaxonWavFile.empty() ? Utility->DataFolder + DefaultWavFile : KlaxonWavFile);
        f.SirenWarningEnabledCheckBox->SetChecked(SirenWarningEnabled);
        f.SirenWarningIntervalEdit->SetText(std::to_string(SirenWarningInterval));
        f.DelaySirenCheckBox->SetChecked(DelaySiren);
        f.VolumeTrackBar->SetPosition(WavFileVolume);

        // The lines have nothing to copy into the grid, which reads them through its callbacks;
        // their own write only checks that each has a row.
        RefillLineGrid(f.OutputGrid, [&] {
            for (const auto& line : Lines)
                line->WriteConfigurationToPanel();
        });
    });
}

// Writes nothing: it makes sure that the line's index has a row in the grid. With 8 rows, indexes
// 0 to 7 pass, while -1 and 8 throw.
bool TOutputPort::WriteConfigurationToPanel()
{
    return OnPage(Utility, Owner ? Owner->Owner : nullptr, "TOutputPort::WriteConfigurationToPanel",
                  [&](TCorvaForm& f) {
                      if (Index < 0 || Index >= f.OutputGrid->RowCount())
                          throw Exception("Invalid Index");
                  });
}
