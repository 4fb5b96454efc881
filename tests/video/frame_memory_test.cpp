#include "video/frame_memory.h"
#include "video/image.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::size_t Mapped(std::size_t bytes)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

bool AllZero(const void* block, std::size_t bytes)
{
    const auto* at = static_cast<const std::uint8_t*>(block);
    return std::all_of(at, at + bytes, [](std::uint8_t b) { return b == 0; });
}

// Sizes no other test uses, so the blocks kept for them are these tests' own.
constexpr std::size_t Frame = 640 * 480 * 3 + 12345;
constexpr std::size_t OtherFrame = 320 * 240 * 3 + 54321;

TEST(FrameMemory, AReleasedBlockServesTheNextFrameOfItsSize)
{
    void* first = FrameMemory::Allocate(Frame);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(AllZero(first, Frame));
    std::memset(first, 0xAB, Frame);  // the whole block is writable
    FrameMemory::Release(first, Frame);
    const std::size_t kept = FrameMemory::KeptBytes();
    EXPECT_GE(kept, Mapped(Frame));

    void* again = FrameMemory::Allocate(Frame);
    EXPECT_EQ(again, first);
    EXPECT_EQ(FrameMemory::KeptBytes(), kept - Mapped(Frame));
    FrameMemory::Release(again, Frame);

    // A new size finds only a block of another size kept: that one goes back to the system.
    const std::size_t before = FrameMemory::KeptBytes();
    void* other = FrameMemory::Allocate(OtherFrame);
    EXPECT_TRUE(AllZero(other, OtherFrame));
    EXPECT_LT(FrameMemory::KeptBytes(), before);
    FrameMemory::Release(other, OtherFrame);
    EXPECT_LE(FrameMemory::KeptBytes(), FrameMemory::MaxKeptBytes);
}

// The mapped size of a block for bytes: the bytes and the tail pad in whole pages.
std::size_t BlockSize(std::size_t bytes)
{
    return Mapped(bytes + FrameMemory::TailPad);
}

TEST(FrameMemory, AReserveIsKeptOnceAndServesTheNextFramesOfItsSize)
{
    constexpr std::size_t Reserved = 800 * 600 * 3 + 777;
    const std::size_t start = FrameMemory::KeptBytes();
    EXPECT_EQ(FrameMemory::Reserve(Reserved, 3), 3u);
    EXPECT_EQ(FrameMemory::KeptBytes() - start, 3 * BlockSize(Reserved));
    // Asked again, the kept blocks already answer it.
    EXPECT_EQ(FrameMemory::Reserve(Reserved, 2), 3u);
    EXPECT_EQ(FrameMemory::KeptBytes() - start, 3 * BlockSize(Reserved));
    // The next three frames of the size take the reserved blocks, zeroed, and map nothing new.
    std::vector<void*> blocks;
    for (int i = 0; i < 3; ++i) {
        blocks.push_back(FrameMemory::Allocate(Reserved));
        EXPECT_TRUE(AllZero(blocks.back(), Reserved + FrameMemory::TailPad));
        EXPECT_EQ(FrameMemory::KeptBytes() - start, (2 - static_cast<std::size_t>(i)) * BlockSize(Reserved));
    }
    for (void* block : blocks)
        FrameMemory::Release(block, Reserved);
}

// New blocks of sizes never seen before, held, until they stop taking kept blocks back from the
// system; gives them back at the end.
class TNewSizes
{
public:
    ~TNewSizes()
    {
        for (const auto& [block, bytes] : held_)
            FrameMemory::Release(block, bytes);
    }
    // True once a new size took nothing back. Blocks of the size of `watched` are never among them:
    // taking the watched size's kept block would hold a block of its size out (after enough
    // rounds, when earlier tests left many sizes kept, the sizes tried reach it).
    bool AllocateWhileKeptFalls(std::size_t watched)
    {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        for (int round = 0; round < 512; ++round) {
            const std::size_t before = FrameMemory::KeptBytes();
            const std::size_t bytes = FrameMemory::MinBytes + 3 * page * next_++ + 123;
            if (BlockSize(bytes) == BlockSize(watched))
                continue;
            held_.emplace_back(FrameMemory::Allocate(bytes), bytes);
            if (FrameMemory::KeptBytes() == before)
                return true;
        }
        return false;
    }

private:
    std::size_t next_ = 1;
    std::vector<std::pair<void*, std::size_t>> held_;
};

