#include "video/avi_writer.h"

#include "platform/atomic_file.h"
#include "video/avi_blocks.h"
#include "video/frame_memory.h"
#include "video/frame_planes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

int RoundUpTo4(int side) { return (side + 3) & ~3; }

// A buffer of the encoder's as big as a frame, from the frame memory: on fresh pages of the heap
// each movie's first writes would trap to a virtual machine's host page by page. Its bytes are
// left as they come.
class TFrameBuffer
{
public:
    TFrameBuffer() = default;
    ~TFrameBuffer() { Free(); }
    TFrameBuffer(const TFrameBuffer&) = delete;
    TFrameBuffer& operator=(const TFrameBuffer&) = delete;

    void Resize(std::size_t size)
    {
        if (size == size_)
            return;
        Free();
#if defined(__SANITIZE_THREAD__)  // that build's frames take no frame memory either
        heap_.resize(size);
        bytes_ = heap_.data();
#else
        bytes_ = static_cast<std::uint8_t*>(FrameMemory::Allocate(size));
#endif
        size_ = size;
    }
    std::uint8_t* data() { return bytes_; }

private:
    void Free() noexcept
    {
#if !defined(__SANITIZE_THREAD__)
        FrameMemory::Release(bytes_, size_);
#endif
        bytes_ = nullptr;
        size_ = 0;
    }

    std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
#if defined(__SANITIZE_THREAD__)
    std::vector<std::uint8_t> heap_;
#endif
};

// Microsoft Video 1 in its 16-bit form, written here rather than by libavcodec's encoder, whose
// vector quantisation of every block cost more than the rest of the alert road together. Each
// 4 x 4 block becomes one colour, two colours with a 16-bit mask, or two colours per quarter
// (eight), all in RGB555; a block that still looks as the player shows it is skipped between key
// frames. Blocks run from the bottom row of blocks up, and inside a block from its bottom row up,
// left to right; mask bit i set picks the first colour of the pair.
class TMsVideo1Encoder
{
public:
    // width and height: the movie's, multiples of 4.
    void Reset(int width, int height)
    {
        width_ = width;
        height_ = height;
        // Not cleared: the first frame is a key frame, which shows every block.
        shown_.Resize(static_cast<std::size_t>(width) * height * 3);
        // An encoded block takes at most 18 bytes, a skip code 2 and there is at most one more
        // skip code than encoded blocks, besides one per 1023 skipped.
        frame_.Resize(static_cast<std::size_t>(width / 4) * (height / 4) * 20 + 4);
        frameSize_ = 0;
        frames_ = 0;
    }

    // The last encoded frame.
    std::uint8_t* Frame() { return frame_.data(); }
    std::size_t FrameSize() const { return frameSize_; }

    // Encodes a picture of pictureWidth x pictureHeight pixels (BGR or grey, rows of stride bytes)
    // into the movie's frame, whose margin repeats the last column and row. Returns whether the
    // frame is a key frame.
    bool Encode(const std::uint8_t* bits, std::size_t stride, int channels, int pictureWidth, int pictureHeight)
    {
        return Encode(bits, stride, channels, nullptr, nullptr, pictureWidth, pictureHeight);
    }

