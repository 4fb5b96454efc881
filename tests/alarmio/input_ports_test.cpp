/*
 * Tests the alarm board's inputs: their saved settings, the two push buttons, the alerts of plain
 * lines, and what the start/stop and panic buttons set off. The module, the board interface and
 * the output ports work together as in the program, while a serial board on a pseudo-terminal, a
 * recording engine link and a fake mixer take the place of the outside world. A Qt timer steps the
 * board's exchange, so a line set by a test counts after a poll has brought it in. The tests then
 * compare the link's calls, the commands on the wire, the plays and the mixer.
 */
#include "alarmio/input_ports.h"

#include "alarmio/input_port.h"
#include "alarmio/io_interface.h"
#include "module_settings_fixture.h"
#include "platform/date_time.h"
#include "platform/ini_file.h"
#include "platform/process_list.h"
#include "recorded_copy.h"
#include "renamed_process.h"
#include "runtime/hub_fixture.h"
#include "runtime/shared/log.h"
#include "runtime/shared/registry.h"
#include "runtime/sound/volume.h"
#include "runtime/sound/wave_player.h"
#include "runtime/system/serial_port_map.h"
#include "runtime/system/threaded_serial_port.h"
#include "serial_board.h"
#include "sound_fixture.h"
#include "sound/fake_mixer_backend.h"
#include "toolkit/form.h"
#include "toolkit/virtual_keys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>

