#include "video/image_files.h"

#include "platform/exception.h"
#include "test_support.h"
#include "video/frame_planes.h"
#include "video/image_ops.h"
#include "video/image_primitives.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A smooth colour picture with some structure, the kind of content a camera sends.
TImage Picture(int width, int height, TPixelFormat format = TPixelFormat::Bgr24)
{
    TImage image(width, height, format);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.MutableRow(y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < image.Channels(); ++c)
                row[x * image.Channels() + c] =
                    static_cast<std::uint8_t>(30 + x * 100 / width + y * 50 / height + c * 25);
    }
    return image;
}

// Pixels that are all different, so an exact round trip is really tested.
TImage Noise(int width, int height, unsigned seed)
{
    TImage image(width, height);
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < image.ByteSize(); ++i)
        image.MutableBits()[i] = static_cast<std::uint8_t>(random());
    return image;
}

bool SamePixels(const TImage& a, const TImage& b)
{
    return a.SameSize(b) && std::equal(a.Bits(), a.Bits() + a.ByteSize(), b.Bits());
}

Bytes ToBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

template <class Fn>
std::string ErrorOf(Fn&& fn)
{
    try {
        fn();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no error)";
}

struct TRefusal
{
    std::string what;
    Bytes data;
    std::string error; // a part of the expected message
};

template <class Decode>
void ExpectRefused(Decode&& decode, const std::vector<TRefusal>& cases)
{
    for (const TRefusal& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string error = ErrorOf([&] { decode(c.data); });
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

std::size_t FindMarker(const Bytes& jpeg, std::uint8_t marker)
{
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker)
            return i;
    return std::string::npos;
}

TEST(ImageFiles, JpegRoundTripKeepsSizeAndPixelsWithinJpegError)
{
    struct TCase
    {
        int width, height;
        TPixelFormat format;
    };
    for (const TCase& c : {TCase{1, 1, TPixelFormat::Bgr24}, TCase{17, 9, TPixelFormat::Bgr24},
                           TCase{64, 48, TPixelFormat::Bgr24}, TCase{33, 20, TPixelFormat::Gray8}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " channels " +
                     std::to_string(static_cast<int>(c.format)));
        const TImage original = Picture(c.width, c.height, c.format);
        const TImage decoded = DecodeJpeg(EncodeJpeg(original));
        ASSERT_EQ(decoded.Width(), c.width);
        ASSERT_EQ(decoded.Height(), c.height);
        ASSERT_EQ(decoded.Format(), TPixelFormat::Bgr24);
        long long total = 0;
        int worst = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    const int want = original.Row(y)[x * original.Channels() + (original.Channels() == 3 ? ch : 0)];
                    const int diff = std::abs(decoded.Row(y)[x * 3 + ch] - want);
                    total += diff;
                    worst = std::max(worst, diff);
                }
        EXPECT_LT(static_cast<double>(total) / (c.width * c.height * 3), 3.0);
        EXPECT_LT(worst, 40);
    }
}

TEST(ImageFiles, EncodesOfMixedSizesInTurnGiveTheBytesOfAnEncodeOnItsOwn)
{
    // The encoder keeps its output room between calls: a smaller picture after a larger one, and
    // a larger one after it, must not see what an earlier encode left there.
    const TImage pictures[] = {Picture(640, 480), Picture(17, 9), Picture(33, 20, TPixelFormat::Gray8),
                               Picture(1280, 720), Picture(64, 48)};
    std::vector<Bytes> alone;
    for (const TImage& picture : pictures) {
        Bytes bytes;
        std::thread([&] { bytes = EncodeJpeg(picture); }).join();  // a thread of its own: fresh room
        alone.push_back(bytes);
    }
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < std::size(pictures); ++i) {
            SCOPED_TRACE("round " + std::to_string(round) + " picture " + std::to_string(i));
            EXPECT_EQ(EncodeJpeg(pictures[i]), alone[i]);
        }
}

TEST(ImageFiles, JpegFileIsBaselineAndReadsBack)
{
    qvtest::TempDir dir;
    const std::string path = dir.File("frame.jpg");
    const TImage original = Picture(40, 30);
    WriteJpegFile(path, original);
    const Bytes data = ToBytes(qvtest::ReadFile(path));
    ASSERT_GT(data.size(), 4u);
    EXPECT_EQ(data[0], 0xFF);
    EXPECT_EQ(data[1], 0xD8);
    EXPECT_NE(FindMarker(data, 0xC0), std::string::npos); // baseline frame
    EXPECT_EQ(FindMarker(data, 0xC2), std::string::npos); // not progressive
    const TImage read = ReadJpegFile(path);
    EXPECT_EQ(read.Width(), 40);
    EXPECT_EQ(read.Height(), 30);
    // A higher quality gives a larger file; quality 90 is the default.
    EXPECT_EQ(EncodeJpeg(original), EncodeJpeg(original, 90));
    EXPECT_GT(EncodeJpeg(original, 100).size(), EncodeJpeg(original, 50).size());
}