    // The same for a camera's frame read from its planes, whose colour is made only for the blocks
    // that are shown anew or compared: a block whose planes are those of the previous frame's
    // (previous, null when that frame was not encoded from its planes) is skipped, since what the
    // player shows of it is what the last frame left, or its encoding again.
    bool Encode(const TFramePlanes& planes, const TFramePlanes* previous, int pictureWidth, int pictureHeight)
    {
        strip_.resize(static_cast<std::size_t>(pictureWidth) * 3 * 4);
        return Encode(nullptr, static_cast<std::size_t>(pictureWidth) * 3, 3, &planes, previous, pictureWidth,
                      pictureHeight);
    }

private:
    bool Encode(const std::uint8_t* bits, std::size_t stride, int channels, const TFramePlanes* planes,
                const TFramePlanes* previous, int pictureWidth, int pictureHeight)
    {
        const bool key = frames_++ % KeyInterval == 0;
        const int blocksWide = width_ / 4;
        std::uint8_t* out = frame_.data();
        columns_.resize(static_cast<std::size_t>(width_));
        for (int x = 0; x < width_; ++x)
            columns_[static_cast<std::size_t>(x)] = static_cast<std::size_t>(std::min(x, pictureWidth - 1)) * channels;
        // The blocks of a colour picture that lie wholly inside it are read where they lie, the
        // others (a grey picture's, and those of the margin) are first copied out in the same form.
        const int inside = channels == 3 ? pictureWidth / 4 : 0;
        changed_.resize(static_cast<std::size_t>(blocksWide + 63) / 64);
        moved_.resize(changed_.size());
        int skipped = 0;
        const auto flushSkips = [&] {
            // A skip code counts 1 to 1023 blocks.
            while (skipped > 0) {
                const int run = std::min(skipped, 1023);
                Put16(out, static_cast<std::uint16_t>(0x8400 + run));
                skipped -= run;
            }
        };
        for (int blockY = height_ / 4 - 1; blockY >= 0; --blockY) {
            // The block's rows bottom up, each clamped into the picture.
            const std::uint8_t* rows[4];
            std::uint8_t* shown[4];
            int lines[4];
            for (int row = 0; row < 4; ++row) {
                const int y = blockY * 4 + 3 - row;
                lines[row] = std::min(y, pictureHeight - 1);
                rows[row] = planes ? strip_.data() + stride * static_cast<std::size_t>(row)
                                   : bits + stride * static_cast<std::size_t>(lines[row]);
                shown[row] = shown_.data() + static_cast<std::size_t>(y) * width_ * 3;
            }
            // The next row of blocks up, fetched ahead.
            const std::uint8_t* next[8];
            for (int row = 0; row < 4 && blockY > 0 && !planes; ++row) {
                const int y = blockY * 4 - 1 - row;
                next[row] = bits + stride * static_cast<std::size_t>(std::min(y, pictureHeight - 1));
                next[4 + row] = shown_.data() + static_cast<std::size_t>(y) * width_ * 3;
            }
            const std::uint8_t* const* ahead = blockY > 0 && !planes ? next : nullptr;
            std::size_t fetched = 0;
            if (planes) {
                // The colour of the blocks whose planes changed, and of the margin's columns.
                int moved = inside;
                if (key || !previous)
                    std::fill(moved_.begin(), moved_.end(), ~std::uint64_t{0});
                else
                    moved = MovedBlocks(*planes, *previous, lines, inside);
                if (moved == 0 && inside == blocksWide) {
                    skipped += blocksWide;
                    continue;
                }
                // From the first moved block to the last, or to the picture's end where a margin
                // follows.
                const auto isMoved = [&](int block) {
                    return (moved_[static_cast<std::size_t>(block) / 64] >> (block % 64) & 1) != 0;
                };
                int first = 0;
                while (first < inside && !isMoved(first))
                    ++first;
                int last = inside;
                while (inside == blocksWide && last > first && !isMoved(last - 1))
                    --last;
                const int end = inside == blocksWide ? last * 4 : pictureWidth;
                for (int row = 0; row < 4; ++row)
                    planes->RowToBgr(lines[row], first * 4, end, strip_.data() + stride * static_cast<std::size_t>(row));
            }
            // Most blocks of a camera's frame are skipped: the row's blocks inside the picture are
            // compared all at once, before any of them is shown anew (a block shown anew changes
            // only its own shown pixels), and the comparison fetches the next row ahead.
            if (!key) {
                MsVideo1ChangedBlocks(rows, shown, inside, changed_.data(), ahead);
                if (planes)
                    for (std::size_t word = 0; word < changed_.size(); ++word)
                        changed_[word] &= moved_[word];
            }
            for (int blockX = 0; blockX < blocksWide; ++blockX) {
                if (key || inside == 0)
                    MsVideo1FetchAhead(ahead, fetched, static_cast<std::size_t>(blockX + 1) * 12);
                if (!key && blockX < inside) {
                    // Past the unchanged blocks to the next changed one, or to the margin.
                    const int changedAt = NextChanged(blockX, inside);
                    skipped += changedAt - blockX;
                    blockX = changedAt;
                    if (blockX == blocksWide)
                        break;
                }
                const std::uint8_t* blockRows[4];
                std::uint8_t copy[4][12];
                if (blockX < inside) {
                    for (int row = 0; row < 4; ++row)
                        blockRows[row] = rows[row] + static_cast<std::size_t>(blockX) * 12;
                } else {
                    for (int row = 0; row < 4; ++row) {
                        for (int column = 0; column < 4; ++column) {
                            const std::uint8_t* p = rows[row] + columns_[static_cast<std::size_t>(blockX * 4 + column)];
                            copy[row][column * 3] = p[0];
                            copy[row][column * 3 + 1] = p[channels == 1 ? 0 : 1];
                            copy[row][column * 3 + 2] = p[channels == 1 ? 0 : 2];
                        }
                        blockRows[row] = copy[row];
                    }
                }
                std::uint8_t* blockShown[4];
                for (int row = 0; row < 4; ++row)
                    blockShown[row] = shown[row] + static_cast<std::size_t>(blockX) * 12;
                if (!key && blockX >= inside && MsVideo1BlockError(blockRows, blockShown, 0) <= MsVideo1SkipLimit) {
                    ++skipped;
                    continue;
                }
                flushSkips();
                EncodeBlock(blockRows, blockShown, out);
            }
        }
        flushSkips();
        Put16(out, 0);  // the end of the frame
        frameSize_ = static_cast<std::size_t>(out - frame_.data());
        return key;
    }