namespace {

using TConfiguration = TInputPorts::TConfiguration;

// ---- the section "Inputs"

class InputSettings : public qvtest::ModuleSettingsTest<TInputPorts>
{
protected:
    void SetUp() override
    {
        ModuleSettingsTest::SetUp();
        // The section also holds the port number, which belongs to the board interface; the link
        // is where the module finds that interface.
        link.BoardPart = &io;
    }
    TIOInterface io{&hub};
};

TEST_F(InputSettings, TheSectionReadsBackAsWrittenAndItsPortOpensTheBoard)
{
    qvtest::TSerialBoard board;
    // Gives the pseudo-terminal the port number 3, so that the port read back below can really be
    // opened.
    ASSERT_TRUE(TSerialPortMap(hub.Registry->Store).Map(board.Name, 3));
    auto& s = Settings();
    EXPECT_EQ(s.PushButtonKey, vk::Scroll) << "Scroll Lock stands in for a button until chosen otherwise";
    s.EnableInputs = s.EnableStartStopAll = s.SoundPanicKlaxon = true;
    s.PushButtonHoldTime = 45;
    s.PushButtonKey = 0x7B;
    s.PanicMessage = "Help!\r\nAt $Time";
    s.Index = 1;
    s.Lines[2]->Name = "Door";
    s.Lines[2]->Enabled = s.Lines[2]->UseForStartStop = s.Lines[2]->UseForPanic = true;
    io.Port->PortNumber = 3;
    ASSERT_TRUE(s.WriteToIniFile(nullptr));
    // Takes the port number away again after it has been written, so that the number and the open
    // board checked below must come from reading the section.
    io.Initialise();

    TInputPorts again(&hub);
    IniFile ini(link.File);
    ASSERT_TRUE(again.Configuration->ReadFromIniFile(&ini));
    const auto& r = *again.Configuration;
    EXPECT_TRUE(r.EnableInputs && r.EnableStartStopAll && r.SoundPanicKlaxon);
    // Two actions were left off before writing; they must not be read back as on along with the
    // others.
    EXPECT_FALSE(r.SendPanicSMS || r.StartPanicRecorder);
    EXPECT_EQ(r.PushButtonHoldTime, 45) << "taken as stored, without the page's limits";
    EXPECT_EQ(r.PushButtonKey, 0x7B);
    EXPECT_EQ(r.PanicMessage, "Help!\r\nAt $Time");
    EXPECT_EQ(ini.ReadString("Inputs", "Panic Message", ""), "Help!\\r\\nAt $Time") << "one line in the file";
    EXPECT_EQ(r.Index, 1);
    EXPECT_EQ(r.StartStopLine, 2) << "one line may be both buttons";
    EXPECT_EQ(r.PanicLine, 2);
    EXPECT_EQ(r.Lines[2]->Name, "Door");
    EXPECT_EQ(io.Port->PortNumber, 3);
    EXPECT_TRUE(io.Port->Enabled()) << "reading the port opens the board";
    EXPECT_TRUE(reports.Items().empty());
}

// Two rules are at work in the text below: each button belongs to one line, the last one marked
// for it, and a line is taken from the file as a whole or not at all.
TEST_F(InputSettings, TheLastMarkedLineWinsForEachButtonAndOnlyWholeLinesAreRead)
{
    ASSERT_TRUE(Read("[Inputs]\n"
                     "Enabled 1=1\nUse For StartStop 1=1\nUse For Panic 1=1\nName 1=Left\n"
                     "Enabled 2=1\nUse For Panic 2=1\nName 2=Right\n"
                     "Enabled 4=1\nUse For StartStop 4=1\n"));
    const auto& s = Settings();
    EXPECT_EQ(s.StartStopLine, 0) << "line 4 has no name: a fresh line";
    EXPECT_EQ(s.PanicLine, 1);
    EXPECT_TRUE(s.Lines[0]->UseForStartStop);
    EXPECT_FALSE(s.Lines[0]->UseForPanic) << "a later line took the panic button";
    EXPECT_FALSE(s.Lines[3]->Enabled || s.Lines[3]->UseForStartStop);
    EXPECT_EQ(io.Port->PortNumber, 0) << "no \"Com Port\": no board";
}

// The key toggles: the first press turns the inputs on, the second turns them off again, and each
// time the page is shown and the status is set.
TEST_F(InputSettings, F13SwitchesTheInputsAndSaysSo)
{
    for (const char* shown : {"Inputs ON", "Inputs OFF"}) {
        link.Calls.clear();
        // F1 plus 12 is F13. The variable is made anew for each press because ParseHotKeys takes
        // it by reference.
        unsigned short key = vk::F1 + 12;
        ASSERT_TRUE(module.ParseHotKeys(key, 0));
        EXPECT_EQ(link.Calls, (std::vector<std::string>{"page 8", std::string("status ") + shown + " 5"}));
    }
    unsigned short other = vk::F1 + 11;
    // F12 is next to it and must be left to others, so the answer is false and the inputs stay as
    // they were.
    EXPECT_FALSE(module.ParseHotKeys(other, 0));
    EXPECT_FALSE(Settings().EnableInputs);
}

// ---- the poll, with the board on a pseudo-terminal

// A window of this program, taking synthetic key events with native codes.
class KeyWindow
{
public:
    // Both Ctrl keys arrive as Qt::Key_Control, so the native scan code has to tell them apart.
    // sendEvent delivers before it returns, so the key's state has changed by the next line of the
    // test.
    void Press(int qtKey, bool down, quint32 scanCode = 0)
    {
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, Qt::NoModifier, scanCode, 0, 0);
        QCoreApplication::sendEvent(window_.Widget(), &event);
    }

private:
    TForm window_{nullptr, "KeyWindow"};
};

