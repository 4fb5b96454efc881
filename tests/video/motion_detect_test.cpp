/*
 * Sends small made-up frames through TVLMotionDetect and checks the cell values, the reports and
 * what leaves its two outputs, then holds the pixel kernels against plain loops written here. The
 * detector needs a stored frame to compare with, so a test sends a background first and the
 * changed frame second. TDetectorFixture records reports, and TChainFixture records stream
 * operations passing between a source and two consumers. KernelsTest repeats the kernel checks for
 * each kernel width by setting a limit that outlasts the test, so it has to be put back. Tests
 * that use a buffered or queued hand-over must run the Qt event loop before they look at results.
 */
#include "video/image_files.h"
#include "video/image_primitives.h"
#include "video/vl_motion_detect.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Gray8 takes one byte per pixel and the rows follow each other without padding, so the vector
// holds exactly width x height values.
TImage Gray(int width, int height, std::uint8_t value)
{
    return TImage(width, height, TPixelFormat::Gray8,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, value));
}

// A copy of the image with `count` pixels, row-major from (x, y) within a w-wide block, set to value.
TImage WithBlock(const TImage& image, int x0, int y0, int blockWidth, int count, std::uint8_t value)
{
    // The caller goes on using its image as the background, so the writes go to a copy.
    TImage out = image;
    std::uint8_t* bits = out.MutableBits();
    // The block wraps at blockWidth: 77 pixels in a block 32 wide fill two rows and the first 13
    // pixels of a third. Nothing clips the block, so it has to lie inside the image.
    for (int i = 0; i < count; ++i) {
        const int x = x0 + i % blockWidth, y = y0 + i / blockWidth;
        std::uint8_t* p = bits + out.Stride() * y + static_cast<std::size_t>(x) * out.Channels();
        // All channels get the same value, so a colour pixel becomes a gray of exactly that level,
        // and the difference from the background can be read off the arguments.
        for (int c = 0; c < out.Channels(); ++c)
            p[c] = value;
    }
    return out;
}

// Tests fill this by position, so the order of the fields matters: {30, 5, 0} is the value 30 in
// column 5 of row 0.
struct TReport
{
    int value;
    int column;
    int row;
};

// A detector with every cell at the given sensitivity and its reports recorded.
struct TDetectorFixture
{
    // The default sensitivity of 9 gives a threshold of 0, so a single changed pixel is enough for
    // a report in absolute mode. Tests that need a higher threshold pass a lower sensitivity.
    explicit TDetectorFixture(std::uint32_t cols, std::uint32_t rows, std::uint8_t sensitivity = 9,
                              TVLMotionCountMode mode = cmAbsolute)
    {
        // With the noise filter off, the pixel steps chosen by a test reach the comparison as they
        // are, and the expected counts can be exact.
        detector.NoiseReduction().SetEnabled(false);
        detector.SetCountMode(mode);
        detector.MotionGrid().SetCols(cols);
        detector.MotionGrid().SetRows(rows);
        // The cells are filled after the grid has got its size, so that the column and row lie
        // inside it.
        for (std::uint32_t r = 0; r < rows; ++r)
            for (std::uint32_t c = 0; c < cols; ++c)
                detector.MotionGrid().SetItem(c, r, sensitivity);
        // The handler keeps the address of this fixture, so a fixture must not be copied or moved
        // once it is built. A test may replace the handler, and then reports stays empty.
        detector.OnMotionDetect = [this](TVLMotionDetect*, int value, TVLPoint cell) {
            reports.push_back({value, cell.X, cell.Y});
        };
    }
    TVLMotionDetect detector;
    std::vector<TReport> reports;
};

} // namespace

TEST(CellSpans, SizesDifferByOneAndAddUp)
{
    struct TCase
    {
        int length, count;
        std::vector<int> spans;
    };
    // Ten columns of 11 leave 210 pixels for 20 columns. 210 / 20 = 10.5 rounds to the even 10,
    // then 200 / 19 = 10.53 rounds to 11, and so on in turn.
    std::vector<int> thirtyColumns(10, 11);
    for (int i = 0; i < 20; ++i)
        thirtyColumns.push_back(i % 2 == 0 ? 10 : 11);
    // A span is the length still left divided by the cells still left, with halves rounded to the
    // even number: 480 / 7 = 68.57 gives 69, then 411 / 6 = 68.5 gives 68. With more cells than
    // pixels some spans are 0, as for 3 over 8, and a count of 0 gives an empty list.
    const TCase cases[] = {
        {480, 7, {69, 68, 69, 68, 69, 68, 69}},
        {100, 8, {12, 13, 12, 13, 12, 13, 12, 13}},
        {320, 30, thirtyColumns},
        {240, 20, std::vector<int>(20, 12)},
        {320, 10, std::vector<int>(10, 32)},
        {3, 8, {0, 0, 0, 1, 0, 1, 0, 1}},
        {5, 0, {}},
    };
    for (const TCase& c : cases) {
        std::vector<int> spans;
        CellSpans(c.length, c.count, spans);
        EXPECT_EQ(spans, c.spans) << c.length << " over " << c.count;
    }
}

TEST(MotionDetect, CellValuesByCountModeAndCellSize)
{
    struct TCase
    {
        const char* name;
        std::uint32_t cols, rows;
        TVLMotionCountMode mode;
        int changed;         // pixels changed inside cell (2, 1)
        std::uint8_t value;  // their new value over a background of 100
        int expected;
    };
    // A cell of 200 pixels or more is valued by its changed pixels in absolute mode; otherwise the
    // value is a percentage rounded down: 77 x 100 / 768 = 10.03 gives 10, and 66 x 100 / 132
    // gives 50. A pixel counts from a difference of 50 gray levels, brighter or darker, hence the
    // rows with 150 and 149 over 100.
    const TCase cases[] = {
        // 10 x 10 over 320 x 240: cells of 32 x 24 = 768 pixels.
        {"absolute count", 10, 10, cmAbsolute, 77, 200, 77},
        {"percentage", 10, 10, cmProportional, 77, 200, 10},
        {"difference 50 counts", 10, 10, cmAbsolute, 77, 150, 77},
        {"difference 49 does not", 10, 10, cmAbsolute, 77, 149, 0},
        {"darker counts too", 10, 10, cmAbsolute, 40, 50, 40},
        {"all pixels", 10, 10, cmProportional, 768, 0, 100},
        // 30 x 20: cell (2, 1) is 11 x 12 = 132 pixels, under 200, so a percentage even in absolute mode.
        {"small cell is a percentage", 30, 20, cmAbsolute, 66, 200, 50},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TDetectorFixture f(c.cols, c.rows, 9, c.mode);
        const TImage background = Gray(320, 240, 100);
        // The vector receives widths, not offsets, so the left edge of column 2 is the sum of the
        // first two: 32 + 32 = 64 with 10 columns, 11 + 11 = 22 with 30.
        std::vector<int> starts;
        CellSpans(320, static_cast<int>(c.cols), starts);
        const int x0 = starts[0] + starts[1];
        // Both row counts divide 240 evenly, so row 1 begins one cell height down, at 24 or at 12.
        const int y0 = 240 / static_cast<int>(c.rows);
        const int cellWidth = starts[2];
        f.detector.ProcessImage(background);
        // The block wraps at the cell's own width, which keeps the change inside cell (2, 1). The
        // zeros expected of the cells to its left and below show that no pixel is counted across
        // an edge.
        f.detector.ProcessImage(WithBlock(background, x0, y0, cellWidth, c.changed, c.value));
        EXPECT_EQ(f.detector.GetItem(2, 1), c.expected);
        EXPECT_EQ(f.detector.GetItem(1, 1), 0);
        EXPECT_EQ(f.detector.GetItem(2, 2), 0);
        // At sensitivity 9 a value must be above 0 to be reported, so the row with a difference of
        // 49 must leave the list empty.
        if (c.expected > 0) {
            ASSERT_EQ(f.reports.size(), 1u);
            EXPECT_EQ(f.reports[0].value, c.expected);
            EXPECT_EQ(f.reports[0].column, 2);
            EXPECT_EQ(f.reports[0].row, 1);
        } else {
            EXPECT_TRUE(f.reports.empty());
        }
    }
}

TEST(MotionDetect, AbsoluteModeNeedsTwoHundredPixels)
{
    // 20 x 10 cells over 400 x 100: 20 x 10 = 200 pixels (absolute) next to 19 x 10 = 190 (percentage).
    struct TCase
    {
        int width;
        int expected;
    };
    // The two widths sit on either side of the limit: exactly 200 pixels still gives the plain
    // count of 50, while 190 pixels gives 5000 / 190 = 26.3, rounded down to 26.
    for (const TCase& c : {TCase{400, 50}, TCase{380, 50 * 100 / 190}}) {
        TDetectorFixture f(20, 10, 9, cmAbsolute);
        const TImage background = Gray(c.width, 100, 0);
        f.detector.ProcessImage(background);
        f.detector.ProcessImage(WithBlock(background, 0, 0, c.width / 20, 50, 255));
        EXPECT_EQ(f.detector.GetItem(0, 0), c.expected) << c.width;
    }
}