    static constexpr int KeyInterval = 12;
    // Squared errors summed over a block's 16 pixels and 3 channels.
    static constexpr int OneColourLimit = 16 * 3 * 16;
    static constexpr int TwoColourLimit = 16 * 3 * 48;

    struct TBlock
    {
        int Pixel[16][3];  // red, green, blue
    };

    // A colour of the codec and the 8-bit red, green and blue a player shows for it.
    struct TColour
    {
        std::uint16_t Word = 0;
        int Shown[3] = {0, 0, 0};
    };

    // Sets the bits of moved_ of the first count blocks of the row of blocks whose picture rows are
    // lines (bottom up) where a byte of the blocks' planes differs between now and before; returns
    // how many do.
    int MovedBlocks(const TFramePlanes& now, const TFramePlanes& before, const int lines[4], int count)
    {
        std::fill(moved_.begin(), moved_.end(), 0);
        TMsVideo1PlaneRows rows;
        rows.ChromaShiftX = now.ChromaShiftX;
        for (int c = 0; c < 3; ++c) {
            const int shiftY = c ? now.ChromaShiftY : 0;
            for (int row = 0; row < 4; ++row) {
                const int line = lines[row] >> shiftY;
                if (row > 0 && line == lines[row - 1] >> shiftY)
                    continue;
                rows.Now[c][rows.Count[c]] = now.Plane[c] + now.Stride[c] * static_cast<std::size_t>(line);
                rows.Before[c][rows.Count[c]++] = before.Plane[c] + before.Stride[c] * static_cast<std::size_t>(line);
            }
        }
        return MsVideo1MovedBlocks(rows, count, moved_.data());
    }

    // The first block from `from` on, up to `to`, that the comparison found changed; `to` when none.
    int NextChanged(int from, int to) const
    {
        for (int block = from; block < to;) {
            const std::uint64_t later = changed_[static_cast<std::size_t>(block) / 64] >> (block % 64);
            if (later)
                return std::min(block + std::countr_zero(later), to);
            block = (block / 64 + 1) * 64;
        }
        return to;
    }

    static void Put16(std::uint8_t*& out, std::uint16_t value)
    {
        out[0] = static_cast<std::uint8_t>(value);
        out[1] = static_cast<std::uint8_t>(value >> 8);
        out += 2;
    }