TEST(ImageFiles, BrokenJpegsAreRefused)
{
    const Bytes good = EncodeJpeg(Noise(64, 48, 1));
    const std::size_t sof = FindMarker(good, 0xC0);
    ASSERT_NE(sof, std::string::npos);
    auto withSize = [&](int width, int height) {
        Bytes patched = good;
        patched[sof + 5] = static_cast<std::uint8_t>(height >> 8);
        patched[sof + 6] = static_cast<std::uint8_t>(height);
        patched[sof + 7] = static_cast<std::uint8_t>(width >> 8);
        patched[sof + 8] = static_cast<std::uint8_t>(width);
        return patched;
    };
    ExpectRefused([](const Bytes& d) { DecodeJpeg(d.data(), d.size()); }, {
        {"empty", {}, "empty"},
        {"start marker only", {0xFF, 0xD8}, "Not a readable JPEG"},
        {"text", ToBytes("<html>404 Not Found</html>"), "Not a readable JPEG"},
        {"a BMP", EncodeBmp(Picture(4, 4)), "Not a readable JPEG"},
        {"cut in the header", Bytes(good.begin(), good.begin() + 100), "Not a readable JPEG"},
        {"cut in the scan", Bytes(good.begin(), good.begin() + good.size() * 6 / 10), "truncated"},
        {"without end marker", Bytes(good.begin(), good.end() - 2), "truncated"},
        {"too wide", withSize(16385, 48), "outside the limit"},
        {"absurd", withSize(20000, 20000), "outside the limit"},
        {"beyond JPEG's own limit", withSize(65535, 65535), "JPEG"},
        {"no height", withSize(64, 0), "JPEG"},
    });
}

// A hostile camera declares a huge image in a few hundred bytes; the decoder must refuse it
// before it allocates the image, not decode gigabytes of made-up pixels.
TEST(ImageFiles, HostileJpegsAreRefusedByTheirDeclaredSize)
{
    const Bytes small = EncodeJpeg(Picture(16, 16, TPixelFormat::Gray8));
    const std::size_t sof = FindMarker(small, 0xC0);
    ASSERT_NE(sof, std::string::npos);
    // The small image declaring another size, padded with a comment to 700 bytes.
    auto declaring = [&](int width, int height) {
        Bytes patched = small;
        patched[sof + 5] = static_cast<std::uint8_t>(height >> 8);
        patched[sof + 6] = static_cast<std::uint8_t>(height);
        patched[sof + 7] = static_cast<std::uint8_t>(width >> 8);
        patched[sof + 8] = static_cast<std::uint8_t>(width);
        const std::size_t pad = 700 - patched.size() - 4;
        Bytes comment = {0xFF, 0xFE, static_cast<std::uint8_t>((pad + 2) >> 8), static_cast<std::uint8_t>(pad + 2)};
        comment.resize(comment.size() + pad, 'x');
        patched.insert(patched.begin() + 2, comment.begin(), comment.end());
        EXPECT_EQ(patched.size(), 700u);
        return patched;
    };
    const Bytes good = EncodeJpeg(Noise(64, 48, 1));
    const std::size_t end = good.size() - 2;
    // Cut inside the scan with the end marker put back: libjpeg only warns and makes up the rest.
    Bytes cutWithEnd(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(end * 6 / 10));
    cutWithEnd.insert(cutWithEnd.end(), {0xFF, 0xD9});
    ExpectRefused([](const Bytes& d) { DecodeJpeg(d.data(), d.size()); }, {
        {"16384 x 16384 in 700 bytes", declaring(16384, 16384), "outside the limit"},
        {"more pixels than any camera", declaring(8000, 5001), "outside the limit"},
        {"4096 x 4096 in 700 bytes", declaring(4096, 4096), "truncated"},
        {"8K in 700 bytes", declaring(7680, 4320), "truncated"},
        {"cut in the scan, end marker after it", cutWithEnd, "truncated"},
    });
    // The floor is no obstacle to a real image of that size.
    const TImage flat(1920, 1080, TPixelFormat::Gray8, std::vector<std::uint8_t>(1920 * 1080, 90));
    EXPECT_EQ(DecodeJpeg(EncodeJpeg(flat)).Width(), 1920);
}

// The hostile files of a fuzzing run: a marker without a length right after the start marker
// hid the frame header from the size check, and the decoder made up 6000 x 6000 pixels (107 MB,
// 313 MB progressive) from a few hundred bytes. They must be refused before the decode, by their
// declared size.
TEST(ImageFiles, MarkersWithoutALengthDoNotHideTheDeclaredSize)
{
    auto encode = [](bool progressive) {
        const TImage picture = Picture(16, 16);
        tjhandle handle = tjInitCompress();
        unsigned char* out = nullptr;
        unsigned long size = 0;
        EXPECT_EQ(tjCompress2(handle, picture.Bits(), 16, static_cast<int>(picture.Stride()), 16, TJPF_BGR, &out,
                              &size, TJSAMP_420, 75, progressive ? TJFLAG_PROGRESSIVE : 0),
                  0);
        Bytes bytes(out, out + size);
        tjFree(out);
        tjDestroy(handle);
        return bytes;
    };
    auto hostile = [](Bytes jpeg, std::uint8_t frameMarker, std::vector<std::uint8_t> after) {
        const std::size_t sof = FindMarker(jpeg, frameMarker);
        EXPECT_NE(sof, std::string::npos);
        for (std::size_t i : {sof + 5, sof + 7}) {  // 6000 high, 6000 wide
            jpeg[i] = 6000 >> 8;
            jpeg[i + 1] = 6000 & 0xFF;
        }
        jpeg.insert(jpeg.begin() + 2, after.begin(), after.end());
        return jpeg;
    };
    const Bytes baseline = encode(false), progressive = encode(true);
    ExpectRefused([](const Bytes& d) { DecodeJpeg(d.data(), d.size()); }, {
        {"baseline, TEM after the start", hostile(baseline, 0xC0, {0xFF, 0x01}), "bytes cannot hold 6000 x 6000"},
        {"baseline, RST0 after the start", hostile(baseline, 0xC0, {0xFF, 0xD0}), "bytes cannot hold 6000 x 6000"},
        {"progressive, TEM after the start", hostile(progressive, 0xC2, {0xFF, 0x01}),
         "bytes cannot hold 6000 x 6000"},
        {"progressive, RST7 after the start", hostile(progressive, 0xC2, {0xFF, 0xD7}),
         "bytes cannot hold 6000 x 6000"},
    });
    // The same markers in a real picture change nothing.
    for (const Bytes& jpeg : {baseline, progressive}) {
        Bytes marked = jpeg;
        marked.insert(marked.begin() + 2, {0xFF, 0x01, 0xFF, 0xD0});
        EXPECT_EQ(DecodeJpeg(marked.data(), marked.size()).Width(), 16);
    }
}