TEST(MotionDetect, ThresholdsFollowSensitivity)
{
    struct TCase
    {
        std::uint8_t sensitivity;
        int changed;  // of 768 pixels, absolute mode
        bool motion;
    };
    // The threshold is (9 - sensitivity) x 12 and the value has to be above it: 24 at sensitivity
    // 7, so 24 pixels are quiet and 25 are motion; 96 at sensitivity 1. Sensitivity 0 switches a
    // cell off. Above 9 the formula in ReferenceAnalysis goes negative and wraps to a number
    // larger than any count here, so such a cell stays quiet too.
    const TCase cases[] = {
        {7, 24, false}, {7, 25, true},   {9, 1, true},    {9, 0, false},  {1, 96, false},
        {1, 97, true},  {0, 768, false}, {10, 768, false}, {255, 768, false},
    };
    for (const TCase& c : cases) {
        TDetectorFixture f(10, 10, c.sensitivity, cmAbsolute);
        const TImage background = Gray(320, 240, 10);
        f.detector.ProcessImage(background);
        // Cell (4, 3) starts at pixel (128, 72), as the cells are 32 x 24.
        f.detector.ProcessImage(WithBlock(background, 32 * 4, 24 * 3, 32, c.changed, 250));
        EXPECT_EQ(f.reports.size(), c.motion ? 1u : 0u)
            << "sensitivity " << int(c.sensitivity) << ", " << c.changed << " pixels";
        // The size check above does not end the test when it fails, so an empty list must be kept
        // from being indexed here.
        if (c.motion && !f.reports.empty()) {
            EXPECT_EQ(f.reports[0].value, c.changed);
            EXPECT_EQ(f.reports[0].column, 4);
            EXPECT_EQ(f.reports[0].row, 3);
        }
    }
}

// A camera's sensor noise, drawn afresh in every frame, is no motion at the program's default
// sensitivity (7 on a 10 x 10 grid), from the sparse noise of a lit room to a grainy picture in
// poor light; a white object is.
TEST(MotionDetect, SensorNoiseIsNoMotionAndAnObjectIs)
{
    struct TCase
    {
        const char* name;
        unsigned noisyOneIn;  // one pixel in this many is noisy
        int amplitude;        // the noise's largest step, either way
        bool object;
        bool motion;
    };
    // An amplitude of 24 is the most that can stay quiet whatever is drawn: a pixel at +24 in one
    // frame and -24 in the next differs by 48, still under the 50 that counts. The object row uses
    // the same noise as the first row, which must give no report, so its report comes from the
    // object.
    const TCase cases[] = {
        {"sparse noise of a lit room", 32, 12, false, false},
        {"grainy picture in poor light", 1, 24, false, false},
        {"an object in a noisy room", 32, 12, true, true},
    };
    constexpr int Width = 640, Height = 480;
    for (const TCase& c : cases) {
        TDetectorFixture f(10, 10, 7);
        // The generator starts from a fixed seed for each row but runs on from frame to frame, so
        // the noise differs between frames while a failing run can be repeated.
        std::mt19937 random(7);
        for (int frame = 0; frame < 4; ++frame) {
            TImage image(Width, Height);
            for (int y = 0; y < Height; ++y) {
                std::uint8_t* row = image.MutableRow(y);
                // The loop walks bytes, three to a pixel; x / 3 is the pixel's column, so its
                // three channels share one base level, rising from left to right and from top to
                // bottom.
                for (int x = 0; x < Width * 3; ++x) {
                    int value = 30 + x / 3 * 160 / Width + y * 60 / Height;
                    // Noise is drawn for each byte. The remainder by 2 x amplitude + 1 gives 0 to
                    // 24 for an amplitude of 12, and taking 12 off makes that -12 to 12.
                    if (random() % c.noisyOneIn == 0)
                        value += static_cast<int>(random() % (2 * c.amplitude + 1)) - c.amplitude;
                    row[x] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
                }
            }
            // The object fills cell (1, 1) of 64 x 48 pixels in the last frame. The background
            // there is below 90, so all 3072 pixels change by far more than 50.
            if (c.object && frame == 3)
                image = WithBlock(image, 64, 48, 64, 64 * 48, 255);
            f.detector.ProcessImage(image);
        }
        EXPECT_EQ(!f.reports.empty(), c.motion) << c.name;
    }
}

TEST(MotionDetect, LargestValueWinsAndTiesGoToFirstCell)
{
    struct TBlock
    {
        int column, row, changed;
    };
    struct TCase
    {
        std::vector<TBlock> blocks;
        TReport expected;
    };
    // A later cell replaces the best one only with a larger value, so of two cells at 30 the one
    // met first in row-major order stays, whatever the order in which the blocks were drawn. 31
    // beats 30 although it comes later.
    const TCase cases[] = {
        {{{0, 1, 30}, {5, 0, 30}}, {30, 5, 0}},  // (5, 0) comes first in row-major order
        {{{9, 9, 30}, {0, 0, 30}}, {30, 0, 0}},
        {{{0, 0, 30}, {3, 2, 31}}, {31, 3, 2}},
    };
    for (const TCase& c : cases) {
        TDetectorFixture f(10, 10, 9, cmAbsolute);
        const TImage background = Gray(320, 240, 0);
        // The blocks are stacked in one frame so that both cells change in the same comparison and
        // have to compete for its single report.
        TImage moved = background;
        for (const TBlock& b : c.blocks)
            moved = WithBlock(moved, b.column * 32, b.row * 24, 32, b.changed, 255);
        f.detector.ProcessImage(background);
        f.detector.ProcessImage(moved);
        ASSERT_EQ(f.reports.size(), 1u);
        EXPECT_EQ(f.reports[0].value, c.expected.value);
        EXPECT_EQ(f.reports[0].column, c.expected.column);
        EXPECT_EQ(f.reports[0].row, c.expected.row);
    }
}

