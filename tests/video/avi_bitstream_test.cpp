// The AVI writer's encoded frames, byte for byte: each frame of a fixed series of scenes must come
// out exactly as the encoder has always written it. The figures below were taken from the first,
// plain encoder; a faster one must write the same bytes, key frames and skipped blocks alike.
#include "video/avi_blocks.h"
#include "video/avi_writer.h"

#include "test_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A small generator of its own, so the noise is the same everywhere.
class TNoise
{
public:
    explicit TNoise(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
    std::uint32_t Next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

private:
    std::uint32_t state_;
};

// A camera's scene: shading whose sensor noise grows from the left edge to the right, an object
// with an edge inside it that moves across, a flat area whose red lies at the codec's lowest level
// but one (its single colour reads as a skip code), a fine black and white pattern and a band that
// brightens one level a frame, so that blocks are skipped for a while and then shown anew.
TImage Scene(int width, int height, bool gray, int frame)
{
    TImage image(width, height, gray ? TPixelFormat::Gray8 : TPixelFormat::Bgr24);
    TNoise noise(static_cast<std::uint32_t>(frame + 1));
    const int objectX = (frame * 7) % width, objectY = (frame * 3) % height;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.MutableRow(y);
        for (int x = 0; x < width; ++x) {
            int bgr[3];
            const int strength = x * 5 / width;  // 0 .. 4
            for (int c = 0; c < 3; ++c) {
                const int shade = x * 160 / width + y * 60 / height + c * 10;
                const int grain = strength == 0 ? 0 : static_cast<int>(noise.Next() % static_cast<unsigned>(3 * strength + 1));
                bgr[c] = shade + grain;
            }
            const int dx = x - objectX, dy = y - objectY;
            if (dx >= 0 && dx < 20 && dy >= 0 && dy < 14) {
                bgr[0] = dx < 9 ? 30 : 250;
                bgr[1] = 220;
                bgr[2] = dy < 5 ? 250 : 5;
            } else if (y >= height - 10 && x < width / 4) {
                bgr[0] = 40;
                bgr[1] = 200;
                bgr[2] = 9;
            } else if (y < 8 && x >= width / 2 && x < width / 2 + 16) {
                bgr[0] = bgr[1] = bgr[2] = ((x / 2 + y / 2) % 2) * 255;
            } else if (y >= height / 2 && y < height / 2 + 6) {
                bgr[0] = bgr[1] = bgr[2] = 100 + frame;
            }
            if (gray) {
                row[x] = static_cast<std::uint8_t>(std::min(255, (bgr[0] + 2 * bgr[1] + bgr[2]) / 4));
            } else {
                for (int c = 0; c < 3; ++c)
                    row[x * 3 + c] = static_cast<std::uint8_t>(std::min(255, bgr[c]));
            }
        }
    }
    return image;
}

struct TPacket
{
    bool key = false;
    std::vector<std::uint8_t> bytes;
};

// The video packets of a movie, in order, as a player's demuxer hands them to the decoder.
std::vector<TPacket> ReadPackets(const std::string& path)
{
    std::vector<TPacket> packets;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return packets;
    AVPacket* packet = av_packet_alloc();
    while (packet && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == 0)
            packets.push_back({(packet->flags & AV_PKT_FLAG_KEY) != 0,
                               std::vector<std::uint8_t>(packet->data, packet->data + packet->size)});
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return packets;
}

// 64-bit FNV-1a of the packet's bytes, the key flag first.
std::uint64_t Digest(const TPacket& packet)
{
    std::uint64_t hash = 14695981039346656037ull;
    const auto add = [&hash](std::uint8_t byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    };
    add(packet.key ? 1 : 0);
    for (const std::uint8_t byte : packet.bytes)
        add(byte);
    return hash;
}

struct TSeries
{
    const char* name;
    int width;
    int height;
    bool gray;
    std::vector<std::uint64_t> digests;  // one per frame
};

void PrintTo(const TSeries& series, std::ostream* out)
{
    *out << series.name;
}

class AviBitstream : public ::testing::TestWithParam<TSeries>
{
};

// Restores the widest comparison when a test that narrowed it ends.
struct TKernelLimit
{
    explicit TKernelLimit(TMsVideo1Kernel widest) { LimitMsVideo1Kernel(widest); }
    ~TKernelLimit() { LimitMsVideo1Kernel(TMsVideo1Kernel::Avx2); }
};

