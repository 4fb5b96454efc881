#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "runtime/sound/wave_player.h"
#include "pulse_server.h"

namespace {

using namespace std::chrono_literals;

// A 660 Hz tone of the given length and peak (1 full scale) in every channel, in the given WAV
// sample format.
bool WriteToneAs(const std::string& path, int format, int channels, double seconds, double peak = 0.4)
{
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    const auto frames = static_cast<std::size_t>(seconds * info.samplerate);
    std::vector<double> samples(frames * std::size_t(channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[i * std::size_t(channels) + std::size_t(c)] = peak * std::sin(2 * M_PI * 660 * double(i) / 16000);
    const bool written = sf_writef_double(file, samples.data(), sf_count_t(frames)) == sf_count_t(frames);
    return sf_close(file) == 0 && written;
}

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
    // Nobody writes to the FIFO: opening it for reading the usual way would wait for ever.
    ASSERT_EQ(::mkfifo(dir.File("fifo.wav").c_str(), 0600), 0);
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
        {"a FIFO", dir.File("fifo.wav"), "null"},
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
    EXPECT_TRUE(player.Playing()) << "a loop does not end by itself";
    player.Stop();
    EXPECT_FALSE(player.Playing());

    ASSERT_TRUE(player.Play(dir.File("tone.wav"), false));
    EXPECT_TRUE(BecomesFalse(player, 30s));
    player.Stop();
    ASSERT_TRUE(player.Play(dir.File("tone.wav"), true)) << "plays again after an ended play";
    EXPECT_TRUE(player.Playing());
}

// Through a real sound path: a short file loops for as long as it is left playing, and nothing
// sounds once it is stopped.
TEST(WavePlayerTest, PlaysThroughASoundServer)
{
    qvtest::TPulseServer server;
    if (const std::string why = server.RecordingUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    server.UseInThisProcess();
    qvtest::WriteToneWav(server.Folder().File("tone.wav"), 0.2);

    const std::string monitor = server.Folder().File("monitor.raw");
    qvtest::TChild recorder;
    ASSERT_TRUE(server.Record(recorder, monitor));
    TWavePlayer player;
    ASSERT_TRUE(player.Play(server.Folder().File("tone.wav"), true));
    // Nine loud windows out of a 0.2 s file: it looped. Waited for, however slow the machine.
    auto until = std::chrono::steady_clock::now() + 30s;
    auto loudCount = [&] {
        auto loud = qvtest::LoudWindows(monitor);
        return std::count(loud.begin(), loud.end(), true);
    };
    while (loudCount() < 9 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_GE(loudCount(), 9) << "a 0.2 s file looped";
    EXPECT_TRUE(player.Playing());
    player.Stop();
    EXPECT_FALSE(player.Playing());

    // Once the recording runs well past the stop, its end is quiet.
    const std::size_t stoppedAt = qvtest::RecordedWindows(monitor);
    ASSERT_TRUE(qvtest::WaitForWindows(monitor, stoppedAt, 10, 30s));
    recorder.Signal(SIGINT);
    recorder.Wait(2s);
    auto loud = qvtest::LoudWindows(monitor);
    ASSERT_GE(loud.size(), stoppedAt + 10);
    for (std::size_t i = stoppedAt + 5; i < loud.size(); ++i)
        EXPECT_FALSE(loud[i]) << "sound after Stop, window " << i;
}

// Every common WAV sample format sounds: integers of 8 to 32 bits, 32 and 64-bit floats (which
// read unscaled as 16-bit integers would come out as silence), mono, stereo and six channels.
TEST(WavePlayerTest, EveryCommonFormatSounds)
{
    qvtest::TPulseServer server;
    if (const std::string why = server.RecordingUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    server.UseInThisProcess();
    const std::string monitor = server.Folder().File("monitor.raw");
    qvtest::TChild recorder;
    ASSERT_TRUE(server.Record(recorder, monitor));

    struct Case
    {
        const char* Name;
        int Format;
        int Channels;
    };
    const Case cases[] = {
        {"8-bit", SF_FORMAT_PCM_U8, 1},
        {"16-bit", SF_FORMAT_PCM_16, 1},
        {"24-bit", SF_FORMAT_PCM_24, 1},
        {"32-bit", SF_FORMAT_PCM_32, 1},
        {"32-bit float", SF_FORMAT_FLOAT, 1},
        {"64-bit float", SF_FORMAT_DOUBLE, 1},
        {"16-bit stereo", SF_FORMAT_PCM_16, 2},
        {"32-bit float stereo", SF_FORMAT_FLOAT, 2},
        {"16-bit six channels", SF_FORMAT_PCM_16, 6},
        {"64-bit float six channels", SF_FORMAT_DOUBLE, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string file = server.Folder().File(std::string(c.Name) + ".wav");
        ASSERT_TRUE(WriteToneAs(file, c.Format, c.Channels, 0.4));
        // The sound of the case before must be over in the recording before this one starts.
        ASSERT_TRUE(qvtest::WaitForQuiet(monitor, 3, 30s));
        const std::size_t from = qvtest::RecordedWindows(monitor);
        TWavePlayer player;
        ASSERT_TRUE(player.Play(file, false));
        EXPECT_TRUE(qvtest::WaitForLoud(monitor, from, 30s)) << "played as silence";
        EXPECT_TRUE(BecomesFalse(player, 30s));
    }
}

// What the player sends to the device, caught by ALSA's file plug-in in front of the null device:
// the 16-bit samples, read back whole once the single play ended.
std::vector<std::int16_t> PlayedSamples(const std::string& sound, const std::string& capture)
{
    TWavePlayer player("file:FILE=" + capture + ",FORMAT=raw");
    if (!player.Play(sound, false) || !BecomesFalse(player, 30s))
        return {};
    const std::string bytes = qvtest::ReadFile(capture);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

double PeakOf(const std::vector<std::int16_t>& samples)
{
    int peak = 0;
    for (const std::int16_t s : samples)
        peak = std::max(peak, std::abs(int(s)));
    return peak;
}

// A float file plays at the level a 16-bit file of the same samples has: before, float samples
// were scaled to the file's peak, and a -18 dBFS alarm came out at full scale.
TEST(WavePlayerTest, FloatFilesPlayAtTheLevelOfTheirSamples)
{
    qvtest::TempDir dir;
    const double peak = std::pow(10.0, -18.0 / 20);
    ASSERT_TRUE(WriteToneAs(dir.File("int.wav"), SF_FORMAT_PCM_16, 2, 0.2, peak));
    const std::vector<std::int16_t> reference = PlayedSamples(dir.File("int.wav"), dir.File("int.raw"));
    ASSERT_EQ(reference.size(), 2u * 3200u);
    EXPECT_NEAR(PeakOf(reference), peak * 32768, 2);
    for (const int format : {SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE}) {
        SCOPED_TRACE(format);
        ASSERT_TRUE(WriteToneAs(dir.File("float.wav"), format, 2, 0.2, peak));
        const std::vector<std::int16_t> played = PlayedSamples(dir.File("float.wav"), dir.File("float" + std::to_string(format) + ".raw"));
        ASSERT_EQ(played.size(), reference.size());
        for (std::size_t i = 0; i < played.size(); ++i)
            ASSERT_NEAR(played[i], reference[i], 1) << "sample " << i;
    }
    // Samples past full scale are clipped, not wrapped round.
    ASSERT_TRUE(WriteToneAs(dir.File("loud.wav"), SF_FORMAT_FLOAT, 1, 0.05, 1.5));
    const std::vector<std::int16_t> loud = PlayedSamples(dir.File("loud.wav"), dir.File("loud.raw"));
    ASSERT_FALSE(loud.empty());
    EXPECT_EQ(*std::max_element(loud.begin(), loud.end()), 32767);
    EXPECT_EQ(*std::min_element(loud.begin(), loud.end()), -32768);
}

// A file may say it holds very few frames a second. Stop still ends its play at once, looping
// or single: the device takes such a file's frames so slowly that a write waiting for room in it
// kept Stop waiting for most of a minute.
TEST(WavePlayerTest, StopEndsAPlayAtOnceHoweverSlowTheFilesRate)
{
    qvtest::TPulseServer server;
    if (const std::string why = server.RecordingUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    server.UseInThisProcess();
    for (const int rate : {1, 4}) {
        for (const bool loop : {true, false}) {
          for (const int count : {5000, 20}) {
            SCOPED_TRACE(std::to_string(count) + " frames at " + std::to_string(rate) + (loop ? " frames a second, looping" : " frames a second, once"));
            SF_INFO info{};
            info.samplerate = rate;
            info.channels = 1;
            info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
            const std::string path = server.Folder().File("slow.wav");
            SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
            ASSERT_NE(file, nullptr);
            const std::vector<short> samples(static_cast<std::size_t>(count), 1000);
            ASSERT_EQ(sf_writef_short(file, samples.data(), count), count);
            ASSERT_EQ(sf_close(file), 0);

            TWavePlayer player;
            ASSERT_TRUE(player.Play(path, loop));
            std::this_thread::sleep_for(300ms); // well into its first writes
            const auto start = std::chrono::steady_clock::now();
            player.Stop();
            EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
            EXPECT_FALSE(player.Playing());
          }
        }
    }
}

} // namespace