TEST(MotionDetect, FirstFramesOnlyPrime)
{
    // Alternating frames always differ everywhere; the steps say what happens before each frame.
    enum TStep { Frame, Disable, Enable, NewSize };
    struct TCase
    {
        const char* name;
        std::vector<TStep> steps;
        int reports;
    };
    // In the third row the second frame gives the one report, the third finds the detector off,
    // and the fourth only primes it again. In the fourth row it takes two frames after the
    // detector is back on to get a report. A new size works like a first frame.
    const TCase cases[] = {
        {"first frame", {Frame}, 0},
        {"second frame", {Frame, Frame}, 1},
        {"after re-enabling", {Frame, Frame, Disable, Frame, Enable, Frame}, 1},
        {"second after re-enabling", {Frame, Disable, Frame, Enable, Frame, Frame}, 1},
        {"new size", {Frame, NewSize, Frame}, 0},
        {"new size then same", {Frame, NewSize, Frame, Frame}, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TDetectorFixture f(4, 4);
        int sent = 0, differences = 0;
        // Counting the frames on the main output shows more than the reports do: a frame that only
        // primes, or that meets a disabled detector, must not be passed on either. The third row
        // sends four frames and expects one to come out.
        TVideoInputPin out([&](const TVideoFrame&) { ++sent; });
        TVideoInputPin diff([&](const TVideoFrame&) { ++differences; });
        out.Connect(f.detector.OutputPin());
        diff.Connect(f.detector.MotionOutputPin());
        int width = 64, frames = 0;
        for (TStep step : c.steps) {
            if (step == Disable)
                f.detector.SetEnabled(false);
            else if (step == Enable)
                f.detector.SetEnabled(true);
            else if (step == NewSize)
                width = 80;
            else
                f.detector.ProcessImage(Gray(width, 48, frames++ % 2 ? 255 : 0));
        }
        EXPECT_EQ(static_cast<int>(f.reports.size()), c.reports);
        EXPECT_EQ(sent, c.reports);
        // The difference output is bounded loosely here; what is held strictly is that a run
        // without a comparison sends no difference image.
        EXPECT_LE(differences, frames);
        if (c.reports == 0) {
            EXPECT_EQ(differences, 0);
        }
    }
}

TEST(MotionDetect, OutputsCarryTheArrivedFrameAndTheDifference)
{
    TDetectorFixture f(2, 2);
    std::vector<TVideoFrame> sent, differences;
    TVideoInputPin out([&](const TVideoFrame& frame) { sent.push_back(frame); });
    TVideoInputPin diff([&](const TVideoFrame& frame) { differences.push_back(frame); });
    out.Connect(f.detector.OutputPin());
    diff.Connect(f.detector.MotionOutputPin());

    TImage first(4, 2, TPixelFormat::Bgr24, {10, 10, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                             0, 0, 0,    0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Two pixels change. Blue 200 at (1, 0) is worth 200 x 7471 / 65536 = 22.8, so gray 23, too
    // little to count; red 255 at (3, 1) gives 255 x 19595 / 65536 = 76.2, so gray 76, which
    // counts.
    TImage second(4, 2, TPixelFormat::Bgr24, {10, 10, 10, 200, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                              0, 0, 0,    0, 0, 0, 0, 0, 0, 0, 0, 255});
    f.detector.ProcessImage(first);
    f.detector.ProcessImage(second);  // no motion: every cell under 50 but pixel (3, 1)
    ASSERT_EQ(sent.size(), 1u);
    // The main output passes on the frame that arrived without copying its pixels, so a consumer
    // sees the picture as it came, not the gray one used for the comparison.
    EXPECT_TRUE(sent[0].Image().SharesPixelsWith(second));
    ASSERT_EQ(differences.size(), 1u);
    const TImage& d = differences[0].Image();
    ASSERT_EQ(d.Format(), TPixelFormat::Gray8);
    // The difference image holds the full gray step of each pixel, also where it is under 50; the
    // limit applies to counting and not to what is sent.
    const std::vector<std::uint8_t> expected = {0, GrayOf(200, 0, 0), 0, 0, 0, 0, 0, GrayOf(0, 0, 255)};
    EXPECT_EQ(std::vector<std::uint8_t>(d.Bits(), d.Bits() + d.ByteSize()), expected);
    ASSERT_EQ(f.reports.size(), 1u);
    EXPECT_EQ(f.reports[0].value, 50);  // one of the 2 pixels of cell (1, 1)
    EXPECT_EQ(f.reports[0].column, 1);
    EXPECT_EQ(f.reports[0].row, 1);
}

TEST(MotionDetect, YuyFramesAreComparedInGray)
{
    TDetectorFixture f(1, 1, 9, cmProportional);
    std::vector<TVideoFrame> sent;
    TVideoInputPin out([&](const TVideoFrame& frame) { sent.push_back(frame); });
    out.Connect(f.detector.OutputPin());
    // 3 x 1: one pair and a half pair; luma 20 everywhere, then 90 for the first pixel.
    f.detector.ProcessImage(TVideoFrame::FromYuy2(3, 1, {20, 128, 20, 128, 20, 128, 0, 128}));
    // The fourth luma byte only fills up the last pair. One changed pixel of three is 33 percent;
    // counting the filler as a pixel would give 25.
    f.detector.ProcessImage(TVideoFrame::FromYuy2(3, 1, {90, 128, 20, 128, 20, 128, 0, 128}));
    ASSERT_EQ(f.reports.size(), 1u);
    EXPECT_EQ(f.reports[0].value, 33);
    ASSERT_EQ(sent.size(), 1u);
    // The frame goes on in its own format: comparing it in gray must not turn what the consumers
    // get into something else.
    EXPECT_TRUE(sent[0].IsYuy2());
}

// A camera's JPEG frame is compared on its luma plane: the detector decides as it does on the
// frame's colour decode, and makes no colour of its own, unless the colour noise filter is on.
TEST(MotionDetect, ACameraJpegFrameIsComparedOnItsLumaWithoutMakingItsColour)
{
    constexpr int Width = 640, Height = 480;
    TImage room(Width, Height);
    std::mt19937 random(5);
    // A sloping background with a little noise, one byte in 32 raised by up to 11, gives the
    // encoder something like a real picture while staying far below the step of 50.
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width * 3; ++x)
            room.MutableRow(y)[x] = static_cast<std::uint8_t>(30 + x / 3 * 160 / Width + y * 60 / Height +
                                                              (random() % 32 == 0 ? random() % 12 : 0));
    const std::vector<std::uint8_t> still = EncodeJpeg(room);
    const std::vector<std::uint8_t> entered = EncodeJpeg(WithBlock(room, 200, 150, 96, 96 * 96, 250));
    for (const bool noiseFilter : {false, true}) {
        SCOPED_TRACE(noiseFilter ? "colour noise filter on" : "colour noise filter off");
        // Two detectors with the same settings see the same JPEG files, one through the planes and
        // one through the full colour decode, so that a difference in their reports can only come
        // from the road taken.
        TDetectorFixture planar(10, 10, 7), colour(10, 10, 7);
        planar.detector.NoiseReduction().SetEnabled(noiseFilter);
        colour.detector.NoiseReduction().SetEnabled(noiseFilter);
        std::vector<TImage> frames;
        // Repeating both pictures puts unchanged pairs between the changes: of the four
        // comparisons only still to entered and entered to still may report.
        for (const auto* jpeg : {&still, &still, &entered, &entered, &still}) {
            frames.push_back(DecodeJpegToPlanes(jpeg->data(), jpeg->size()));
            planar.detector.ProcessImage(frames.back());
            colour.detector.ProcessImage(DecodeJpeg(*jpeg));
        }
        ASSERT_EQ(planar.reports.size(), colour.reports.size());
        ASSERT_EQ(planar.reports.size(), 2u);  // the object entering and leaving
        for (std::size_t i = 0; i < planar.reports.size(); ++i) {
            EXPECT_EQ(planar.reports[i].column, colour.reports[i].column);
            EXPECT_EQ(planar.reports[i].row, colour.reports[i].row);
            // The luma plane and the gray worked out from decoded colour can be rounded
            // differently, which may push a pixel across the limit of 50. The value, a pixel count
            // here, may therefore be one off, but the cell must be the same.
            EXPECT_NEAR(planar.reports[i].value, colour.reports[i].value, 1);
        }
        // The frames were kept in the list so that they can be asked afterwards whether their
        // colour was ever made. It must have been with the noise filter on, which works on colour,
        // and must not have been with it off.
        for (const TImage& frame : frames)
            EXPECT_EQ(frame.HasPixels(), noiseFilter);
    }
}

TEST(MotionDetect, GridOutsideFrameAndEmptyGridsAreSafe)
{
    struct TCase
    {
        std::uint32_t cols, rows;
    };
    // The frame is 3 x 2, so 8 columns or 5 rows leave some cells without pixels: 2 rows of pixels
    // over 5 grid rows give heights 0, 0, 1, 0, 1. A cell without area must give 0 and not lead to
    // a division by zero.
    for (const TCase& c : {TCase{8, 2}, TCase{0, 3}, TCase{3, 0}, TCase{0, 0}, TCase{2, 5}}) {
        TDetectorFixture f(c.cols, c.rows, 9, cmProportional);
        f.detector.ProcessImage(Gray(3, 2, 0));
        f.detector.ProcessImage(Gray(3, 2, 255));
        // Cells without pixels are 0; the others see every pixel changed.
        for (std::uint32_t r = 0; r < c.rows; ++r)
            for (std::uint32_t col = 0; col < c.cols; ++col) {
                std::vector<int> w, h;
                CellSpans(3, static_cast<int>(c.cols), w);
                CellSpans(2, static_cast<int>(c.rows), h);
                EXPECT_EQ(f.detector.GetItem(static_cast<int>(col), static_cast<int>(r)),
                          w[col] * h[r] > 0 ? 100 : 0);
            }
        // A column just past the grid or before it is answered with 0, also when the grid has no
        // cells.
        EXPECT_EQ(f.detector.GetItem(static_cast<int>(c.cols), 0), 0);
        EXPECT_EQ(f.detector.GetItem(-1, 0), 0);
        // As soon as the grid has a cell, some cell holds pixels, and as all pixels change from 0
        // to 255 that cell reports 100.
        EXPECT_EQ(f.reports.empty(), c.cols == 0 || c.rows == 0);
    }
}

// ---- The fast path against a plain reading of the whole per-frame computation.

namespace {

// What one compared frame should give: the cell values in row-major order, the winning cell if one
// is above its threshold, and the difference image.
struct TReference
{
    std::vector<std::int32_t> values;
    std::optional<TReport> report;
    std::vector<std::uint8_t> difference;
};

// Pixel i is taken at byte i x channels, which holds only for images without padding between rows,
// such as the ones the random-frame test builds from a byte vector.
std::vector<std::uint8_t> ReferenceGray(const TImage& image)
{
    std::vector<std::uint8_t> gray(static_cast<std::size_t>(image.Width()) * image.Height());
    for (std::size_t i = 0; i < gray.size(); ++i) {
        const std::uint8_t* p = image.Bits() + i * image.Channels();
        // The weights add up to 65536, so the shift by 16 divides by their sum, and adding 32768,
        // half of it, rounds to the nearest level. White gives 255 again and the sum fits an int.
        gray[i] = image.Channels() == 1
                      ? p[0]
                      : static_cast<std::uint8_t>((p[0] * 7471 + p[1] * 38470 + p[2] * 19595 + 32768) >> 16);
    }
    return gray;
}

// Written to be read rather than to be fast: a loop over the grid with a loop over the pixels of
// each cell. It must not call the kernels under test, or a fault shared by both sides would go
// unseen. Both gray frames need width x height bytes, and cells is indexed like the values.
TReference ReferenceAnalysis(const std::vector<std::uint8_t>& previous, const std::vector<std::uint8_t>& gray,
                             int width, int height, int cols, int rows, const std::vector<std::uint8_t>& cells,
                             TVLMotionCountMode mode)
{
    TReference out;
    out.difference.resize(gray.size());
    for (std::size_t i = 0; i < gray.size(); ++i)
        out.difference[i] = static_cast<std::uint8_t>(std::abs(int(gray[i]) - int(previous[i])));
    out.values.assign(static_cast<std::size_t>(cols) * rows, 0);
    // The position is a double so that the division is not cut to a whole number; the value itself
    // stays whole, as whole heights are added to it.
    double y = 0;
    for (int r = 0; r < rows; ++r) {
        // Dividing what is left by the rows left spreads the remainder: 23 pixels over 5 rows
        // gives 4.6, 4.5, 4.67, 4.5 and 5, so heights 5, 4, 5, 4, 5. The last row takes all that
        // remains, so the cells cover the frame exactly.
        const int h = static_cast<int>(std::rint((height - y) / (rows - r)));
        double x = 0;
        for (int c = 0; c < cols; ++c) {
            const int w = static_cast<int>(std::rint((width - x) / (cols - c)));
            long count = 0;
            for (int yy = static_cast<int>(y); yy < static_cast<int>(y) + h; ++yy)
                for (int xx = static_cast<int>(x); xx < static_cast<int>(x) + w; ++xx)
                    count += out.difference[static_cast<std::size_t>(yy) * width + xx] >= 50;
            const long area = static_cast<long>(w) * h;
            // The plain count needs both absolute mode and at least 200 pixels. Other cells get
            // the percentage, rounded down, and a cell without area gets 0 before the division can
            // be reached.
            out.values[c + static_cast<std::size_t>(r) * cols] =
                static_cast<std::int32_t>(mode == cmAbsolute && area >= 200 ? count : area ? count * 100 / area : 0);
            x += w;
        }
        y += h;
    }
    // Starting from 0 and asking for a larger value means that a cell at 0 is not reported, even
    // with a threshold of 0, and that the first of several equal cells is kept.
    std::int32_t max = 0;
    for (std::size_t i = 0; i < out.values.size(); ++i) {
        // A cell at 0 gets the largest int as its threshold, which no value can exceed; 9 gives 0
        // and 7 gives 24. The comparison is made on unsigned numbers.
        const std::uint32_t threshold = cells[i] == 0 ? 2147483647u : static_cast<std::uint32_t>((9 - cells[i]) * 12);
        if (static_cast<std::uint32_t>(out.values[i]) > threshold && out.values[i] > max) {
            max = out.values[i];
            out.report = TReport{max, static_cast<int>(i % cols), static_cast<int>(i / cols)};
        }
    }
    return out;
}

} // namespace

// Runs the body on each road of kernels this processor can run: the plain loops, AVX2 and AVX-512
// (on a machine with AVX-512 the AVX2 road is taken only when the wider one is switched off).
class KernelsTest : public ::testing::TestWithParam<TKernelWidth>
{
protected:
    // Skipping in SetUp keeps the test body from running, so a kernel is not entered on a
    // processor that lacks its instructions. The check has to come before the limit is set.
    void SetUp() override
    {
        if (!ProcessorKernelsRun(GetParam()))
            GTEST_SKIP() << "this processor has no such kernels";
        LimitProcessorKernels(GetParam());
    }
    // The limit does not belong to the test object and would stay in force for the tests that
    // follow. Putting back the widest setting lets them use what the processor offers again.
    void TearDown() override { LimitProcessorKernels(TKernelWidth::Avx512); }
};

INSTANTIATE_TEST_SUITE_P(Kernels, KernelsTest,
                         ::testing::Values(TKernelWidth::Avx512, TKernelWidth::Avx2, TKernelWidth::Plain),
                         [](const ::testing::TestParamInfo<TKernelWidth>& info) {
                             // These become part of the test names, where GoogleTest accepts only
                             // letters, digits and underscores, and they must differ from each
                             // other.
                             return info.param == TKernelWidth::Avx512 ? "Avx512"
                                    : info.param == TKernelWidth::Avx2 ? "Avx2"
                                                                       : "Plain";
                         });

TEST_P(KernelsTest, DetectorMatchesThePlainComputationOnRandomFrames)
{
    struct TCase
    {
        int width, height, cols, rows, channels;
        TVLMotionCountMode mode;
    };
    // The table covers grids that do not divide the frame, cells without pixels (20 x 20 over 17 x
    // 9), gray and colour sources and both count modes, besides the sizes at which the kernels
    // have to split their work.
    const TCase cases[] = {
        {64, 48, 10, 10, 3, cmAbsolute},  {37, 23, 7, 5, 3, cmProportional}, {160, 120, 30, 20, 3, cmAbsolute},
        {50, 41, 3, 9, 1, cmAbsolute},    {17, 9, 20, 20, 3, cmProportional}, {200, 150, 1, 1, 3, cmAbsolute},
        // Cells taller than the 255 rows a byte counter holds, one of them 600 x 600 pixels.
        {600, 600, 1, 1, 3, cmAbsolute},  {130, 700, 2, 2, 3, cmProportional}, {96, 520, 3, 1, 1, cmAbsolute},
        // Cells wide enough that a band of rows must be cut short for the 16-bit sums.
        {1100, 80, 1, 1, 3, cmAbsolute},  {700, 300, 2, 1, 3, cmProportional},
        // Many grid rows of a few pixel rows each, and more cells than columns of the wide steps.
        {320, 240, 100, 100, 3, cmProportional}, {129, 67, 33, 17, 3, cmAbsolute},
        // Cells of a few columns that are also taller than a byte counter holds.
        {640, 600, 100, 2, 3, cmAbsolute}, {250, 520, 40, 1, 1, cmProportional},
    };
    std::mt19937 random(12345);
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " grid " + std::to_string(c.cols) +
                     "x" + std::to_string(c.rows));
        TVLMotionDetect detector;
        detector.NoiseReduction().SetEnabled(false);
        detector.SetCountMode(c.mode);
        detector.MotionGrid().SetCols(static_cast<std::uint32_t>(c.cols));
        detector.MotionGrid().SetRows(static_cast<std::uint32_t>(c.rows));
        std::vector<std::uint8_t> cells(static_cast<std::size_t>(c.cols) * c.rows);
        for (int r = 0; r < c.rows; ++r)
            for (int col = 0; col < c.cols; ++col) {
                // The remainder by 10 gives 0 to 9: cells that are off, cells that report on the
                // smallest value, and those between. The same number goes to the detector and to
                // the table for the reference, in the same row-major order.
                const auto s = static_cast<std::uint8_t>(random() % 10);
                cells[col + static_cast<std::size_t>(r) * c.cols] = s;
                detector.MotionGrid().SetItem(static_cast<std::uint32_t>(col), static_cast<std::uint32_t>(r), s);
            }
        std::optional<TReport> reported;
        detector.OnMotionDetect = [&](TVLMotionDetect*, int value, TVLPoint cell) {
            reported = TReport{value, cell.X, cell.Y};
        };
        std::vector<std::uint8_t> difference;
        // The bytes are copied inside the handler, since the frame is only lent to it for the
        // call.
        TVideoInputPin diff([&](const TVideoFrame& frame) {
            difference.assign(frame.Image().Bits(), frame.Image().Bits() + frame.Image().ByteSize());
        });
        diff.Connect(detector.MotionOutputPin());

        const auto format = c.channels == 3 ? TPixelFormat::Bgr24 : TPixelFormat::Gray8;
        std::vector<std::uint8_t> previousGray;
        for (int frame = 0; frame < 4; ++frame) {
            // Frames drift from the last one so both changed and unchanged pixels are common.
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(c.width) * c.height * c.channels);
            // Three bytes in four lie between 128 and 147, so two such values are at most 19 apart
            // and stay below the step of 50; the fourth may be anything and often crosses it.
            for (auto& b : bytes)
                b = static_cast<std::uint8_t>(random() % 4 == 0 ? random() % 256 : 128 + random() % 20);
            const TImage image(c.width, c.height, format, bytes);
            // Without the reset, a report from an earlier frame would pass for one of this frame
            // when the detector stays silent.
            reported.reset();
            detector.ProcessImage(image);
            const std::vector<std::uint8_t> gray = ReferenceGray(image);
            // The first frame has nothing to be compared with and only primes the detector; the
            // other three are checked in full.
            if (frame > 0) {
                const TReference expected =
                    ReferenceAnalysis(previousGray, gray, c.width, c.height, c.cols, c.rows, cells, c.mode);
                for (int r = 0; r < c.rows; ++r)
                    for (int col = 0; col < c.cols; ++col)
                        ASSERT_EQ(detector.GetItem(col, r), expected.values[col + static_cast<std::size_t>(r) * c.cols])
                            << "cell " << col << "," << r << " frame " << frame;
                ASSERT_EQ(reported.has_value(), expected.report.has_value());
                if (reported) {
                    EXPECT_EQ(reported->value, expected.report->value);
                    EXPECT_EQ(reported->column, expected.report->column);
                    EXPECT_EQ(reported->row, expected.report->row);
                }
                EXPECT_EQ(difference, expected.difference);
            }
            // The stored gray moves on with each frame, whether or not motion was found, so the
            // reference has to do the same or later frames would be compared with the wrong one.
            previousGray = gray;
        }
    }
}