    static int Quantise(int value) { return std::clamp((value * 31 + 127) / 255, 0, 31); }
    static int Expand(int level) { return (level << 3) | (level >> 2); }
    static TColour Pack(const int colour[3])
    {
        TColour packed;
        int levels[3];
        for (int c = 0; c < 3; ++c) {
            levels[c] = Quantise(colour[c]);
            packed.Shown[c] = Expand(levels[c]);
        }
        packed.Word = static_cast<std::uint16_t>(levels[0] << 10 | levels[1] << 5 | levels[2]);
        return packed;
    }
    static int Distance(const int* pixel, const int* shown)
    {
        const int red = pixel[0] - shown[0];
        const int green = pixel[1] - shown[1];
        const int blue = pixel[2] - shown[2];
        return red * red + green * green + blue * blue;
    }

    // The rounded mean (sum + count / 2) / count of at most 16 pixels' channel, by a multiply: a
    // division per channel and side cost as much as the rest of a split.
    static int Mean(int sum, int count)
    {
        return static_cast<int>((static_cast<unsigned>(sum + count / 2) * Reciprocals[count]) >> 20);
    }
    // 2^20 / count rounded up: for every sum of up to 16 bytes, with its half count, the product's
    // top bits are the quotient (the rounding up adds less than 1 / count).
    static constexpr std::array<unsigned, 17> Reciprocals = [] {
        std::array<unsigned, 17> reciprocals{};
        for (unsigned count = 1; count <= 16; ++count)
            reciprocals[count] = ((1u << 20) + count - 1) / count;
        return reciprocals;
    }();

    // Two colours for the pixels listed in members: the pixels are split at the mean of the
    // channel that varies most, each side taking its mean. Sets mask bits (of the block's
    // pixel numbers) for the pixels of the first colour and returns the squared error.
    static int SplitTwo(const TBlock& block, const int* members, int count, TColour colours[2], std::uint16_t& mask)
    {
        int low[3] = {255, 255, 255}, high[3] = {0, 0, 0}, sum[3] = {0, 0, 0};
        for (int m = 0; m < count; ++m)
            for (int c = 0; c < 3; ++c) {
                const int v = block.Pixel[members[m]][c];
                low[c] = std::min(low[c], v);
                high[c] = std::max(high[c], v);
                sum[c] += v;
            }
        int axis = 0;
        for (int c = 1; c < 3; ++c)
            if (high[c] - low[c] > high[axis] - low[axis])
                axis = c;
        int first[3] = {0, 0, 0}, second[3] = {0, 0, 0}, firstCount = 0;
        for (int m = 0; m < count; ++m) {
            const int* pixel = block.Pixel[members[m]];
            const bool isFirst = pixel[axis] * count > sum[axis];
            for (int c = 0; c < 3; ++c)
                (isFirst ? first : second)[c] += pixel[c];
            firstCount += isFirst;
        }
        const int secondCount = count - firstCount;
        for (int c = 0; c < 3; ++c) {
            first[c] = firstCount ? Mean(first[c], firstCount) : 0;
            second[c] = secondCount ? Mean(second[c], secondCount) : first[c];
            if (!firstCount)
                first[c] = second[c];
        }
        colours[0] = Pack(first);
        colours[1] = Pack(second);
        // Each pixel takes the nearer of the two quantised colours.
        int error = 0;
        for (int m = 0; m < count; ++m) {
            const int toFirst = Distance(block.Pixel[members[m]], colours[0].Shown);
            const int toSecond = Distance(block.Pixel[members[m]], colours[1].Shown);
            if (toFirst < toSecond)
                mask = static_cast<std::uint16_t>(mask | 1u << members[m]);
            error += std::min(toFirst, toSecond);
        }
        return error;
    }