// Runs the module against the board with a clock of its own. The timer steps the board interface,
// but the module's inputs are polled when a test calls Update or IsButtonDown, so the number of
// polls is exact.
class InputPoll : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hub.ErrorCallback = &hubtest::Reports::Capture;
        hub.ErrorData = &reports;
        hub.Engine = &link;
        link.File = folders.data.File("Quorvane.ini");
        link.BoardPart = &io;
        link.OutputsPart = &outputs;
        ASSERT_TRUE(TSerialPortMap(hub.Registry->Store).Map(board.Name, 3));
        // The interface reads this clock instead of the real one, so its waits pass with the
        // timer's steps and not with the speed of the machine.
        io.TickCount = [this] { return clock; };
        io.Port->PortNumber = 3;
        board.Value = 0;
        stepper.setInterval(1);
        QObject::connect(&stepper, &QTimer::timeout, [this] {
            // Time moves before the exchange is stepped: each Update sees a clock 10 higher than
            // the one before.
            clock += 10;
            io.Update();
        });
        stepper.start();
        auto& s = Settings();
        s.EnableInputs = true;
        // Scroll Lock is the key chosen at the start; 0 means no key, so that the lines alone work
        // the buttons unless a test sets one.
        s.PushButtonKey = 0;
        for (const auto& line : s.Lines)
            line->Name = "Line " + std::to_string(line->Index + 1);
    }
    void TearDown() override
    {
        stepper.stop();
        // The link goes before the hub when the members are destroyed, so the hub lets go of it
        // here.
        hub.Engine = nullptr;
        EXPECT_TRUE(reports.Items().empty());
    }

    TConfiguration& Settings() { return *module.Configuration; }
    // The board's lines as bits (line k is bit k), once a poll has brought them in.
    void SetLines(int bits)
    {
        board.Value = bits;
        // If the bits are the same as before, the condition already holds. Two equal settings in a
        // row are therefore two polls of the same reading, which is what a held button looks like.
        ASSERT_TRUE(qvtest::PumpUntil([&] { return io.InputValue() == bits; }));
    }
    // The commands the board heard since the last call, polls left out.
    std::vector<std::string> Commands()
    {
        // The board's first open switches every output off: that is not counted.
        EXPECT_TRUE(qvtest::PumpUntil(
            [&] { return board.Quiet() && io.State() == TIOInterface::Idle && !io.Settling(); }));
        return board.TakeCommands();
    }

    hubtest::Folders folders;
    hubtest::Reports reports;
    TUtility hub;
    qvtest::RecordingEngineLink link;
    qvtest::TSerialBoard board;
    TIOInterface io{&hub};
    std::uint32_t clock = 1000;
    QTimer stepper;
    TOutputPorts outputs{&hub};
    TInputPorts module{&hub};
};

// The hold time counts polls, not milliseconds. A button fires at the poll that completes the
// count and stays silent until it has been released; a hold time of 0 turns it off.
TEST_F(InputPoll, AButtonFiresOnceWhenHeldForTheHoldTime)
{
    struct Row
    {
        const char* Polls;  // d down, u up, one poll each
        // When it fires (1) at each poll, for hold times 0, 1, 2 and 45.
        std::array<const char*, 4> Fires;
    };
    // For "ddudd" with hold time 2 the second d completes the count and fires, the u clears it,
    // and the last d completes it again: 01001. With 45, ten polls are too few.
    const Row rows[] = {
        {"dd", {"00", "10", "01", "00"}},
        {"dud", {"000", "101", "000", "000"}},
        {"dddddddddd", {"0000000000", "1000000000", "0100000000", "0000000000"}},
        {"ddudd", {"00000", "10010", "01001", "00000"}},
    };
    const int holds[] = {0, 1, 2, 45};
    auto& s = Settings();
    s.SetButtonLine(TConfiguration::Panic, 1);
    for (const Row& row : rows) {
        for (std::size_t h = 0; h < 4; ++h) {
            SCOPED_TRACE(std::string(row.Polls) + " hold " + std::to_string(holds[h]));
            s.PushButtonHoldTime = holds[h];
            // Clears the counts and latches, so that one combination does not go on with the hold
            // of the last one.
            s.Buttons = {};
            SetLines(0);
            std::string fired;
            for (const char* poll = row.Polls; *poll; ++poll) {
                SetLines(*poll == 'd' ? 0x02 : 0);
                fired += s.IsButtonDown(TConfiguration::Panic) ? '1' : '0';
            }
            EXPECT_EQ(fired, row.Fires[h]);
        }
    }
}

