/*
 * Checks the noise reduction a motion detector applies to its frames: the range of the noise
 * levels, the Wiener filter itself, and when a frame passes through unfiltered. The library filter
 * is compared byte for byte with a plain reference written from the window formula, both fed the
 * same repeatable pseudo-random images. The detector tests call RemoveNoise several times on one
 * detector, because the result depends on what came before.
 */
#include "video/image_primitives.h"
#include "video/vl_motion_detect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

TEST(WienerNoiseLevels, AreClampedToTheUnitRange)
{
    struct TCase
    {
        float in, stored;
    };
    // Ordering comparisons with NaN are false, so an ordinary clamp would let it through; it has
    // to be stored as 0. The upper bound lies just below 1, so 1.0 itself is changed too.
    const TCase cases[] = {{1.5f, 0.999999f}, {1.0f, 0.999999f}, {-0.2f, 0.0f}, {0.0f, 0.0f},
                           {0.1f, 0.1f},      {0.999f, 0.999f}, {NAN, 0.0f}};
    for (const TCase& c : cases) {
        TVLWienerNoiseLevels levels;
        levels.SetRed(c.in);
        levels.SetGreen(c.in);
        levels.SetBlue(c.in);
        EXPECT_EQ(levels.GetRed(), c.stored) << c.in;
        EXPECT_EQ(levels.GetGreen(), c.stored) << c.in;
        TVLWienerNoiseLevels copy;
        copy.Assign(levels);
        EXPECT_EQ(copy.GetBlue(), c.stored) << c.in;
    }
}

TEST(NoiseReduction, Defaults)
{
    TVLMotionDetect detector;
    EXPECT_TRUE(detector.NoiseReduction().Enabled());
    EXPECT_EQ(detector.NoiseReduction().MaskSize().Width, 4);
    EXPECT_EQ(detector.NoiseReduction().MaskSize().Height, 4);
    EXPECT_EQ(detector.NoiseReduction().Anchor(), (TVLPoint{2, 2}));
    EXPECT_EQ(detector.NoiseReduction().NoiseLevels().GetRed(), 0.0f);
    EXPECT_EQ(detector.CountMode(), cmProportional);
    EXPECT_EQ(detector.SynchronizeType(), stNone);
    EXPECT_TRUE(detector.Enabled());
}

namespace {

TImage Noisy(int width, int height, TPixelFormat format, unsigned seed)
{
    std::mt19937 random(seed);
    // The enum value of the format serves as its bytes per pixel. The values drawn run from 100 to
    // 159, so smoothing them never reaches 0 or 255.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * static_cast<int>(format));
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(100 + random() % 60);
    return TImage(width, height, format, std::move(bytes));
}

// The filter read straight from its definition, one window at a time.
std::vector<std::uint8_t> ReferenceWiener(const TImage& image, int mw, int mh, const double* noise)
{
    const int w = image.Width(), h = image.Height(), ch = image.Channels();
    std::vector<std::uint8_t> out(image.Bits(), image.Bits() + image.ByteSize());
    // The region is the frame less the mask size. For 13 x 9 and a 4 x 4 mask it is 9 x 5 with x
    // from 2 to 10; the window at x = 10 covers 8 to 11 and stays inside the row.
    const int rw = w - mw, rh = h - mh;
    const auto at = [&](int x, int y, int c) { return image.Bits()[(static_cast<std::size_t>(y) * w + x) * ch + c]; };
    const auto stats = [&](int x, int y, int c, double& mean, double& variance) {
        double s = 0, q = 0;
        for (int j = 0; j < mh; ++j)
            for (int i = 0; i < mw; ++i) {
                const double v = at(x - mw / 2 + i, y - mh / 2 + j, c);
                s += v;
                q += v * v;
            }
        mean = s / (mw * mh);
        // Rounding can bring the difference slightly below zero on flat windows.
        variance = std::max(q / (mw * mh) - mean * mean, 0.0);
    };
    for (int c = 0; c < ch; ++c) {
        double power = noise[c];
        // Without a given power, the mean of the window variances over the region stands in for
        // it, channel by channel.
        if (power <= 0) {
            double total = 0, mean, variance;
            for (int y = 0; y < rh; ++y)
                for (int x = 0; x < rw; ++x) {
                    stats(x + mw / 2, y + mh / 2, c, mean, variance);
                    total += variance;
                }
            power = total / (rw * rh);
        }
        for (int y = mh / 2; y < mh / 2 + rh; ++y)
            for (int x = mw / 2; x < mw / 2 + rw; ++x) {
                double mean, variance;
                stats(x, y, c, mean, variance);
                // Variance 300 against power 100 keeps 200 / 300 of the deviation: a pixel of 130
                // around mean 100 becomes 120. At or below the power, the pixel becomes the mean.
                // Both are 0 with a 1 x 1 mask and no given noise, and the check on the
                // denominator then avoids 0 / 0.
                const double denominator = std::max(variance, power);
                const double v =
                    denominator > 0 ? mean + std::max(variance - power, 0.0) / denominator * (at(x, y, c) - mean) : mean;
                out[(static_cast<std::size_t>(y) * w + x) * ch + c] =
                    static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            }
    }
    return out;
}

} // namespace