// Each scan of a progressive stream passes over every block of the picture, and libjpeg only
// warns about a scan that repeats an earlier one: a camera's picture made of its last scan over
// and over took seconds to decode, every frame. A stream with more scans than its size allows is
// refused before the decode; the same picture as the encoder made it still reads.
TEST(ImageFiles, AJpegWithItsScansRepeatedIsRefusedBeforeTheDecode)
{
    const int side = 2048;
    const TImage flat(side, side, TPixelFormat::Gray8, std::vector<std::uint8_t>(std::size_t(side) * side, 90));
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(handle, flat.Bits(), side, static_cast<int>(flat.Stride()), side, TJPF_GRAY, &out, &size,
                          TJSAMP_GRAY, 75, TJFLAG_PROGRESSIVE),
              0);
    const Bytes progressive(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    ASSERT_EQ(DecodeJpeg(progressive).Width(), side);

    // The last scan (header and data, up to the end marker) repeated until there are 490.
    std::size_t lastScan = 0, scans = 0;
    for (std::size_t i = 0; i + 1 < progressive.size(); ++i)
        if (progressive[i] == 0xFF && progressive[i + 1] == 0xDA) {
            lastScan = i;
            ++scans;
        }
    const std::size_t end = progressive.size() - 2;
    ASSERT_EQ(progressive[end + 1], 0xD9);
    Bytes repeated(progressive.begin(), progressive.begin() + static_cast<std::ptrdiff_t>(end));
    for (; scans < 490; ++scans)
        repeated.insert(repeated.end(), progressive.begin() + static_cast<std::ptrdiff_t>(lastScan),
                        progressive.begin() + static_cast<std::ptrdiff_t>(end));
    repeated.insert(repeated.end(), {0xFF, 0xD9});
    ExpectRefused([](const Bytes& d) { DecodeJpeg(d.data(), d.size()); }, {
        {"490 scans of 2048 x 2048", repeated, "too many scans: 490 of 2048 x 2048"},
    });
}

TEST(ImageFiles, OversizedOrForeignFilesAreRefusedBeforeTheyAreRead)
{
    qvtest::TempDir dir;
    // A sparse file: its size alone refuses it.
    const std::string big = dir.File("big.jpg");
    qvtest::WriteFile(big, "");
    ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(MaxJpegFileBytes + 1)), 0);
    EXPECT_NE(ErrorOf([&] { ReadJpegFile(big); }).find("too large"), std::string::npos);
    // A device without end: its first bytes are no JPEG.
    EXPECT_NE(ErrorOf([] { ReadJpegFile("/dev/zero"); }).find("/dev/zero"), std::string::npos);
}

TEST(ImageFiles, UnreadableFilesAreRefusedWithTheirPath)
{
    qvtest::TempDir dir;
    qvtest::WriteFile(dir.File("zero.jpg"), "");
    qvtest::WriteFile(dir.File("zero.bmp"), "");
    qvtest::WriteFile(dir.File("text.jpg"), "not an image");
    for (const char* name : {"zero.jpg", "text.jpg", "missing.jpg"}) {
        const std::string error = ErrorOf([&] { ReadJpegFile(dir.File(name)); });
        EXPECT_NE(error.find(dir.File(name)), std::string::npos) << error;
    }
    for (const char* name : {"zero.bmp", "missing.bmp"}) {
        const std::string error = ErrorOf([&] { ReadBmpFile(dir.File(name)); });
        EXPECT_NE(error.find(dir.File(name)), std::string::npos) << error;
    }
    const std::string error = ErrorOf([&] { WriteJpegFile(dir.File("no/such/folder/a.jpg"), Picture(2, 2)); });
    EXPECT_NE(error.find("no/such/folder/a.jpg"), std::string::npos) << error;
    EXPECT_NE(ErrorOf([] { EncodeJpeg(TImage()); }), "(no error)");
    EXPECT_NE(ErrorOf([] { EncodeBmp(TImage()); }), "(no error)");
}