TEST(ImagePrimitives, RowOperationsAgreeWithTheirDefinition)
{
    // A length of 1000 is no multiple of 16, 32 or 64, so the bytes left over after wide steps are
    // checked along with the rest.
    std::mt19937 random(7);
    std::vector<std::uint8_t> a(1000), b(1000), out(1000), bgr(3000), gray(1000);
    for (auto* v : {&a, &b, &bgr})
        for (auto& x : *v)
            x = static_cast<std::uint8_t>(random());
    AbsDiff(a.data(), b.data(), out.data(), a.size());
    BgrToGray(bgr.data(), gray.data(), gray.size());
    std::size_t inRange = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(out[i], std::abs(a[i] - b[i]));
        ASSERT_EQ(gray[i], GrayOf(bgr[3 * i], bgr[3 * i + 1], bgr[3 * i + 2]));
        inRange += a[i] >= 50;
    }
    // Both ends belong to the range: the plain loop counts 50 itself and all values up to 255, and
    // the range 0 to 255 has to return the full length.
    EXPECT_EQ(CountInRange(a.data(), a.size(), 50, 255), inRange);
    EXPECT_EQ(CountInRange(a.data(), a.size(), 0, 255), a.size());
    // The weights add up to one: gray levels map to themselves.
    for (unsigned v : {0u, 1u, 127u, 128u, 254u, 255u})
        EXPECT_EQ(GrayOf(v, v, v), v);
}

