// The AVI writer: what a start, frames and a stop through its pin leave on disk, read back as a
// player reads it.
#include "video/avi_writer.h"

#include "video/image_files.h"

#include "movie_probe.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

TImage Solid(int width, int height, std::uint8_t blue, std::uint8_t green, std::uint8_t red)
{
    TImage image(width, height);
    std::uint8_t* bits = image.MutableBits();
    for (std::size_t i = 0; i < image.ByteSize(); i += 3) {
        bits[i] = blue;
        bits[i + 1] = green;
        bits[i + 2] = red;
    }
    return image;
}

TStreamOperation Start(int width, int height, std::int64_t period)
{
    TStreamOperation start;
    start.Kind = TStreamOperationKind::Start;
    start.Width = width;
    start.Height = height;
    start.Period = period;
    return start;
}

TStreamOperation Stop()
{
    TStreamOperation stop;
    stop.Kind = TStreamOperationKind::Stop;
    return stop;
}

struct SizeCase
{
    const char* name;
    int width;
    int height;
    int movieWidth;  // the codec wants multiples of 4
    int movieHeight;
};

void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class AviWriterSize : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P(AviWriterSize, WritesEveryFramePaddedToTheCodecsSize)
{
    const SizeCase& c = GetParam();
    qvtest::TempDir dir;
    TVLDSVideoLogger writer;
    TVideoOutputPin feeder;
    writer.InputPin.Connect(feeder);
    writer.FileName = dir.File("movie.avi");

    const std::int64_t period = 2'500'000;  // 0.25 s
    feeder.SendOperation(Start(c.width, c.height, period));
    for (int i = 0; i < 3; ++i)
        feeder.Send(TVideoFrame(Solid(c.width, c.height, 0, 0, 255)));
    feeder.SendOperation(Stop());
    ASSERT_EQ(writer.LastError(), "");
    EXPECT_EQ(writer.FramesWritten(), 3);

    // The picture keeps its colour, also in the margin, which repeats the picture's edge.
    const qvtest::MovieFacts facts =
        qvtest::ProbeMovie(writer.FileName, {{0, 0}, {c.movieWidth - 1, c.movieHeight - 1}});
    ASSERT_EQ(facts.error, "");
    EXPECT_EQ(facts.codec, "msvideo1");
    EXPECT_EQ(facts.width, c.movieWidth);
    EXPECT_EQ(facts.height, c.movieHeight);
    EXPECT_EQ(facts.frames, 3);
    EXPECT_EQ(facts.frameDuration, period);
    ASSERT_EQ(facts.pixels.size(), 2u);
    for (const std::vector<int>& pixel : facts.pixels) {
        EXPECT_GE(pixel[0], 200) << "red";
        EXPECT_LE(pixel[1], 40) << "green";
        EXPECT_LE(pixel[2], 40) << "blue";
    }

    const qvtest::ProbeReport probe = qvtest::RunFfprobe(writer.FileName);
    EXPECT_EQ(probe.errors, "");
    EXPECT_EQ(probe.frames, "3");
    EXPECT_FALSE(fs::exists(writer.FileName + ".part"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, AviWriterSize,
                         ::testing::Values(SizeCase{"Multiples", 320, 240, 320, 240},
                                           SizeCase{"OddSides", 642, 482, 644, 484},
                                           SizeCase{"Tiny", 1, 1, 4, 4},
                                           SizeCase{"WidthOnly", 161, 120, 164, 120}));

TEST(AviWriter, KeepsFrameDurationsBeyondA32BitCount)
{
    // 300 s per frame is 3 * 10^9 units of 100 ns, more than a signed 32-bit count holds.
    qvtest::TempDir dir;
    TVLDSVideoLogger writer;
    writer.FileName = dir.File("slow.avi");
    ASSERT_TRUE(writer.Start(64, 48, 3'000'000'000LL)) << writer.LastError();
    ASSERT_TRUE(writer.Write(Solid(64, 48, 10, 20, 30)));
    ASSERT_TRUE(writer.Write(Solid(64, 48, 10, 20, 30)));
    ASSERT_TRUE(writer.Stop()) << writer.LastError();
    const qvtest::MovieFacts facts = qvtest::ProbeMovie(writer.FileName);
    ASSERT_EQ(facts.error, "");
    EXPECT_EQ(facts.frameDuration, 3'000'000'000LL);
    EXPECT_EQ(facts.frames, 2);
}

TEST(AviWriter, ScalesAFrameOfAnotherSizeToTheMovie)
{
    qvtest::TempDir dir;
    TVLDSVideoLogger writer;
    writer.FileName = dir.File("mixed.avi");
    ASSERT_TRUE(writer.Start(320, 240, 1'000'000));
    ASSERT_TRUE(writer.Write(Solid(320, 240, 0, 255, 0)));
    ASSERT_TRUE(writer.Write(Solid(640, 480, 0, 255, 0)));
    ASSERT_TRUE(writer.Write(TImage(100, 80, TPixelFormat::Gray8)));
    ASSERT_TRUE(writer.Stop()) << writer.LastError();
    const qvtest::MovieFacts facts = qvtest::ProbeMovie(writer.FileName);
    ASSERT_EQ(facts.error, "");
    EXPECT_EQ(facts.width, 320);
    EXPECT_EQ(facts.height, 240);
    EXPECT_EQ(facts.frames, 3);
}

TEST(AviWriter, AFailedOrUnfinishedRunLeavesNoMovie)
{
    qvtest::TempDir dir;
    {
        TVLDSVideoLogger writer;
        writer.FileName = dir.File("missing/folder/movie.avi");
        EXPECT_FALSE(writer.Start(64, 48, 1'000'000));
        EXPECT_NE(writer.LastError(), "");
        EXPECT_FALSE(writer.Write(Solid(64, 48, 1, 2, 3)));
        EXPECT_FALSE(writer.Stop());
    }
    {
        // Started and left: the half-written movie must not look finished to the next run.
        TVLDSVideoLogger writer;
        writer.FileName = dir.File("left.avi");
        ASSERT_TRUE(writer.Start(64, 48, 1'000'000));
        ASSERT_TRUE(writer.Write(Solid(64, 48, 1, 2, 3)));
        EXPECT_FALSE(fs::exists(writer.FileName));
        EXPECT_FALSE(fs::is_empty(dir.Path()));  // its temporary, until the writer goes
    }
    {
        TVLDSVideoLogger writer;
        writer.FileName = dir.File("empty.avi");
        ASSERT_TRUE(writer.Start(64, 48, 1'000'000));
        EXPECT_FALSE(writer.Stop());
        EXPECT_NE(writer.LastError(), "");
    }
    {
        TVLDSVideoLogger writer;
        writer.FileName = dir.File("instant.avi");
        EXPECT_FALSE(writer.Start(64, 48, 0));
    }
    EXPECT_TRUE(fs::is_empty(dir.Path())) << fs::directory_iterator(dir.Path())->path();
}

// A camera's frames at these sizes fill a whole number of pages, and their pixels come from the
// frame memory: the colour conversion reads past the last pixel and must find the block's tail
// pad there, not an unmapped page.
TEST(AviWriter, WritesFramesHeldInFrameMemoryOfWholePageSizes)
{
    qvtest::TempDir dir;
    for (const auto& [width, height] : {std::pair{640, 480}, std::pair{1280, 720}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        ASSERT_EQ(static_cast<std::size_t>(width) * height * 3 % 4096, 0u);
        TVLDSVideoLogger writer;
        writer.FileName = dir.File("frames" + std::to_string(width) + ".avi");
        ASSERT_TRUE(writer.Start(width, height, 1'000'000));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(writer.Write(Solid(width, height, 40, 80, static_cast<std::uint8_t>(120 + i)))) << writer.LastError();
        ASSERT_TRUE(writer.Stop()) << writer.LastError();
        const qvtest::MovieFacts facts = qvtest::ProbeMovie(writer.FileName);
        EXPECT_EQ(facts.error, "");
        EXPECT_EQ(facts.frames, 3);
    }
}

TEST(AviWriter, AMovieIsReadableByItsOwnerAlone)
{
    // A user's usual mask lets everyone read what a program creates with the default mode.
    const mode_t mask = ::umask(022);
    qvtest::TempDir dir;
    TVLDSVideoLogger writer;
    writer.FileName = dir.File("private.avi");
    const bool started = writer.Start(64, 48, 1'000'000);
    const bool written = started && writer.Write(Solid(64, 48, 1, 2, 3)) && writer.Write(Solid(64, 48, 1, 2, 3));
    const bool stopped = written && writer.Stop();
    ::umask(mask);
    ASSERT_TRUE(stopped) << writer.LastError();
    struct stat info {};
    ASSERT_EQ(::stat(writer.FileName.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(AviWriter, AnotherStartBeginsAFreshMovie)
{
    qvtest::TempDir dir;
    TVLDSVideoLogger writer;
    writer.FileName = dir.File("first.avi");
    ASSERT_TRUE(writer.Start(64, 48, 1'000'000));
    ASSERT_TRUE(writer.Write(Solid(64, 48, 1, 2, 3)));
    ASSERT_TRUE(writer.Stop());
    writer.FileName = dir.File("second.avi");
    ASSERT_TRUE(writer.Start(32, 32, 1'000'000));
    ASSERT_TRUE(writer.Write(Solid(32, 32, 1, 2, 3)));
    ASSERT_TRUE(writer.Write(Solid(32, 32, 1, 2, 3)));
    ASSERT_TRUE(writer.Stop());
    EXPECT_EQ(qvtest::ProbeMovie(dir.File("first.avi")).frames, 1);
    EXPECT_EQ(qvtest::ProbeMovie(dir.File("second.avi")).frames, 2);
    EXPECT_EQ(qvtest::ProbeMovie(dir.File("second.avi")).width, 32);
}

// A scene with smooth shading, sharp edges, a flat area whose red lies at the codec's lowest level
// but one, and an object that moves 4 pixels a frame.
TImage Scene(int frame, int width, int height)
{
    TImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* bgr = image.MutableRow(y) + x * 3;
            const bool object = x >= 4 * frame && x < 4 * frame + 20 && y >= 20 && y < 40;
            const bool flat = y >= 48 && x < 32;
            bgr[0] = object ? 250 : flat ? 40 : 90;
            bgr[1] = object ? 250 : flat ? 200 : static_cast<std::uint8_t>(y * 3);
            bgr[2] = object ? 20 : flat ? 9 : static_cast<std::uint8_t>(x * 2);
        }
    return image;
}

// Every frame of a movie as ffmpeg decodes it, RGB rows; empty when ffmpeg complained.
std::vector<std::vector<std::uint8_t>> DecodeFrames(const std::string& path, int width, int height)
{
    const std::string command = "ffmpeg -nostdin -v error -xerror -i '" + path + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::vector<std::uint8_t>> frames;
    if (!pipe)
        return frames;
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 3);
    while (std::fread(frame.data(), 1, frame.size(), pipe) == frame.size())
        frames.push_back(frame);
    if (pclose(pipe) != 0)
        frames.clear();
    return frames;
}

// A scene with smooth shading, sharp edges and an object that moves, over more frames than lie
// between two key frames, so that blocks of every kind and skipped blocks are read back. A flat
// area whose red lies at the codec's lowest level but one tells a colour from a skip code.
TEST(AviWriter, PlayersShowTheScenesFramesFaithfully)
{
    constexpr int Width = 96, Height = 64, Frames = 14;
    const auto scene = [](int frame) { return Scene(frame, Width, Height); };
    qvtest::TempDir dir;
    TVLDSVideoLogger writer;
    writer.FileName = dir.File("scene.avi");
    ASSERT_TRUE(writer.Start(Width, Height, 1'000'000));
    for (int i = 0; i < Frames; ++i)
        ASSERT_TRUE(writer.Write(scene(i))) << writer.LastError();
    ASSERT_TRUE(writer.Stop()) << writer.LastError();

    const std::vector<std::vector<std::uint8_t>> decoded = DecodeFrames(writer.FileName, Width, Height);
    ASSERT_EQ(decoded.size(), static_cast<std::size_t>(Frames)) << "ffmpeg did not read the movie whole";
    for (int i = 0; i < Frames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const TImage source = scene(i);
        double squares = 0;
        int worst = 0;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int shown = decoded[i][(static_cast<std::size_t>(y) * Width + x) * 3 + c];
                    const int wanted = source.Row(y)[x * 3 + 2 - c];
                    squares += (shown - wanted) * (shown - wanted);
                    worst = std::max(worst, std::abs(shown - wanted));
                }
        const double psnr = 10 * std::log10(255.0 * 255.0 / (squares / (Width * Height * 3)));
        EXPECT_GT(psnr, 32.0);
        EXPECT_LT(worst, 64);
        // The flat area keeps its colour (RGB555 steps are 8 levels).
        const std::uint8_t* flat = decoded[i].data() + (static_cast<std::size_t>(56) * Width + 8) * 3;
        EXPECT_LE(std::abs(flat[0] - 9), 4);
        EXPECT_LE(std::abs(flat[1] - 200), 4);
        EXPECT_LE(std::abs(flat[2] - 40), 4);
    }
}

// A camera's frames (its JPEGs decoded to their planes) are encoded from their planes, their colour
// never made, and players show them as the decoder's colour within the codec's tolerance: each
// subsampling, sides that leave a margin and padded planes, an object that moves and then stands
// still (its planes the same from frame to frame, before and after a key frame). Pictures whose
// planes the encoder does not read (gray, 4:1:1) are encoded from their colour.
TEST(AviWriter, ACamerasFramesAreEncodedFromTheirPlanes)
{
    struct TCase
    {
        const char* what;
        int subsampling;
        int width, height;
        bool fromPlanes;
    };
    const TCase cases[] = {
        {"4:2:0", TJSAMP_420, 96, 64, true},
        {"4:2:0 with a margin, planes padded", TJSAMP_420, 90, 62, true},
        {"4:2:2", TJSAMP_422, 94, 64, true},
        {"full chroma", TJSAMP_444, 96, 64, true},
        {"4:4:0", TJSAMP_440, 96, 63, true},
        {"4:1:1", TJSAMP_411, 96, 64, false},
    };
    constexpr int Frames = 20, StillFrom = 10;
    tjhandle compressor = tjInitCompress();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<std::uint8_t>> sent;
        for (int i = 0; i < Frames; ++i) {
            const TImage picture = Scene(std::min(i, StillFrom), c.width, c.height);
            unsigned char* buffer = nullptr;
            unsigned long size = 0;
            ASSERT_EQ(tjCompress2(compressor, picture.Bits(), c.width, static_cast<int>(picture.Stride()), c.height,
                                  TJPF_BGR, &buffer, &size, c.subsampling, 90, 0),
                      0);
            sent.emplace_back(buffer, buffer + size);
            tjFree(buffer);
        }
        qvtest::TempDir dir;
        TVLDSVideoLogger writer;
        writer.FileName = dir.File("camera.avi");
        ASSERT_TRUE(writer.Start(c.width, c.height, 1'000'000));
        for (const std::vector<std::uint8_t>& jpeg : sent) {
            const TImage frame = DecodeJpegToPlanes(jpeg.data(), jpeg.size());
            ASSERT_TRUE(writer.Write(frame)) << writer.LastError();
            EXPECT_EQ(frame.HasPixels(), !c.fromPlanes);
        }
        ASSERT_TRUE(writer.Stop()) << writer.LastError();

        const int movieWidth = (c.width + 3) / 4 * 4, movieHeight = (c.height + 3) / 4 * 4;
        const std::vector<std::vector<std::uint8_t>> decoded = DecodeFrames(writer.FileName, movieWidth, movieHeight);
        ASSERT_EQ(decoded.size(), static_cast<std::size_t>(Frames)) << "ffmpeg did not read the movie whole";
        for (int i = 0; i < Frames; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const TImage source = DecodeJpeg(sent[static_cast<std::size_t>(i)]);
            double squares = 0;
            int worst = 0;
            for (int y = 0; y < movieHeight; ++y)
                for (int x = 0; x < movieWidth; ++x)
                    for (int k = 0; k < 3; ++k) {
                        // The margin repeats the picture's last column and row.
                        const int shown = decoded[static_cast<std::size_t>(i)][(static_cast<std::size_t>(y) * movieWidth + x) * 3 + k];
                        const int wanted = source.Row(std::min(y, c.height - 1))[std::min(x, c.width - 1) * 3 + 2 - k];
                        squares += (shown - wanted) * (shown - wanted);
                        worst = std::max(worst, std::abs(shown - wanted));
                    }
            const double psnr = 10 * std::log10(255.0 * 255.0 / (squares / (movieWidth * movieHeight * 3)));
            // The decoder smooths the chroma between samples where the movie takes each pixel's
            // own sample: near the object's edges the two differ by up to 60 levels besides the
            // codec's own error. A block left as an earlier frame showed it is off by 160.
            EXPECT_GT(psnr, 30.0);
            EXPECT_LT(worst, 100);
        }
    }
    tjDestroy(compressor);
}

// A movie whose frames are held (an alert's, encoded before its row is written) leaves nothing in
// its folder, not even a temporary, until its stop, which makes the same movie as frames written as
// they came: a camera's frames from their planes, key frames and skipped blocks among them. A held
// movie whose folder is missing fails at its stop and leaves nothing.
TEST(AviWriter, HeldFramesMakeTheFileOnlyAtTheStopAndTheSameMovie)
{
    constexpr int Width = 96, Height = 64, Frames = 15;
    std::vector<TImage> frames;
    for (int i = 0; i < Frames; ++i) {
        const std::vector<std::uint8_t> jpeg = EncodeJpeg(Scene(std::min(i, 10), Width, Height));
        frames.push_back(DecodeJpegToPlanes(jpeg.data(), jpeg.size()));
    }
    qvtest::TempDir dir;
    const auto write = [&](const std::string& folder, bool hold) {
        fs::create_directories(dir.File(folder));
        TVLDSVideoLogger writer;
        writer.FileName = dir.File(folder + "/movie.avi");
        writer.HoldFrames = hold;
        EXPECT_TRUE(writer.Start(Width, Height, 1'000'000)) << writer.LastError();
        for (const TImage& frame : frames)
            EXPECT_TRUE(writer.Write(frame)) << writer.LastError();
        EXPECT_EQ(writer.FramesWritten(), Frames);
        EXPECT_EQ(fs::is_empty(dir.File(folder)), hold);
        EXPECT_TRUE(writer.Stop()) << writer.LastError();
        return qvtest::ReadFile(writer.FileName);
    };
    const std::string held = write("held", true);
    EXPECT_EQ(held, write("written", false));
    EXPECT_EQ(qvtest::ProbeMovie(dir.File("held/movie.avi")).frames, Frames);
    EXPECT_EQ(fs::directory_iterator(dir.File("held"))->path().filename(), "movie.avi");

    TVLDSVideoLogger writer;
    writer.FileName = dir.File("missing/movie.avi");
    writer.HoldFrames = true;
    ASSERT_TRUE(writer.Start(Width, Height, 1'000'000));
    ASSERT_TRUE(writer.Write(frames[0]));
    EXPECT_FALSE(writer.Stop());
    EXPECT_NE(writer.LastError().find("Unable to create movie file"), std::string::npos) << writer.LastError();
    EXPECT_FALSE(fs::exists(dir.File("missing")));
}

// Between key frames a block is skipped while its squared error against what the player shows
// stays within the limit (the squares of 12 levels a pixel and channel, summed); every byte of
// the block's rows counts, the last pixel's as much as the first's.
TEST(AviWriter, ABlockIsSkippedOnlyWhileItsChangeStaysWithinTheLimit)
{
    constexpr int Width = 32, Height = 16;
    struct TCase
    {
        const char* why;
        int blockX;       // the changed block's first column
        int fromColumn;   // the block's columns from this one on change
        int channel;      // the channel that changes (0 blue .. 2 red), or -1 for all three
        int delta;
        bool shownAnew;
    };
    const TCase cases[] = {
        {"a whole block, all channels, within the limit", 0, 0, -1, 3, false},
        {"a whole block, all channels, past the limit", 0, 0, -1, 4, true},
        {"darker, past the limit", 12, 0, -1, -8, true},
        {"one channel within the limit", 16, 0, 2, 6, false},
        {"one channel past the limit", 16, 0, 0, 7, true},
        {"only the block's last column, within the limit", 28, 3, -1, 6, false},
        // Past the limit by far enough that one colour no longer serves the block.
        {"only the block's last column, past the limit", 28, 3, -1, 9, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.why);
        // A grey the codec shows exactly, so the first frame leaves no error of its own.
        const TImage still = Solid(Width, Height, 99, 99, 99);
        TImage changed = still;
        for (int y = 4; y < 8; ++y)
            for (int x = c.blockX + c.fromColumn; x < c.blockX + 4; ++x)
                for (int channel = 0; channel < 3; ++channel)
                    if (c.channel < 0 || c.channel == channel)
                        changed.MutableRow(y)[x * 3 + channel] = static_cast<std::uint8_t>(99 + c.delta);
        qvtest::TempDir dir;
        TVLDSVideoLogger writer;
        writer.FileName = dir.File("skip.avi");
        ASSERT_TRUE(writer.Start(Width, Height, 1'000'000));
        ASSERT_TRUE(writer.Write(still)) << writer.LastError();
        ASSERT_TRUE(writer.Write(changed)) << writer.LastError();
        ASSERT_TRUE(writer.Stop()) << writer.LastError();
        const std::vector<std::vector<std::uint8_t>> decoded = DecodeFrames(writer.FileName, Width, Height);
        ASSERT_EQ(decoded.size(), 2u);
        const std::size_t at = (static_cast<std::size_t>(5) * Width + c.blockX + 3) * 3;
        bool same = true;
        for (int k = 0; k < 3; ++k)
            same = same && decoded[1][at + k] == decoded[0][at + k];
        EXPECT_EQ(!same, c.shownAnew);
    }
}

} // namespace