constexpr TMsVideo1Kernel Kernels[] = {TMsVideo1Kernel::Plain, TMsVideo1Kernel::Avx2};

const char* KernelName(TMsVideo1Kernel kernel)
{
    return kernel == TMsVideo1Kernel::Plain ? "plain" : "avx2";
}

TEST_P(AviBitstream, EveryFrameIsTheEncodersKnownBytes)
{
    const TSeries& series = GetParam();
    for (const TMsVideo1Kernel kernel : Kernels) {
        if (!MsVideo1KernelRuns(kernel))
            continue;
        SCOPED_TRACE(KernelName(kernel));
        const TKernelLimit limit(kernel);
        qvtest::TempDir dir;
        TVLDSVideoLogger writer;
        writer.FileName = dir.File("series.avi");
        ASSERT_TRUE(writer.Start(series.width, series.height, 1'000'000)) << writer.LastError();
        for (std::size_t i = 0; i < series.digests.size(); ++i)
            ASSERT_TRUE(writer.Write(Scene(series.width, series.height, series.gray, static_cast<int>(i))))
                << writer.LastError();
        ASSERT_TRUE(writer.Stop()) << writer.LastError();

        const std::vector<TPacket> packets = ReadPackets(writer.FileName);
        ASSERT_EQ(packets.size(), series.digests.size());
        std::string found;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            char text[40];
            std::snprintf(text, sizeof text, "0x%016llxull,", static_cast<unsigned long long>(Digest(packets[i])));
            found += text;
            EXPECT_EQ(packets[i].key, i % 12 == 0) << "frame " << i;
            EXPECT_EQ(Digest(packets[i]), series.digests[i]) << "frame " << i;
        }
        if (HasFailure())
            std::printf("%s: %s\n", series.name, found.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Series, AviBitstream,
    ::testing::Values(
        TSeries{"Colour", 150, 94, false, {
                 0xa0d72c5201c4458bull, 0x34cec4b38456370full, 0x89e04f122cb6b34eull,
                 0xbf853db29037e5aaull, 0x9c7b51cb49c2cc7cull, 0xc3a69559c97b4656ull,
                 0xc6dd55fc60386cb3ull, 0x60d9f32525d69713ull, 0x9b52b2e50b0d7a1cull,
                 0x9eed3140df8baa92ull, 0xd182d6914f738277ull, 0xc8e2c05e2809341bull,
                 0xcb39aaa77194c577ull, 0x534b9b9512d24365ull, 0xe1414fcde8465fbaull,
                 0x6f090b225e740000ull, 0xcb35785cf5936de0ull, 0x44d5f8ff9a06f5a5ull,
                 0xca31a90493bad880ull, 0x1fe819ef372dead3ull, 0xeb26c9179adf29f4ull,
                 0x0b7a9570e1c1b693ull, 0x2ead70e770d51642ull, 0xb12528119a732d35ull,
                 0x5491f8f10a680ba4ull, 0x00d93b45c2c8fcbcull}},
        TSeries{"Gray", 90, 50, true, {
                 0x732562607764e781ull, 0xe06550ed2c0b83edull, 0x99b2ed04efb9efd6ull,
                 0xc0a15966bae40502ull, 0x9d8d9059e119b01cull, 0x6da5ed2c3ec54af0ull,
                 0xff29a6d7bf9d7e6aull, 0x5db6e4b20b7390e7ull, 0x37f0fbd2e7d866feull,
                 0x2a2c043536e9a62full, 0x8bfdf54b0c0357a9ull, 0x10f724cdc007f9fcull,
                 0x1a2c7845e495803cull, 0x241fc285815e6b42ull, 0x5d00aa002193b15bull,
                 0xa320bf275e9a087bull, 0xa06daa02a60a5fdeull, 0x301cd8b002294b3cull,
                 0xf279bb891463c050ull, 0x2c603e0a4104b40dull, 0x40311d2b49967213ull,
                 0x7b1abaa9451e0b90ull, 0x45908c5462714758ull, 0x46b5b5756a7a88a5ull,
                 0x853cde9769b9b29cull, 0x5e6a7622d1c3ed93ull}},
        TSeries{"WholeBlocks", 96, 64, false, {
                 0x7a2bd277e888971dull, 0x9e81b542e22f863dull, 0x74d358f8ef428a15ull,
                 0xb1269edff1cc1bc0ull, 0x31786cc6e3653a03ull, 0x88101ce6cebaf7bfull,
                 0x7698cc33da8c515eull, 0x6785feb117b86078ull, 0x9d849627b484e1c5ull,
                 0x190dfc339ae7f348ull, 0xe37413b668f42679ull, 0x34bd319c2813a730ull,
                 0x90954257f27ae17aull, 0xc43cb88356243db4ull, 0xae77433f8d399bbbull,
                 0xa270466117209507ull, 0x2c6cc2ff8e332065ull, 0xa3f527c3b4a9a825ull,
                 0x36662e2bd31f8961ull, 0x948e561c296418d7ull, 0xbc31c5cdea69cf25ull,
                 0xa306202c9224c72full, 0xe1e191501eac219bull, 0x316551c8c682cc3cull,
                 0x6a5e1d134a5a075bull, 0x2012a3a2249605c6ull}},
        TSeries{"CameraSized", 642, 482, false, {
                 0xb3a9dcb3968cfdf0ull, 0x25dea1c6da92a394ull, 0x2f199acd41927021ull,
                 0xbc804eff83681e28ull, 0x118204e09df3c117ull, 0x5d27d3c073025479ull,
                 0xf20ac61e2a57c44eull, 0x31b3e8af85c7aea5ull, 0x62d7bbb63cfe0074ull,
                 0x11875e0d0c44e92dull, 0x679fd344aaed79eaull, 0x79bd61582bbdf339ull,
                 0xf36fe26dbacf5d13ull, 0xac60a78bcb3285e0ull}}),
    [](const ::testing::TestParamInfo<TSeries>& info) { return std::string(info.param.name); });

// Which blocks of a row changed past the limit, by every comparison the processor runs, against the
// plain sum of squares: rows of 1 to 130 blocks (the wide comparison's groups, their tails, more
// than one word of verdicts), blocks whose error lies just within or just past the limit, made of
// small differences or of one large one, the picture darker or brighter than what is shown.
TEST(AviBlocks, TheChangedBlocksAreThoseWhoseErrorPassesTheLimit)
{
    TNoise noise(7);
    for (int count : {1, 7, 8, 9, 16, 23, 64, 65, 130}) {
        const std::size_t bytes = static_cast<std::size_t>(count) * 12;
        std::vector<std::uint8_t> picture(4 * bytes), shown(4 * bytes);
        for (int block = 0; block < count; ++block) {
            // The block's 48 differences.
            int differences[48] = {};
            switch (noise.Next() % 7) {
            case 0: // 36 x 4 x 4 = 576, the limit itself
                for (int k = 0; k < 36; ++k)
                    differences[k] = 4;
                break;
            case 1: // one past the limit
                for (int k = 0; k < 36; ++k)
                    differences[k] = 4;
                differences[40] = 1;
                break;
            case 2: // one difference alone: 24 is the limit, 25 and more pass it
                differences[noise.Next() % 48] = static_cast<int>(24 + noise.Next() % 2 * (1 + noise.Next() % 231));
                break;
            case 3: // every byte as far apart as can be
                for (int& difference : differences)
                    difference = 255;
                break;
            default: // small differences, most sums near the limit
                for (int& difference : differences)
                    difference = static_cast<int>(noise.Next() % 8);
                break;
            }
            for (int k = 0; k < 48; ++k) {
                const std::size_t at = static_cast<std::size_t>(k / 12) * bytes + static_cast<std::size_t>(block) * 12 + k % 12;
                const int base = differences[k] == 255 ? 0 : static_cast<int>(noise.Next() % static_cast<unsigned>(256 - differences[k]));
                const bool brighter = noise.Next() % 2 == 0;
                picture[at] = static_cast<std::uint8_t>(brighter ? base + differences[k] : base);
                shown[at] = static_cast<std::uint8_t>(brighter ? base : base + differences[k]);
            }
        }
        const std::uint8_t* rows[4];
        const std::uint8_t* shownRows[4];
        for (int row = 0; row < 4; ++row) {
            rows[row] = picture.data() + static_cast<std::size_t>(row) * bytes;
            shownRows[row] = shown.data() + static_cast<std::size_t>(row) * bytes;
        }
        std::vector<std::uint64_t> expected(static_cast<std::size_t>(count + 63) / 64);
        for (int block = 0; block < count; ++block) {
            int error = 0;
            for (int row = 0; row < 4; ++row)
                for (int k = 0; k < 12; ++k) {
                    const int difference = rows[row][block * 12 + k] - shownRows[row][block * 12 + k];
                    error += difference * difference;
                }
            EXPECT_EQ(MsVideo1BlockError(rows, shownRows, static_cast<std::size_t>(block) * 12), error);
            if (error > MsVideo1SkipLimit)
                expected[static_cast<std::size_t>(block) / 64] |= std::uint64_t{1} << (block % 64);
        }
        for (const TMsVideo1Kernel kernel : Kernels) {
            if (!MsVideo1KernelRuns(kernel))
                continue;
            SCOPED_TRACE(std::string(KernelName(kernel)) + ", " + std::to_string(count) + " blocks");
            const TKernelLimit limit(kernel);
            // Words that held verdicts before are cleared.
            std::vector<std::uint64_t> changed(expected.size(), ~std::uint64_t{0});
            MsVideo1ChangedBlocks(rows, shownRows, count, changed.data(), nullptr);
            EXPECT_EQ(changed, expected);
        }
    }
}

// Which blocks of a row moved, by every comparison the processor runs, against a byte-by-byte look
// at the block's bytes: rows of 1 to 130 blocks, luma with one to four rows and chroma of half or
// full width with one or two rows, a block changed by a single byte anywhere in it (its first and
// last bytes in each plane and row) or not at all. Each row is a buffer of its own, exactly as long
// as the blocks' bytes, so a read past them is caught.
TEST(AviBlocks, TheMovedBlocksAreThoseWithADifferentByteInAnyPlaneRow)
{
    TNoise noise(11);
    for (const int shift : {1, 0})
        for (const int lumaRows : {4, 1})
            for (const int chromaRows : {2, 1})
                for (const int count : {1, 7, 8, 9, 16, 23, 64, 65, 130}) {
                    const std::size_t widths[3] = {static_cast<std::size_t>(count) * 4,
                                                   static_cast<std::size_t>(count) * 4 >> shift,
                                                   static_cast<std::size_t>(count) * 4 >> shift};
                    const int rowCounts[3] = {lumaRows, chromaRows, chromaRows};
                    std::vector<std::uint8_t> now[3][4], before[3][4];
                    TMsVideo1PlaneRows rows;
                    rows.ChromaShiftX = shift;
                    for (int c = 0; c < 3; ++c) {
                        rows.Count[c] = rowCounts[c];
                        for (int row = 0; row < rowCounts[c]; ++row) {
                            before[c][row].resize(widths[c]);
                            for (std::uint8_t& byte : before[c][row])
                                byte = static_cast<std::uint8_t>(noise.Next());
                            now[c][row] = before[c][row];
                        }
                    }
                    std::vector<std::uint64_t> expected(static_cast<std::size_t>(count + 63) / 64);
                    int movedCount = 0;
                    for (int block = 0; block < count; ++block) {
                        if (noise.Next() % 3 == 0)
                            continue;
                        // One byte of the block, in one plane and row, by one level or more.
                        const int c = static_cast<int>(noise.Next() % 3);
                        const int row = static_cast<int>(noise.Next() % static_cast<unsigned>(rowCounts[c]));
                        const std::size_t width = widths[c] / static_cast<std::size_t>(count);
                        const std::size_t at = static_cast<std::size_t>(block) * width +
                                               (noise.Next() % 2 == 0 ? 0 : width - 1);
                        now[c][row][at] = static_cast<std::uint8_t>(now[c][row][at] + 1 + noise.Next() % 255);
                        expected[static_cast<std::size_t>(block) / 64] |= std::uint64_t{1} << (block % 64);
                        ++movedCount;
                    }
                    for (int c = 0; c < 3; ++c)
                        for (int row = 0; row < rowCounts[c]; ++row) {
                            rows.Now[c][row] = now[c][row].data();
                            rows.Before[c][row] = before[c][row].data();
                        }
                    for (const TMsVideo1Kernel kernel : Kernels) {
                        if (!MsVideo1KernelRuns(kernel))
                            continue;
                        SCOPED_TRACE(std::string(KernelName(kernel)) + ", " + std::to_string(count) + " blocks, " +
                                     std::to_string(lumaRows) + " luma rows, " + std::to_string(chromaRows) +
                                     " chroma rows, chroma shift " + std::to_string(shift));
                        const TKernelLimit limit(kernel);
                        // Words that held verdicts before are cleared.
                        std::vector<std::uint64_t> moved(expected.size(), ~std::uint64_t{0});
                        EXPECT_EQ(MsVideo1MovedBlocks(rows, count, moved.data()), movedCount);
                        EXPECT_EQ(moved, expected);
                    }
                }
}

} // namespace
