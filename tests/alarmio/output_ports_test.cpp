#include "alarmio/output_ports.h"

#include "alarmio/io_interface.h"
#include "alarmio/output_port.h"
#include "module_settings_fixture.h"
#include "platform/ini_file.h"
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

#include <gtest/gtest.h>

namespace {

using qvtest::TBoardManner;

// ---- the section "Outputs"

using OutputSettings = qvtest::ModuleSettingsTest<TOutputPorts>;

TEST_F(OutputSettings, TheSectionReadsBackAsWritten)
{
    auto& s = Settings();
    s.EnableOutputs = s.EnableKlaxon = s.EnableKlaxonIndicator = s.EnableKlaxonWav = s.EnableKlaxonWavPanic = true;
    s.SirenWarningEnabled = s.DelaySiren = true;
    s.SirenWarningInterval = 12;
    s.WavFileVolume = 35;
    s.Index = 2;
    s.KlaxonWavFile = "/tmp/alarm.wav";
    s.Lines[1]->Name = "Porch light";
    s.Lines[1]->Enabled = true;
    s.Lines[6]->Name = "Bell";
    s.SetKlaxonLine(6);
    ASSERT_TRUE(s.WriteToIniFile(nullptr));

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
    EXPECT_EQ(link.Calls.back(), "indicator 5");
    ASSERT_TRUE(Read("[Outputs]\nWav File Volume=-3\n"));
    EXPECT_EQ(Settings().WavFileVolume, 0);
}

TEST_F(OutputSettings, F3SwitchesTheOutputsAndSaysSo)
{
    for (const char* shown : {"Outputs ON", "Outputs OFF"}) {
        link.Calls.clear();
        unsigned short key = vk::F1 + 2;
        ASSERT_TRUE(module.ParseHotKeys(key, 0));
        EXPECT_EQ(link.Calls, (std::vector<std::string>{"page 6", "indicator 5", std::string("status ") + shown + " 5"}));
    }
    unsigned short other = vk::F1 + 3;
    EXPECT_FALSE(module.ParseHotKeys(other, 0));
    EXPECT_FALSE(Settings().EnableOutputs);
}

TEST(OutputLevels, PercentToMixerLevelRoundsHalfUp)
{
    const std::pair<int, int> cases[] = {{0, 0}, {10, 6554}, {50, 32768}, {100, 65535}, {35, 22937}};
    for (const auto& [percent, level] : cases)
        EXPECT_EQ(TOutputPorts::TConfiguration::MixerLevel(percent), level) << percent;
}

// ---- the siren, with the board on a pseudo-terminal and the sound on a private null sink

class Siren : public qvtest::WithPulseServer<>
{
protected:
    void SetUp() override
    {
        WithPulseServer::SetUp();
        if (IsSkipped())
            return;
        hub.ErrorCallback = &hubtest::Reports::Capture;
        hub.ErrorData = &reports;
        hub.Engine = &link;
        link.BoardPart = &io;
        ASSERT_TRUE(TSerialPortMap(hub.Registry->Store).Map(board.Name, 3));
        io.TickCount = [this] { return clock; };
        io.Port->PortNumber = 3;
        qvtest::WriteToneWav(folders.data.File("tone.wav"), 0.5);
        qvtest::WriteFile(folders.data.File("text.wav"), "no sound in here\n");
        qvtest::SetStartingMixer(mixer);
        auto& s = Settings();
        s.Volume = std::make_unique<TVolume>(std::make_unique<TFakeMixerBackend>(&mixer));
        s.EnableKlaxonAlert = s.EnableKlaxonWavAlert = true;  // alert: both halves
        s.EnableKlaxonIndicator = true;  // indicator: the line only
        s.EnableKlaxonWavPanic = true;  // panic: the sound only
        s.KlaxonWavFile = folders.data.File("tone.wav");
        // The board's first open switches every output off: let that pass.
        Step(0);
        ASSERT_TRUE(qvtest::PumpUntil([&] { return !io.SwitchingOff() && board.Quiet(); }));
        stepper.reset();
        board.TakeCommands();
    }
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
        stepper = std::make_unique<QTimer>();
        stepper->setInterval(1);
        QObject::connect(stepper.get(), &QTimer::timeout, [this, advanceMs] {
            clock += advanceMs;
            io.Update();
        });
        stepper->start();
    }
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
        io.Port->PortNumber = row.Port;
        board.Manner = row.Manner;
        Step(row.Manner == TBoardManner::Silent ? 5 : 0);
        link.Calls.clear();

        EXPECT_EQ(s.StartStopSiren(true, row.Type), row.Result);
        EXPECT_EQ(Commands(), row.Wire);
        EXPECT_EQ(s.WavPlaying, row.Playing);
        EXPECT_EQ(s.Player->Playing(), row.Playing);
        EXPECT_EQ(s.SirenRunning, row.Running);
        EXPECT_EQ(s.KlaxonOn, !row.Wire.empty() && row.Manner == TBoardManner::Normal);
        EXPECT_EQ(link.Calls, std::vector<std::string>{"outputs done"});

        // A line whose "on" went out is switched off, whether the board acknowledged it or not.
        board.Manner = TBoardManner::Normal;
        EXPECT_TRUE(s.StartStopSiren(false, 0));
        EXPECT_EQ(Commands(), row.Wire.empty() ? W{} : W{"F5"});
        EXPECT_FALSE(s.WavPlaying || s.KlaxonOn || s.SirenRunning);
        EXPECT_FALSE(s.Player->Playing());
        qvtest::ExpectStartingMixer(mixer);
        stepper.reset();
    }
    EXPECT_TRUE(reports.Items().empty());
}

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
        const int writes = mixer.Writes;
        EXPECT_TRUE(s.StartStopSiren(false, 4));
        EXPECT_EQ(mixer.Writes, writes) << "a second stop changes nothing";
    }

    // The levels put back are the ones found as the sound started, not at an earlier call that
    // switched nothing.
    EXPECT_TRUE(s.StartStopSiren(true, 7));
    mixer.Elements["Master"].Volume = 40000;
    ASSERT_TRUE(s.StartStopSiren(true, 4));
    ASSERT_TRUE(s.StartStopSiren(false, 4));
    EXPECT_EQ(*mixer.Elements["Master"].Volume, 40000);

    // A file that is no sound: nothing plays and the speakers stay as they were.
    s.KlaxonWavFile = folders.data.File("text.wav");
    EXPECT_FALSE(s.StartStopSiren(true, 4));
    EXPECT_FALSE(s.WavPlaying);
    EXPECT_EQ(*mixer.Elements["Master"].Volume, 40000);
    EXPECT_FALSE(*mixer.Elements["Master"].Switch);
}

TEST_F(Siren, TheSoundReachesTheSink)
{
    const std::string unavailable = pulse_->RecordingUnavailable();
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    const std::string raw = folders.data.File("sink.raw");
    qvtest::TChild recorder;
    ASSERT_TRUE(pulse_->Record(recorder, raw));
    const std::size_t from = qvtest::RecordedWindows(raw);
    auto& s = Settings();
    s.EnableOutputs = s.EnableKlaxonWav = true;
    ASSERT_TRUE(s.StartStopSiren(true, 4));
    EXPECT_TRUE(qvtest::WaitForLoud(raw, from, std::chrono::seconds(20)));
    ASSERT_TRUE(s.StartStopSiren(false, 4));
}

} // namespace