// A stored picture reads as ReadJpegFile and ReadBmpFile read it, a JPEG with its luma plane as
// well, its colour made only when read; no regular file under the name
// is no picture (a FIFO is not waited for), and a file that is there but does not read is refused
// with its path, as those refuse it.
TEST(ImageFiles, StoredPicturesReadAsTheWholeFileReadersReadThem)
{
    qvtest::TempDir dir;
    const TImage picture = Picture(64, 48);
    WriteJpegFile(dir.File("a.jpg"), picture);
    WriteBmpFile(dir.File("a.bmp"), picture);
    // Larger than any first guess of a reader that grows: a 700 x 500 noise picture.
    WriteJpegFile(dir.File("large.jpg"), Noise(700, 500, 3), 100);
    const std::string large = qvtest::ReadFile(dir.File("large.jpg"));
    qvtest::WriteFile(dir.File("cut.jpg"), large.substr(0, large.size() / 2));
    qvtest::WriteFile(dir.File("empty.jpg"), "");
    qvtest::WriteFile(dir.File("one.jpg"), "\xFF");
    ASSERT_EQ(mkdir(dir.File("folder.jpg").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(dir.File("fifo.jpg").c_str(), 0600), 0);
    const std::string big = dir.File("big.jpg");
    qvtest::WriteFile(big, "");
    ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(MaxJpegFileBytes + 1)), 0);

    for (const auto& [name, jpegKind] : std::vector<std::pair<std::string, bool>>{
             {"a.jpg", true}, {"a.bmp", false}, {"large.jpg", true}}) {
        SCOPED_TRACE(name);
        const TImage expected = jpegKind ? ReadJpegFile(dir.File(name)) : ReadBmpFile(dir.File(name));
        const TImage stored = ReadStoredImageFile(dir.File(name), jpegKind);
        EXPECT_EQ(stored.Luma().Empty(), !jpegKind);
        EXPECT_EQ(stored.HasPixels(), !jpegKind);
        EXPECT_TRUE(SamePixels(stored, expected));
    }
    for (const char* name : {"missing.jpg", "a.jpg/inside.jpg", "folder.jpg", "fifo.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(ReadStoredImageFile(dir.File(name), true).Empty());
    }
    EXPECT_TRUE(ReadStoredImageFile("/dev/zero", true).Empty());
    struct TRefused
    {
        std::string name;
        bool jpeg;
        std::string error;
    };
    for (const TRefused& c : std::vector<TRefused>{{"cut.jpg", true, "truncated"},
                                                   {"empty.jpg", true, "empty"},
                                                   {"one.jpg", true, "JPEG"},
                                                   {"a.bmp", true, "not of its kind"},
                                                   {"a.jpg", false, "not of its kind"},
                                                   {"big.jpg", true, "too large"}}) {
        SCOPED_TRACE(c.name);
        const std::string error = ErrorOf([&] { ReadStoredImageFile(dir.File(c.name), c.jpeg); });
        EXPECT_NE(error.find(dir.File(c.name)), std::string::npos) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// The picture DecodeJpeg gives as the 32-bit pixels the straight decode writes, or its complaint.
struct TOutcome
{
    std::vector<std::uint32_t> pixels;
    std::string error;
    bool operator==(const TOutcome&) const = default;
};

TOutcome Opaque(const TImage& image)
{
    TOutcome out;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            const std::uint8_t* p = image.Row(y) + x * 3;
            out.pixels.push_back(0xff000000u | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
        }
    return out;
}

template <class Fn>
TOutcome OutcomeOf(Fn&& fn)
{
    try {
        return fn();
    } catch (const Exception& e) {
        return {{}, e.Message()};
    }
}

// The straight decode into 32-bit pixels as a window's image holds them, rows with room after
// them: the pixels are DecodeJpeg's made opaque, nothing past a row's end is written, and every
// stream DecodeJpeg refuses (damaged ones included) is refused with its words.
TEST(ImageFiles, TheStraightDecodeGivesTheDecodesPixelsAndRefusals)
{
    const auto straight = [](const Bytes& data, int width, int height) {
        const std::ptrdiff_t stride = width * 4 + 12;
        std::vector<std::uint8_t> window(static_cast<std::size_t>(stride) * std::max(height, 1), 0x5A);
        DecodeJpegInto32(data.data(), data.size(), window.data(), stride, width, height);
        TOutcome out;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = window.data() + y * stride;
            for (int x = 0; x < width; ++x) {
                std::uint32_t word;
                std::memcpy(&word, row + x * 4, 4);
                out.pixels.push_back(word);
            }
            for (int i = width * 4; i < stride; ++i)
                EXPECT_EQ(row[i], 0x5A) << "written past row " << y;
        }
        return out;
    };
    const Bytes seeds[] = {EncodeJpeg(Picture(64, 48)), EncodeJpeg(Picture(37, 29)),
                           EncodeJpeg(Picture(40, 30, TPixelFormat::Gray8)), EncodeJpeg(Noise(700, 500, 5), 100)};
    std::mt19937 random(11);
    int decoded = 0, refused = 0;
    for (const Bytes& seed : seeds) {
        for (int run = 0; run < 150; ++run) {
            Bytes data = seed;
            // The first run of each is the stream itself; the others are damaged as below.
            for (int e = 0; run > 0 && e < 1 + static_cast<int>(random() % 3) && !data.empty(); ++e) {
                const std::size_t at = random() % data.size();
                switch (random() % 3) {
                case 0: data[at] = static_cast<std::uint8_t>(random()); break;
                case 1: data[at] = 0xFF; break;
                default: data.resize(at); break;
                }
            }
            // The size the header declares, read by a handle of its own (a failed read spoils one).
            int width = 64, height = 48, subsampling = 0, colourspace = 0;
            tjhandle header = tjInitDecompress();
            tjDecompressHeader3(header, data.data(), data.size(), &width, &height, &subsampling, &colourspace);
            tjDestroy(header);
            if (width <= 0 || height <= 0 || width > 2000 || height > 2000)
                width = 64, height = 48;
            const TOutcome expected = OutcomeOf([&] { return Opaque(DecodeJpeg(data)); });
            const TOutcome got = OutcomeOf([&] { return straight(data, width, height); });
            ASSERT_EQ(got.error, expected.error) << "run " << run;
            ASSERT_TRUE(got.pixels == expected.pixels) << "run " << run;
            (expected.error.empty() ? decoded : refused) += 1;
        }
    }
    EXPECT_GT(decoded, 4);
    EXPECT_GT(refused, 100);
    EXPECT_NE(ErrorOf([&] { straight(seeds[0], 48, 64); }).find("not 48 x 64"), std::string::npos);
}

// A stored JPEG read without decoding: no file is nothing, and what is there ends as the whole
// read ends, the same picture or the same complaint naming the file, whether the complaint comes
// from the read or from the later decode.
TEST(ImageFiles, AStoredJpegReadThenDecodedEndsAsTheWholeRead)
{
    qvtest::TempDir dir;
    WriteJpegFile(dir.File("a.jpg"), Picture(64, 48));
    WriteJpegFile(dir.File("large.jpg"), Noise(700, 500, 3), 100);
    const std::string large = qvtest::ReadFile(dir.File("large.jpg"));
    qvtest::WriteFile(dir.File("cut.jpg"), large.substr(0, large.size() / 2));
    // Cut where the floor of the declared size does not see it, an end marker after the cut.
    qvtest::WriteFile(dir.File("cut-ended.jpg"), large.substr(0, large.size() * 9 / 10) + "\xFF\xD9");
    qvtest::WriteFile(dir.File("empty.jpg"), "");
    qvtest::WriteFile(dir.File("one.jpg"), "\xFF");
    WriteBmpFile(dir.File("bmp.jpg"), Picture(8, 8));
    ASSERT_EQ(mkdir(dir.File("folder.jpg").c_str(), 0700), 0);
    for (const char* name : {"missing.jpg", "a.jpg/inside.jpg", "folder.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(ReadStoredJpegFile(dir.File(name)).Empty());
    }
    for (const char* name : {"a.jpg", "large.jpg", "cut.jpg", "cut-ended.jpg", "empty.jpg", "one.jpg", "bmp.jpg"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        const TOutcome whole = OutcomeOf([&] { return Opaque(ReadStoredImageFile(path, true)); });
        const TOutcome split = OutcomeOf([&] {
            const TStoredJpeg jpeg = ReadStoredJpegFile(path);
            EXPECT_EQ(std::string(jpeg.Data->begin(), jpeg.Data->end()), qvtest::ReadFile(path));
            std::vector<std::uint32_t> pixels(static_cast<std::size_t>(jpeg.Width) * jpeg.Height);
            try {
                DecodeJpegInto32(jpeg.Data->data(), jpeg.Data->size(), reinterpret_cast<std::uint8_t*>(pixels.data()),
                                 jpeg.Width * 4, jpeg.Width, jpeg.Height);
            } catch (const Exception& e) {
                throw Exception(StoredImageFault(path, true, e.Message()));
            }
            return TOutcome{pixels, {}};
        });
        EXPECT_EQ(split.error, whole.error);
        EXPECT_TRUE(split.pixels == whole.pixels);
        EXPECT_EQ(whole.error.empty(), std::string(name) == "a.jpg" || std::string(name) == "large.jpg") << whole.error;
    }
}

// Random damage to a valid stream: every outcome must be an image within the limits or our
// exception, never a crash or a read outside the buffer (the suite runs under ASan).
template <class Decode>
void MutationRun(const Bytes& seed, unsigned randomSeed, Decode&& decode)
{
    std::mt19937 random(randomSeed);
    const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int runs = 0, decoded = 0;
    for (; runs < 20000 && std::chrono::steady_clock::now() < stop; ++runs) {
        Bytes data = seed;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && !data.empty(); ++e) {
            const std::size_t at = random() % data.size();
            switch (random() % 5) {
            case 0: data[at] = static_cast<std::uint8_t>(random()); break;
            case 1: data[at] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
            case 2: data[at] = 0xFF; break;
            case 3: data.resize(at); break;
            default: data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin(),
                                 data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(at, 16)));
            }
        }
        try {
            const TImage image = decode(data);
            ASSERT_FALSE(image.Empty());
            ASSERT_LE(image.Width(), MaxImageSide);
            ASSERT_LE(image.Height(), MaxImageSide);
            ++decoded;
        } catch (const Exception&) {
        }
    }
    EXPECT_GT(runs, 100);
    EXPECT_LT(decoded, runs); // the damage was noticed at least sometimes
}

