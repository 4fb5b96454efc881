/*
 * Tests how the outputs module turns its settings and its holders into a switched board line and a
 * playing sound. Starting a siren picks the halves by type and switches, sends the line through
 * the board driver and plays the wave file at a set mixer level; stopping has to undo just what
 * was begun. The fixtures differ in what is real: one plays to a private server with a fake mixer,
 * one shares that server's mixer with a second program, and one has no sound but loses its board.
 * Where a board takes part, a timer must step the driver while a command waits for its answer.
 */
#include "alarmio/output_ports.h"

#include "alarmio/io_interface.h"
#include "alarmio/output_port.h"
#include "module_settings_fixture.h"
#include "platform/ini_file.h"
#include "platform/registry_store.h"
#include "runtime/hub_fixture.h"
#include "runtime/shared/registry.h"
#include "runtime/sound/volume.h"
#include "runtime/sound/wave_player.h"
#include "runtime/system/serial_port_map.h"
#include "runtime/system/threaded_serial_port.h"
#include "serial_board.h"
#include "sound_fixture.h"
#include "sound/fake_mixer_backend.h"
#include "toolkit/virtual_keys.h"

#include <QTimer>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

namespace {

using qvtest::TBoardManner;

// ---- the section "Outputs"

using OutputSettings = qvtest::ModuleSettingsTest<TOutputPorts>;

// The flags not set here matter as much as the others: they must read back as false, which shows
// that no flag is stored under another one's key.
TEST_F(OutputSettings, TheSectionReadsBackAsWritten)
{
    auto& s = Settings();
    s.EnableOutputs = s.EnableKlaxon = s.EnableKlaxonIndicator = s.EnableKlaxonWav = s.EnableKlaxonWavPanic = true;
    s.SirenWarningEnabled = s.DelaySiren = true;
    s.SirenWarningInterval = 12;
    s.WavFileVolume = 35;
    s.Index = 2;
    s.KlaxonWavFile = "/tmp/alarm.wav";
    // Lines count from 0 but their keys from 1, so Lines[6] is stored as "Name 7".
    s.Lines[1]->Name = "Porch light";
    s.Lines[1]->Enabled = true;
    s.Lines[6]->Name = "Bell";
    s.SetKlaxonLine(6);
    // Without a file of its own the section goes to the engine link's file, the one opened again
    // below.
    ASSERT_TRUE(s.WriteToIniFile(nullptr));

    // A second module starts from its defaults, so the values checked below can only have come
    // from the file.
    TOutputPorts again(&hub);
    IniFile ini(link.File);
    ASSERT_TRUE(again.Configuration->ReadFromIniFile(&ini));
    const auto& r = *again.Configuration;
    EXPECT_TRUE(r.EnableOutputs && r.EnableKlaxon && r.EnableKlaxonIndicator && r.EnableKlaxonWav && r.EnableKlaxonWavPanic);
    EXPECT_FALSE(r.EnableKlaxonAlert || r.EnableKlaxonWarning || r.EnableKlaxonPanic || r.EnableKlaxonWavAlert);
    EXPECT_TRUE(r.SirenWarningEnabled && r.DelaySiren);
    EXPECT_EQ(r.SirenWarningInterval, 12);
    EXPECT_EQ(r.WavFileVolume, 35);
    EXPECT_EQ(r.Index, 2);
    EXPECT_EQ(r.KlaxonWavFile, "/tmp/alarm.wav");
    EXPECT_EQ(r.KlaxonLine, 6);
    EXPECT_EQ(r.Lines[1]->Name, "Porch light");
    EXPECT_TRUE(r.Lines[1]->Enabled);
    EXPECT_TRUE(r.Lines[6]->UseForKlaxon);
    EXPECT_EQ(ini.ReadString("Outputs", "Name 7", ""), "Bell");
    // The default "x" tells a missing key from a stored 0.
    EXPECT_EQ(ini.ReadString("Outputs", "Com Port", "x"), "0") << "no board chosen";
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(OutputSettings, ReadingTakesTheLastKlaxonLineAndOnlyWholeLines)
{
    ASSERT_TRUE(Read("[Outputs]\n"
                     "Com Port=7\n"
                     "Wav File Volume=250\n"
                     "Enabled 2=1\nUse For Ruzado 2=1\nName 2=Gate\n"
                     "Enabled 5=1\nUse For Ruzado 5=1\nName 5=Horn\n"
                     "Enabled 3=1\nUse For Ruzado 3=0\n"));
    const auto& s = Settings();
    EXPECT_EQ(s.KlaxonLine, 4) << "line number 5 is marked last";
    EXPECT_FALSE(s.Lines[1]->UseForKlaxon);
    EXPECT_TRUE(s.Lines[4]->UseForKlaxon);
    EXPECT_FALSE(s.Lines[2]->Enabled) << "no \"Name 3\": a fresh line";
    EXPECT_EQ(s.WavFileVolume, 100) << "clamped: 250 % would overflow the mixer's level";
    EXPECT_FALSE(s.EnableKlaxon) << "read from its own key, not from the lines";
    // Reading ends by having the engine show the indicator again, since the switches may have
    // changed.
    EXPECT_EQ(link.Calls.back(), "indicator 5");
    ASSERT_TRUE(Read("[Outputs]\nWav File Volume=-3\n"));
    EXPECT_EQ(Settings().WavFileVolume, 0);
}

TEST_F(OutputSettings, F3SwitchesTheOutputsAndSaysSo)
{
    // The outputs start switched off, so the first press turns them on and the second off again;
    // the check after the loop relies on this even number of presses.
    for (const char* shown : {"Outputs ON", "Outputs OFF"}) {
        link.Calls.clear();
        unsigned short key = vk::F1 + 2;
        ASSERT_TRUE(module.ParseHotKeys(key, 0));
        // The whole list is compared, so the order of the three calls counts, and an extra call
        // would fail too.
        EXPECT_EQ(link.Calls, (std::vector<std::string>{"page 6", "indicator 5", std::string("status ") + shown + " 5"}));
    }
    // The key after F3 must be refused and leave the switch alone.
    unsigned short other = vk::F1 + 3;
    EXPECT_FALSE(module.ParseHotKeys(other, 0));
    EXPECT_FALSE(Settings().EnableOutputs);
}

TEST(OutputLevels, PercentToMixerLevelRoundsHalfUp)
{
    // 65535 * 10 / 100 is 6553.5 and becomes 6554, 50 % is 32767.5 and becomes 32768, while 35 %
    // is 22937.25 and goes down to 22937.
    const std::pair<int, int> cases[] = {{0, 0}, {10, 6554}, {50, 32768}, {100, 65535}, {35, 22937}};
    for (const auto& [percent, level] : cases)
        EXPECT_EQ(TOutputPorts::TConfiguration::MixerLevel(percent), level) << percent;
}

// ---- the siren, with the board on a pseudo-terminal and the sound on a private null sink

class Siren : public qvtest::WithPulseServer<>
{
protected:
    // The base class may skip the test, for which it can only leave its own SetUp; without the
    // check for it the rest would go on with no sound server.
    void SetUp() override
    {
        WithPulseServer::SetUp();
        if (IsSkipped())
            return;
        hub.ErrorCallback = &hubtest::Reports::Capture;
        hub.ErrorData = &reports;
        hub.Engine = &link;
        // The module is given only the hub, so it reaches the driver through the engine link; this
        // must be set before a siren uses the line.
        link.BoardPart = &io;
        ASSERT_TRUE(TSerialPortMap(hub.Registry->Store).Map(board.Name, 3));
        io.TickCount = [this] { return clock; };
        io.Port->PortNumber = 3;
        qvtest::WriteToneWav(folders.data.File("tone.wav"), 0.5);
        qvtest::WriteFile(folders.data.File("text.wav"), "no sound in here\n");
        // Gives the fake mixer known levels with Master muted; ExpectStartingMixer later compares
        // against the same state.
        qvtest::SetStartingMixer(mixer);
        auto& s = Settings();
        // Only the mixer is faked: the levels can be read exactly, while the sound itself still
        // goes to the private server.
        s.Volume = std::make_unique<TVolume>(std::make_unique<TFakeMixerBackend>(&mixer));
        s.EnableKlaxonAlert = s.EnableKlaxonWavAlert = true;  // alert: both halves
        s.EnableKlaxonIndicator = true;  // indicator: the line only
        s.EnableKlaxonWavPanic = true;  // panic: the sound only
        s.KlaxonWavFile = folders.data.File("tone.wav");
        // The board's first open switches every output off: let that pass.
        Step(0);
        ASSERT_TRUE(qvtest::PumpUntil([&] { return !io.Settling() && board.Quiet(); }));
        stepper.reset();
        // Drops the start-up's off commands, which would otherwise show up in the first row's
        // list.
        board.TakeCommands();
    }
    // The timer goes first because its slot uses io, and the player stops while its server still
    // runs. The engine pointer is cleared because link is declared after hub and is destroyed
    // before it.
    void TearDown() override
    {
        stepper.reset();
        if (module)
            module->Configuration->Player->Stop();
        hub.Engine = nullptr;
        WithPulseServer::TearDown();
    }

    TOutputPorts::TConfiguration& Settings() { return *module->Configuration; }

    // Steps the board's exchange as IOTimer does; a silent board needs the clock to move.
    void Step(std::uint32_t advanceMs)
    {
        // Replacing the pointer destroys the timer before, so only one steps the driver at a time.
        stepper = std::make_unique<QTimer>();
        stepper->setInterval(1);
        QObject::connect(stepper.get(), &QTimer::timeout, [this, advanceMs] {
            clock += advanceMs;
            io.Update();
        });
        stepper->start();
    }
    // Waits for the line to fall quiet first, so that a command still under way is counted for
    // this call and not for the next one.
    std::vector<std::string> Commands()
    {
        EXPECT_TRUE(qvtest::PumpUntil([&] { return board.Quiet(); }));
        return board.TakeCommands();
    }

    hubtest::Folders folders;
    hubtest::Reports reports;
    TUtility hub;
    qvtest::RecordingEngineLink link;
    qvtest::TSerialBoard board;
    TIOInterface io{&hub};
    std::uint32_t clock = 1000;
    std::unique_ptr<QTimer> stepper;
    // Declared before the module, whose volume backend keeps its address, so that it is destroyed
    // after it.
    TFakeMixer mixer;
    std::unique_ptr<TOutputPorts> module = std::make_unique<TOutputPorts>(&hub);
};

TEST_F(Siren, TypesAndSwitchesChooseTheHalves)
{
    struct Row
    {
        const char* Why;
        int Type;
        bool Outputs, Klaxon, Wav;
        int Line;
        int Port;
        const char* File;
        TBoardManner Manner;
        std::vector<std::string> Wire;  // what the start sends
        // Result is false only when a half that was wanted failed; a half that is switched off, or
        // a type that wants nothing, still gives true. Running is true as soon as one half was
        // begun, even if the other failed: with a missing file the line alone makes a running
        // siren.
        bool Playing, Running, Result;
    };
    using W = std::vector<std::string>;
    const Row rows[] = {
        {"alert: both halves", 1, true, true, true, 4, 3, "tone.wav", TBoardManner::Normal, W{"N5"}, true, true, true},
        {"indicator: the line only", 3, true, true, true, 4, 3, "tone.wav", TBoardManner::Normal, W{"N5"}, false, true, true},
        {"panic: the sound only", 4, true, true, true, 4, 3, "tone.wav", TBoardManner::Normal, W{}, true, true, true},
        {"warning: enabled for nothing", 2, true, true, true, 4, 3, "tone.wav", TBoardManner::Normal, W{}, false, false, true},
        {"type 7: no such type", 7, true, true, true, 4, 3, "tone.wav", TBoardManner::Normal, W{}, false, false, true},
        {"any: every enabled half", 0, true, true, true, 4, 3, "tone.wav", TBoardManner::Normal, W{"N5"}, true, true, true},
        {"outputs off: nothing", 1, false, true, true, 4, 3, "tone.wav", TBoardManner::Normal, W{}, false, false, true},
        {"klaxon off: the sound only", 1, true, false, true, 4, 3, "tone.wav", TBoardManner::Normal, W{}, true, true, true},
        {"sound off: the line only", 1, true, true, false, 4, 3, "tone.wav", TBoardManner::Normal, W{"N5"}, false, true, true},
        {"no klaxon line: the sound only", 1, true, true, true, -1, 3, "tone.wav", TBoardManner::Normal, W{}, true, true, true},
        {"no port: the sound, and false", 1, true, true, true, 4, 0, "tone.wav", TBoardManner::Normal, W{}, true, true, false},
        {"missing file: the line, and false", 1, true, true, true, 4, 3, "none.wav", TBoardManner::Normal, W{"N5"}, false, true, false},
        {"silent board: the sound, and false", 1, true, true, true, 4, 3, "tone.wav", TBoardManner::Silent, W{"N5"}, true, true, false},
        {"answer not acknowledged: the sound, and false", 1, true, true, true, 4, 3, "tone.wav", TBoardManner::BadTerminator, W{"N5"}, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Why);
        auto& s = Settings();
        s.EnableOutputs = row.Outputs;
        s.EnableKlaxon = row.Klaxon;
        s.EnableKlaxonWav = row.Wav;
        s.SetKlaxonLine(row.Line);
        s.KlaxonWavFile = folders.data.File(row.File);
        // Port 0 stands for no board: the line's half then fails without sending anything, and the
        // sound must start all the same.
        io.Port->PortNumber = row.Port;
        board.Manner = row.Manner;
        Step(row.Manner == TBoardManner::Silent ? 5 : 0);
        link.Calls.clear();

        EXPECT_EQ(s.StartStopSiren(true, row.Type), row.Result);
        EXPECT_EQ(Commands(), row.Wire);
        EXPECT_EQ(s.WavPlaying, row.Playing);
        EXPECT_EQ(s.Player->Playing(), row.Playing);
        EXPECT_EQ(s.SirenRunning, row.Running);
        // The flag needs the acknowledgement, not just the command: the silent board hears N5 too,
        // but the line does not count as on.
        EXPECT_EQ(s.KlaxonOn, !row.Wire.empty() && row.Manner == TBoardManner::Normal);
        // The engine is told once for each start, also when nothing was switched or a half failed.
        EXPECT_EQ(link.Calls, std::vector<std::string>{"outputs done"});

        // A line whose "on" went out is switched off, whether the board acknowledged it or not.
        board.Manner = TBoardManner::Normal;
        // The stop is given type 0 whatever type was started, and must still end both halves.
        EXPECT_TRUE(s.StartStopSiren(false, 0));
        EXPECT_EQ(Commands(), row.Wire.empty() ? W{} : W{"F5"});
        EXPECT_FALSE(s.WavPlaying || s.KlaxonOn || s.SirenRunning);
        EXPECT_FALSE(s.Player->Playing());
        qvtest::ExpectStartingMixer(mixer);
        // The next row changes the port and the board's manner, which should not happen while the
        // timer is still stepping the driver.
        stepper.reset();
    }
    EXPECT_TRUE(reports.Items().empty());
}

// Type 4 is set up to use the sound only, so no command goes to the board and no stepper is needed
// here.
TEST_F(Siren, TheSoundSetsTheVolumeAndTheStopPutsTheMixerBackOnce)
{
    auto& s = Settings();
    s.EnableOutputs = s.EnableKlaxonWav = true;
    const std::pair<int, long> levels[] = {{0, 0}, {10, 6554}, {50, 32768}, {100, 65535}};
    for (const auto& [percent, level] : levels) {
        SCOPED_TRACE(percent);
        s.WavFileVolume = percent;
        ASSERT_TRUE(s.StartStopSiren(true, 4));
        EXPECT_EQ(*mixer.Elements["Master"].Volume, level);
        EXPECT_EQ(*mixer.Elements["PCM"].Volume, level);
        EXPECT_TRUE(*mixer.Elements["Master"].Switch) << "unmuted";
        EXPECT_TRUE(*mixer.Elements["PCM"].Switch);
        ASSERT_TRUE(s.StartStopSiren(false, 4));
        qvtest::ExpectStartingMixer(mixer);
        // The first stop has already put the levels back. Writing them again at a second stop
        // would overwrite whatever the user had set in between.
        const int writes = mixer.Writes;
        EXPECT_TRUE(s.StartStopSiren(false, 4));
        EXPECT_EQ(mixer.Writes, writes) << "a second stop changes nothing";
    }

    // The levels put back are the ones found as the sound started, not at an earlier call that
    // switched nothing.
    EXPECT_TRUE(s.StartStopSiren(true, 7));
    // Changed after the call with type 7, which switched nothing. Had that call already noted the
    // levels, the stop below would bring back the older value instead of 40000.
    mixer.Elements["Master"].Volume = 40000;
    ASSERT_TRUE(s.StartStopSiren(true, 4));
    ASSERT_TRUE(s.StartStopSiren(false, 4));
    EXPECT_EQ(*mixer.Elements["Master"].Volume, 40000);

    // A file that is no sound: nothing plays and the speakers stay as they were.
    s.KlaxonWavFile = folders.data.File("text.wav");
    // The file has to prove playable before the mixer is touched: Master keeps its 40000 and stays
    // muted.
    EXPECT_FALSE(s.StartStopSiren(true, 4));
    EXPECT_FALSE(s.WavPlaying);
    EXPECT_EQ(*mixer.Elements["Master"].Volume, 40000);
    EXPECT_FALSE(*mixer.Elements["Master"].Switch);
}

TEST_F(Siren, TheSoundReachesTheSink)
{
    // Recording from the sink may not be possible on this machine, and then there is nothing to
    // judge the sound by.
    const std::string unavailable = pulse_->RecordingUnavailable();
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    const std::string raw = folders.data.File("sink.raw");
    qvtest::TChild recorder;
    ASSERT_TRUE(pulse_->Record(recorder, raw));
    // Counts what was recorded before the siren starts, so that only sound after this point can
    // satisfy the wait.
    const std::size_t from = qvtest::RecordedWindows(raw);
    auto& s = Settings();
    s.EnableOutputs = s.EnableKlaxonWav = true;
    ASSERT_TRUE(s.StartStopSiren(true, 4));
    EXPECT_TRUE(qvtest::WaitForLoud(raw, from, std::chrono::seconds(20)));
    ASSERT_TRUE(s.StartStopSiren(false, 4));
}

// ---- a siren beside another alarm sound of the machine: Ruzado, on a private sound server

class SirenBesideRuzado : public qvtest::WithPulseServer<>
{
protected:
    void SetUp() override
    {
        WithPulseServer::SetUp();
        if (IsSkipped())
            return;
        // The link leads to the running test program; the other program is expected in the same
        // folder.
        const std::string built = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ruzado").string();
        if (!std::filesystem::exists(built))
            GTEST_SKIP() << "ruzado is not built at " << built;
        // Keeps its trailing slash, since file names are simply appended to it.
        program = folders.data.File("program/");
        std::filesystem::create_directories(program);
        std::filesystem::copy_file(built, program + "ruzado");
        qvtest::WriteToneWav(program + "tone.wav", 0.3);
        hub.ErrorCallback = &hubtest::Reports::Capture;
        hub.ErrorData = &reports;
        hub.Engine = &link;
        module = std::make_unique<TOutputPorts>(&hub);  // its mixer and its hand-over on this server
        auto& s = *module->Configuration;
        // The klaxon line stays switched off, so an alert is the sound alone and this fixture
        // needs no board.
        s.EnableOutputs = s.EnableKlaxonWav = s.EnableKlaxonWavAlert = true;
        s.WavFileVolume = 35;
        s.KlaxonWavFile = program + "tone.wav";
        // The speakers as the user left them.
        mixer.SetMasterVolume(UserLevel);
        mixer.SetMasterMute(false);
    }
    // The module goes first, while the engine link and the sound server it uses are still there.
    void TearDown() override
    {
        module.reset();
        hub.Engine = nullptr;
        WithPulseServer::TearDown();
    }

    // The child gets the test's own sound server and runtime folder, so that both programs act on
    // the same mixer and can find each other. The offscreen platform lets a Qt program run without
    // a display.
    bool StartRuzado(qvtest::TChild& copy)
    {
        auto env = pulse_->ClientEnvironment();
        env["QT_QPA_PLATFORM"] = "offscreen";
        env["QUORVANE_RUNTIME_DIR"] = folders.runtime.Path();
        return copy.Start({program + "ruzado", "-t", "60", "-v", "50"}, env, {}, folders.data.File("ruzado.log"));
    }
    // Waits for the speakers to read the level.
    bool MasterGoesTo(int level)
    {
        // Allows one step of rounding. The cast keeps the difference signed, so a level below the
        // wanted one gives a negative number and not a huge one.
        return qvtest::PumpUntil([&] { return std::abs(int(mixer.GetMasterVolume()) - level) <= 1; }, 30000);
    }
    bool EndRuzado(qvtest::TChild& copy)
    {
        // SIGTERM, unlike SIGKILL, leaves the program the chance to hand over or put back the
        // levels before it exits, which the test depends on.
        copy.Signal(SIGTERM);
        return copy.Wait(std::chrono::seconds(30)).has_value();
    }

    // The three levels lie far apart, so a reading of the mixer tells who set it last. Each is a
    // percentage of 65535, for example 65535 * 60 / 100 = 39321.
    static constexpr int UserLevel = 39321;  // 60 %
    static constexpr int SirenLevel = 22937;  // 35 %
    static constexpr int RuzadoLevel = 32768;  // 50 %
    hubtest::Folders folders;
    hubtest::Reports reports;
    TUtility hub;
    qvtest::RecordingEngineLink link;
    TVolume mixer;
    std::string program;
    std::unique_ptr<TOutputPorts> module;
};

// Whoever starts second sets the level, the first to end leaves it alone, and the second to end
// brings back the user's. The four rows are all the orders in which two sounds can start and end.
TEST_F(SirenBesideRuzado, TheUsersLevelsComeBackOnceBothEnd)
{
    struct Row
    {
        const char* Why;
        bool SirenFirst;  // starts first
        bool SirenEndsFirst;
    };
    const Row rows[] = {
        {"siren, Ruzado; the siren ends first", true, true},
        {"siren, Ruzado; Ruzado ends first", true, false},
        {"Ruzado, siren; Ruzado ends first", false, false},
        {"Ruzado, siren; the siren ends first", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Why);
        auto& s = *module->Configuration;
        qvtest::TChild ruzado;
        if (row.SirenFirst) {
            ASSERT_TRUE(s.StartStopSiren(true, 1));
            // Waiting for the level fixes the order: the second sound must find the first one
            // already in charge of the mixer.
            ASSERT_TRUE(MasterGoesTo(SirenLevel));
            ASSERT_TRUE(StartRuzado(ruzado));
            ASSERT_TRUE(MasterGoesTo(RuzadoLevel));
        } else {
            ASSERT_TRUE(StartRuzado(ruzado));
            ASSERT_TRUE(MasterGoesTo(RuzadoLevel));
            ASSERT_TRUE(s.StartStopSiren(true, 1));
            ASSERT_TRUE(MasterGoesTo(SirenLevel));
        }
        // This is the level of whichever started second, and it stays even if that one ends first:
        // with the siren at 22937, then Ruzado at 32768, the mixer still reads 32768 after Ruzado
        // has gone.
        const int sounding = mixer.GetMasterVolume();
        if (row.SirenEndsFirst) {
            ASSERT_TRUE(s.StartStopSiren(false, 0));
            EXPECT_EQ(mixer.GetMasterVolume(), sounding) << "Ruzado still sounds at its level";
            ASSERT_TRUE(EndRuzado(ruzado)) << qvtest::ReadFile(folders.data.File("ruzado.log"));
        } else {
            ASSERT_TRUE(EndRuzado(ruzado)) << qvtest::ReadFile(folders.data.File("ruzado.log"));
            EXPECT_EQ(mixer.GetMasterVolume(), sounding) << "the siren still sounds at its level";
            ASSERT_TRUE(s.StartStopSiren(false, 0));
        }
        // Neither sound may take the other's level for the user's. A siren that started second and
        // simply put back what it had found would leave 32768 here instead of 39321.
        EXPECT_NEAR(mixer.GetMasterVolume(), UserLevel, 1);
        EXPECT_FALSE(mixer.GetMasterMute());
    }
    EXPECT_TRUE(reports.Items().empty());
}

// ---- the lines follow their holders across a lost board

// The klaxon on output 5 of a pseudo-terminal board; nothing plays (the sound is off).
class HeldLines : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hub.ErrorCallback = &hubtest::Reports::Capture;
        hub.ErrorData = &reports;
        hub.Engine = &link;
        link.BoardPart = &io;
        // Driver and module hang on the same engine link, so each can be reached from the other's
        // side when a returned board needs its lines set again.
        link.OutputsPart = module.get();
        Plug(0);
        io.TickCount = [this] { return clock; };
        io.Port->PortNumber = 3;
        auto& s = Settings();
        s.Volume = std::make_unique<TVolume>(std::make_unique<TFakeMixerBackend>(&mixer));
        s.EnableOutputs = s.EnableKlaxon = s.EnableKlaxonAlert = s.EnableKlaxonPanic = true;
        s.SetKlaxonLine(4);
        // Steps the exchange as IOTimer does, the driver's clock 5 ms a step so that a board
        // that does not answer times out.
        QObject::connect(&stepper, &QTimer::timeout, [this] {
            clock += 5;
            io.Update();
        });
        stepper.start(1);
        // The tests start from a board whose eight lines are all known to be off, not merely from
        // an open port.
        ASSERT_TRUE(Settled(0));
    }
    void TearDown() override
    {
        stepper.stop();
        hub.Engine = nullptr;
        EXPECT_TRUE(reports.Items().empty());
    }