    // rows: the block's four rows of 4 BGR pixels, bottom up.
    static void EncodeBlock(const std::uint8_t* const rows[4], std::uint8_t* const shown[4],
                            std::uint8_t*& out)
    {
        int red = 0, green = 0, blue = 0;
#if defined(__SSE2__)
        // The four rows added up as 16-bit lanes, their bytes 0-7 and 8-11, then each channel's
        // four lanes.
        const __m128i zero = _mm_setzero_si128();
        __m128i head = zero, tail = zero;
        for (int row = 0; row < 4; ++row) {
            std::uint32_t last;
            std::memcpy(&last, rows[row] + 8, sizeof last);
            head = _mm_add_epi16(head, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[row])), zero));
            tail = _mm_add_epi16(tail, _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(last)), zero));
        }
        alignas(16) std::uint16_t heads[8], tails[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(heads), head);
        _mm_store_si128(reinterpret_cast<__m128i*>(tails), tail);
        blue = heads[0] + heads[3] + heads[6] + tails[1];
        green = heads[1] + heads[4] + heads[7] + tails[2];
        red = heads[2] + heads[5] + tails[0] + tails[3];
#else
        // Summed in locals: sums in an array are kept in memory, every byte waiting on the last.
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column) {
                const std::uint8_t* pixel = rows[row] + column * 3;
                blue += pixel[0];
                green += pixel[1];
                red += pixel[2];
            }
#endif
        const int mean[3] = {(red + 8) / 16, (green + 8) / 16, (blue + 8) / 16};
        const TColour single = Pack(mean);
        // The single colour as a row of shown pixels: the block's error against four of them is
        // its error as one colour, and they are what the player shows for it.
        std::uint8_t singleRow[12];
        for (int column = 0; column < 4; ++column)
            for (int c = 0; c < 3; ++c)
                singleRow[column * 3 + 2 - c] = static_cast<std::uint8_t>(single.Shown[c]);
        const std::uint8_t* const singleRows[4] = {singleRow, singleRow, singleRow, singleRow};
        const int singleError = MsVideo1BlockError(rows, singleRows, 0);
        // A single colour whose word reads as a skip code (red level 1) goes as a pair instead.
        const bool singleFits = (single.Word >> 10 & 31) != 1;
        if (singleError <= OneColourLimit && singleFits) {
            Put16(out, static_cast<std::uint16_t>(single.Word | 0x8000));
            for (int row = 0; row < 4; ++row)
                std::memcpy(shown[row], singleRow, sizeof singleRow);
            return;
        }
        TBlock block;
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 3; ++c)
                block.Pixel[i][c] = rows[i / 4][(i % 4) * 3 + 2 - c];
        static constexpr int All[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        TColour pair[2];
        std::uint16_t mask = 0;
        const int pairError = SplitTwo(block, All, 16, pair, mask);
        if (pairError > TwoColourLimit) {
            // Two colours in each quarter, ordered bottom left, bottom right, top left, top right.
            static constexpr int Quarters[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};
            TColour colours[8];
            std::uint16_t quarterMask = 0;
            int error = 0;
            for (int q = 0; q < 4; ++q)
                error += SplitTwo(block, Quarters[q], 4, colours + 2 * q, quarterMask);
            if (error < pairError) {
                // The mask's top bit (the last pixel, in the last quarter) must be clear.
                if (quarterMask & 0x8000) {
                    std::swap(colours[6], colours[7]);
                    quarterMask ^= 0x8000 | 0x4000 | 0x0800 | 0x0400;
                }
                if (quarterMask == 0) {
                    // A zero word may read as the end of the frame: the same picture in first colours.
                    for (int q = 0; q < 4; ++q)
                        colours[2 * q] = colours[2 * q + 1];
                    quarterMask = 0x7fff;
                }
                Put16(out, quarterMask);
                Put16(out, static_cast<std::uint16_t>(colours[0].Word | 0x8000));
                for (int c = 1; c < 8; ++c)
                    Put16(out, colours[c].Word);
                Show(shown, [&](int i) {
                    const int quarter = (i / 8) * 2 + (i % 4) / 2;
                    return colours[quarter * 2 + ((quarterMask >> i & 1) ^ 1)];
                });
                return;
            }
        }
        if (mask & 0x8000) {
            std::swap(pair[0], pair[1]);
            mask = static_cast<std::uint16_t>(~mask);
        }
        if (mask == 0) {
            // A zero word may read as the end of the frame: the same picture with the first colour.
            pair[0] = pair[1];
            mask = 0x7fff;
        }
        Put16(out, mask);
        Put16(out, pair[0].Word);
        Put16(out, pair[1].Word);
        Show(shown, [&](int i) { return pair[(mask >> i & 1) ^ 1]; });
    }

    template <class F>
    static void Show(std::uint8_t* const shown[4], F colourOf)
    {
        for (int i = 0; i < 16; ++i) {
            const TColour& colour = colourOf(i);
            std::uint8_t* pixel = shown[i / 4] + (i % 4) * 3;
            for (int c = 0; c < 3; ++c)
                pixel[2 - c] = static_cast<std::uint8_t>(colour.Shown[c]);
        }
    }

    int width_ = 0;
    int height_ = 0;
    int frames_ = 0;
    std::vector<std::size_t> columns_;  // each movie column's byte offset in a picture row
    TFrameBuffer shown_;  // blue, green, red a player shows after the last frame
    TFrameBuffer frame_;  // the encoded frame
    std::size_t frameSize_ = 0;
    std::vector<std::uint64_t> changed_;  // a row's blocks inside the picture that are shown anew
    std::vector<std::uint64_t> moved_;  // a row's blocks inside the picture whose planes changed
    std::vector<std::uint8_t> strip_;  // a row of blocks' colour made from a frame's planes, bottom up
};

} // namespace