TEST(ImageFiles, JpegDecoderSurvivesRandomDamage)
{
    MutationRun(EncodeJpeg(Picture(32, 24)), 7, [](const Bytes& d) { return DecodeJpeg(d); });
}

TEST(ImageFiles, PlanarDecoderSurvivesRandomDamage)
{
    MutationRun(EncodeJpeg(Picture(32, 24)), 13, [](const Bytes& d) {
        TImage image = DecodeJpegToPlanes(d.data(), d.size());
        EXPECT_NE(image.Bits(), nullptr);  // the colour made from whatever planes were decoded
        return image;
    });
}

// The largest difference between a picture's luma plane and the gray (by the detector's weights)
// of its colour decode.
int LargestLumaStep(const Bytes& jpeg)
{
    const TImage planar = DecodeJpegToPlanes(jpeg.data(), jpeg.size());
    const TImage colour = DecodeJpeg(jpeg);
    const TImage luma = planar.Luma();
    EXPECT_EQ(luma.Format(), TPixelFormat::Gray8);
    EXPECT_EQ(luma.Width(), colour.Width());
    EXPECT_EQ(luma.Height(), colour.Height());
    int largest = 0;
    for (int y = 0; y < colour.Height(); ++y)
        for (int x = 0; x < colour.Width(); ++x) {
            const std::uint8_t* p = colour.Row(y) + 3 * x;
            largest = std::max(largest, std::abs(luma.Row(y)[x] - GrayOf(p[0], p[1], p[2])));
        }
    return largest;
}

