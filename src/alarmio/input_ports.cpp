/*
 * Turns the I/O board's input lines into actions on the engine and keeps their settings in the INI
 * section "Inputs". Reading the settings also reopens the board's port; after that each Update
 * polls the start/stop button, the panic button and the input switches in that order. IsButtonDown
 * turns raw line states into single presses by counting polls. A panic press and its cancel run
 * through the same methods, which branch on PanicActive, and what the panic overwrites in the
 * engine waits in the owner's Panic record until the cancel.
 */
#include "alarmio/input_ports.h"

#include "alarmio/input_port.h"
#include "alarmio/io_interface.h"
#include "alarmio/scheduler.h"
#include "platform/atomic_file.h"
#include "platform/date_time.h"
#include "runtime/engine_link.h"
#include "runtime/list_snapshot.h"
#include "runtime/settings_file.h"
#include "runtime/settings_range.h"
#include "runtime/shared/live_copies.h"
#include "runtime/shared/log.h"
#include "runtime/sound/volume.h"
#include "runtime/sound/wave_player.h"
#include "runtime/system/threaded_serial_port.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "toolkit/key_state.h"
#include "toolkit/virtual_keys.h"

#include <chrono>
#include <limits>
#include <thread>

namespace {

using TConfiguration = TInputPorts::TConfiguration;

constexpr int LineCount = 4;
constexpr int OutputLineCount = 8;
constexpr const char* PanicPlaceholder = "Panic SMS Message...";

// The message keeps its line breaks in one INI line as the four characters \r\n.
std::string EscapeLineBreaks(const std::string& text)
{
    return StrReplace(TSearchFor("\r\n"), TReplaceBy("\\r\\n"), text, true);
}

std::string UnescapeLineBreaks(const std::string& text)
{
    return StrReplace(TSearchFor("\\r\\n"), TReplaceBy("\r\n"), text, true);
}

// Null without a hub or an engine, so callers test the result before they touch the port.
TIOInterface* Board(const TUtility* hub)
{
    return hub && hub->Engine ? hub->Engine->IOInterface() : nullptr;
}

// Which halves of the siren a use sounds: its klaxon-line and its sound enables.
struct THalves
{
    bool Line = false;
    bool Sound = false;
};

// Each half needs the outputs on, its own switch and the enable of the use at hand. The halves are
// judged apart: with KlaxonLine at -1 the line half is false, yet the sound half still plays if
// its file exists.
THalves SirenHalves(const TOutputPorts::TConfiguration& o, bool lineEnable, bool soundEnable)
{
    return {o.EnableOutputs && o.EnableKlaxon && lineEnable && o.KlaxonLine >= 0 && o.KlaxonLine < OutputLineCount,
            o.EnableOutputs && o.EnableKlaxonWav && soundEnable && IsRegularFile(o.KlaxonWavFile)};
}

// The switches a panic turns off for its length; the camera and the recorder it turns on.
constexpr TActionSwitch SilencedSwitches[] = {TActionSwitch::SaveImages, TActionSwitch::UploadImages,
                                              TActionSwitch::NotifyBySMS, TActionSwitch::NotifyByEmail,
                                              TActionSwitch::RunPrograms};

void RefreshActionIndicators(TEngineLink& engine)
{
    for (TActionIndicator each : {TActionIndicator::Archive, TActionIndicator::Upload, TActionIndicator::Programs,
                                  TActionIndicator::Email, TActionIndicator::Mobile, TActionIndicator::Output})
        engine.SetActionIndicator(each, false);
}

} // namespace

