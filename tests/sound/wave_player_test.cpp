#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "runtime/sound/wave_player.h"
#include "sound/pulse_server.h"

namespace {

using namespace std::chrono_literals;

bool BecomesFalse(const TWavePlayer& player, std::chrono::milliseconds within)
{
    auto until = std::chrono::steady_clock::now() + within;
    while (player.Playing() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    return !player.Playing();
}

TEST(WavePlayerTest, RefusesWhatItCannotPlay)
{
    qvtest::TempDir dir;
    qvtest::WriteFile(dir.File("text.wav"), "this is no sound file\n");
    qvtest::WriteToneWav(dir.File("empty.wav"), 0);
    qvtest::WriteToneWav(dir.File("tone.wav"), 0.1);
    struct Case
    {
        const char* Name;
        std::string File;
        const char* Device;
    };
    const Case cases[] = {
        {"missing file", dir.File("none.wav"), "null"},
        {"not a sound file", dir.File("text.wav"), "null"},
        {"no frames", dir.File("empty.wav"), "null"},
        {"a folder", dir.Path(), "null"},
        {"no such device", dir.File("tone.wav"), "qv_no_such_device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TWavePlayer player(c.Device);
        EXPECT_FALSE(player.Play(c.File, true));
        EXPECT_FALSE(player.Playing());
    }
}

TEST(WavePlayerTest, LoopsUntilStoppedAndEndsASinglePlay)
{
    qvtest::TempDir dir;
    qvtest::WriteToneWav(dir.File("tone.wav"), 0.05);
    // ALSA's null device takes samples as fast as they come, so a loop runs through the file
    // many times here and a single play ends at once.
    TWavePlayer player("null");
    ASSERT_TRUE(player.Play(dir.File("tone.wav"), true));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(player.Playing());
    auto before = std::chrono::steady_clock::now();
    player.Stop();
    EXPECT_FALSE(player.Playing());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);

    ASSERT_TRUE(player.Play(dir.File("tone.wav"), false));
    EXPECT_TRUE(BecomesFalse(player, 3s));
    player.Stop();
    ASSERT_TRUE(player.Play(dir.File("tone.wav"), true)) << "plays again after an ended play";
    EXPECT_TRUE(player.Playing());
}

// Through a real sound path: a short file loops for as long as it is left playing, and nothing
// sounds once it is stopped.
TEST(WavePlayerTest, PlaysThroughASoundServer)
{
    qvtest::TPulseServer server;
    if (!server.Running())
        GTEST_SKIP() << "no sound server: " << server.Reason();
    if (!qvtest::ProgramOnPath("parec"))
        GTEST_SKIP() << "parec is not installed (scripts/install-deps installs it)";
    server.UseInThisProcess();
    qvtest::WriteToneWav(server.Folder().File("tone.wav"), 0.2);

    qvtest::TChild recorder;
    ASSERT_TRUE(server.Record(recorder, server.Folder().File("monitor.raw")));
    TWavePlayer player;
    ASSERT_TRUE(player.Play(server.Folder().File("tone.wav"), true));
    std::this_thread::sleep_for(1200ms);
    EXPECT_TRUE(player.Playing());
    player.Stop();
    std::this_thread::sleep_for(800ms);
    recorder.Signal(SIGINT);
    recorder.Wait(2s);

    auto loud = qvtest::LoudWindows(server.Folder().File("monitor.raw"));
    ASSERT_GE(loud.size(), 12u);
    int loudCount = 0;
    for (bool l : loud)
        loudCount += l;
    EXPECT_GE(loudCount, 9) << "a 0.2 s file looped for 1.2 s";
    EXPECT_LE(loudCount, 15);
    for (std::size_t i = loud.size() - 4; i < loud.size(); ++i)
        EXPECT_FALSE(loud[i]) << "sound after Stop, window " << i;
}

} // namespace