    TOutputPorts::TConfiguration& Settings() { return *module->Configuration; }

    // A board on COM 3 in place of the one before, with the outputs it has on.
    void Plug(unsigned outputs)
    {
        // The old entry has to go while the old board still exists, since its device name is the
        // key; after that only the new board claims port 3.
        TSerialPortMap map(hub.Registry->Store);
        if (board)
            hub.Registry->Store.DeleteValue(TRootKey::LocalMachine, TSerialPortMap::Key, board->Name);
        board = std::make_unique<qvtest::TSerialBoard>();
        // A board that kept its power comes back with lines still on, one that lost it with none;
        // the mask lets a row choose.
        board->Outputs = outputs;
        ASSERT_TRUE(map.Map(board->Name, 3));
    }
    // The board gone: its port hung up and closed.
    void Unplug()
    {
        board->Unplug();
        // Returns only once the driver has noticed the loss, so what a row does next really
        // happens without a board.
        ASSERT_TRUE(qvtest::PumpUntil([&] { return !io.Port->Enabled(); }));
    }
    // Every line as wanted, on the board and in what the driver knows.
    bool Settled(unsigned wanted)
    {
        // Looking at the board alone is not enough: a line may be right while its answer was lost,
        // and the driver would still be in doubt. The mask has one bit per output, so for 16,
        // binary 10000, output 4 must be On and the other seven Off.
        return qvtest::PumpUntil([&] {
            if (board->Outputs != wanted || io.Settling() || !board->Quiet())
                return false;
            for (int output = 0; output < 8; ++output)
                if (io.OutputState(output) != ((wanted >> output) & 1 ? TIOInterface::TLineState::On
                                                                       : TIOInterface::TLineState::Off))
                    return false;
            return true;
        });
    }