TEST(WienerFilter, MatchesTheWindowDefinition)
{
    struct TCase
    {
        int width, height, mw, mh;
        TPixelFormat format;
        double noise[3];
    };
    // 65025 is 255 squared, which puts the factors on the scale of 8-bit variances. Pixels from
    // 100 to 159 cannot exceed a variance of 870.25, so powers from 1300.5 up yield rounded local
    // means, while the estimated power brings the partial gain into play.
    const TCase cases[] = {
        {13, 9, 4, 4, TPixelFormat::Bgr24, {0.01 * 65025, 0.05 * 65025, 0.2 * 65025}},
        {13, 9, 4, 4, TPixelFormat::Bgr24, {0, 0, 0}},  // estimated from the local variances
        {11, 10, 3, 5, TPixelFormat::Gray8, {0.02 * 65025, 0, 0}},
        {8, 8, 1, 1, TPixelFormat::Gray8, {0, 0, 0}},
    };
    for (const TCase& c : cases) {
        const TImage image = Noisy(c.width, c.height, c.format, 3);
        const int rw = c.width - c.mw, rh = c.height - c.mh;
        // Starts as a copy of the frame because the border outside the region is compared as well.
        std::vector<std::uint8_t> out(image.Bits(), image.Bits() + image.ByteSize());
        std::vector<std::uint8_t> work(WienerWorkSize(rw, rh, c.mw, c.mh, image.Channels()));
        WienerFilter(image.Bits(), out.data(), c.width, image.Channels(), rw, rh, c.mw, c.mh, c.noise, work.data(),
                     work.size());
        EXPECT_EQ(out, ReferenceWiener(image, c.mw, c.mh, c.noise)) << c.width << "x" << c.height;
    }
}

TEST(NoiseReduction, FirstFrameOfEachSizeAndMaskIsUnfiltered)
{
    TVLMotionDetect detector;
    detector.NoiseReduction().NoiseLevels().SetBlue(0.1f);
    detector.NoiseReduction().NoiseLevels().SetGreen(0.1f);
    detector.NoiseReduction().NoiseLevels().SetRed(0.1f);
    enum TStep { Same, OtherSize, OtherMask, Stop, Gray };
    struct TCase
    {
        TStep step;
        bool filtered;
    };
    // Each row: what changes before the frame, and whether that frame comes back filtered.
    const TCase steps[] = {{Same, false},      {Same, true},  {Same, true}, {OtherSize, false}, {Same, true},
                           {OtherMask, false}, {Same, true},  {Stop, false}, {Same, true},      {Gray, true}};
    int width = 32;
    unsigned seed = 1;
    TPixelFormat format = TPixelFormat::Bgr24;
    for (const TCase& c : steps) {
        // Width, mask and format carry over to later steps, so a new size or mask costs one
        // unfiltered frame, as does Stop. Going to gray is the exception: that frame is filtered
        // at once.
        if (c.step == OtherSize)
            width = 40;
        else if (c.step == OtherMask)
            detector.NoiseReduction().SetMaskSize({3, 5});
        else if (c.step == Stop)
            detector.Stop();
        else if (c.step == Gray)
            format = TPixelFormat::Gray8;
        const TImage frame = Noisy(width, 24, format, seed++);
        const TImage result = detector.RemoveNoise(frame);
        const bool same = std::equal(frame.Bits(), frame.Bits() + frame.ByteSize(), result.Bits());
        EXPECT_EQ(!same, c.filtered) << "step " << seed - 1;
        EXPECT_GT(detector.NoiseBufferSize(), 0u);
        // Border pixels keep their values: the first row is outside the region.
        EXPECT_TRUE(std::equal(frame.Row(0), frame.Row(0) + frame.Stride(), result.Row(0)));
    }
    detector.Stop();
    EXPECT_EQ(detector.NoiseBufferSize(), 0u);
}

TEST(NoiseReduction, MaskAsLargeAsTheFrameLeavesItAlone)
{
    TVLMotionDetect detector;
    detector.NoiseReduction().SetMaskSize({8, 8});
    const TImage frame = Noisy(8, 20, TPixelFormat::Bgr24, 5);
    // A mask 8 wide on a frame 8 wide leaves a region 0 wide. The second pass matters, since a
    // first frame comes back unfiltered in any case.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(detector.RemoveNoise(frame).SharesPixelsWith(frame));
    // A mask with a zero side has no window to average, and the frame again comes back sharing its
    // pixels.
    detector.NoiseReduction().SetMaskSize({0, 4});
    EXPECT_TRUE(detector.RemoveNoise(frame).SharesPixelsWith(frame));
}