TEST(ImagePrimitives, FusedRowMatchesItsDefinition)
{
    // Every colour once: rows of 256 blues for each green and red, against a previous row that
    // puts differences of 49, 50 and others in every row.
    std::vector<std::uint8_t> bgr(256 * 3), previous(256), gray(256), difference(256), counts(256);
    std::vector<std::uint8_t> fastGray(256), fastDifference(256), fastCounts(256), wholeGray(256), wholeCounts(256);
    // 37 is odd, so i x 37 modulo 256 takes each of the 256 values once, and the previous row
    // holds every gray level in a scattered order.
    for (int i = 0; i < 256; ++i)
        previous[i] = static_cast<std::uint8_t>((i * 37) & 0xFF);
    for (int green = 0; green < 256; ++green)
        for (int red = 0; red < 256; ++red) {
            for (int b = 0; b < 256; ++b) {
                bgr[3 * b] = static_cast<std::uint8_t>(b);
                bgr[3 * b + 1] = static_cast<std::uint8_t>(green);
                bgr[3 * b + 2] = static_cast<std::uint8_t>(red);
            }
            // The row pass adds to the counters instead of setting them, so both sets have to be
            // emptied before each row for 0 or 1 to be the right answer.
            std::fill(counts.begin(), counts.end(), 0);
            std::fill(fastCounts.begin(), fastCounts.end(), 0);
            // Odd widths leave tails for the plain loop after the wide steps.
            const int width = 256 - (green + red) % 7;
            // The plain and the fast form get the same input and separate outputs. Both are
            // checked against GrayOf and not merely against each other, so a mistake they share
            // would show as well.
            GrayDiffCountRowPortable(bgr.data(), 3, previous.data(), gray.data(), difference.data(), counts.data(),
                                     width, 50);
            GrayDiffCountRow(bgr.data(), 3, previous.data(), fastGray.data(), fastDifference.data(),
                             fastCounts.data(), width, 50);
            // And the whole row, so that every colour also goes through the wide steps.
            GrayDiffCountRow(bgr.data(), 3, previous.data(), wholeGray.data(), nullptr, wholeCounts.data(), 256, 50);
            for (int b = 0; b < 256; ++b)
                ASSERT_EQ(wholeGray[b], GrayOf(b, green, red)) << b << "," << green << "," << red;
            // Only the first width entries were written in this round; those behind them still
            // hold values of an earlier row.
            for (int b = 0; b < width; ++b) {
                const std::uint8_t expected = GrayOf(b, green, red);
                const int d = std::abs(int(expected) - int(previous[b]));
                ASSERT_EQ(gray[b], expected) << b << "," << green << "," << red;
                ASSERT_EQ(fastGray[b], expected) << b << "," << green << "," << red;
                ASSERT_EQ(difference[b], d);
                ASSERT_EQ(fastDifference[b], d);
                // One row can raise a counter by one at most, and the difference of 50 itself
                // counts.
                ASSERT_EQ(counts[b], d >= 50 ? 1 : 0);
                ASSERT_EQ(fastCounts[b], d >= 50 ? 1 : 0);
            }
        }
}

TEST(ImagePrimitives, SpanSumsAddEachSpanOnce)
{
    // Spans around the 64-counter steps of the wide path, empty ones, and counters of 255, so
    // that a byte read from a neighbouring span or a lost carry shows in the total.
    struct TCase
    {
        std::vector<int> spans;
    };
    const TCase cases[] = {
        {{64, 64, 64}}, {{1, 63, 65, 127, 128, 129}}, {{0, 5, 0, 7, 0}}, {{6, 7, 6, 7, 6, 7, 6}}, {{300}}, {{}},
    };
    std::mt19937 random(7);
    for (const TCase& c : cases) {
        int width = 0;
        for (int span : c.spans)
            width += span;
        // The 64 extra bytes hold 255, so that a step reaching past the last span would add
        // something that shows in the total.
        std::vector<std::uint8_t> counts(static_cast<std::size_t>(width) + 64, 255);
        for (int i = 0; i < width; ++i)
            counts[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % 3 == 0 ? 255 : random() % 256);
        // The sums start at 1000 because the kernel adds to what is there, as it must when a cell
        // is made up of several bands. A kernel that overwrote them would fail.
        std::vector<std::uint32_t> sums(c.spans.size(), 1000), expected(c.spans.size(), 1000);
        std::size_t at = 0;
        // The spans lie one behind the other, so a running position is enough; an empty span takes
        // no counter and its sum has to stay at 1000.
        for (std::size_t i = 0; i < c.spans.size(); ++i)
            for (int k = 0; k < c.spans[i]; ++k)
                expected[i] += counts[at++];
        AddSpanSums(counts.data(), c.spans.data(), c.spans.size(), sums.data());
        EXPECT_EQ(sums, expected) << c.spans.size() << " spans over " << width;
    }
}

TEST_P(KernelsTest, PrefixAndCellSumsAddEachCellOnce)
{
    // Widths around the 16- and 32-counter steps, counters of 255 so that a lost carry shows, cells
    // of every width including empty ones, and more cells than one step of sixteen.
    std::mt19937 random(3);
    for (const int width : {0, 1, 15, 16, 17, 31, 32, 33, 47, 48, 64, 100, 640, 1000}) {
        SCOPED_TRACE(width);
        std::vector<std::uint8_t> counts(static_cast<std::size_t>(width));
        for (auto& v : counts)
            v = static_cast<std::uint8_t>(random() % 3 == 0 ? 255 : random() % 256);
        // Entry x + 1 holds the sum of the counters 0 to x, so there is one entry more than there
        // are counters. The 7s make sure that the leading 0 is written by the kernel and was not
        // there before.
        std::vector<std::uint16_t> prefix(counts.size() + 2, 7);
        // The kernel empties the counters while it sums them, so it gets a copy; the originals are
        // needed below for the expected sums.
        std::vector<std::uint8_t> emptied = counts;
        ColumnPrefixSums(emptied.data(), width, prefix.data());
        EXPECT_EQ(emptied, std::vector<std::uint8_t>(counts.size(), 0));
        std::uint32_t run = 0;
        ASSERT_EQ(prefix[0], 0);
        for (int x = 0; x < width; ++x) {
            // The entries have 16 bits and may wrap: 1000 counters of 255 add up to 255000. That
            // does no harm, because the difference of two entries modulo 65536 is still right for
            // a cell whose own sum stays below 65536, and 8 columns reach 2040 at most.
            run += counts[static_cast<std::size_t>(x)];
            ASSERT_EQ(prefix[static_cast<std::size_t>(x) + 1], run % 65536) << x;
        }
        std::vector<std::int32_t> starts, ends;
        for (int x = 0; x < width;) {
            // A draw of 0 makes an empty cell and leaves x where it is, so several cells may begin
            // in the same column; the loop ends once a cell reaches the width. For width 0 there
            // are no cells at all.
            const int w = std::min(width - x, static_cast<int>(random() % 9));
            starts.push_back(x);
            ends.push_back(x + w);
            x += w;
        }
        std::vector<std::uint32_t> sums(starts.size(), 5), expected(starts.size(), 5);
        for (std::size_t i = 0; i < starts.size(); ++i)
            for (int x = starts[i]; x < ends[i]; ++x)
                expected[i] += counts[static_cast<std::size_t>(x)];
        // Only the ends are handed over. The cells therefore have to lie next to each other from
        // column 0 on, with each start given by the end before it.
        AddCellSums(prefix.data(), ends.data(), ends.size(), sums.data());
        EXPECT_EQ(sums, expected);
    }
}