// The key acts for a button that has a line, and for the start/stop button first when both have
// one. It goes through the same hold count as a line, so with a hold time of 2 it fires at the
// second poll.
TEST_F(InputPoll, TheKeyStandsInForOneButtonThatHasALine)
{
    KeyWindow window;
    auto& s = Settings();
    s.PushButtonHoldTime = 2;
    s.PushButtonKey = vk::RControl;
    // Polls one button count times without changing line or key, and returns one digit for each
    // poll.
    const auto polls = [&](int button, int count) {
        std::string fired;
        for (int i = 0; i < count; ++i)
            fired += s.IsButtonDown(button) ? '1' : '0';
        return fired;
    };
    window.Press(Qt::Key_Control, true, 105);  // right Ctrl, by its X key code
    EXPECT_EQ(polls(TConfiguration::StartStop, 3), "000") << "no start/stop line: the key is ignored";
    EXPECT_EQ(polls(TConfiguration::Panic, 3), "000");

    s.SetButtonLine(TConfiguration::Panic, 3);
    // The count begins now, at the first poll after the line was set. Had the earlier polls
    // without a line counted the held key, the result would not be 010.
    EXPECT_EQ(polls(TConfiguration::Panic, 3), "010") << "the key stands in for the panic button";
    window.Press(Qt::Key_Control, false, 105);
    window.Press(Qt::Key_Control, true, 37);  // left Ctrl is another key
    EXPECT_EQ(polls(TConfiguration::Panic, 3), "000");
    window.Press(Qt::Key_Control, false, 37);

    // Both buttons on lines: the key is the start/stop button's, the panic line still fires.
    s.SetButtonLine(TConfiguration::StartStop, 2);
    // Both buttons start from zero, so that their counts run side by side in the loop below.
    s.Buttons = {};
    window.Press(Qt::Key_Control, true, 105);
    std::string both;
    SetLines(0x08);
    for (int i = 0; i < 3; ++i) {
        both += s.IsButtonDown(TConfiguration::StartStop) ? 'S' : '-';
        both += s.IsButtonDown(TConfiguration::Panic) ? 'P' : '-';
    }
    EXPECT_EQ(both, "--SP--") << "each button keeps its own count";
    // Both buttons have fired and are still held, so they stay latched until a poll finds them
    // released.
    EXPECT_TRUE(s.AnyButtonLatched());
    window.Press(Qt::Key_Control, false, 105);

    s.PushButtonKey = 0;
    s.Buttons = {};
    // Bit 0x08 was still set on the board. Without a board its last reading must not count,
    // although both buttons still have their lines.
    io.Initialise();  // no board
    EXPECT_EQ(polls(TConfiguration::StartStop, 3) + polls(TConfiguration::Panic, 3), "000000");
}

// A plain line is one that is enabled and belongs to neither button. However many of them are
// active, one Update raises one alert.
TEST_F(InputPoll, OnlyEnabledPlainLinesRaiseOneAlertAPoll)
{
    struct Row
    {
        const char* Why;
        int Bits;
        std::function<void(TConfiguration&)> Set;
        std::vector<std::string> Calls;
    };
    using C = std::vector<std::string>;
    const Row rows[] = {
        {"two active switches: one alert", 0x06, [](TConfiguration&) {}, C{"alert 2 -1 -1"}},
        {"a button line is never a switch", 0x02,
         [](TConfiguration& s) { s.Lines[1]->UseForStartStop = true; }, C{}},
        {"a panic line is never a switch", 0x02, [](TConfiguration& s) { s.Lines[1]->UseForPanic = true; }, C{}},
        {"a disabled line is never a switch", 0x02, [](TConfiguration& s) { s.Lines[1]->Enabled = false; }, C{}},
        {"nothing active", 0x00, [](TConfiguration&) {}, C{}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Why);
        auto& s = Settings();
        // Puts all lines back to enabled and plain, so that a change made by one row does not
        // reach the next.
        for (const auto& line : s.Lines) {
            line->Enabled = true;
            line->UseForStartStop = line->UseForPanic = false;
        }
        row.Set(s);
        SetLines(row.Bits);
        // Cleared after the lines have settled, so that the list holds the calls of this one
        // Update.
        link.Calls.clear();
        ASSERT_TRUE(s.Update());
        EXPECT_EQ(link.Calls, row.Calls);
    }
    Settings().EnableInputs = false;
    SetLines(0x01);
    link.Calls.clear();
    Settings().Update();
    EXPECT_TRUE(link.Calls.empty()) << "off: nothing is polled";
}

// ---- the buttons' actions, with the sound on a private null sink

