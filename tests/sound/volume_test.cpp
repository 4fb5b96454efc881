/*
 * Tests TVolume, which offers levels from 0 to 65535 and mutes for a master and a wave line,
 * whatever range the mixer control has. Most tests run on an in-memory mixer whose state lies
 * outside TVolume, so they can set up elements, call TVolume and then read the raw values. The
 * last ones use ALSA itself, first with a private sound server and then with cards that do not
 * exist.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <memory>

#include "runtime/sound/alsa_mixer_backend.h"
#include "runtime/sound/volume.h"
#include "sound/fake_mixer_backend.h"
#include "pulse_server.h"

namespace {

// The order of the members matters: Volume is destroyed first, and its back end holds references
// into Fake.
struct TMixerUnderTest
{
    std::unique_ptr<TFakeMixer> Fake;
    std::unique_ptr<TVolume> Volume;
};

TMixerUnderTest MakeMixer(std::map<std::string, TFakeControl> elements)
{
    auto fake = std::make_unique<TFakeMixer>();
    fake->Elements = std::move(elements);
    // The raw pointer stays valid after fake is moved into the result, because moving a unique_ptr
    // leaves the mixer at its address.
    auto volume = std::make_unique<TVolume>(std::make_unique<TFakeMixerBackend>(fake.get()));
    return {std::move(fake), std::move(volume)};
}

TEST(VolumeTest, WithoutCardReadsZeroAndIgnoresSets)
{
    auto m = MakeMixer({});
    EXPECT_EQ(m.Volume->GetMasterVolume(), 0);
    EXPECT_FALSE(m.Volume->GetMasterMute());
    EXPECT_EQ(m.Volume->GetWaveVolume(), 0);
    EXPECT_FALSE(m.Volume->GetWaveMute());
    EXPECT_FALSE(m.Volume->ReadLineVolume(TVolume::kSpeakersLine).has_value());
    EXPECT_FALSE(m.Volume->ReadLineMute(TVolume::kWaveOutLine).has_value());
    m.Volume->SetMasterVolume(40000);
    m.Volume->SetMasterMute(true);
    m.Volume->SetWaveVolume(40000);
    m.Volume->SetWaveMute(true);
    // Setting a missing element must not create it or count as a write.
    EXPECT_EQ(m.Fake->Writes, 0);
    EXPECT_TRUE(m.Fake->Elements.empty());
}

// A level written through TVolume lands as the control's own value and reads back as the level
// (within one step of the control).
TEST(VolumeTest, ScalesLevelsToTheControlRange)
{
    struct Case
    {
        long Min, Max;
        std::uint16_t Level;
        long Raw;
        std::uint16_t ReadBack;
    };
    // Both directions round to the nearest step. On 0..87, level 32768 gives 43.5007, stored as
    // 44, which reads back as 33144.1, so 33144. On 0..65536 it gives 32768.50001, stored as
    // 32769, which reads back as 32768.
    const Case cases[] = {
        {0, 65535, 65535, 65535, 65535}, {0, 65535, 0, 0, 0},         {0, 65535, 1234, 1234, 1234},
        {0, 87, 0, 0, 0},                {0, 87, 32768, 44, 33144},   {0, 87, 65535, 87, 65535},
        {-100, 100, 0, -100, 0},         {-100, 100, 65535, 100, 65535}, {0, 65536, 32768, 32769, 32768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Min << ".." << c.Max << " level " << c.Level);
        // The starting value 7 matches no expected raw value, so a write that did nothing would be
        // noticed.
        auto m = MakeMixer({{"Master", {7, c.Min, c.Max, true}}});
        m.Volume->SetMasterVolume(c.Level);
        EXPECT_EQ(*m.Fake->Elements["Master"].Volume, c.Raw);
        EXPECT_EQ(m.Volume->GetMasterVolume(), c.ReadBack);
    }
}

TEST(VolumeTest, MuteIsTheInverseOfThePlaybackSwitch)
{
    auto m = MakeMixer({{"Master", {100, 0, 200, true}}, {"PCM", {50, 0, 200, true}}});
    m.Volume->SetWaveMute(true);
    EXPECT_TRUE(m.Volume->GetWaveMute());
    EXPECT_FALSE(*m.Fake->Elements["PCM"].Switch);
    EXPECT_FALSE(m.Volume->GetMasterMute()) << "the lines are separate";
    m.Volume->SetWaveMute(false);
    EXPECT_FALSE(m.Volume->GetWaveMute());
    EXPECT_TRUE(*m.Fake->Elements["PCM"].Switch);

    // Changes the mixer behind TVolume's back: the mute must be read from the control, not
    // remembered from the last set.
    m.Fake->Elements["Master"].Switch = false;
    EXPECT_TRUE(m.Volume->GetMasterMute());
    // Setting the level works while the line is muted and leaves the other line alone.
    m.Volume->SetMasterVolume(65535);
    EXPECT_EQ(*m.Fake->Elements["Master"].Volume, 200);
    EXPECT_EQ(*m.Fake->Elements["PCM"].Volume, 50);
}

TEST(VolumeTest, ControlWithoutSwitchKeepsItsVolume)
{
    auto m = MakeMixer({{"Master", {10, 0, 100, std::nullopt}}});
    m.Volume->SetMasterMute(true);
    EXPECT_FALSE(m.Volume->GetMasterMute());
    // GetMasterMute answers false both for an unmuted line and for a missing switch; ReadLineMute
    // tells them apart by returning nothing.
    EXPECT_FALSE(m.Volume->ReadLineMute(TVolume::kSpeakersLine).has_value());
    EXPECT_FALSE(m.Fake->Elements["Master"].Switch.has_value());
    m.Volume->SetMasterVolume(65535);
    EXPECT_EQ(m.Volume->GetMasterVolume(), 65535);

    TMixerControl control;
    EXPECT_EQ(m.Volume->GetLineControl(control, TVolume::kSpeakersLine, TVolume::kVolumeControl), TVolume::kNoError);
    EXPECT_EQ(control.Element, "Master");
    EXPECT_EQ(m.Volume->GetLineControl(control, TVolume::kSpeakersLine, TVolume::kMuteControl),
              TVolume::kInvalidControl);
    // An unknown line has its own error, distinct from a known line that lacks the requested
    // control.
    EXPECT_EQ(m.Volume->GetLineControl(control, 12345, TVolume::kVolumeControl), TVolume::kInvalidLine);
}

// The same operations on ALSA's mixer, reached through a private sound server.
TEST(VolumeTest, AlsaMixerOfASoundServer)
{
    qvtest::TPulseServer server;
    if (!server.Running())
        GTEST_SKIP() << "no sound server for ALSA's mixer: " << server.Reason();
    // Comes before TVolume is built, so that the mixer it opens is the private server's and not
    // the machine's own.
    server.UseInThisProcess();

    TVolume volume;
    volume.SetMasterVolume(65535);
    EXPECT_EQ(volume.GetMasterVolume(), 65535);
    volume.SetMasterVolume(32768);
    // One step of tolerance, because the level is converted to the control's range and back.
    EXPECT_NEAR(volume.GetMasterVolume(), 32768, 1);
    volume.SetMasterVolume(0);
    EXPECT_EQ(volume.GetMasterVolume(), 0);
    volume.SetMasterMute(true);
    EXPECT_TRUE(volume.GetMasterMute());
    volume.SetMasterMute(false);
    EXPECT_FALSE(volume.GetMasterMute());

    // A sound server has no wave line: it reads as missing and ignores sets.
    volume.SetWaveVolume(1000);
    volume.SetWaveMute(true);
    EXPECT_FALSE(volume.ReadLineVolume(TVolume::kWaveOutLine).has_value());
    EXPECT_FALSE(volume.GetWaveMute());
}

// What the process writes to its standard error while the body runs.
template <class Body>
std::string StandardErrorOf(Body&& body)
{
    // Empties the buffer first, so earlier output goes to the real standard error and not into the
    // capture.
    std::fflush(stderr);
    char path[] = "/tmp/qv-stderr-XXXXXX";
    const int capture = ::mkstemp(path);
    // The switch is made at descriptor 2, which also catches what libraries print. The saved copy
    // is needed to restore it afterwards.
    const int saved = ::dup(2);
    ::dup2(capture, 2);
    body();
    // Must run before descriptor 2 is restored, or text still buffered would miss the capture.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // Writing moved the file position to the end, and duplicated descriptors share it, so the file
    // is rewound before reading.
    std::string text;
    char buffer[4096];
    ::lseek(capture, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(capture, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(capture);
    ::unlink(path);
    return text;
}

TEST(VolumeTest, MissingAlsaCardReadsZeroWithoutAWord)
{
    // ALSA's default error handler prints to standard error when a device cannot be opened, so a
    // missing card would show up here unless silenced.
    const std::string printed = StandardErrorOf([] {
        for (const char* card : {"hw:97", "no-such-device"}) {
            TVolume volume(std::make_unique<TAlsaMixerBackend>(card));
            EXPECT_EQ(volume.GetMasterVolume(), 0);
            EXPECT_FALSE(volume.GetMasterMute());
            volume.SetMasterVolume(100);  // nothing to do, nothing reported
        }
    });
    EXPECT_EQ(printed, "");
}

} // namespace