TInputPorts::TConfiguration::TConfiguration(TInputPorts* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
{
    Initialise();
}

// Defined here because the header only declares TInputPort, and destroying the vectors of
// unique_ptr needs the complete type.
TInputPorts::TConfiguration::~TConfiguration() = default;

void TInputPorts::TConfiguration::Initialise()
{
    EnableInputs = false;
    EnableStartStopAll = SendPanicSMS = StartPanicRecorder = SoundPanicKlaxon = false;
    PanicActive = false;
    Buttons = {};
    PushButtonHoldTime = 2;
    PushButtonKey = vk::Scroll;
    Index = IndexCopy = -1;
    StartStopLine = PanicLine = -1;
    PanicMessage.clear();
    // The old line objects die here, so a raw pointer to a line must not be kept across Initialise
    // or a read of the settings.
    Lines.clear();
    // Each line sits at the position its Index names. LinesCopy is not touched, so a copy taken
    // earlier can still be put back.
    for (int i = 0; i < LineCount; ++i)
        Lines.push_back(std::make_unique<TInputPort>(Utility, this, i));
}

bool TInputPorts::TConfiguration::AnyButtonLatched() const
{
    return Buttons[0].ButtonLatched || Buttons[1].ButtonLatched;
}

// The latches stay set, so a button still held from an earlier press does not fire again.
void TInputPorts::TConfiguration::ClearHoldCounts()
{
    for (TButtonState& button : Buttons)
        button.HoldCount = 0;
}

TOutputPorts::TConfiguration* TInputPorts::TConfiguration::Outputs() const
{
    TOutputPorts* outputs = Utility && Utility->Engine ? Utility->Engine->OutputPorts() : nullptr;
    return outputs ? outputs->Configuration.get() : nullptr;
}

void TInputPorts::TConfiguration::SetButtonLine(TButton button, int line)
{
    int& chosen = button == StartStop ? StartStopLine : PanicLine;
    bool TInputPort::*mark = button == StartStop ? &TInputPort::UseForStartStop : &TInputPort::UseForPanic;
    chosen = line >= 0 && line < LineCount ? line : -1;
    for (const auto& each : Lines)
        (*each).*mark = each->Index == chosen;
}

void TInputPorts::TConfiguration::SaveLines()
{
    TakeListSnapshot(Lines, Index, LinesCopy, IndexCopy);
}

void TInputPorts::TConfiguration::RestoreLines()
{
    // No copy taken (or already put back): the lines stay as they are rather than go.
    if (LinesCopy.size() != LineCount)
        return;
    RestoreListSnapshot(Lines, Index, LinesCopy, IndexCopy);
    // The copy holds the marks but not these two numbers, so they are worked out again from the
    // restored lines.
    StartStopLine = PanicLine = -1;
    for (const auto& line : Lines) {
        if (line->UseForStartStop)
            StartStopLine = line->Index;
        if (line->UseForPanic)
            PanicLine = line->Index;
    }
}

bool TInputPorts::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TInputPorts::TConfiguration::ReadFromIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        // Every read below passes the member's present value as its default, so the reset must
        // come first: a missing key then gives the fresh default and not the previous setting.
        Initialise();
        // The board's port is the inputs' "Com Port"; reading it opens the board afresh.
        if (TIOInterface* board = Board(Utility)) {
            // Initialise closes the port and sets its number to 0, so a missing "Com Port" gives
            // 0. The number must be set before IOConnected opens the port. Its result is not used,
            // because ReadPort tries the port again at each poll.
            board->Initialise();
            board->Port->PortNumber = file->ReadInteger("Inputs", "Com Port", board->Port->PortNumber);
            board->IOConnected();
        }
        EnableInputs = file->ReadBool("Inputs", "Enable", EnableInputs);
        EnableStartStopAll = file->ReadBool("Inputs", "Enable Start/Stop All", EnableStartStopAll);
        SendPanicSMS = file->ReadBool("Inputs", "Send Panic SMS", SendPanicSMS);
        StartPanicRecorder = file->ReadBool("Inputs", "Start Panic Recorder", StartPanicRecorder);
        SoundPanicKlaxon = file->ReadBool("Inputs", "Sound Panic Ruzado", SoundPanicKlaxon);
        // A longer hold than the page's 30 polls is taken as stored; one below a poll never fires.
        PushButtonHoldTime =
            InRangeOrDefault(file->ReadInteger("Inputs", "Push Button Hold Time", PushButtonHoldTime), Utility,
                             "Push Button Hold Time", PushButtonHoldTime, 1, std::numeric_limits<int>::max());
        PushButtonKey = file->ReadInteger("Inputs", "Push Button Key", PushButtonKey);
        // The default goes in escaped because the result is unescaped whether it came from the
        // file or not.
        PanicMessage = UnescapeLineBreaks(file->ReadString("Inputs", "Panic Message", EscapeLineBreaks(PanicMessage)));
        Index = file->ReadInteger("Inputs", "Index", Index);
        for (const auto& line : Lines) {
            // The lines read from the file already open here, so they and the section's other keys
            // come from one source.
            line->ReadFromIniFile(&*file);
            // The last line marked for a button wins; one line may be both.
            const bool startStop = line->UseForStartStop;
            const bool panic = line->UseForPanic;
            if (startStop)
                SetButtonLine(StartStop, line->Index);
            if (panic)
                SetButtonLine(Panic, line->Index);
        }
    });
}