// A camera's 640 x 480 picture: a smooth scene with sensor noise.
TImage CameraPicture(unsigned seed)
{
    TImage camera(640, 480);
    std::mt19937 random(seed);
    for (int y = 0; y < camera.Height(); ++y)
        for (int x = 0; x < camera.Width(); ++x)
            for (int c = 0; c < 3; ++c)
                camera.MutableRow(y)[3 * x + c] = static_cast<std::uint8_t>(
                    x * 160 / 640 + y * 60 / 480 + c * 10 + (random() % 32 == 0 ? random() % 12 : 0));
    return camera;
}

// The largest difference, channel by channel, between two pictures of one size.
int LargestStep(const TImage& a, const TImage& b)
{
    EXPECT_TRUE(a.SameSize(b));
    int largest = 0;
    for (std::size_t i = 0; a.SameSize(b) && i < a.ByteSize(); ++i)
        largest = std::max(largest, std::abs(a.Bits()[i] - b.Bits()[i]));
    return largest;
}

// A camera's JPEG decoded to its planes: the luma plane is the picture's gray, and the colour
// made from the planes is the colour decode's but for the chroma upsampling. A gray JPEG's is the
// colour decode's exactly.
TEST(ImageFiles, APictureDecodedToPlanesHasTheColourDecodesGrayAndColour)
{
    struct TCase
    {
        const char* what;
        TImage picture;
        int lumaStep;    // at most this far from the gray of the colour decode
        int colourStep;  // at most this far from the colour decode
    };
    const TImage camera = CameraPicture(3);
    const TCase cases[] = {
        {"a smooth picture", Picture(64, 48), 1, 2},
        {"a picture of odd sides, its planes padded", Picture(37, 29), 1, 2},
        {"a camera's picture with sensor noise", camera, 1, 4},
        {"a gray picture", Picture(40, 30, TPixelFormat::Gray8), 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes jpeg = EncodeJpeg(c.picture);
        EXPECT_LE(LargestLumaStep(jpeg), c.lumaStep);
        EXPECT_LE(LargestStep(DecodeJpegToPlanes(jpeg.data(), jpeg.size()), DecodeJpeg(jpeg)), c.colourStep);
    }
    // What BGR images carry is their colour alone.
    EXPECT_TRUE(DecodeJpeg(EncodeJpeg(Picture(8, 8))).Luma().Empty());
    EXPECT_TRUE(Picture(8, 8).Luma().Empty());
}

// The shipped pictures: the help's screenshots have sharp coloured edges, where the upsampled
// chroma of the colour decode is clamped and its gray strays furthest from the luma.
TEST(ImageFiles, TheShippedPicturesLumaStaysNearTheGrayOfTheirColour)
{
    int largest = 0, pictures = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(qvtest::SourceDir() + "/data")) {
        if (entry.path().extension() != ".jpg")
            continue;
        const std::string text = qvtest::ReadFile(entry.path().string());
        largest = std::max(largest, LargestLumaStep(Bytes(text.begin(), text.end())));
        ++pictures;
    }
    EXPECT_GT(pictures, 0);
    EXPECT_LE(largest, 24);
}

// The colour of a planar picture is made once, when some copy first reads it, on whichever
// thread; every copy then shares it, and a copy that writes takes its own.
TEST(ImageFiles, APlanarPicturesColourIsMadeOnceWhenFirstReadAndSharedByItsCopies)
{
    const Bytes jpeg = EncodeJpeg(Picture(64, 48));
    const TImage colour = DecodeJpeg(jpeg);
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        const TImage planar = DecodeJpegToPlanes(jpeg.data(), jpeg.size());
        std::vector<TImage> copies(static_cast<std::size_t>(threads), planar);
        EXPECT_FALSE(planar.HasPixels());
        EXPECT_FALSE(planar.Empty());
        EXPECT_EQ(planar.Format(), TPixelFormat::Bgr24);
        std::vector<const std::uint8_t*> seen(copies.size());
        std::vector<std::thread> readers;
        for (std::size_t i = 0; i < copies.size(); ++i)
            readers.emplace_back([&, i] { seen[i] = copies[i].Bits(); });
        for (std::thread& reader : readers)
            reader.join();
        for (std::size_t i = 0; i < copies.size(); ++i) {
            EXPECT_EQ(seen[i], planar.Bits());
            EXPECT_TRUE(copies[i].SharesPixelsWith(planar));
        }
        EXPECT_TRUE(planar.HasPixels());
        EXPECT_LE(LargestStep(planar, colour), 2);

        TImage written = copies[0];
        written.MutableBits()[0] ^= 0xFF;
        EXPECT_NE(written.Bits(), planar.Bits());
        EXPECT_EQ(written.Bits()[0], planar.Bits()[0] ^ 0xFF);
        EXPECT_TRUE(written.Luma().Empty());  // its pixels are its own now
        EXPECT_FALSE(planar.Luma().Empty());
    }
}

