// Ruzado as a user runs it: the built program copied with a short tone into a folder of its own,
// playing through a private sound server with no sound card in the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "runtime/sound/volume.h"
#include "pulse_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class RuzadoTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The program is built beside this suite.
        std::string built = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ruzado").string();
        if (!std::filesystem::exists(built))
            GTEST_SKIP() << "ruzado is not built at " << built;
        if (const std::string why = server.RecordingUnavailable(); !why.empty())
            GTEST_SKIP() << why;
        server.UseInThisProcess();
        const std::string monitor = server.Folder().File("monitor.raw");
        ASSERT_TRUE(server.StartRecording(recorder, monitor));

        program = server.Folder().File("program/");
        std::filesystem::create_directories(program);
        std::filesystem::copy_file(built, program + "ruzado");
        // Much shorter than the playing time, so the sound only lasts by looping.
        qvtest::WriteToneWav(program + "tone.wav", 0.3);

        // The speakers as the user left them: quiet and muted.
        mixer.SetMasterVolume(19661);
        mixer.SetMasterMute(true);
        ASSERT_EQ(mixer.GetMasterVolume(), 19661);
        ASSERT_TRUE(mixer.GetMasterMute());
        ASSERT_TRUE(server.WaitForRecording(monitor));
    }

    bool StartRuzado(const std::vector<std::string>& args)
    {
        return StartCopy(ruzado, args, "ruzado.log");
    }

    // Another copy, meeting the others in a runtime folder of the test's own.
    bool StartCopy(qvtest::TChild& copy, const std::vector<std::string>& args, const std::string& log,
                   const sigset_t* blocked = nullptr)
    {
        std::vector<std::string> argv = {program + "ruzado"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto env = server.ClientEnvironment();
        env["QT_QPA_PLATFORM"] = "offscreen";
        env["QUORVANE_RUNTIME_DIR"] = server.Folder().File("runtime");
        return copy.Start(argv, env, {}, server.Folder().File(log), blocked);
    }

    // Waits for the speakers to read the level, unmuted. Only for a copy that plays far longer
    // than any wait, so the level cannot come and go between two looks.
    bool MasterGoesTo(int level)
    {
        auto until = Clock::now() + 30s;
        while (Clock::now() < until) {
            if (std::abs(int(mixer.GetMasterVolume()) - level) <= 1 && !mixer.GetMasterMute())
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    bool MasterGoesToHalf() { return MasterGoesTo(32768); }

    // Waits until the recording holds at least count loud windows.
    bool SoundRecorded(int count)
    {
        auto until = Clock::now() + 30s;
        while (Clock::now() < until) {
            if (Count(qvtest::LoudWindows(Monitor())) >= count)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Ends the recording once it runs well past the end of the sound (a second and a half of
    // recording after `endedAt`, however long that takes to come), so its last windows show
    // whether anything still sounds.
    std::vector<bool> StopRecordingAfter(std::size_t endedAt)
    {
        EXPECT_TRUE(qvtest::WaitForWindows(Monitor(), endedAt, 15, 30s));
        recorder.Signal(SIGINT);
        recorder.Wait(5s);
        return qvtest::LoudWindows(Monitor());
    }

    std::string Monitor() const { return server.Folder().File("monitor.raw"); }

    static std::string Pattern(const std::vector<bool>& windows)
    {
        std::string text;
        for (bool w : windows)
            text += w ? '1' : '0';
        return text;
    }

    static int Count(const std::vector<bool>& windows)
    {
        int n = 0;
        for (bool w : windows)
            n += w;
        return n;
    }

    qvtest::TPulseServer server;
    TVolume mixer;
    qvtest::TChild recorder;
    qvtest::TChild ruzado;
    std::string program;
};

TEST_F(RuzadoTest, PlaysForItsTimeAndPutsTheMixerBack)
{
    ASSERT_TRUE(StartRuzado({"-t", "2", "-v", "50"}));
    std::optional<int> status = ruzado.Wait(30s);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << qvtest::ReadFile(server.Folder().File("ruzado.log"));
    const std::size_t endedAt = qvtest::RecordedWindows(Monitor());

    auto loud = StopRecordingAfter(endedAt);
    // About two seconds of sound in 100 ms windows: the timer cannot end it sooner.
    EXPECT_GE(Count(loud), 16) << Pattern(loud);
    for (std::size_t i = loud.size() - 5; i < loud.size(); ++i)
        EXPECT_FALSE(loud[i]) << "sound after the end: " << Pattern(loud);
    // It sounded at the level asked for, not at the muted or quiet one it found.
    auto levels = qvtest::WindowLevels(Monitor());
    std::vector<double> heard;
    for (double level : levels)
        if (level > 300.0)
            heard.push_back(level);
    ASSERT_FALSE(heard.empty());
    std::sort(heard.begin(), heard.end());
    // The sound server scales samples by the cube of the volume fraction: half volume plays the
    // tone (amplitude 12000) at an eighth of its level, the 30 % it found at under a thirtieth.
    const double expected = 12000 / std::sqrt(2.0) * 0.125;
    EXPECT_NEAR(heard[heard.size() / 2], expected, expected / 4);

    EXPECT_NEAR(mixer.GetMasterVolume(), 19661, 1);
    EXPECT_TRUE(mixer.GetMasterMute());
}

TEST_F(RuzadoTest, TerminateSignalStopsTheSoundAndPutsTheMixerBack)
{
    ASSERT_TRUE(StartRuzado({"-t", "60", "-v", "50"}));
    ASSERT_TRUE(MasterGoesToHalf());
    ASSERT_TRUE(SoundRecorded(4));
    ruzado.Signal(SIGTERM);
    std::optional<int> status = ruzado.Wait(30s);
    ASSERT_TRUE(status.has_value()) << "SIGTERM did not end it";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << qvtest::ReadFile(server.Folder().File("ruzado.log"));
    const std::size_t endedAt = qvtest::RecordedWindows(Monitor());

    auto loud = StopRecordingAfter(endedAt);
    ASSERT_GE(loud.size(), 5u);
    for (std::size_t i = loud.size() - 5; i < loud.size(); ++i)
        EXPECT_FALSE(loud[i]) << "sound after the end: " << Pattern(loud);
    EXPECT_NEAR(mixer.GetMasterVolume(), 19661, 1);
    EXPECT_TRUE(mixer.GetMasterMute());
}

// A second alert while the first still sounds: the later copy takes over, the first ends, and
// at the end the speakers are back as the first copy found them (not at the first's level).
TEST_F(RuzadoTest, ALaterCopyTakesOverTheSound)
{
    ASSERT_TRUE(StartRuzado({"-t", "60", "-v", "50"}));
    ASSERT_TRUE(MasterGoesToHalf());
    ASSERT_TRUE(SoundRecorded(2));

    qvtest::TChild later;
    ASSERT_TRUE(StartCopy(later, {"-t", "60", "-v", "75"}, "later.log"));
    std::optional<int> status = ruzado.Wait(30s);
    ASSERT_TRUE(status.has_value()) << "the first copy plays on";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << qvtest::ReadFile(server.Folder().File("ruzado.log"));
    EXPECT_TRUE(MasterGoesTo(49151)) << "the later copy's level";
    EXPECT_TRUE(later.Running());

    later.Signal(SIGTERM);
    status = later.Wait(30s);
    ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the later copy";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << qvtest::ReadFile(server.Folder().File("later.log"));
    EXPECT_NEAR(mixer.GetMasterVolume(), 19661, 1);
    EXPECT_TRUE(mixer.GetMasterMute());

    auto loud = StopRecordingAfter(qvtest::RecordedWindows(Monitor()));
    for (std::size_t i = loud.size() - 5; i < loud.size(); ++i)
        EXPECT_FALSE(loud[i]) << "sound after the end: " << Pattern(loud);
}

// A terminate signal that comes while the program is still starting is not lost: it ends the
// program the orderly way. The signal is held blocked across the start so that it arrives
// before main runs, whatever the machine's speed.
TEST_F(RuzadoTest, ATerminateSignalDuringStartEndsTheProgram)
{
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    ASSERT_TRUE(StartCopy(ruzado, {"-t", "60", "-v", "50"}, "ruzado.log", &blocked));
    ruzado.Signal(SIGTERM);
    std::optional<int> status = ruzado.Wait(30s);
    ASSERT_TRUE(status.has_value()) << "SIGTERM was ignored";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << qvtest::ReadFile(server.Folder().File("ruzado.log"));
    EXPECT_NEAR(mixer.GetMasterVolume(), 19661, 1);
    EXPECT_TRUE(mixer.GetMasterMute());
}

} // namespace