class ButtonActions : public qvtest::WithPulseServer<InputPoll>
{
protected:
    void SetUp() override
    {
        WithPulseServer::SetUp();
        if (IsSkipped())
            return;
        qvtest::WriteToneWav(folders.data.File("tone.wav"), 0.5);
        qvtest::SetStartingMixer(mixer);
        auto& o = *outputs.Configuration;
        o.Volume = std::make_unique<TVolume>(std::make_unique<TFakeMixerBackend>(&mixer));
        auto counting = std::make_unique<qvtest::CountingPlayer>();
        // The configuration becomes the owner in the next line; this pointer stays to count the
        // plays.
        player = counting.get();
        o.Player = std::move(counting);
        o.EnableOutputs = o.EnableKlaxon = o.EnableKlaxonWav = true;
        o.EnableKlaxonIndicator = o.EnableKlaxonWavIndicator = o.EnableKlaxonPanic = o.EnableKlaxonWavPanic = true;
        o.SetKlaxonLine(4);
        o.KlaxonWavFile = folders.data.File("tone.wav");
        auto& s = Settings();
        // With a hold time of 1 a button fires at the first poll that sees it, which is why Press
        // needs one Update for it.
        s.PushButtonHoldTime = 1;
        hub.Log = std::make_unique<TLog>(&hub, folders.data.File("Quorvane.log"));
    }
    void TearDown() override
    {
        if (IsSkipped())
            return;
        // A test that fails in the middle of a panic can leave the sound on; it is stopped before
        // the base class takes the sound server away.
        outputs.Configuration->Player->Stop();
        WithPulseServer::TearDown();
        hub.Log.reset();
    }
    // One press of a button on line, seen by one poll, and its release.
    void Press(int line)
    {
        SetLines(1 << line);
        ASSERT_TRUE(Settings().Update());
        // The release needs a poll of its own. Without it the button would stay latched and the
        // next Press would not fire.
        SetLines(0);
        ASSERT_TRUE(Settings().Update());
    }
    std::string LogText() { return qvtest::ReadFile(folders.data.File("Quorvane.log")); }

    TFakeMixer mixer;
    qvtest::CountingPlayer* player = nullptr;
};

TEST_F(ButtonActions, StartStopPulsesAndChirpsOnceWhenStoppedAndTwiceWhenRunning)
{
    Settings().SetButtonLine(TConfiguration::StartStop, 0);
    struct Row
    {
        bool Running;
        std::vector<std::string> Wire;
        int Chirps;
    };
    using W = std::vector<std::string>;
    const Row rows[] = {{false, W{"N5", "F5"}, 1}, {true, W{"N5", "F5", "N5", "F5"}, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Running ? "running" : "stopped");
        link.IsRunning = row.Running;
        link.Calls.clear();
        player->Plays = 0;
        // Throws away what the board heard earlier, so that the wire is compared for this press
        // alone.
        Commands();
        Press(0);
        EXPECT_EQ(Commands(), row.Wire);
        EXPECT_EQ(player->Plays, row.Chirps);
        EXPECT_FALSE(player->Playing());
        EXPECT_EQ(link.Calls, std::vector<std::string>{"start/stop"});
        // The action follows the signals, and by now the link has changed its state.
        EXPECT_EQ(link.IsRunning, !row.Running);
        qvtest::ExpectStartingMixer(mixer);
    }
}

// The option to act on all copies takes effect when the registry lists another running copy;
// alone, the program toggles itself as it does without the option.
TEST_F(ButtonActions, StartStopAllActsOnEveryCopyOnlyWhenAnotherRuns)
{
    auto& s = Settings();
    s.SetButtonLine(TConfiguration::StartStop, 0);
    s.EnableStartStopAll = true;
    outputs.Configuration->EnableOutputs = false;  // no indication: the action alone
    link.IsRunning = false;
    // A program of this program's own file name without a record here is no copy: this one is alone.
    qvtest::TempDir folder;
    // This process runs until the end of the test, so it is also there when the copies are counted
    // below and must not make the count 3.
    qvtest::RenamedProcess stranger(folder.File(OwnExecutableName()));
    TProcRegDataList processes(&hub);
    Press(0);
    EXPECT_EQ(link.Calls, std::vector<std::string>{"start/stop"}) << "this copy alone";

    qvtest::RecordedCopy other(&hub, 2);
    ASSERT_TRUE(other.Written());
    ASSERT_TRUE(processes.ReadFromRegistry());
    ASSERT_EQ(processes.GetCount(), 2);
    // The state of this copy chooses the action for all of them: stopped gives "start all" and
    // running gives "stop all".
    for (const bool running : {false, true}) {
        link.IsRunning = running;
        link.Calls.clear();
        Press(0);
        EXPECT_EQ(link.Calls, std::vector<std::string>{running ? "stop all" : "start all"});
    }
}

