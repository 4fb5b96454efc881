#include "video/frame_planes.h"
#include "video/image_primitives.h"
#include "video/vl_motion_detect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Bytes that no pass writes: whatever lies past a row's width or a band's last row must keep it.
constexpr std::uint8_t Untouched = 0xA5;

struct TBand
{
    int width, rows;
    // Bytes after the last of each row.
    std::size_t sourcePadding, grayPadding;
};

// Where the pass writes this frame's gray.
enum class TGrayTarget { None, OverPrevious, Separate };

// The pass over a band as GrayDiffCountRows gives it and row by row through the plain loop, on the
// same random rows, counters and padding.
struct TBandRun
{
    std::vector<std::uint8_t> previous, gray, difference, counts;
};

TBandRun RunBand(const TBand& band, int channels, TGrayTarget target, bool withDifference, std::uint8_t lower,
                 bool restart, bool plain, unsigned seed)
{
    std::mt19937 random(seed);
    const std::size_t sourceStride = static_cast<std::size_t>(band.width) * channels + band.sourcePadding;
    const std::size_t grayStride = static_cast<std::size_t>(band.width) + band.grayPadding;
    const std::size_t rows = static_cast<std::size_t>(band.rows);
    std::vector<std::uint8_t> source(sourceStride * rows + 1);
    TBandRun run;
    run.previous.resize(grayStride * rows + 1);
    for (auto* bytes : {&source, &run.previous})
        for (auto& b : *bytes)
            b = static_cast<std::uint8_t>(random());
    // Counters already holding some counts, room left for the band's rows.
    run.counts.resize(static_cast<std::size_t>(band.width) + 64, Untouched);
    for (int x = 0; x < band.width; ++x)
        run.counts[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(random() % (256 - band.rows));
    run.gray.assign(run.previous.size(), Untouched);
    run.difference.assign(run.previous.size(), Untouched);
    std::uint8_t* gray = target == TGrayTarget::None           ? nullptr
                         : target == TGrayTarget::OverPrevious ? run.previous.data()
                                                               : run.gray.data();
    std::uint8_t* difference = withDifference ? run.difference.data() : nullptr;
    if (!plain) {
        GrayDiffCountRows(source.data(), sourceStride, channels, run.previous.data(), gray, difference, grayStride,
                          run.counts.data(), band.width, band.rows, lower, restart);
        return run;
    }
    if (restart && band.rows > 0)
        std::fill(run.counts.begin(), run.counts.begin() + band.width, 0);
    for (std::size_t y = 0; y < rows; ++y)
        GrayDiffCountRowPortable(source.data() + sourceStride * y, channels, run.previous.data() + grayStride * y,
                                 gray ? gray + grayStride * y : nullptr,
                                 difference ? difference + grayStride * y : nullptr, run.counts.data(), band.width,
                                 lower);
    return run;
}

} // namespace