struct TVLDSVideoLogger::TEncoder
{
    ~TEncoder()
    {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    AVRational timeBase{0, 1};  // one frame
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    TMsVideo1Encoder video;
    std::vector<std::uint8_t> scaled;  // a frame of another size, scaled to the picture's
    // The last frame, while it was encoded from its planes, and those planes.
    TImage previous;
    TFramePlanes previousPlanes;
    std::unique_ptr<TNewFile> file;  // written under its temporary name until Stop stores it
    // The encoded frames and whether each is a key frame, while HoldFrames keeps them for Stop.
    bool hold = false;
    std::vector<std::pair<std::vector<std::uint8_t>, bool>> held;
    int paddedWidth = 0;  // the movie's frame
    int paddedHeight = 0;
    int width = 0;  // the picture's size inside the padded frame
    int height = 0;
    std::int64_t nextPts = 0;
    bool headerWritten = false;
};

TVLDSVideoLogger::TVLDSVideoLogger()
    : InputPin([this](const TVideoFrame& frame) { Write(frame.Image()); },
               [this](const TStreamOperation& operation) {
                   if (operation.Kind == TStreamOperationKind::Start)
                       Start(operation.Width, operation.Height, operation.Period);
                   else if (operation.Kind == TStreamOperationKind::Stop)
                       Stop();
               })
{
}

TVLDSVideoLogger::~TVLDSVideoLogger()
{
    InputPin.Disconnect();
    std::lock_guard guard(lock_);
    Abandon();
}

void TVLDSVideoLogger::Fail(const std::string& message)
{
    if (error_.empty())
        error_ = message;
    Abandon();
}

void TVLDSVideoLogger::Abandon()
{
    if (!encoder_)
        return;
    // The encoder closes its file before the temporary is removed.
    std::unique_ptr<TNewFile> file = std::move(encoder_->file);
    encoder_.reset();
}

bool TVLDSVideoLogger::Start(int width, int height, std::int64_t period)
{
    std::lock_guard guard(lock_);
    Abandon();
    error_.clear();
    frames_ = 0;
    movieWidth_ = movieHeight_ = 0;
    if (FileName.empty()) {
        Fail("No movie file name");
        return false;
    }
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        Fail("Invalid movie frame size " + std::to_string(width) + "x" + std::to_string(height));
        return false;
    }
    if (period <= 0) {
        Fail("Invalid movie frame duration " + std::to_string(period));
        return false;
    }

    auto encoder = std::make_unique<TEncoder>();
    encoder->width = width;
    encoder->height = height;
    encoder->paddedWidth = RoundUpTo4(width);
    encoder->paddedHeight = RoundUpTo4(height);