TEST_P(KernelsTest, NarrowCellSumsAddEachCellOnce)
{
    // Widths around the 64-counter blocks, counters of 255, empty cells and cells of up to eight
    // columns, more than one group of eight; counters past the width must not be added.
    std::mt19937 random(4);
    for (const int width : {1, 8, 63, 64, 65, 130, 640, 1000}) {
        SCOPED_TRACE(width);
        // The 128 bytes behind the row hold 200 and take no part in it. They reveal a sum that
        // reads too far, and further down also a kernel that empties more than the row.
        std::vector<std::uint8_t> counts(static_cast<std::size_t>(width) + 128, 200);
        for (int x = 0; x < width; ++x)
            counts[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(random() % 3 == 0 ? 255 : random() % 256);
        std::vector<std::int32_t> ends;
        // At least three cells are made even for a width of 1; once x has reached the width, the
        // additional ones are empty.
        for (int x = 0; x < width || ends.size() < 3;) {
            x = std::min(width, x + static_cast<int>(random() % (NarrowCellWidth + 1)));
            ends.push_back(x);
        }
        TNarrowCells cells;
        // The layout depends only on the cell ends, so it is worked out once and then passed to
        // the summing kernel. It reports false when the cells do not suit this road, and the
        // caller must check that first.
        ASSERT_TRUE(LayNarrowCells(ends.data(), ends.size(), cells));
        std::vector<std::uint32_t> sums(ends.size(), 5), expected(ends.size(), 5);
        for (std::size_t i = 0; i < ends.size(); ++i)
            for (int x = i == 0 ? 0 : ends[i - 1]; x < ends[i]; ++x)
                expected[i] += counts[static_cast<std::size_t>(x)];
        std::vector<std::uint8_t> emptied = counts;
        // Expected afterwards: the counters of the row are zero and the 200s behind it are
        // untouched.
        std::fill_n(emptied.begin(), width, 0);
        AddNarrowCellSums(counts.data(), width, cells, sums.data());
        EXPECT_EQ(sums, expected);
        EXPECT_EQ(counts, emptied);
    }
    // A cell wider than eight columns is left to the prefix sums.
    TNarrowCells cells;
    // The cells are 8, 8, 9 and 5 columns wide. The third makes the whole set unfit, while the
    // first two alone, exactly at the limit, are accepted.
    const std::int32_t wide[] = {8, 16, 25, 30};
    EXPECT_FALSE(LayNarrowCells(wide, 4, cells));
    EXPECT_TRUE(LayNarrowCells(wide, 2, cells));
}

TEST_P(KernelsTest, NarrowCellValuesAgreeWithSumsThenValues)
{
    // The one-walk form against the sums followed by the values: widths around the 64-counter
    // blocks, counters of 255, empty cells, with and without counts carried from earlier bands,
    // both count modes, cells small and large enough to count, thresholds on either side.
    std::mt19937 random(5);
    for (const int width : {1, 8, 63, 64, 65, 130, 640, 1000})
        for (const bool carry : {false, true})
            for (const bool absolute : {false, true}) {
                SCOPED_TRACE(std::to_string(width) + (carry ? " carried" : "") + (absolute ? " absolute" : ""));
                std::vector<std::uint8_t> counts(static_cast<std::size_t>(width) + 128, 200);
                for (int x = 0; x < width; ++x)
                    counts[static_cast<std::size_t>(x)] =
                        static_cast<std::uint8_t>(random() % 3 == 0 ? 255 : random() % 256);
                std::vector<std::int32_t> ends;
                for (int x = 0; x < width || ends.size() < 3;) {
                    x = std::min(width, x + static_cast<int>(random() % (NarrowCellWidth + 1)));
                    ends.push_back(x);
                }
                TNarrowCells cells;
                ASSERT_TRUE(LayNarrowCells(ends.data(), ends.size(), cells));
                const std::size_t n = ends.size();
                std::vector<std::uint32_t> carried(n), thresholds(n);
                std::vector<double> scales(n);
                for (std::size_t i = 0; i < n; ++i) {
                    const int cellWidth = ends[i] - (i == 0 ? 0 : ends[i - 1]);
                    // The area stands for a cell of 400 rows with carried counts and of 255 rows
                    // without, the most a byte counter can hold. It bounds the count, so no
                    // percentage goes above 100.
                    const std::uint32_t area = static_cast<std::uint32_t>(cellWidth) * (carry ? 400 : 255);
                    // Up to 145 per column is carried and the counters add up to 255, which
                    // together gives the 400 rows assumed for the area. An empty cell draws from a
                    // range of one and carries 0.
                    carried[i] = carry ? static_cast<std::uint32_t>(random() % (145 * cellWidth + 1)) : 0;
                    // The value is 100 x count x scale. A scale of 0.01 therefore gives back the
                    // count, 1 / area gives the percentage, and 0 keeps a cell without area at 0
                    // without dividing by it.
                    scales[i] = absolute && area >= 200 ? 0.01 : area ? 1.0 / area : 0.0;
                    // About one cell in four gets the largest 32-bit threshold and can never win,
                    // like a cell that is switched off; the others lie on either side of the usual
                    // values.
                    thresholds[i] = random() % 4 == 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(random() % 400);
                }
                std::vector<std::uint32_t> sums = carried;
                // The summing form empties its counters, so it works on a copy and leaves the
                // originals for the one-walk form.
                std::vector<std::uint8_t> summed = counts;
                AddNarrowCellSums(summed.data(), width, cells, sums.data());
                // One slot more than there are cells, set to -7 in both lists, shows a value
                // written behind the last cell.
                std::vector<std::int32_t> expected(n + 1, -7), values(n + 1, -7);
                const std::int32_t expectedBest =
                    CellValues(sums.data(), scales.data(), thresholds.data(), n, expected.data());
                const std::vector<std::uint8_t> before = counts;
                // A null pointer for the carried counts means that nothing came from earlier
                // bands, which has to equal a list of zeros such as the one used for the expected
                // sums.
                const std::int32_t best = NarrowCellValues(counts.data(), cells, carry ? carried.data() : nullptr,
                                                           scales.data(), thresholds.data(), values.data());
                EXPECT_EQ(values, expected);
                EXPECT_EQ(best, expectedBest);
                // Unlike AddNarrowCellSums, this form must leave the counters as they were, so
                // whoever starts a new band has to restart or empty them separately.
                EXPECT_EQ(counts, before);
            }
}

TEST_P(KernelsTest, PercentagesAreExactForEveryCount)
{
    // Every count of cells of chosen areas, the counts carried into cells without columns: the
    // percentage is floor(100 x count / area), also where it is a whole number.
    const std::uint8_t counts[128] = {};
    // The counters are all zero and the cells below have no columns, so a value can come from the
    // carried count alone. That allows any count to be tried without building a picture for it.
    for (const std::uint32_t area : {1u, 3u, 7u, 30u, 209u, 1000u, 4095u, 9999u, 65536u, 300007u}) {
        SCOPED_TRACE(area);
        // One cell for each count from 0 to area, both included, so that one call covers them all.
        const std::size_t n = area + 1;
        const std::vector<std::int32_t> ends(n, 0);
        TNarrowCells cells;
        ASSERT_TRUE(LayNarrowCells(ends.data(), n, cells));
        std::vector<std::uint32_t> carried(n), thresholds(n, 0);
        for (std::size_t c = 0; c < n; ++c)
            carried[c] = static_cast<std::uint32_t>(c);
        // 1 / area is mostly not exact in binary, and a product a hair too small would be cut to
        // the number below: for an area of 3, a count of 3 must give 100 and not 99, while a count
        // of 1 gives 33.
        const std::vector<double> scales(n, 1.0 / area);
        std::vector<std::int32_t> values(n, -1);
        const std::int32_t best =
            NarrowCellValues(counts, cells, carried.data(), scales.data(), thresholds.data(), values.data());
        for (std::size_t c = 0; c < n; ++c)
            ASSERT_EQ(values[c], static_cast<std::int32_t>(100 * c / area)) << c;
        // The last cell has count equal to area, and with thresholds of 0 its 100 is the largest
        // value allowed to win.
        EXPECT_EQ(best, 100);
    }
}

TEST_P(KernelsTest, ScaleOfOneHundredthKeepsEveryCount)
{
    // A cell valued by its count goes through the percentage arithmetic with the scale 0.01: every
    // count from 0 to 2^20, and larger ones up to the largest a value holds, must come out whole,
    // by both the one-walk form and the values from sums.
    std::vector<std::uint32_t> counts;
    for (std::uint32_t c = 0; c <= (1u << 20); ++c)
        counts.push_back(c);
    std::mt19937 random(6);
    // The remainder by 2^31 keeps the counts within what a signed 32-bit value can hold, which is
    // the type of the results.
    for (int i = 0; i < 100000; ++i)
        counts.push_back(static_cast<std::uint32_t>(random() % 2147483648u));
    // The last thousand counts below the limit are added on purpose, as a random draw would hardly
    // hit them and rounding up there would leave the range.
    for (std::uint32_t c = 2147483647u; c > 2147483647u - 1000; --c)
        counts.push_back(c);
    const std::size_t n = counts.size();
    const std::uint8_t columns[128] = {};
    const std::vector<std::int32_t> ends(n, 0);
    TNarrowCells cells;
    ASSERT_TRUE(LayNarrowCells(ends.data(), n, cells));
    // 0.01 has no exact binary form, so that 100 x count x 0.01 comes out whole is something the
    // arithmetic has to bring about, and cutting off a result just below the count would lose one.
    const std::vector<double> scales(n, 0.01);
    const std::vector<std::uint32_t> thresholds(n, 0);
    std::vector<std::int32_t> values(n, -1), fromSums(n, -1);
    const std::int32_t best =
        NarrowCellValues(columns, cells, counts.data(), scales.data(), thresholds.data(), values.data());
    std::vector<std::uint32_t> sums = counts;
    // The largest count is in the list and the thresholds are 0, so both forms have to return it
    // as the best value.
    EXPECT_EQ(CellValues(sums.data(), scales.data(), thresholds.data(), n, fromSums.data()), 2147483647);
    EXPECT_EQ(best, 2147483647);
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(values[i], static_cast<std::int32_t>(counts[i])) << counts[i];
        ASSERT_EQ(fromSums[i], static_cast<std::int32_t>(counts[i])) << counts[i];
    }
}

TEST_P(KernelsTest, BandOfRowsMatchesRowByRow)
{
    // A 150-pixel band of 37 rows with strides larger than the rows: every row of gray,
    // difference and the summed counters agree with the one-row pass.
    const int width = 150, rows = 37;
    // The source rows are 455 bytes apart and the gray rows 153, while 450 and 150 are used. A
    // kernel that took the width for the stride would slip further with each row.
    const std::size_t sourceStride = width * 3 + 5, grayStride = width + 3;
    std::mt19937 random(9);
    std::vector<std::uint8_t> source(sourceStride * rows), previous(grayStride * rows);
    for (auto* v : {&source, &previous})
        for (auto& b : *v)
            b = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> gray(grayStride * rows), difference(grayStride * rows), counts(width);
    // The previous, gray and difference images share one stride; the source has its own. With 37
    // rows no byte counter can overflow.
    GrayDiffCountRows(source.data(), sourceStride, 3, previous.data(), gray.data(), difference.data(), grayStride,
                      counts.data(), width, rows, 50);
    std::vector<std::uint8_t> rowGray(width), rowDifference(width), rowCounts(width);
    for (int y = 0; y < rows; ++y) {
        const std::size_t at = grayStride * static_cast<std::size_t>(y);
        // rowCounts is not emptied between rows, so after the last one it holds the sum over the
        // band, while rowGray and rowDifference hold the current row only.
        GrayDiffCountRowPortable(source.data() + sourceStride * static_cast<std::size_t>(y), 3,
                                 previous.data() + at, rowGray.data(), rowDifference.data(), rowCounts.data(),
                                 width, 50);
        // Only the 150 pixels of the row are compared; the three bytes of padding behind it carry
        // no promise.
        ASSERT_TRUE(std::equal(rowGray.begin(), rowGray.end(), gray.begin() + static_cast<std::ptrdiff_t>(at))) << y;
        ASSERT_TRUE(std::equal(rowDifference.begin(), rowDifference.end(),
                               difference.begin() + static_cast<std::ptrdiff_t>(at)))
            << y;
    }
    EXPECT_EQ(counts, rowCounts);
}