TEST(ImagePrimitives, FusedRowsMatchThePlainLoopForEveryShape)
{
    // Every width up to a few wide steps (tails of every length), wider rows, rows with padding
    // after them, and a band of many rows; for gray and BGR sources, the gray written nowhere, over
    // the previous or elsewhere, with and without the difference image, bounds at both ends, and
    // counters kept or restarted. Each road of kernels the processor can run (AVX2 also where
    // AVX-512 is there) must agree byte for byte with the plain loop, and write nothing past a row's width.
    std::vector<TBand> bands;
    for (int width = 0; width <= 100; ++width)
        bands.push_back({width, 2, 0, 0});
    for (const int width : {127, 128, 129, 255, 256, 257, 640, 651})
        bands.push_back({width, 3, 0, 0});
    bands.push_back({97, 4, 7, 5});
    bands.push_back({160, 3, 1, 31});
    bands.push_back({70, 200, 3, 2});
    unsigned seed = 1;
    for (const TBand& band : bands)
        for (const int channels : {1, 3})
            for (const TGrayTarget target : {TGrayTarget::None, TGrayTarget::OverPrevious, TGrayTarget::Separate})
                for (const bool withDifference : {false, true})
                    for (const int lower : {0, 1, 50, 255})
                        for (const bool restart : {false, true}) {
                            SCOPED_TRACE("width " + std::to_string(band.width) + " rows " +
                                         std::to_string(band.rows) + " channels " + std::to_string(channels) +
                                         " gray " + std::to_string(static_cast<int>(target)) +
                                         (withDifference ? " difference" : "") + " lower " + std::to_string(lower) +
                                         (restart ? " restart" : ""));
                            ++seed;
                            const TBandRun plain = RunBand(band, channels, target, withDifference,
                                                           static_cast<std::uint8_t>(lower), restart, true, seed);
                            for (const TKernelWidth kernels : {TKernelWidth::Avx2, TKernelWidth::Avx512}) {
                                if (!ProcessorKernelsRun(kernels))
                                    continue;
                                SCOPED_TRACE(kernels == TKernelWidth::Avx2 ? "AVX2" : "AVX-512");
                                LimitProcessorKernels(kernels);
                                const TBandRun fast = RunBand(band, channels, target, withDifference,
                                                              static_cast<std::uint8_t>(lower), restart, false, seed);
                                LimitProcessorKernels(TKernelWidth::Avx512);
                                ASSERT_EQ(fast.counts, plain.counts);
                                ASSERT_EQ(fast.previous, plain.previous);
                                ASSERT_EQ(fast.gray, plain.gray);
                                ASSERT_EQ(fast.difference, plain.difference);
                            }
                        }
}

TEST(ImagePrimitives, EveryRoadGivesEveryColourItsGray)
{
    // The kernels' gray is fixed-point arithmetic of their own (weights split into bytes, sums
    // taken in two steps): every colour of the cube, in rows of an odd width so that each road's
    // steps and the plain tail after them see them all, must come out as GrayOf has it.
    constexpr int Width = 4093;
    constexpr std::size_t Colours = std::size_t(1) << 24;
    const int rows = static_cast<int>((Colours + Width - 1) / Width);
    const std::size_t pixels = static_cast<std::size_t>(Width) * static_cast<std::size_t>(rows);
    std::vector<std::uint8_t> bgr(3 * pixels, 0);
    for (std::size_t i = 0; i < Colours; ++i) {
        bgr[3 * i] = static_cast<std::uint8_t>(i);
        bgr[3 * i + 1] = static_cast<std::uint8_t>(i >> 8);
        bgr[3 * i + 2] = static_cast<std::uint8_t>(i >> 16);
    }
    const std::vector<std::uint8_t> previous(pixels, 0);
    std::vector<std::uint8_t> gray(pixels), counts(Width + 64);
    for (const TKernelWidth kernels : {TKernelWidth::Plain, TKernelWidth::Avx2, TKernelWidth::Avx512}) {
        if (!ProcessorKernelsRun(kernels))
            continue;
        SCOPED_TRACE(static_cast<int>(kernels));
        LimitProcessorKernels(kernels);
        std::fill(gray.begin(), gray.end(), Untouched);
        // Bands of 255 rows keep the counters within their byte.
        for (int y = 0; y < rows; y += 255) {
            const std::size_t at = static_cast<std::size_t>(y) * Width;
            GrayDiffCountRows(bgr.data() + 3 * at, 3 * Width, 3, previous.data() + at, gray.data() + at, nullptr,
                              Width, counts.data(), Width, std::min(255, rows - y), 50, true);
        }
        LimitProcessorKernels(TKernelWidth::Avx512);
        for (std::size_t i = 0; i < pixels; ++i)
            if (gray[i] != GrayOf(bgr[3 * i], bgr[3 * i + 1], bgr[3 * i + 2]))
                FAIL() << "blue " << int(bgr[3 * i]) << " green " << int(bgr[3 * i + 1]) << " red "
                       << int(bgr[3 * i + 2]) << " gives " << int(gray[i]);
    }
}