    // The frame period as a fraction of a second; AVI keeps 32-bit rate and scale, so the
    // fraction is reduced to fit them.
    AVRational timeBase{0, 1};
    av_reduce(&timeBase.num, &timeBase.den, period, 10'000'000, std::numeric_limits<int>::max());
    if (timeBase.num <= 0 || timeBase.den <= 0) {
        Fail("Invalid movie frame duration " + std::to_string(period));
        return false;
    }
    encoder->timeBase = timeBase;
    encoder->video.Reset(encoder->paddedWidth, encoder->paddedHeight);
    encoder->hold = HoldFrames;
    encoder_ = std::move(encoder);
    if (!encoder_->hold && !OpenFile())
        return false;
    movieWidth_ = encoder_->paddedWidth;
    movieHeight_ = encoder_->paddedHeight;
    return true;
}

bool TVLDSVideoLogger::OpenFile()
{
    TEncoder& e = *encoder_;
    e.file = std::make_unique<TNewFile>(FileName);
    const std::string& part = e.file->TempPath();
    int rc = avformat_alloc_output_context2(&e.format, nullptr, "avi", part.c_str());
    if (rc < 0 || !e.format) {
        Fail("Unable to create movie: " + AvError(rc));
        return false;
    }
    e.stream = avformat_new_stream(e.format, nullptr);
    e.packet = av_packet_alloc();
    if (!e.stream || !e.packet) {
        Fail("Out of memory for the movie");
        return false;
    }
    AVCodecParameters& parameters = *e.stream->codecpar;
    parameters.codec_type = AVMEDIA_TYPE_VIDEO;
    parameters.codec_id = AV_CODEC_ID_MSVIDEO1;
    parameters.width = e.paddedWidth;
    parameters.height = e.paddedHeight;
    parameters.bits_per_coded_sample = 16;  // the codec's 16-bit form, RGB555
    parameters.format = AV_PIX_FMT_RGB555LE;
    e.stream->time_base = e.timeBase;
    e.stream->avg_frame_rate = av_inv_q(e.timeBase);

    // Made here, so that the movie is its owner's alone: the library would create it readable by
    // everyone.
    const int fd = e.file->Create();
    if (fd < 0) {
        Fail("Unable to create movie file " + FileName + ": " + std::strerror(e.file->Error()));
        return false;
    }
    close(fd);
    rc = avio_open(&e.format->pb, part.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        Fail("Unable to create movie file " + FileName + ": " + AvError(rc));
        return false;
    }
    rc = avformat_write_header(e.format, nullptr);
    if (rc < 0) {
        Fail("Unable to write the movie header: " + AvError(rc));
        return false;
    }
    e.headerWritten = true;
    return true;
}

bool TVLDSVideoLogger::Write(const TImage& image)
{
    std::lock_guard guard(lock_);
    if (!encoder_)
        return false;
    if (image.Empty()) {
        Fail("Empty movie frame");
        return false;
    }
    TEncoder& e = *encoder_;
    // A camera's frame is encoded from its planes: most of its blocks are skipped, and their colour
    // need never be made.
    TFramePlanes planes;
    if (image.Width() == e.width && image.Height() == e.height && FramePlanesOf(image, planes)) {
        const TFramePlanes& before = e.previousPlanes;
        const bool alike = !e.previous.Empty() && before.ChromaShiftX == planes.ChromaShiftX &&
                           before.ChromaShiftY == planes.ChromaShiftY &&
                           std::equal(std::begin(before.Stride), std::end(before.Stride), std::begin(planes.Stride));
        const bool key = e.video.Encode(planes, alike ? &before : nullptr, e.width, e.height);
        e.previous = image;
        e.previousPlanes = planes;
        return WritePacket(key);
    }
    e.previous = TImage();
    const std::uint8_t* bits = image.Bits();
    std::size_t stride = image.Stride();
    int channels = image.Format() == TPixelFormat::Gray8 ? 1 : 3;
    if (image.Width() != e.width || image.Height() != e.height) {
        const AVPixelFormat source = channels == 1 ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_BGR24;
        e.scaler = sws_getCachedContext(e.scaler, image.Width(), image.Height(), source, e.width, e.height,
                                        AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!e.scaler) {
            Fail("Unable to convert movie frame");
            return false;
        }
        stride = static_cast<std::size_t>(e.width) * 3;
        // The tail pad keeps the scaler's vector stores inside the buffer.
        e.scaled.resize(stride * static_cast<std::size_t>(e.height) + 64);
        const std::uint8_t* sourceRows[1] = {bits};
        const int sourceStrides[1] = {static_cast<int>(image.Stride())};
        std::uint8_t* targetRows[1] = {e.scaled.data()};
        const int targetStrides[1] = {static_cast<int>(stride)};
        sws_scale(e.scaler, sourceRows, sourceStrides, 0, image.Height(), targetRows, targetStrides);
        bits = e.scaled.data();
        channels = 3;
    }
    return WritePacket(e.video.Encode(bits, stride, channels, e.width, e.height));
}