// The first press starts the panic and the second cancels it. The start has to remember the
// switches, the running state and the mixer, because the cancel puts back what was there and not
// fixed values.
TEST_F(ButtonActions, PanicTwiceSoundsSavesAndPutsEverythingBack)
{
    auto& s = Settings();
    s.SetButtonLine(TConfiguration::Panic, 2);
    s.SoundPanicKlaxon = s.StartPanicRecorder = s.SendPanicSMS = true;
    link.Gateways = 1;
    link.Title = "Front";
    link.IsRunning = false;
    link.Switches = {false, false, true, true, true, true, true};  // camera, recorder off; actions on
    // A copy from before the panic, to compare with after the cancel.
    const auto before = link.Switches;
    Commands();

    Press(2);
    EXPECT_TRUE(s.PanicActive);
    EXPECT_NE(LogText().find("Panic Button Pressed"), std::string::npos);
    // There is no "F5" after it, unlike the pulse of the start/stop button.
    EXPECT_EQ(Commands(), std::vector<std::string>{"N5"}) << "the klaxon line on, steady";
    EXPECT_TRUE(player->Playing());
    // The camera and the recorder are switched on, and the five other actions are switched off for
    // as long as the panic lasts.
    EXPECT_EQ(link.Switches, (std::array<bool, 7>{true, true, false, false, false, false, false}));
    EXPECT_TRUE(link.IsRunning) << "the panic started the system";
    const std::vector<std::string> started = {"end cancel", "new sequence 1", "indicator 0", "indicator 1",
                                              "indicator 2", "indicator 3", "indicator 4", "indicator 5",
                                              "start/stop", "arm", "sms 0 4 [Front]  Panic Button pressed at $Time",
                                              "lock"};
    // The whole list is compared, so the order counts too: the indicators are cleared before the
    // system starts, and the lock comes after the message has been handed over.
    EXPECT_EQ(link.Calls, started);
    EXPECT_EQ(*mixer.Elements["Master"].Volume, 65535) << "the alarm's level";

    link.Calls.clear();
    // The same button ends the panic; Press has already polled its release, so it can fire again.
    Press(2);
    EXPECT_FALSE(s.PanicActive);
    EXPECT_NE(LogText().find("Panic Button Cancelled"), std::string::npos);
    EXPECT_EQ(Commands(), std::vector<std::string>{"F5"});
    EXPECT_FALSE(player->Playing());
    EXPECT_EQ(link.Switches, before);
    // The system was stopped before the panic. Had it been running, the start above would not have
    // been needed and there would be nothing to undo.
    EXPECT_FALSE(link.IsRunning) << "the running state put back";
    EXPECT_EQ(std::count(link.Calls.begin(), link.Calls.end(), "lock"), 0) << "locked once, at the start";
    EXPECT_EQ(std::count(link.Calls.begin(), link.Calls.end(), std::string("sms 0 4 [Front]  Panic Button pressed at $Time")), 0);
    qvtest::ExpectStartingMixer(mixer);
}