TEST(ImagePrimitives, EveryRoadGivesEveryLumaAndChromaItsColour)
{
    // Every luma and chroma of the cube, a row of 256 lumas for each pair of chroma samples; a
    // chroma sample spans two columns or one, and the rows start at an odd column, so that each
    // road's steps and the plain tail after them see them all. Each must come out as
    // StoreYCbCrPixel has it, and nothing outside the pixels asked for is written.
    constexpr int Width = 256, Begin = 3;
    std::vector<std::uint8_t> luma(Width);
    for (int x = 0; x < Width; ++x)
        luma[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(x);
    std::vector<std::uint8_t> wanted(3 * Width), bgr(3 * Width + 64);
    for (const TKernelWidth kernels : {TKernelWidth::Plain, TKernelWidth::Avx2})
        for (const int shift : {0, 1}) {
            if (!ProcessorKernelsRun(kernels))
                continue;
            SCOPED_TRACE(std::string(kernels == TKernelWidth::Plain ? "plain" : "AVX2") + " chroma shift " +
                         std::to_string(shift));
            LimitProcessorKernels(kernels);
            std::vector<std::uint8_t> cb(Width), cr(Width);
            for (int blue = 0; blue < 256; ++blue)
                for (int red = 0; red < 256; ++red) {
                    std::fill(cb.begin(), cb.end(), static_cast<std::uint8_t>(blue));
                    std::fill(cr.begin(), cr.end(), static_cast<std::uint8_t>(red));
                    // Neighbouring samples differ, so a pixel that took its neighbour's shows.
                    for (int i = 1; i < Width; i += 2) {
                        cb[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - blue);
                        cr[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(red ^ 0x55);
                    }
                    std::fill(bgr.begin(), bgr.end(), Untouched);
                    YCbCrRowToBgr(luma.data(), cb.data(), cr.data(), shift, Begin, Width, bgr.data());
                    for (int x = Begin; x < Width; ++x)
                        StoreYCbCrPixel(x, cb[static_cast<std::size_t>(x >> shift)], cr[static_cast<std::size_t>(x >> shift)],
                                        wanted.data() + 3 * x);
                    for (int x = 0; x < Begin; ++x)
                        for (int k = 0; k < 3; ++k)
                            wanted[static_cast<std::size_t>(3 * x + k)] = Untouched;
                    if (!std::equal(wanted.begin(), wanted.end(), bgr.begin()) ||
                        std::any_of(bgr.begin() + 3 * Width, bgr.end(), [](std::uint8_t b) { return b != Untouched; })) {
                        LimitProcessorKernels(TKernelWidth::Avx512);
                        FAIL() << "Cb " << blue << " Cr " << red;
                    }
                }
            LimitProcessorKernels(TKernelWidth::Avx512);
        }
    // The plain loop against the definition (the factors in real numbers), at the cube's corners.
    struct TColour
    {
        int y, cb, cr;
        int blue, green, red;
    };
    const TColour colours[] = {
        {0, 128, 128, 0, 0, 0},       {255, 128, 128, 255, 255, 255}, {76, 85, 255, 0, 0, 254},
        {150, 44, 21, 1, 255, 0},     {29, 255, 107, 254, 0, 0},      {128, 0, 0, 0, 255, 0},
        {128, 255, 255, 255, 0, 255},
    };
    for (const TColour& c : colours) {
        std::uint8_t pixel[3];
        StoreYCbCrPixel(c.y, c.cb, c.cr, pixel);
        EXPECT_NEAR(pixel[0], c.blue, 1) << c.y << " " << c.cb << " " << c.cr;
        EXPECT_NEAR(pixel[1], c.green, 1) << c.y << " " << c.cb << " " << c.cr;
        EXPECT_NEAR(pixel[2], c.red, 1) << c.y << " " << c.cb << " " << c.cr;
    }
}

TEST(ImagePrimitives, PlainLoopWritesTheGrayOnlyWhereAsked)
{
    // The reference above is only as good as the plain loop: against the definition, for the gray
    // written nowhere, over the previous and elsewhere (previous 100 throughout, bound 50).
    const std::vector<std::uint8_t> bgr = {0, 0, 0, 255, 255, 255, 10, 200, 30, 100, 100, 100, 90, 160, 220};
    const std::uint8_t expectedGray[5] = {0, 255, GrayOf(10, 200, 30), 100, GrayOf(90, 160, 220)};
    for (const TGrayTarget target : {TGrayTarget::None, TGrayTarget::OverPrevious, TGrayTarget::Separate}) {
        SCOPED_TRACE(static_cast<int>(target));
        std::vector<std::uint8_t> previous(5, 100), gray(5, Untouched), difference(5), counts(5, 0);
        std::uint8_t* out = target == TGrayTarget::None           ? nullptr
                            : target == TGrayTarget::OverPrevious ? previous.data()
                                                                  : gray.data();
        GrayDiffCountRowPortable(bgr.data(), 3, previous.data(), out, difference.data(), counts.data(), 5, 50);
        for (int x = 0; x < 5; ++x) {
            const int d = std::abs(int(expectedGray[x]) - 100);
            EXPECT_EQ(difference[x], d) << x;
            EXPECT_EQ(counts[x], d >= 50 ? 1 : 0) << x;
            EXPECT_EQ(previous[x], target == TGrayTarget::OverPrevious ? expectedGray[x] : 100) << x;
            EXPECT_EQ(gray[x], target == TGrayTarget::Separate ? expectedGray[x] : Untouched) << x;
        }
    }
}

TEST(MotionDetect, GrayFramesInAReusedBufferAreComparedWithTheFrameAsItWas)
{
    // A source that writes each gray frame into the same image (as a capture loop reuses its
    // buffer), with colour frames of the same size between them: every frame is compared with the
    // previous frame's gray as it was when it arrived, not as its buffer is now.
    const int width = 96, height = 40;
    TVLMotionDetect detector;
    detector.NoiseReduction().SetEnabled(false);
    detector.SetCountMode(cmAbsolute);
    detector.MotionGrid().SetCols(1);
    detector.MotionGrid().SetRows(1);
    std::vector<std::uint8_t> difference;
    TVideoInputPin differencePin([&](const TVideoFrame& frame) {
        difference.assign(frame.Image().Bits(), frame.Image().Bits() + frame.Image().ByteSize());
    });
    differencePin.Connect(detector.MotionOutputPin());

    std::mt19937 random(7);
    TImage reused(width, height, TPixelFormat::Gray8);
    std::vector<std::uint8_t> previousGray;
    for (int frame = 0; frame < 8; ++frame) {
        SCOPED_TRACE(frame);
        const bool colour = frame % 3 == 2;
        std::vector<std::uint8_t> gray(static_cast<std::size_t>(width) * height);
        TImage image;
        if (colour) {
            std::vector<std::uint8_t> bgr(gray.size() * 3);
            for (std::size_t i = 0; i < gray.size(); ++i) {
                const auto v = static_cast<std::uint8_t>(random());
                bgr[3 * i] = bgr[3 * i + 1] = bgr[3 * i + 2] = v;
                gray[i] = v;
            }
            image = TImage(width, height, TPixelFormat::Bgr24, std::move(bgr));
        } else {
            std::uint8_t* bits = reused.MutableBits();
            for (std::size_t i = 0; i < gray.size(); ++i)
                bits[i] = gray[i] = static_cast<std::uint8_t>(random());
            image = reused;
        }
        difference.clear();
        detector.ProcessImage(image);
        if (frame > 0) {
            ASSERT_EQ(difference.size(), gray.size());
            for (std::size_t i = 0; i < gray.size(); ++i)
                ASSERT_EQ(difference[i], std::abs(int(gray[i]) - int(previousGray[i]))) << i;
        }
        previousGray = gray;
    }
}
