#include "video/image_ops.h"

#include "platform/exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

using Pixels = std::vector<std::uint8_t>;

TImage Gray(int width, int height, Pixels pixels)
{
    return TImage(width, height, TPixelFormat::Gray8, std::move(pixels));
}

Pixels PixelsOf(const TImage& image)
{
    return Pixels(image.Bits(), image.Bits() + image.ByteSize());
}

const char* KernelName(TTurnKernel kernel)
{
    return kernel == TTurnKernel::Plain   ? "plain"
           : kernel == TTurnKernel::Ssse3 ? "SSSE3"
           : kernel == TTurnKernel::Avx2  ? "AVX2"
                                          : "AVX-512";
}

// Runs check once for each turn kernel this processor can run, the turns limited to it.
template <class Check>
void OnEveryTurnKernel(Check check)
{
    for (const TTurnKernel kernel : {TTurnKernel::Plain, TTurnKernel::Ssse3, TTurnKernel::Avx2, TTurnKernel::Avx512}) {
        if (!TurnKernelRuns(kernel))
            continue;
        SCOPED_TRACE(KernelName(kernel));
        LimitTurnKernel(kernel);
        check();
    }
    LimitTurnKernel(TTurnKernel::Avx512);
}

TEST(ImageOps, RotationsByQuarterTurns)
{
    // 1 2 3
    // 4 5 6
    const TImage source = Gray(3, 2, {1, 2, 3, 4, 5, 6});
    struct TCase
    {
        int degrees, width, height;
        Pixels pixels;
    };
    const std::vector<TCase> cases = {
        {0, 3, 2, {1, 2, 3, 4, 5, 6}},
        {90, 2, 3, {4, 1, 5, 2, 6, 3}},
        {180, 3, 2, {6, 5, 4, 3, 2, 1}},
        {270, 2, 3, {3, 6, 2, 5, 1, 4}},
        {-90, 2, 3, {3, 6, 2, 5, 1, 4}},
        {450, 2, 3, {4, 1, 5, 2, 6, 3}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.degrees);
        const TImage turned = Rotate(source, c.degrees);
        EXPECT_EQ(turned.Width(), c.width);
        EXPECT_EQ(turned.Height(), c.height);
        EXPECT_EQ(PixelsOf(turned), c.pixels);
    }
    EXPECT_EQ(PixelsOf(source), (Pixels{1, 2, 3, 4, 5, 6}));
}

TEST(ImageOps, ColourRotationsMoveEveryPixelWhereTheTurnSaysAtEverySize)
{
    OnEveryTurnKernel([] {
        // Sizes with and without whole blocks of four, eight and sixteen pixels, and wider than a
        // tile, a band of columns or a strip of rows; whole blocks of rows ending the frame with one
        // or two pixels after the last block of columns (where a block's last row must not be read
        // past the frame), and one or two rows after the last block of rows (where a block's
        // stores must stay within the column's pixels).
        for (const auto& [w, h] :
             std::vector<std::pair<int, int>>{{1, 1}, {5, 3}, {4, 4}, {16, 1}, {17, 5}, {37, 23}, {64, 48}, {67, 33},
                                              {8, 8}, {15, 9}, {33, 47}, {16, 16}, {48, 17}, {35, 81}, {96, 130},
                                              {9, 16}, {13, 24}, {6, 8}, {21, 10}, {12, 9}, {300, 37}, {261, 18},
                                              {129, 8}, {386, 41}}) {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w * h * 3));
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
            const TImage source(w, h, TPixelFormat::Bgr24, bytes);
            for (const int degrees : {90, 180, 270}) {
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " turned " + std::to_string(degrees));
                const TImage turned = Rotate(source, degrees);
                ASSERT_EQ(turned.Width(), degrees == 180 ? w : h);
                ASSERT_EQ(turned.Height(), degrees == 180 ? h : w);
                int wrong = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const int tx = degrees == 90 ? h - 1 - y : degrees == 180 ? w - 1 - x : y;
                        const int ty = degrees == 90 ? x : degrees == 180 ? h - 1 - y : w - 1 - x;
                        const std::uint8_t* from = source.Bits() + (static_cast<std::size_t>(y) * w + x) * 3;
                        const std::uint8_t* to = turned.Bits() + (static_cast<std::size_t>(ty) * turned.Width() + tx) * 3;
                        wrong += std::memcmp(from, to, 3) != 0;
                    }
                EXPECT_EQ(wrong, 0);
            }
        }
    });
}

TEST(ImageOps, RotationKeepsTheBytesOfAColourPixelTogether)
{
    // 2 x 1 colour: pixel A = (1,2,3), pixel B = (4,5,6).
    const TImage source(2, 1, TPixelFormat::Bgr24, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(PixelsOf(Rotate(source, 90)), (Pixels{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Rotate(source, 90).Width(), 1);
    EXPECT_EQ(PixelsOf(Rotate(source, 180)), (Pixels{4, 5, 6, 1, 2, 3}));
    EXPECT_EQ(PixelsOf(Rotate(source, 270)), (Pixels{4, 5, 6, 1, 2, 3}));
}

// Frames larger than the tiles the turns work in, with edges that cut tiles short: every pixel
// lands where the turn puts it, and turns add up.
TEST(ImageOps, RotationOfLargeFramesMovesEveryPixelToItsTurnedPlace)
{
    OnEveryTurnKernel([] {
        for (const TPixelFormat format : {TPixelFormat::Bgr24, TPixelFormat::Gray8}) {
            const int w = 71, h = 45, channels = static_cast<int>(format);
            TImage source(w, h, format);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < channels; ++c)
                        source.MutableRow(y)[x * channels + c] = static_cast<std::uint8_t>(x * 7 + y * 13 + c * 101);
            const TImage turned[4] = {source, Rotate(source, 90), Rotate(source, 180), Rotate(source, 270)};
            // Where source pixel (x, y) goes, clockwise.
            const auto place = [&](int turns, int x, int y) {
                switch (turns) {
                case 1: return std::make_pair(h - 1 - y, x);
                case 2: return std::make_pair(w - 1 - x, h - 1 - y);
                default: return std::make_pair(y, w - 1 - x);
                }
            };
            for (int turns = 1; turns < 4; ++turns) {
                SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(turns * 90));
                ASSERT_EQ(turned[turns].Width(), turns == 2 ? w : h);
                int wrong = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const auto [tx, ty] = place(turns, x, y);
                        wrong += std::memcmp(turned[turns].Row(ty) + tx * channels, source.Row(y) + x * channels,
                                             static_cast<std::size_t>(channels)) != 0;
                    }
                EXPECT_EQ(wrong, 0);
                EXPECT_EQ(PixelsOf(Rotate(turned[turns], 360 - turns * 90)), PixelsOf(source));
            }
            EXPECT_EQ(PixelsOf(Rotate(turned[1], 90)), PixelsOf(turned[2]));
        }
    });
}