// The panic and an alert's siren use the same line and the same player. The line must go on once
// for both and stay on until the panic is cancelled, whichever of the two came first.
TEST_F(ButtonActions, APanicHoldsTheKlaxonAndTheSoundWhateverAlertsAndBeepsDo)
{
    auto& s = Settings();
    auto& o = *outputs.Configuration;
    o.EnableKlaxonAlert = o.EnableKlaxonWavAlert = true;
    s.SetButtonLine(TConfiguration::StartStop, 0);
    s.SetButtonLine(TConfiguration::Panic, 2);
    s.SoundPanicKlaxon = true;
    using W = std::vector<std::string>;
    for (const bool sirenFirst : {false, true}) {
        SCOPED_TRACE(sirenFirst ? "an alert's siren, then the panic" : "the panic, then an alert's siren");
        // Empties the list, so that the second round is not compared with commands of the first.
        Commands();
        if (sirenFirst) {
            ASSERT_TRUE(o.StartStopSiren(true, 1));
        }
        Press(2);
        if (!sirenFirst) {
            ASSERT_TRUE(o.StartStopSiren(true, 1));
        }
        ASSERT_TRUE(s.PanicActive);
        // The second request finds the line already on and sends nothing, so one "N5" is heard in
        // either order.
        EXPECT_EQ(Commands(), W{"N5"}) << "switched on once, for both";
        EXPECT_EQ(*mixer.Elements["Master"].Volume, 65535) << "the alarm's level";

        // The alert ends and the start/stop button gives its beeps: the panic sounds on.
        EXPECT_TRUE(o.StartStopSiren(false, 0));
        // On its own this press would pulse the line and chirp, as the start/stop test shows; the
        // pulse's "F5" would silence the panic.
        Press(0);
        EXPECT_EQ(Commands(), W{}) << "neither the siren's stop nor the beeps touch the line";
        EXPECT_TRUE(player->Playing());
        EXPECT_EQ(*mixer.Elements["Master"].Volume, 65535);

        // Its cancel ends both halves, and the speakers are as the user had them.
        Press(2);
        EXPECT_FALSE(s.PanicActive);
        EXPECT_EQ(Commands(), W{"F5"});
        EXPECT_FALSE(player->Playing());
        // Two sources raised the volume, yet the level put back is the one from before both, not
        // the alarm's level.
        qvtest::ExpectStartingMixer(mixer);
    }
}

TEST_F(ButtonActions, APanicWithEveryActionOffDoesNothingAtAll)
{
    auto& s = Settings();
    s.SetButtonLine(TConfiguration::Panic, 2);
    Commands();
    Press(2);
    EXPECT_FALSE(s.PanicActive);
    EXPECT_TRUE(link.Calls.empty());
    EXPECT_EQ(LogText().find("Panic"), std::string::npos);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(player->Plays, 0);
}

// ---- the panic SMS

class PanicSMS : public qvtest::ModuleSettingsTest<TInputPorts>
{
protected:
    void SetUp() override
    {
        ModuleSettingsTest::SetUp();
        link.Title = "Garage";
        // A fixed time, 31 January 2024 at 08:05:09, so that the text put in for $Time can be
        // compared word for word.
        SetClockForTesting([] { return EncodeDate(2024, 1, 31) + EncodeTime(8, 5, 9, 0); });
    }
    void TearDown() override
    {
        // The replaced clock is not part of the fixture and would otherwise stay fixed for the
        // tests that follow.
        SetClockForTesting({});
        ModuleSettingsTest::TearDown();
    }
};

TEST_F(PanicSMS, TheTextComesFromTheMessageWithItsTimeMarks)
{
    struct Row
    {
        const char* Message;
        const char* Sent;  // "" nothing
    };
    // An empty message and the prompt text both give the built-in text, which carries the title
    // and is handed over with $Time still in it. In a message of the user's own the mark is
    // replaced in upper or lower case, and blanks at both ends are cut off.
    const Row rows[] = {
        {"", "[Garage]  Panic Button pressed at $Time"},
        {"Panic SMS Message...", "[Garage]  Panic Button pressed at $Time"},
        {"Help at $Time", "Help at 2024-01-31 08:05:09 AM"},
        {"  HELP $TIME and $time ", "HELP 2024-01-31 08:05:09 AM and 2024-01-31 08:05:09 AM"},
        {"Line one\r\nLine two", "Line one\r\nLine two"},
    };
    link.Gateways = 2;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Message);
        Settings().PanicMessage = row.Message;
        link.Calls.clear();
        EXPECT_TRUE(Settings().PanicSendSMS());
        const std::string sent = row.Sent;
        // With two gateways the same text goes out twice, to gateway 0 and then to gateway 1.
        EXPECT_EQ(link.Calls, (std::vector<std::string>{"sms 0 4 " + sent, "sms 1 4 " + sent})) << "each gateway";
    }
}

// Blanks are not the same as an empty message: they do not bring in the built-in text. Nothing is
// left once they are cut off, so no gateway is called and the result is false.
TEST_F(PanicSMS, AMessageOfBlanksIsNotSent)
{
    link.Gateways = 2;
    Settings().PanicMessage = "   \r\n  ";
    EXPECT_FALSE(Settings().PanicSendSMS());
    EXPECT_TRUE(link.Calls.empty());
}

} // namespace