TEST(FrameMemory, AKeptBlockGoesBackForANewSizeOnlyWhenNoneOfItsSizeIsInUse)
{
    // A grey or scaled buffer of a new size while the camera's frames are out must not take
    // the warm block the next frame would have; a size nobody holds any more gives its blocks up.
    struct TCase
    {
        const char* Name;
        bool OneStillOut;
        bool KeptBlockStays;
    } cases[] = {
        {"frames of its size still out", true, true},
        {"none of its size out", false, false},
    };
    std::size_t frame = 500 * 375 * 3 + 4321;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        frame += 4 * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));  // a size of this case's own
        // A kept block comes back as it was left; a new one comes zeroed.
        void* out = FrameMemory::Allocate(frame);
        void* warm = FrameMemory::Allocate(frame);
        std::memset(warm, 0x5A, frame);
        std::memset(out, 0x5A, frame);
        FrameMemory::Release(warm, frame);
        if (!c.OneStillOut)
            FrameMemory::Release(out, frame);
        {
            TNewSizes others;
            ASSERT_TRUE(others.AllocateWhileKeptFalls(frame));
            void* next = FrameMemory::Allocate(frame);
            EXPECT_EQ(!AllZero(next, frame), c.KeptBlockStays);
            FrameMemory::Release(next, frame);
        }
        if (c.OneStillOut)
            FrameMemory::Release(out, frame);
    }
}

TEST(FrameMemory, ThreadsNeverShareABlock)
{
    // Each thread fills its blocks with its own mark and finds it whole before releasing them.
    std::vector<std::thread> threads;
    std::vector<int> faults(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &faults] {
            const std::size_t sizes[] = {Frame, OtherFrame, FrameMemory::MinBytes};
            for (int round = 0; round < 100; ++round) {
                const std::size_t bytes = sizes[(round + t) % 3];
                auto* block = static_cast<std::uint8_t*>(FrameMemory::Allocate(bytes));
                std::memset(block, t + 1, bytes);
                std::this_thread::yield();
                if (std::any_of(block, block + bytes, [t](std::uint8_t b) { return b != t + 1; }))
                    ++faults[static_cast<std::size_t>(t)];
                FrameMemory::Release(block, bytes);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(faults, std::vector<int>(4, 0));
}

// A frame of whole pages (640x480 and 1280x720 in 24 bits) still gets the tail pad that vector
// readers load past its last pixel: a page of its own rather than whatever follows the block.
TEST(FrameMemory, AFrameOfWholePagesIsFollowedByItsTailPad)
{
    for (const std::size_t bytes : {std::size_t{640 * 480 * 3}, std::size_t{1280 * 720 * 3}}) {
        ASSERT_EQ(bytes % Mapped(1), 0u);
        auto* block = static_cast<std::uint8_t*>(FrameMemory::Allocate(bytes));
        EXPECT_TRUE(AllZero(block + bytes, FrameMemory::TailPad));
        const std::size_t before = FrameMemory::KeptBytes();
        FrameMemory::Release(block, bytes);
        EXPECT_EQ(FrameMemory::KeptBytes() - before, bytes + Mapped(FrameMemory::TailPad)) << bytes;
    }
}

TEST(FrameMemory, FrameSizedImagesStillShareAndCopyOnWrite)
{
    // Whole frames take their pixels from the frame memory (in the checked builds from the heap):
    // an image made over a reused block is all zeros, and copies behave as with any image.
    for (int round = 0; round < 3; ++round) {
        TImage image(640, 480);
        ASSERT_TRUE(AllZero(image.Bits(), image.ByteSize()));
        std::memset(image.MutableBits(), 200, image.ByteSize());
        TImage copy = image;
        EXPECT_TRUE(copy.SharesPixelsWith(image));
        copy.MutableBits()[image.ByteSize() - 1] = 7;
        EXPECT_FALSE(copy.SharesPixelsWith(image));
        EXPECT_EQ(image.Bits()[image.ByteSize() - 1], 200);
        EXPECT_EQ(copy.Bits()[0], 200);
    }
}

} // namespace