bool TInputPorts::TConfiguration::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TInputPorts::TConfiguration::WriteToIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        const TIOInterface* board = Board(Utility);
        file->WriteBool("Inputs", "Enable", EnableInputs);
        file->WriteInteger("Inputs", "Com Port", board ? board->Port->PortNumber : 0);
        file->WriteBool("Inputs", "Enable Start/Stop All", EnableStartStopAll);
        file->WriteBool("Inputs", "Send Panic SMS", SendPanicSMS);
        file->WriteBool("Inputs", "Start Panic Recorder", StartPanicRecorder);
        file->WriteBool("Inputs", "Sound Panic Ruzado", SoundPanicKlaxon);
        file->WriteInteger("Inputs", "Push Button Hold Time", PushButtonHoldTime);
        file->WriteInteger("Inputs", "Push Button Key", PushButtonKey);
        file->WriteString("Inputs", "Panic Message", EscapeLineBreaks(PanicMessage));
        file->WriteInteger("Inputs", "Index", Index);
        for (const auto& line : Lines)
            line->WriteToIniFile(&*file);
        // What was just saved becomes what Cancel goes back to. It comes last, so an exception
        // while writing leaves the earlier copy in place.
        SaveLines();
    });
}

// ---------------------------------------------------------------------------------------------
// The poll
// ---------------------------------------------------------------------------------------------

bool TInputPorts::TConfiguration::ReadPort(int line)
{
    // Stays false when the guarded body fails, so a failure reads as an inactive line and never as
    // a press or an alert.
    bool active = false;
    Utility->Guard("TInputPorts::TConfiguration::ReadPort", [&] {
        TIOInterface* board = Board(Utility);
        // IOConnected opens a closed port, so polling also brings a lost board back. The board's
        // ReadPort only looks at the value its own Update decoded last; nothing is sent from here.
        if (line >= 0 && line < LineCount && board && board->IOConnected())
            active = board->ReadPort(line);
    });
    return active;
}

// Each call counts as one poll and moves the button's state on, so call it once per button and
// poll. A second call would halve the hold time.
bool TInputPorts::TConfiguration::IsButtonDown(int button)
{
    bool fired = false;
    Utility->Guard("TInputPorts::TConfiguration::IsButtonDown", [&] { fired = IsButtonDownBody(button); });
    return fired;
}