    hubtest::Folders folders;
    hubtest::Reports reports;
    TUtility hub;
    qvtest::RecordingEngineLink link;
    std::unique_ptr<qvtest::TSerialBoard> board;
    TIOInterface io{&hub};
    std::uint32_t clock = 1000;
    QTimer stepper;
    TFakeMixer mixer;
    std::unique_ptr<TOutputPorts> module = std::make_unique<TOutputPorts>(&hub);
};

TEST_F(HeldLines, EveryLineIsWhatItsHoldersWantOnceTheBoardIsBack)
{
    constexpr unsigned Klaxon = 1u << 4;
    using Configuration = TOutputPorts::TConfiguration;
    struct Row
    {
        const char* Why;
        std::function<void()> Trouble;  // what happens to the board and the holders
        unsigned Wanted;  // the board's outputs at the end
        // Checked because the driver has eight lines to bring in order and the klaxon's must not
        // wait behind the others.
        const char* First;  // the first command the board hears once it is back
    };
    const auto alert = [this] { Settings().StartStopSiren(true, 1); };
    const Row rows[] = {
        {"unplugged during an alert and plugged in again without power",
         [&] {
             alert();
             Unplug();
             Plug(0);
         },
         Klaxon, "N5"},
        {"the alert ends while unplugged; the board kept its line on",
         [&] {
             // The holder lets go while nothing can be sent, so the off has to be made up for
             // later: the new board arrives with bit 4 set although nobody wants it.
             alert();
             Unplug();
             Settings().StartStopSiren(false, 0);
             Plug(Klaxon);
         },
         0, "F5"},
        {"the power goes off and on during a panic",
         [&] {
             // The port stays open through a power cut, so no hang-up tells the driver. Only a
             // time-out shows it, and the row waits for that before the power returns.
             Settings().Hold(Configuration::PanicHolder, true, false);
             board->PowerOff();
             ASSERT_TRUE(qvtest::PumpUntil([&] { return io.OutputState(4) == TIOInterface::TLineState::Unknown; }))
                 << "the board's silence puts the line in doubt";
             board->Forget();
             board->PowerOn();
         },
         Klaxon, "N5"},
        {"the off at the alert's end is lost",
         [&] {
             alert();
             // Forgets the alert's own N5, which would otherwise be the first command found.
             board->Forget();
             board->LoseCommands = 1;
             Settings().StartStopSiren(false, 0);
         },
         0, "F5"},
        {"the on of a panic is lost",
         [&] {
             board->LoseCommands = 1;
             // The call reports the failure, but the hold itself remains, and that is why the line
             // still comes on afterwards without a second call.
             EXPECT_FALSE(Settings().Hold(Configuration::PanicHolder, true, false));
         },
         Klaxon, "N5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Why);
        row.Trouble();
        EXPECT_TRUE(Settled(row.Wanted)) << "board " << board->Outputs.load() << ", heard "
                                         << ::testing::PrintToString(board->Heard());
        // Settled has waited for quiet, so the list is complete. Where a command was lost, the
        // first entry has the same text whether it is that command or its repeat.
        const std::vector<std::string> commands = board->TakeCommands();
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.front(), row.First) << "the line that matters goes first";

        // Nothing held any more: every line off, on whatever board this is.
        Settings().StartStopSiren(false, 0);
        // The siren's stop ends only the alert's hold; the panic has a holder of its own and would
        // keep the line on into the next row.
        Settings().Hold(Configuration::PanicHolder, false, false);
        ASSERT_TRUE(Settled(0));
        board->TakeCommands();
    }
}

} // namespace
