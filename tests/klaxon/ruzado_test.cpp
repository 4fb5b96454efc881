// Ruzado as a user runs it: the built program copied with a short tone into a folder of its own,
// playing through a private sound server with no sound card in the machine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "runtime/sound/volume.h"
#include "sound/pulse_server.h"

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
        if (!server.Running())
            GTEST_SKIP() << "no sound server: " << server.Reason();
        if (!qvtest::ProgramOnPath("parec"))
            GTEST_SKIP() << "parec is not installed (scripts/install-deps installs it)";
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
        std::vector<std::string> argv = {program + "ruzado"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto env = server.ClientEnvironment();
        env["QT_QPA_PLATFORM"] = "offscreen";
        return ruzado.Start(argv, env, {}, server.Folder().File("ruzado.log"));
    }

    // Polls the speakers until they read about half volume and unmuted, as long as Ruzado runs.
    bool MasterGoesToHalf()
    {
        auto until = Clock::now() + 5s;
        while (Clock::now() < until && ruzado.Running()) {
            if (std::abs(int(mixer.GetMasterVolume()) - 32768) <= 1 && !mixer.GetMasterMute())
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    std::vector<bool> StopRecording()
    {
        recorder.Signal(SIGINT);
        recorder.Wait(2s);
        return qvtest::LoudWindows(server.Folder().File("monitor.raw"));
    }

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
    EXPECT_TRUE(MasterGoesToHalf());
    std::optional<int> status = ruzado.Wait(10s);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << qvtest::ReadFile(server.Folder().File("ruzado.log"));
    std::this_thread::sleep_for(600ms);

    auto loud = StopRecording();
    ASSERT_GE(loud.size(), 20u);
    // About two seconds of sound, in 100 ms windows; a loaded machine may start the timer late.
    EXPECT_GE(Count(loud), 16) << Pattern(loud);
    EXPECT_LE(Count(loud), 32) << Pattern(loud);
    for (std::size_t i = loud.size() - 5; i < loud.size(); ++i)
        EXPECT_FALSE(loud[i]) << "sound after the end: " << Pattern(loud);

    EXPECT_NEAR(mixer.GetMasterVolume(), 19661, 1);
    EXPECT_TRUE(mixer.GetMasterMute());
}

TEST_F(RuzadoTest, TerminateSignalStopsTheSoundAndPutsTheMixerBack)
{
    ASSERT_TRUE(StartRuzado({"-t", "60", "-v", "50"}));
    ASSERT_TRUE(MasterGoesToHalf());
    std::this_thread::sleep_for(300ms);
    ruzado.Signal(SIGTERM);
    std::optional<int> status = ruzado.Wait(5s);
    ASSERT_TRUE(status.has_value()) << "SIGTERM did not end it";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << qvtest::ReadFile(server.Folder().File("ruzado.log"));
    std::this_thread::sleep_for(600ms);

    auto loud = StopRecording();
    EXPECT_GE(Count(loud), 4) << Pattern(loud);
    ASSERT_GE(loud.size(), 5u);
    for (std::size_t i = loud.size() - 5; i < loud.size(); ++i)
        EXPECT_FALSE(loud[i]) << "sound after the end: " << Pattern(loud);
    EXPECT_NEAR(mixer.GetMasterVolume(), 19661, 1);
    EXPECT_TRUE(mixer.GetMasterMute());
}

} // namespace