bool TInputPorts::TConfiguration::IsButtonDownBody(int button)
{
    if (!EnableInputs || (button != StartStop && button != Panic))
        return false;
    const int line = button == StartStop ? StartStopLine : PanicLine;
    // A button without a line never fires, not even by the key, which is asked only further down.
    if (line < 0)
        return false;
    bool down = ReadPort(line);
    // The key stands in for one button only, so that one press never fires both.
    const int keyButton = StartStopLine >= 0 ? StartStop : Panic;
    // Line and key feed the same count: a hold begun on one and carried on by the other without a
    // gap is one press.
    if (!down && PushButtonKey != 0 && button == keyButton)
        down = KeyIsDown(PushButtonKey);
    TButtonState& state = Buttons[static_cast<std::size_t>(button - 1)];
    // Only a poll that sees the button up frees the latch. The code then falls through to the
    // branch that clears the count.
    if (state.ButtonLatched && !down)
        state.ButtonLatched = false;
    if (state.ButtonLatched)
        return false;
    if (!down) {
        state.HoldCount = 0;
        return false;
    }
    // With a hold time of 2, the first poll seen down raises the count to 1 and the second fires
    // and latches; later polls return false until a release. With 1, the first poll fires.
    if (state.HoldCount == PushButtonHoldTime - 1) {
        state.ButtonLatched = true;
        state.HoldCount = 0;
        return true;
    }
    ++state.HoldCount;
    return false;
}

bool TInputPorts::TConfiguration::Update()
{
    return GuardedBy(Utility, "TInputPorts::TConfiguration::Update", [&] {
        if (!EnableInputs)
            return;
        // Each check has its own guard and its result is not looked at, so a reported failure in
        // one does not take the others' turn.
        CheckStartButton();
        CheckPanicButton();
        CheckInputs();
    });
}

void TInputPorts::TConfiguration::Indicate(bool running)
{
    TOutputPorts::TConfiguration* outputs = Outputs();
    if (!outputs)
        return;
    const THalves halves = SirenHalves(*outputs, outputs->EnableKlaxonIndicator, outputs->EnableKlaxonWavIndicator);
    // One pulse and beep while stopped (it is about to start), two while running.
    if (halves.Line || halves.Sound)
        outputs->Indicate(halves.Line, halves.Sound, running);
}

bool TInputPorts::TConfiguration::CheckStartButton()
{
    return GuardedBy(Utility, "TInputPorts::TConfiguration::CheckStartButton", [&] {
        // The button is asked first, so its count and latch move on even while there is no engine.
        if (!IsButtonDown(StartStop) || !Utility->Engine)
            return;
        TEngineLink& engine = *Utility->Engine;
        // Read once before anything changes: both the number of beeps and the direction of the
        // switch depend on the state before the press.
        const bool running = engine.Running();
        Indicate(running);
        // The copies are given one target, the opposite of this copy's state, rather than a toggle
        // each, which would swap copies that differ. Alone, this copy just toggles.
        if (EnableStartStopAll && CountCopies() > 1)
            engine.StartStopAllCopies(!running);
        else
            engine.StartStopSystem();
    });
}

bool TInputPorts::TConfiguration::CheckPanicButton()
{
    return GuardedBy(Utility, "TInputPorts::TConfiguration::CheckPanicButton", [&] {
        // The press is used up even when none of the three actions is chosen; no panic starts then
        // and nothing is logged.
        if (!IsButtonDown(Panic) || !(SoundPanicKlaxon || StartPanicRecorder || SendPanicSMS))
            return;
        if (Utility->Log)
            Utility->Log->WriteRecord(PanicActive ? "Panic Button Cancelled" : "Panic Button Pressed", Now());
        // Each action sees the panic as it was before the press.
        if (SoundPanicKlaxon)
            PanicSoundKlaxon();
        if (StartPanicRecorder)
            PanicStartRecorder();
        // The message goes out at the start only; the cancel sends none.
        if (SendPanicSMS && !PanicActive)
            PanicSendSMS();
        // Flipped after the actions because they take false to mean "begin" and true to mean
        // "cancel". Flipping earlier would make the first press run the cancel branches.
        PanicActive = !PanicActive;
        if (PanicActive && Utility->Engine)
            Utility->Engine->LockControls();
    });
}