#if defined(__x86_64__)
// Bits 2 and 6 of what XGETBV reports for ECX = 1: the upper halves of the 256-bit registers, or
// of the 512-bit ones, are in use. While they are, every SSE instruction the thread runs afterwards
// pays a transition penalty.
bool WideRegisterUpperHalvesInUse()
{
    unsigned eax = 0, edx = 0;
    asm volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(1));
    return (eax & (1u << 2 | 1u << 6)) != 0;
}

// Puts the upper halves back in their initial state, so that what a turn leaves behind is its own:
// code that ran before (the C library's string functions on some processors keep to registers 16
// and up and never clear the rest) may have left them in use.
__attribute__((target("avx"))) void ClearWideRegisterUpperHalves()
{
    if (__builtin_cpu_supports("avx"))
        asm volatile("vzeroupper");
}

bool CanAskRegisterStateInUse()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid_count(0xD, 1, &eax, &ebx, &ecx, &edx) && (eax & 4) != 0;
}

TEST(ImageOps, TurnsLeaveTheWideRegistersCleanForTheCodeAfterThem)
{
    if (!CanAskRegisterStateInUse())
        GTEST_SKIP() << "the processor cannot tell which register state is in use";
    const TImage source(64, 48, TPixelFormat::Bgr24);
    OnEveryTurnKernel([&] {
        for (const int degrees : {90, 180, 270}) {
            SCOPED_TRACE(degrees);
            ClearWideRegisterUpperHalves();
            ASSERT_FALSE(WideRegisterUpperHalvesInUse());
            const TImage turned = Rotate(source, degrees);
            const bool dirty = WideRegisterUpperHalvesInUse();
            EXPECT_FALSE(dirty);
            EXPECT_EQ(turned.ByteSize(), source.ByteSize());
        }
    });
}
#endif

TEST(ImageOps, RotationRefusesOtherAngles)
{
    const TImage source = Gray(1, 1, {1});
    for (int degrees : {45, 1, -100})
        EXPECT_THROW(Rotate(source, degrees), Exception) << degrees;
}

TEST(ImageOps, BilinearScaling)
{
    struct TCase
    {
        std::string what;
        TImage source;
        int width, height;
        Pixels pixels;
    };
    const std::vector<TCase> cases = {
        {"widen a ramp", Gray(2, 1, {0, 100}), 4, 1, {0, 25, 75, 100}},
        {"halve averages pairs", Gray(4, 1, {0, 100, 200, 40}), 2, 1, {50, 120}},
        {"shrink 2x2 to one", Gray(2, 2, {0, 100, 100, 200}), 1, 1, {100}},
        {"grow vertically", Gray(1, 2, {0, 200}), 1, 4, {0, 50, 150, 200}},
        {"same size", Gray(2, 2, {9, 8, 7, 6}), 2, 2, {9, 8, 7, 6}},
        {"colour channels apart", TImage(2, 1, TPixelFormat::Bgr24, {0, 100, 200, 100, 100, 0}), 1, 1, {50, 100, 100}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TImage scaled = ScaleBilinear(c.source, c.width, c.height);
        EXPECT_EQ(scaled.Width(), c.width);
        EXPECT_EQ(scaled.Height(), c.height);
        EXPECT_EQ(scaled.Format(), c.source.Format());
        EXPECT_EQ(PixelsOf(scaled), c.pixels);
    }
}

TEST(ImageOps, ScalingAPlainColourKeepsIt)
{
    TImage plain(5, 3);
    for (int i = 0; i < 15; ++i) {
        plain.MutableBits()[3 * i] = 10;
        plain.MutableBits()[3 * i + 1] = 128;
        plain.MutableBits()[3 * i + 2] = 255;
    }
    for (auto [w, h] : {std::pair{7, 2}, std::pair{2, 9}, std::pair{1, 1}}) {
        const TImage scaled = ScaleBilinear(plain, w, h);
        for (int i = 0; i < w * h; ++i) {
            ASSERT_EQ(scaled.Bits()[3 * i], 10);
            ASSERT_EQ(scaled.Bits()[3 * i + 1], 128);
            ASSERT_EQ(scaled.Bits()[3 * i + 2], 255);
        }
    }
}

TEST(ImageOps, ScalingRefusesEmptyImagesAndSizes)
{
    EXPECT_THROW(ScaleBilinear(TImage(), 2, 2), Exception);
    EXPECT_THROW(ScaleBilinear(Gray(1, 1, {1}), 0, 2), Exception);
    EXPECT_THROW(ScaleBilinear(Gray(1, 1, {1}), 2, -1), Exception);
}

} // namespace