TEST_P(KernelsTest, RestartedBandIgnoresWhatTheCountersHeld)
{
    // Counters left full by an earlier band: a restarted band counts as if they were empty, on
    // the wide steps and the tail of the row alike (150 columns), for colour and gray sources.
    const int width = 150, rows = 9;
    std::mt19937 random(10);
    for (const int channels : {3, 1}) {
        SCOPED_TRACE(channels);
        std::vector<std::uint8_t> source(static_cast<std::size_t>(width) * channels * rows),
            previous(static_cast<std::size_t>(width) * rows);
        for (auto* v : {&source, &previous})
            for (auto& b : *v)
                b = static_cast<std::uint8_t>(random());
        // 250 stands for a full counter. Nine more rows could take it to 259, past what a byte
        // holds, so a column that was not restarted shows up either as too large or as wrapped.
        std::vector<std::uint8_t> gray(previous.size()), fresh(width, 0), restarted(width, 250);
        GrayDiffCountRows(source.data(), static_cast<std::size_t>(width) * channels, channels, previous.data(),
                          gray.data(), nullptr, width, fresh.data(), width, rows, 50);
        // The last argument asks for the restart. It spares the caller emptying the counters
        // first, and the result must equal the call above that began with zeros.
        GrayDiffCountRows(source.data(), static_cast<std::size_t>(width) * channels, channels, previous.data(),
                          gray.data(), nullptr, width, restarted.data(), width, rows, 50, true);
        EXPECT_EQ(restarted, fresh);
        // Two lists of zeros would be equal as well, so the test makes sure that something was
        // counted.
        EXPECT_NE(std::count(fresh.begin(), fresh.end(), 0), width);
    }
}

TEST_P(KernelsTest, GrayWrittenOverThePreviousMatchesSeparateRows)
{
    // The gray replacing the previous frame's in the same rows gives the same gray, difference
    // and counts as separate rows: each pixel is compared before it is overwritten, on the wide
    // steps and the tail (150 columns, strides longer than the rows), with and without the
    // difference image, for colour and gray sources.
    const int width = 150, rows = 37;
    const std::size_t grayStride = width + 3;
    std::mt19937 random(11);
    for (const int channels : {3, 1})
        for (const bool withDifference : {true, false}) {
            SCOPED_TRACE(std::to_string(channels) + (withDifference ? " with difference" : ""));
            const std::size_t sourceStride = static_cast<std::size_t>(width) * channels + 5;
            std::vector<std::uint8_t> source(sourceStride * rows), previous(grayStride * rows);
            for (auto* v : {&source, &previous})
                for (auto& b : *v)
                    b = static_cast<std::uint8_t>(random());
            std::vector<std::uint8_t> gray(previous.size()), difference(previous.size()), counts(width);
            GrayDiffCountRows(source.data(), sourceStride, channels, previous.data(), gray.data(),
                              withDifference ? difference.data() : nullptr, grayStride, counts.data(), width, rows,
                              50);
            // The previous frame is copied because the call below overwrites it with the new gray,
            // and the original belongs to the run with separate rows.
            std::vector<std::uint8_t> inPlace = previous, inPlaceDifference(previous.size()), inPlaceCounts(width);
            // The same pointer is given as previous and as gray. A kernel may then not write a
            // pixel's gray before it has read the old one, also where a wide step reads many
            // pixels at once.
            GrayDiffCountRows(source.data(), sourceStride, channels, inPlace.data(), inPlace.data(),
                              withDifference ? inPlaceDifference.data() : nullptr, grayStride, inPlaceCounts.data(),
                              width, rows, 50);
            for (int y = 0; y < rows; ++y) {
                const auto at = static_cast<std::ptrdiff_t>(grayStride * static_cast<std::size_t>(y));
                ASSERT_TRUE(std::equal(gray.begin() + at, gray.begin() + at + width, inPlace.begin() + at)) << y;
                // Without the difference image neither run gets a place to write it, so both
                // buffers keep their zeros and the comparison holds.
                ASSERT_TRUE(std::equal(difference.begin() + at, difference.begin() + at + width,
                                       inPlaceDifference.begin() + at))
                    << y;
            }
            EXPECT_EQ(inPlaceCounts, counts);
            EXPECT_NE(std::count(counts.begin(), counts.end(), 0), width);
        }
}

TEST(ImagePrimitives, Yuy2ToBgr)
{
    struct TCase
    {
        std::uint8_t y, u, v;
        std::uint8_t b, g, r;
    };
    // U and V are offsets around 128, so 228 is +100 and 28 is -100. The last two rows drive one
    // channel past each end, where the result has to stop at 255 or 0 instead of wrapping.
    const TCase cases[] = {
        {128, 128, 128, 128, 128, 128},  // gray stays gray
        {0, 128, 128, 0, 0, 0},
        {255, 128, 128, 255, 255, 255},
        {100, 228, 128, 255, 61, 100},   // B = 100 + 2.032 x 100 saturates, G = 100 - 39.4
        {100, 128, 28, 100, 158, 0},     // R = 100 - 114 saturates, G = 100 + 58.1
    };
    for (const TCase& c : cases) {
        // The bytes of a pair are Y, U, Y, V. Both pixels share the U and V, so with equal luma
        // they must come out the same, and the expected triple is simply repeated.
        const std::uint8_t pair[4] = {c.y, c.u, c.y, c.v};
        std::uint8_t bgr[6];
        Yuy2RowToBgr(pair, bgr, 2);
        EXPECT_EQ((std::vector<int>{bgr[0], bgr[1], bgr[2], bgr[3], bgr[4], bgr[5]}),
                  (std::vector<int>{c.b, c.g, c.r, c.b, c.g, c.r}))
            << int(c.y) << "," << int(c.u) << "," << int(c.v);
    }
}

// ---- Hand-over of frames between threads.

TEST(MotionDetect, SingleBufferKeepsOneWaitingFrame)
{
    TDetectorFixture f(1, 1, 9, cmProportional);
    // In this mode a sent frame waits until the thread that owns the event loop takes it, and
    // while one waits there is no room for another.
    f.detector.SetSynchronizeType(stSingleBuffer);
    TVideoOutputPin source;
    f.detector.InputPin().Connect(source);
    // From a producer thread: the first frame waits, the next two are dropped.
    std::thread producer([&] {
        source.Send(Gray(8, 8, 0));
        source.Send(Gray(8, 8, 255));
        source.Send(Gray(8, 8, 0));
    });
    // Joining first fixes the order: all three frames have been sent before the event loop has had
    // a chance to take one.
    producer.join();
    // Takes the waiting frame of level 0, which only primes the detector. Had the second one got
    // through as well, the check after the next send would find a report.
    QCoreApplication::processEvents();
    source.Send(Gray(8, 8, 255));
    EXPECT_TRUE(f.reports.empty()) << "analysed before the user-interface thread took it";
    QCoreApplication::processEvents();
    ASSERT_EQ(f.reports.size(), 1u);
    // The stored frame is the first one, at 0, so the 255 sent last changes all pixels and gives
    // 100.
    EXPECT_EQ(f.reports[0].value, 100);
}

TEST(MotionDetect, QueueModeAnalysesEveryFrameInOrder)
{
    TDetectorFixture f(1, 1, 9, cmProportional);
    f.detector.SetSynchronizeType(stQueue);
    TVideoOutputPin source;
    f.detector.InputPin().Connect(source);
    std::thread producer([&] {
        // The repeated 255 is a comparison without change. Frames lost or swapped on the way would
        // change the number of reports.
        for (std::uint8_t v : {0, 255, 255, 0})
            source.Send(Gray(8, 8, v));
    });
    producer.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.reports.size(), 2u);  // 0 -> 255 and 255 -> 0
}

TEST(MotionDetect, NoSynchronisationAnalysesOnTheDeliveringThread)
{
    TDetectorFixture f(1, 1, 9, cmProportional);
    TVideoOutputPin source;
    f.detector.InputPin().Connect(source);
    std::thread::id analysedOn;
    // This replaces the recorder of the fixture. The handler writes to a plain local, which is
    // fine since the test reads it only after the join.
    f.detector.OnMotionDetect = [&](TVLMotionDetect*, int, TVLPoint) { analysedOn = std::this_thread::get_id(); };
    std::thread producer([&] {
        source.Send(Gray(8, 8, 0));
        source.Send(Gray(8, 8, 255));
    });
    // The id has to be taken before the join, because a joined thread no longer has one.
    const std::thread::id producerId = producer.get_id();
    producer.join();
    // No event loop has been run, so the report can only have come from within Send, on the thread
    // that called it.
    EXPECT_EQ(analysedOn, producerId);
}