bool TInputPorts::TConfiguration::CheckInputs()
{
    return GuardedBy(Utility, "TInputPorts::TConfiguration::CheckInputs", [&] {
        for (const auto& line : Lines) {
            // Buttons are never switches; a switch counts only while its line is enabled.
            if (line->UseForStartStop || line->UseForPanic || !line->Enabled)
                continue;
            if (ReadPort(line->Index)) {
                if (Utility->Engine)
                    Utility->Engine->ProcessAlert(2, -1, -1);
                return;  // one alert a poll
            }
        }
    });
}

// ---------------------------------------------------------------------------------------------
// The panic's actions
// ---------------------------------------------------------------------------------------------

bool TInputPorts::TConfiguration::PanicSoundKlaxon()
{
    return GuardedBy(Utility, "TInputPorts::TConfiguration::PanicSoundKlaxon", [&] {
        TOutputPorts::TConfiguration* outputs = Outputs();
        if (!outputs)
            return;
        // The panic holds the line and the sound until its cancel, whatever the siren and the
        // beeps do meanwhile; the cancel lets go of whatever it held.
        if (PanicActive) {
            // The siren settings are not asked here, so an enable or a klaxon line changed during
            // the panic does not keep the hold from being released.
            outputs->Hold(TOutputPorts::TConfiguration::PanicHolder, false, false);
            return;
        }
        const THalves halves = SirenHalves(*outputs, outputs->EnableKlaxonPanic, outputs->EnableKlaxonWavPanic);
        if (halves.Line || halves.Sound)
            outputs->Hold(TOutputPorts::TConfiguration::PanicHolder, halves.Line, halves.Sound);
    });
}

// The first press saves the engine's state and forces camera and recorder on; the cancel works out
// which state to go back to and applies it. PanicActive, still unflipped, picks the branch.
bool TInputPorts::TConfiguration::PanicStartRecorder()
{
    return GuardedBy(Utility, "TInputPorts::TConfiguration::PanicStartRecorder", [&] {
        if (!Utility->Engine)
            return;
        TEngineLink& engine = *Utility->Engine;
        TPanicState& saved = Owner->Panic;
        // The enum's values serve as positions in the saved array, so they must run from 0 without
        // gaps and fit its size.
        const auto at = [](TActionSwitch which) { return static_cast<std::size_t>(which); };
        TScheduler::TConfiguration* schedule =
            engine.Scheduler() ? engine.Scheduler()->Configuration.get() : nullptr;
        engine.EndCancelCountdown();
        if (!PanicActive) {
            // The schedules neither stop the system nor keep the recorder off during the panic.
            if (schedule)
                schedule->PanicHeld = true;
            saved.ScheduleActive = schedule && schedule->ScheduleActive();
            saved.Running = engine.Running();
            // All switches are saved before the first one is forced; otherwise the cancel would
            // put back the panic's own values.
            for (std::size_t i = 0; i < saved.Switches.size(); ++i)
                saved.Switches[i] = engine.ActionSwitch(static_cast<TActionSwitch>(i));
            saved.SwitchesSaved = true;
            for (TActionSwitch each : SilencedSwitches)
                engine.SetActionSwitch(each, false);
            engine.SetActionSwitch(TActionSwitch::EnableCamera, true);
            // True only when recording was off before the panic; a recording already under way
            // goes on in its sequence.
            engine.SetRecorderNewSequence(!saved.Switches[at(TActionSwitch::RecordImages)]);
            engine.SetActionSwitch(TActionSwitch::RecordImages, true);
            RefreshActionIndicators(engine);
            // StartStopSystem toggles, so it is called only while stopped. Running is asked again
            // afterwards because arming makes sense only if the start worked.
            if (!engine.Running())
                engine.StartStopSystem();
            if (engine.Running())
                engine.ArmNow();
            return;
        }
        // Released before the early return below, so the schedules are let go even when no state
        // was saved.
        if (schedule)
            schedule->PanicHeld = false;
        // Nothing was kept (the recorder action came on during the panic): nothing to put back.
        if (!saved.SwitchesSaved)
            return;
        saved.SwitchesSaved = false;
        // A schedule that started or stopped during the panic has its way now, as it would have
        // had then; otherwise the system goes back to how the panic found it.
        const bool scheduled = schedule && schedule->EnableScheduler && schedule->ScheduleActive() != saved.ScheduleActive;
        // Say the panic found the system stopped and no schedule in force. If a schedule has begun
        // since, ScheduleActive() differs from the saved false and the system stays running; if
        // not, saved.Running is false and the system is stopped below.
        const bool running = scheduled ? schedule->ScheduleActive() : saved.Running;
        engine.SetActionSwitch(TActionSwitch::EnableCamera, saved.Switches[at(TActionSwitch::EnableCamera)]);
        const bool recordBefore = scheduled ? running && schedule->ScheduleRecorder()
                                            : saved.Switches[at(TActionSwitch::RecordImages)];
        // Must be worked out before RecordImages is set on the next line. The panic left the
        // recorder on, so this is true only if it was switched off meanwhile and is now to come on
        // again.
        engine.SetRecorderNewSequence(!engine.ActionSwitch(TActionSwitch::RecordImages) && recordBefore);
        engine.SetActionSwitch(TActionSwitch::RecordImages, recordBefore);
        for (TActionSwitch each : SilencedSwitches)
            engine.SetActionSwitch(each, saved.Switches[at(each)]);
        RefreshActionIndicators(engine);
        // Again a toggle, so it runs only when the state differs, and last, so that the switches
        // are already in place when the system changes.
        if (engine.Running() != running)
            engine.StartStopSystem();
    });
}