// The subsampling a JPEG's frame header gives.
int SubsamplingOf(const Bytes& jpeg)
{
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = -1, colourspace = 0;
    EXPECT_EQ(tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colourspace), 0);
    tjDestroy(handle);
    return subsampling;
}

// The average difference, channel by channel, between two pictures of one size.
double MeanStep(const TImage& a, const TImage& b)
{
    EXPECT_TRUE(a.SameSize(b));
    long long total = 0;
    for (std::size_t i = 0; a.SameSize(b) && i < a.ByteSize(); ++i)
        total += std::abs(a.Bits()[i] - b.Bits()[i]);
    return a.ByteSize() ? static_cast<double>(total) / static_cast<double>(a.ByteSize()) : 0.0;
}

// A camera's frame stored as JPEG is encoded from its planes, at the subsampling it came with,
// without its colour being made; it reads back at least as near its colour as the colour's own
// encode does.
TEST(ImageFiles, APlanarFrameIsEncodedFromItsPlanesWithoutMakingItsColour)
{
    struct TCase
    {
        const char* what;
        TImage picture;
        int subsampling;  // of the camera's JPEG
    };
    const TImage camera = CameraPicture(5);
    const TCase cases[] = {
        {"an alert's frame", camera, TJSAMP_420},
        {"a picture of odd sides, its planes padded", Picture(37, 29), TJSAMP_420},
        {"a camera sending full chroma", Picture(48, 32), TJSAMP_444},
        {"a camera sending 4:2:2", Picture(50, 30), TJSAMP_422},
        {"a gray camera", Picture(40, 30), TJSAMP_GRAY},
    };
    tjhandle compressor = tjInitCompress();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        ASSERT_EQ(tjCompress2(compressor, c.picture.Bits(), c.picture.Width(), static_cast<int>(c.picture.Stride()),
                              c.picture.Height(), TJPF_BGR, &buffer, &size, c.subsampling, 90, 0),
                  0);
        const Bytes sent(buffer, buffer + size);
        tjFree(buffer);
        const TImage frame = DecodeJpegToPlanes(sent.data(), sent.size());
        ASSERT_FALSE(frame.HasPixels());

        const Bytes stored = EncodeJpeg(frame);
        EXPECT_FALSE(frame.HasPixels());
        EXPECT_EQ(SubsamplingOf(stored), c.subsampling);
        const TImage read = DecodeJpeg(stored);
        ASSERT_TRUE(read.SameSize(frame));
        const TImage colour = DecodeJpeg(sent);
        const TImage colourRoute = DecodeJpeg(EncodeJpeg(colour));
        EXPECT_LE(MeanStep(read, colour), MeanStep(colourRoute, colour) + 0.05);
        EXPECT_LE(LargestStep(read, colour), std::max(LargestStep(colourRoute, colour), 8));
    }
    tjDestroy(compressor);
}

// A frame's planes give their colour a row at a time as the decoder makes it: exactly where each
// pixel has its own chroma (to a level, the rounding), and where a chroma sample spans two columns
// or rows near it, the decoder smoothing between samples where the planes give each pixel its own
// sample's. Gray pictures and chroma wider than two columns are not given as planes.
TEST(ImageFiles, AFramesPlanesGiveItsColourRowByRow)
{
    struct TCase
    {
        const char* what;
        int subsampling;
        int width, height;
        bool planes;
        int largestStep;  // from the decoder's colour
    };
    const TCase cases[] = {
        {"full chroma", TJSAMP_444, 48, 32, true, 1},
        {"4:2:0, odd sides, planes padded", TJSAMP_420, 37, 29, true, 40},
        {"4:2:2", TJSAMP_422, 50, 30, true, 40},
        {"4:4:0", TJSAMP_440, 40, 30, true, 40},
        {"4:1:1", TJSAMP_411, 64, 16, false, 0},
        {"gray", TJSAMP_GRAY, 40, 30, false, 0},
    };
    tjhandle compressor = tjInitCompress();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TImage picture = Picture(c.width, c.height);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        ASSERT_EQ(tjCompress2(compressor, picture.Bits(), c.width, static_cast<int>(picture.Stride()), c.height,
                              TJPF_BGR, &buffer, &size, c.subsampling, 90, 0),
                  0);
        const Bytes sent(buffer, buffer + size);
        tjFree(buffer);
        const TImage frame = DecodeJpegToPlanes(sent.data(), sent.size());
        TFramePlanes planes;
        ASSERT_EQ(FramePlanesOf(frame, planes), c.planes);
        if (!c.planes)
            continue;
        const TImage colour = DecodeJpeg(sent);
        TImage made(c.width, c.height);
        // Rows in two pieces, the second from an odd column.
        for (int y = 0; y < c.height; ++y) {
            planes.RowToBgr(y, 0, 7, made.MutableRow(y));
            planes.RowToBgr(y, 7, c.width, made.MutableRow(y));
        }
        EXPECT_FALSE(frame.HasPixels());
        EXPECT_LE(LargestStep(made, colour), c.largestStep);
        EXPECT_LE(MeanStep(made, colour), 2.0);
    }
    tjDestroy(compressor);
    TFramePlanes planes;
    EXPECT_FALSE(FramePlanesOf(Picture(8, 8), planes));
}