TEST(MotionDetect, FrameArrivingDuringTheReportIsDropped)
{
    TDetectorFixture f(1, 1, 9, cmProportional);
    f.detector.SetSynchronizeType(stSingleBuffer);
    TVideoOutputPin source;
    f.detector.InputPin().Connect(source);
    int reports = 0;
    // The handler runs in the middle of the analysis of the 255 frame, so sending and processing
    // events here enters the detector a second time. If the inner frame were analysed, it would
    // raise a report of its own and the count would go past 1.
    f.detector.OnMotionDetect = [&](TVLMotionDetect*, int, TVLPoint) {
        ++reports;
        // The alert decision waits with a nested event loop; a frame handed over meanwhile is dropped.
        source.Send(Gray(8, 8, 0));
        QCoreApplication::processEvents();
    };
    source.Send(Gray(8, 8, 0));
    QCoreApplication::processEvents();
    source.Send(Gray(8, 8, 255));
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 1);
    // The dropped frame did not replace the stored one: 255 again is no change.
    source.Send(Gray(8, 8, 255));
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 1);
}

TEST(MotionDetect, FrameFindingTheDetectorOffDuringTheReportUnprimesIt)
{
    // The alert decision switches the detector off and on inside the report; a frame that
    // arrives meanwhile (through a nested event loop, or straight from the delivering thread)
    // finds it off, so the first frame after the alert only primes.
    for (const TSLSynchronizeType type : {stSingleBuffer, stNone}) {
        SCOPED_TRACE(type == stNone ? "no synchronisation" : "single buffer");
        TDetectorFixture f(1, 1, 9, cmProportional);
        f.detector.SetSynchronizeType(type);
        TVideoOutputPin source;
        f.detector.InputPin().Connect(source);
        int reports = 0;
        f.detector.OnMotionDetect = [&](TVLMotionDetect* sender, int, TVLPoint) {
            ++reports;
            // The order matters: the detector is off before the frame is sent and is switched on
            // only after the events have run. With the single buffer the frame reaches the
            // detector in processEvents, without synchronisation already in Send, and in both
            // cases it must find it off.
            sender->SetEnabled(false);
            source.Send(Gray(8, 8, 255));
            QCoreApplication::processEvents();
            sender->SetEnabled(true);
        };
        source.Send(Gray(8, 8, 0));
        QCoreApplication::processEvents();
        source.Send(Gray(8, 8, 255));
        QCoreApplication::processEvents();
        ASSERT_EQ(reports, 1);
        // Compared with the frame before the alert this would be motion at once.
        source.Send(Gray(8, 8, 0));
        QCoreApplication::processEvents();
        EXPECT_EQ(reports, 1);
        // The frame at 0 has primed the detector again, so this one is compared with it and brings
        // the second report.
        source.Send(Gray(8, 8, 255));
        QCoreApplication::processEvents();
        EXPECT_EQ(reports, 2);
    }
}

// ---- Stream operations.

std::string Describe(const std::string& where, const TStreamOperation& op)
{
    // The names are picked by the number behind the kind, so their order has to follow that of
    // TStreamOperationKind; a kind added there needs its name at the same place here.
    static const char* const names[] = {"start", "stop", "format", "pump"};
    std::string text = where + " " + names[static_cast<int>(op.Kind)];
    // Only the fields that mean something for the kind are written out: the size for start and
    // format, the period for start alone. A stop is logged as "motion stop", without numbers.
    if (op.Kind == TStreamOperationKind::Start || op.Kind == TStreamOperationKind::Format)
        text += " " + std::to_string(op.Width) + "x" + std::to_string(op.Height);
    if (op.Kind == TStreamOperationKind::Start)
        text += " " + std::to_string(op.Period);
    return text;
}

// A detector between a source that records the requests it gets and two consumers, one on each
// output, that record what reaches them.
struct TChainFixture
{
    // The input is left unconnected, so that each test decides whether the detector has a source
    // to pass requests to or must answer them itself.
    TChainFixture()
    {
        detector.NoiseReduction().SetEnabled(false);
        motionSink.Connect(detector.MotionOutputPin());
        outputSink.Connect(detector.OutputPin());
    }
    // Declared first and so destroyed last: the handlers of the source and of both consumers write
    // to it, and it has to be there as long as they are.
    std::vector<std::string> log;
    TVideoOutputPin source{[this](const TStreamOperation& op) { log.push_back(Describe("source got", op)); }};
    TVLMotionDetect detector;
    TVideoInputPin motionSink{[](const TVideoFrame&) {},
                              [this](const TStreamOperation& op) { log.push_back(Describe("motion", op)); }};
    TVideoInputPin outputSink{[](const TVideoFrame&) {},
                              [this](const TStreamOperation& op) { log.push_back(Describe("output", op)); }};
};

TEST(MotionDetect, StreamOperationsFromUpstreamGoOnToBothOutputsDifferenceFirst)
{
    const struct
    {
        TStreamOperation op;
        std::string motion, output;
    } cases[] = {
        {{TStreamOperationKind::Start, 640, 480, 3333333}, "motion start 640x480 3333333", "output start 640x480 3333333"},
        {{TStreamOperationKind::Format, 320, 240, 0}, "motion format 320x240", "output format 320x240"},
        {{TStreamOperationKind::Stop}, "motion stop", "output stop"},
    };
    for (const auto& c : cases) {
        // A new fixture for each case keeps the log down to the two entries of one operation, and
        // comparing the whole list checks their order too, the difference output before the main
        // one.
        TChainFixture f;
        f.detector.InputPin().Connect(f.source);
        f.source.SendOperation(c.op);
        EXPECT_EQ(f.log, (std::vector<std::string>{c.motion, c.output}));
    }
}

TEST(MotionDetect, RequestsFromDownstreamGoUpstreamWhenTheInputIsConnected)
{
    // The pointer to member lets the same checks run with either consumer asking, each time on a
    // fresh chain.
    for (TVideoInputPin TChainFixture::*asker : {&TChainFixture::motionSink, &TChainFixture::outputSink}) {
        TChainFixture f;
        f.detector.InputPin().Connect(f.source);
        EXPECT_TRUE((f.*asker).Request({TStreamOperationKind::Start, 8, 8, 10}));
        EXPECT_TRUE((f.*asker).Request({TStreamOperationKind::Stop}));
        // The log holds entries of the source alone: with a source connected the detector passes
        // the request up and does not start or stop its outputs on its own account. That is left
        // to the operation the source sends back.
        EXPECT_EQ(f.log, (std::vector<std::string>{"source got start 8x8 10", "source got stop"}));
    }
}

TEST(MotionDetect, WithoutASourceTheDetectorAnswersStartAndStopItself)
{
    TChainFixture f;
    f.detector.NoiseReduction().SetEnabled(true);
    // Two filtered frames: the first makes the noise filter's work buffer.
    f.detector.ProcessImage(Gray(16, 16, 10));
    ASSERT_GT(f.detector.NoiseBufferSize(), 0u);

    EXPECT_TRUE(f.outputSink.Request({TStreamOperationKind::Start, 16, 16, 5}));
    EXPECT_EQ(f.log, (std::vector<std::string>{"motion pump", "output pump", "motion start 16x16 5",
                                               "output start 16x16 5"}));
    // Emptied so that the next comparison sees nothing but the answer to the stop.
    f.log.clear();
    EXPECT_TRUE(f.motionSink.Request({TStreamOperationKind::Stop}));
    EXPECT_EQ(f.log, (std::vector<std::string>{"motion stop", "output stop"}));
    // The stop also gives back the work buffer of the noise filter, which the check before the
    // start showed to be in use.
    EXPECT_EQ(f.detector.NoiseBufferSize(), 0u);
    // Nothing else is answered.
    f.log.clear();
    // The request counts as taken, yet nothing is sent on to the outputs.
    EXPECT_TRUE(f.outputSink.Request({TStreamOperationKind::Pump}));
    EXPECT_TRUE(f.log.empty());
}

TEST(VideoPin, RequestWithoutASourceOrHandlerIsNotTaken)
{
    // Built with a frame handler only; its operation handler is left out, which the last step of
    // this test relies on.
    TVideoInputPin input{[](const TVideoFrame&) {}};
    EXPECT_FALSE(input.Request({TStreamOperationKind::Start}));
    // An output without a request handler: being connected is not enough, somebody has to take the
    // request, so the answer is still false.
    TVideoOutputPin deaf;
    input.Connect(deaf);
    EXPECT_FALSE(input.Request({TStreamOperationKind::Start}));
    // Operations reach inputs without a handler harmlessly.
    deaf.SendOperation({TStreamOperationKind::Stop});
}

TEST(MotionDetect, HandlerFailureIsReportedNotThrown)
{
    std::vector<std::string> errors;
    // Errors go to the callback given to the constructor, which is why this test builds its own
    // detector instead of using the fixture.
    TVLMotionDetect detector([&](const std::string& where, const std::string& message) {
        errors.push_back(where + ": " + message);
    });
    detector.NoiseReduction().SetEnabled(false);
    detector.OnMotionDetect = [](TVLMotionDetect*, int, TVLPoint) { throw std::runtime_error("handler failed"); };
    TVideoOutputPin source;
    detector.InputPin().Connect(source);
    source.Send(Gray(8, 8, 0));
    // The second frame brings the report, whose handler throws while Send is still running. The
    // exception has to end inside the detector; if it came out of Send, the test would fail here.
    source.Send(Gray(8, 8, 255));
    // One failure gives exactly one message, with the place first and the text of the exception
    // behind it.
    EXPECT_EQ(errors, std::vector<std::string>{"TVLMotionDetect::ProcessImage: handler failed"});
}