std::string TInputPorts::TConfiguration::PanicText(const std::string& memo, double now) const
{
    // A memo of blanks is no empty memo: it sends nothing.
    if (memo.empty() || memo == PanicPlaceholder) {
        // "$Time" stays: the SMS sender puts the moment it sends in its place.
        const std::string title = Utility && Utility->Engine ? Utility->Engine->WindowTitle() : std::string();
        return "[" + title + "]  Panic Button pressed at $Time";
    }
    // Trimmed after the marks are filled in: "  Help  " becomes "Help", and blanks become an empty
    // text, which PanicSendSMS does not send.
    return TrimText(StampTimeMarks(memo, now));
}

bool TInputPorts::TConfiguration::PanicSendSMS()
{
    bool sent = false;
    Utility->Guard("TInputPorts::TConfiguration::PanicSendSMS", [&] {
        if (!Utility->Engine)
            return;
        // Built once before the loop, so every gateway gets the same text with the same time.
        const std::string text = PanicText(PanicMessage, Now());
        if (text.empty())
            return;
        TEngineLink& engine = *Utility->Engine;
        for (int gateway = 0; gateway < engine.SMSGatewayCount(); ++gateway)
            engine.SendSMS(gateway, text, 4);
        sent = true;
    });
    return sent;
}

// Configuration is declared before Panic and so is built first: its constructor may keep the
// owner's pointer but must not use Panic yet.
TInputPorts::TInputPorts(TUtility* utility)
    : TCorvaModule(utility)
    , Configuration(std::make_unique<TConfiguration>(this, utility))
{
}

TInputPorts::~TInputPorts() = default;

// Acts whatever the shift state and leaves the key unchanged; the result tells whether the key was
// taken.
bool TInputPorts::ParseHotKeys(unsigned short& key, TShiftState)
{
    // F13 switches "Enable"; the engine then writes the section and redraws the indicators.
    if (key != vk::F1 + 12)
        return false;
    Configuration->EnableInputs = !Configuration->EnableInputs;
    // The switch has changed even without an engine; only the panel and the status message need
    // one.
    if (TEngineLink* engine = Utility ? Utility->Engine : nullptr) {
        engine->WriteModuleToPanel(TModulePanel::Inputs);
        engine->SetStatusMessage(true, std::string("Inputs ") + (Configuration->EnableInputs ? "ON" : "OFF"), 5);
    }
    return true;
}