// Once a frame's pixels are written (turned, filtered, drawn on), its JPEG is of what was written.
TEST(ImageFiles, AFrameWhosePixelsWereWrittenIsEncodedAsWritten)
{
    const Bytes sent = EncodeJpeg(Picture(64, 48));
    const TImage frame = DecodeJpegToPlanes(sent.data(), sent.size());
    struct TCase
    {
        const char* what;
        TImage written;
    };
    TImage drawn = frame;
    for (int y = 8; y < 24; ++y)
        std::memset(drawn.MutableRow(y) + 3 * 8, 255, 3 * 16);
    for (const TCase& c : {TCase{"drawn on", drawn}, TCase{"turned", Rotate(frame, 180)}}) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.written.Luma().Empty());
        const TImage read = DecodeJpeg(EncodeJpeg(c.written));
        const TImage plain(c.written.Width(), c.written.Height(), TPixelFormat::Bgr24,
                           Bytes(c.written.Bits(), c.written.Bits() + c.written.ByteSize()));
        EXPECT_TRUE(SamePixels(read, DecodeJpeg(EncodeJpeg(plain))));
        EXPECT_GT(LargestStep(read, DecodeJpeg(EncodeJpeg(frame))), 100);
    }
}

TEST(ImageFiles, BmpDecoderSurvivesRandomDamage)
{
    MutationRun(EncodeBmp(Noise(5, 3, 3)), 11, [](const Bytes& d) { return DecodeBmp(d); });
}

TEST(ImageFiles, BmpRoundTripIsExactAndStoredBottomUp)
{
    qvtest::TempDir dir;
    for (auto [width, height] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{4, 5}, std::pair{7, 3}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const TImage original = Noise(width, height, static_cast<unsigned>(width * 31 + height));
        const std::string path = dir.File("frame.bmp");
        WriteBmpFile(path, original);
        const Bytes data = ToBytes(qvtest::ReadFile(path));
        const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
        ASSERT_EQ(data.size(), 54 + rowBytes * static_cast<std::size_t>(height));
        EXPECT_EQ(data[0], 'B');
        EXPECT_EQ(data[28], 24); // bits per pixel
        // The first row in the file is the image's bottom row.
        EXPECT_TRUE(std::equal(data.begin() + 54, data.begin() + 54 + width * 3, original.Row(height - 1)));
        EXPECT_TRUE(SamePixels(ReadBmpFile(path), original));
    }
}

TEST(ImageFiles, GrayImageIsWrittenAsColourBmp)
{
    TImage gray(2, 1, TPixelFormat::Gray8, {10, 200});
    const TImage read = DecodeBmp(EncodeBmp(gray));
    const std::vector<std::uint8_t> expected = {10, 10, 10, 200, 200, 200};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), read.Bits()));
}

// A hand-made BMP: headers of the given kind followed by the given pixel bytes.
Bytes MakeBmp(int width, int height, int bits, const Bytes& pixels, std::uint32_t compression = 0)
{
    // Sized whole at once: inserting the pixels after the headers makes GCC 12 at -O2 report a
    // copy out of bounds that is not there.
    Bytes data(54 + pixels.size(), 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    data[0] = 'B';
    data[1] = 'M';
    put32(2, static_cast<std::uint32_t>(54 + pixels.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    data[26] = 1;
    data[28] = static_cast<std::uint8_t>(bits);
    put32(30, compression);
    std::copy(pixels.begin(), pixels.end(), data.begin() + 54);
    return data;
}

TEST(ImageFiles, BmpReadsTopDownAnd32BitImages)
{
    // 1 x 2, top-down, 24-bit: rows padded to 4 bytes.
    const TImage topDown = DecodeBmp(MakeBmp(1, -2, 24, {1, 2, 3, 0, 4, 5, 6, 0}));
    ASSERT_EQ(topDown.Height(), 2);
    EXPECT_EQ(topDown.Row(0)[0], 1);
    EXPECT_EQ(topDown.Row(1)[0], 4);
    // 2 x 1, 32-bit: the fourth byte of each pixel is dropped.
    const TImage wide = DecodeBmp(MakeBmp(2, 1, 32, {1, 2, 3, 99, 4, 5, 6, 99}));
    const std::vector<std::uint8_t> expected = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), wide.Bits()));
}

TEST(ImageFiles, BrokenBmpsAreRefused)
{
    Bytes badMagic = MakeBmp(1, 1, 24, {1, 2, 3, 0});
    badMagic[0] = 'X';
    ExpectRefused([](const Bytes& d) { DecodeBmp(d.data(), d.size()); }, {
        {"empty", {}, "empty"},
        {"header only", Bytes(20, 'B'), "Not a BMP"},
        {"bad magic", badMagic, "Not a BMP"},
        {"missing pixels", MakeBmp(2, 2, 24, {1, 2, 3}), "truncated"},
        {"8-bit", MakeBmp(1, 1, 8, {1, 0, 0, 0}), "Unsupported BMP format"},
        {"compressed", MakeBmp(1, 1, 24, {1, 2, 3, 0}, 1), "Unsupported BMP format"},
        {"absurd width", MakeBmp(100000, 1, 24, {1, 2, 3, 0}), "outside the limit"},
        {"zero width", MakeBmp(0, 1, 24, {}), "outside the limit"},
        {"most negative height", MakeBmp(1, INT32_MIN, 24, {}), "Invalid BMP"},
        {"absurd height", MakeBmp(1, -20000, 24, {1, 2, 3, 0}), "outside the limit"},
    });
}

} // namespace