bool TVLDSVideoLogger::WritePacket(bool key)
{
    TEncoder& e = *encoder_;
    if (e.hold) {
        e.held.emplace_back(std::vector<std::uint8_t>(e.video.Frame(), e.video.Frame() + e.video.FrameSize()), key);
        ++frames_;
        return true;
    }
    if (!PutPacket(e.video.Frame(), e.video.FrameSize(), key))
        return false;
    ++frames_;
    return true;
}

bool TVLDSVideoLogger::PutPacket(std::uint8_t* data, std::size_t size, bool key)
{
    TEncoder& e = *encoder_;
    av_packet_unref(e.packet);
    e.packet->data = data;
    e.packet->size = static_cast<int>(size);
    e.packet->pts = e.packet->dts = e.nextPts++;
    e.packet->duration = 1;
    e.packet->flags = key ? AV_PKT_FLAG_KEY : 0;
    e.packet->stream_index = e.stream->index;
    av_packet_rescale_ts(e.packet, e.timeBase, e.stream->time_base);
    // Not interleaved: the only stream's packets go out in order, and the muxer takes no copy.
    const int rc = av_write_frame(e.format, e.packet);
    e.packet->data = nullptr;
    e.packet->size = 0;
    if (rc < 0) {
        Fail("Unable to write movie frame: " + AvError(rc));
        return false;
    }
    return true;
}

bool TVLDSVideoLogger::Stop()
{
    std::lock_guard guard(lock_);
    if (!encoder_)
        return false;
    if (encoder_->hold) {
        if (!OpenFile())
            return false;
        // Each frame as it was encoded, in order; its bytes go once they are written.
        for (auto& [bytes, key] : encoder_->held) {
            if (!PutPacket(bytes.data(), bytes.size(), key))
                return false;
            std::vector<std::uint8_t>().swap(bytes);
        }
    }
    TEncoder& e = *encoder_;
    int rc = av_write_trailer(e.format);
    if (rc < 0) {
        Fail("Unable to finish the movie: " + AvError(rc));
        return false;
    }
    rc = avio_closep(&e.format->pb);
    if (rc < 0) {
        Fail("Unable to close the movie file: " + AvError(rc));
        return false;
    }
    if (frames_ == 0) {
        Fail("The movie has no frames");
        return false;
    }
    if (e.file->Store() != TStoreResult::Stored) {
        Fail("Unable to name the movie file " + e.file->Path() + ": " + std::system_category().message(e.file->Error()));
        return false;
    }
    encoder_.reset();
    return true;
}

bool TVLDSVideoLogger::Active() const
{
    std::lock_guard guard(lock_);
    return encoder_ != nullptr;
}

int TVLDSVideoLogger::FramesWritten() const
{
    std::lock_guard guard(lock_);
    return frames_;
}

int TVLDSVideoLogger::MovieWidth() const
{
    std::lock_guard guard(lock_);
    return movieWidth_;
}

int TVLDSVideoLogger::MovieHeight() const
{
    std::lock_guard guard(lock_);
    return movieHeight_;
}

std::string TVLDSVideoLogger::LastError() const
{
    std::lock_guard guard(lock_);
    return error_;
}
