#include "video/corva_image_list.h"
#include "video/frame_memory.h"
#include "video/image_files.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TImage Frame(std::uint8_t value, int width = 4, int height = 2)
{
    TImage image(width, height);
    std::fill(image.MutableBits(), image.MutableBits() + image.ByteSize(), value);
    return image;
}

struct TNameCase
{
    int held;
    std::string given;
    std::string stored;
};

TEST(CorvaImageList, AddStoresTheFrameNameWithoutFolderAndBmpExtension)
{
    const std::vector<TNameCase> cases = {
        {5, "", "Bitmap5"},
        {0, "", "Bitmap0"},
        {2, " \t ", "Bitmap2"},
        {0, "C:\\frames\\a.bmp", "a"},
        {0, "/var/frames/b.bmp", "b"},
        {0, "C:\\frames/mixed\\c.jpg", "c.jpg"},
        {0, "a.bmp.bmp", "a.bmp.bmp"},
        {0, "A.BMP", "A.BMP"},
        {0, "abc", "abc"},
        {0, "  _2024-03-01_10-20-30-400  ", "_2024-03-01_10-20-30-400"},
    };
    for (const TNameCase& c : cases) {
        SCOPED_TRACE("given \"" + c.given + "\" with " + std::to_string(c.held) + " held");
        TCorvaImageList list;
        for (int i = 0; i < c.held; ++i)
            ASSERT_EQ(list.Add(Frame(1), "x" + std::to_string(i)), i);
        EXPECT_EQ(list.Add(Frame(2), c.given), c.held);
        ASSERT_EQ(list.Count(), c.held + 1);
        EXPECT_EQ(list.Names().back(), c.stored);
    }
}

TEST(CorvaImageList, EmptyImageIsRefusedAndNothingAppended)
{
    TCorvaImageList list;
    ASSERT_EQ(list.Add(Frame(1), "a"), 0);
    EXPECT_EQ(list.Add(TImage(), "b"), -1);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Names().size(), 1u);
    EXPECT_EQ(list.MemoryUsed(), Frame(1).ByteSize());
}

TEST(CorvaImageList, IndexesOutsideTheBufferAreIgnored)
{
    TCorvaImageList list;
    const TImage first = Frame(10), second = Frame(20);
    list.Add(first, "first");
    list.Add(second, "second");
    const TImage outside = Frame(99);

    for (int index : {-1, list.Count(), 1000}) {
        SCOPED_TRACE(index);
        list.Delete(index);
        EXPECT_EQ(list.Count(), 2);
        EXPECT_EQ(list.GetGraphic(index), nullptr);
        TImage target = outside;
        list.GetBitmap(index, target);
        EXPECT_TRUE(target.SharesPixelsWith(outside));
    }

    TImage target;
    list.GetBitmap(1, target);
    EXPECT_TRUE(target.SharesPixelsWith(second));
    ASSERT_NE(list.GetGraphic(0), nullptr);
    EXPECT_TRUE(list.GetGraphic(0)->SharesPixelsWith(first));
}

TEST(CorvaImageList, DeleteRemovesTheImageTogetherWithItsName)
{
    TCorvaImageList list;
    for (int i = 0; i < 3; ++i)
        list.Add(Frame(static_cast<std::uint8_t>(i)), "n" + std::to_string(i));
    list.Delete(1);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Names(), (std::deque<std::string>{"n0", "n2"}));
    EXPECT_EQ(list.GetGraphic(1)->Bits()[0], 2);
    EXPECT_EQ(list.MemoryUsed(), 2 * Frame(0).ByteSize());
}

TEST(CorvaImageList, ClearEmptiesTheBufferAndKeepsTheFrameSize)
{
    TCorvaImageList list;
    EXPECT_EQ(list.Width, 320);
    EXPECT_EQ(list.Height, 240);
    list.Width = 640;
    list.Height = 480;
    list.Add(Frame(1), "a");
    list.Add(Frame(2), "b");
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(list.Names().empty());
    EXPECT_EQ(list.MemoryUsed(), 0u);
    EXPECT_EQ(list.Width, 640);
    EXPECT_EQ(list.Height, 480);
    EXPECT_EQ(list.Add(Frame(3), ""), 0);
    EXPECT_EQ(list.Names()[0], "Bitmap0");
}

TEST(CorvaImageList, AtTheMemoryBudgetTheOldestFramesMakeRoomWithOneReport)
{
    std::vector<std::pair<std::string, std::string>> reports;
    TCorvaImageList list([&](const std::string& where, const std::string& message) {
        reports.emplace_back(where, message);
    });
    const std::size_t frameBytes = Frame(0).ByteSize();
    list.SetMemoryBudget(frameBytes * 2 + frameBytes / 2);

    EXPECT_EQ(list.Add(Frame(1), "a"), 0);
    EXPECT_EQ(list.Add(Frame(2), "b"), 1);
    // The newest frames are kept: an alert must be stored with the frames around it.
    EXPECT_EQ(list.Add(Frame(3), "c"), 1);
    EXPECT_EQ(list.Add(Frame(4), "d"), 1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Names(), (std::deque<std::string>{"c", "d"}));
    EXPECT_EQ(list.GetGraphic(0)->Bits()[0], 3);
    EXPECT_EQ(list.GetGraphic(1)->Bits()[0], 4);
    EXPECT_EQ(list.MemoryUsed(), 2 * frameBytes);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, "TCorvaImageList::Add");
    EXPECT_NE(reports[0].second.find("memory limit"), std::string::npos);

    // The ring deletes a frame and has room again; the next filling reports again.
    list.Delete(0);
    EXPECT_EQ(list.Add(Frame(5), "e"), 1);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(list.Add(Frame(6), "f"), 1);
    EXPECT_EQ(list.Names(), (std::deque<std::string>{"e", "f"}));
    EXPECT_EQ(reports.size(), 2u);

    // A larger frame drops as many old ones as it needs.
    EXPECT_EQ(list.Add(Frame(7, 4, 4), "g"), 0);
    EXPECT_EQ(list.Names(), (std::deque<std::string>{"g"}));
    EXPECT_EQ(list.MemoryUsed(), 2 * frameBytes);
}

TEST(CorvaImageList, FrameLargerThanTheWholeBudgetIsRefusedAndTheBufferKept)
{
    std::vector<std::string> reports;
    TCorvaImageList list([&](const std::string&, const std::string& message) { reports.push_back(message); });
    const std::size_t frameBytes = Frame(0).ByteSize();
    list.SetMemoryBudget(frameBytes * 2);
    ASSERT_EQ(list.Add(Frame(1), "a"), 0);

    EXPECT_EQ(list.Add(Frame(2, 4, 6), "big"), -1);
    EXPECT_EQ(list.Names(), (std::deque<std::string>{"a"}));
    EXPECT_EQ(list.MemoryUsed(), frameBytes);
    EXPECT_EQ(reports.size(), 1u);

    // Clear starts a new filling, which reports again.
    list.Clear();
    list.SetMemoryBudget(frameBytes - 1);
    EXPECT_EQ(list.Add(Frame(6), "f"), -1);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(reports.size(), 2u);
}

TEST(CorvaImageList, DefaultBudgetIsAQuarterOfPhysicalMemory)
{
    TCorvaImageList list;
    const std::size_t budget = list.MemoryBudget();
    EXPECT_EQ(budget, TCorvaImageList::DefaultMemoryBudget());
    EXPECT_GT(budget, std::size_t(64) << 20);
}

TEST(CorvaImageList, SnapshotSharesPixelsAndStaysUnchangedByTheBuffer)
{
    TCorvaImageList list;
    for (int i = 0; i < 3; ++i)
        list.Add(Frame(static_cast<std::uint8_t>(i)), "n" + std::to_string(i));
    const TCorvaImageList snapshot = list;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(snapshot.GetGraphic(i)->SharesPixelsWith(*list.GetGraphic(i)));

    list.Delete(0);
    list.Add(Frame(7), "n3");
    TImage writable;
    list.GetBitmap(0, writable);
    writable.MutableBits()[0] = 200; // copy-on-write: neither buffer sees it

    EXPECT_EQ(snapshot.Names(), (std::deque<std::string>{"n0", "n1", "n2"}));
    EXPECT_EQ(snapshot.GetGraphic(1)->Bits()[0], 1);
    EXPECT_EQ(list.GetGraphic(0)->Bits()[0], 1);
}

// The frames an alert collects are readied once per frame size and count, within the budget.
TEST(CorvaImageList, ReserveFramesReadiesBlocksOncePerSizeAndCountWithinTheBudget)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "this build's images take no frame memory";
#endif
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const auto block = [page](const TImage& image) {
        return (image.ByteSize() + FrameMemory::TailPad + page - 1) / page * page;
    };
    struct TCase
    {
        const char* why;
        int width;  // a size no other test uses, so the kept blocks of it are this case's
        int budgetFrames;
        int count;
        int readied;
    };
    const TCase cases[] = {
        {"as many as asked", 701, 100, 4, 4},
        {"no more than the budget holds", 703, 2, 5, 2},
        {"a frame below the frame memory's size is left to the heap", 50, 100, 4, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.why);
        const TImage like(c.width, 100 + c.width);
        TCorvaImageList list;
        list.SetMemoryBudget(static_cast<std::size_t>(c.budgetFrames) * like.ByteSize());
        const std::size_t start = FrameMemory::KeptBytes();
        list.ReserveFrames(like, c.count);
        EXPECT_EQ(FrameMemory::KeptBytes() - start, static_cast<std::size_t>(c.readied) * block(like));
        // Called again at every frame, it readies nothing more.
        list.ReserveFrames(like, c.count);
        EXPECT_EQ(FrameMemory::KeptBytes() - start, static_cast<std::size_t>(c.readied) * block(like));
    }
}

// A camera's frame holds the planes its JPEG was decoded to, not its BGR pixels: the blocks
// readied for the frames an alert collects are of its planes' sizes, one for each plane of a
// frame (planes of one size take one each), none of its BGR pixels' size. Planes below the frame
// memory's size are left to the heap.
TEST(CorvaImageList, ReserveFramesReadiesTheBlocksOfACamerasPlanesNotOfItsColour)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "this build's images take no frame memory";
#endif
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const auto block = [page](std::size_t bytes) { return (bytes + FrameMemory::TailPad + page - 1) / page * page; };
    struct TCase
    {
        const char* why;
        int subsampling;
        // Sides of whole chroma blocks, so the planes carry no padding; sizes no other test uses,
        // so the kept blocks of them are this case's.
        int width, height;
        std::size_t frameBlockBytes;  // of one frame's planes taken from the frame memory
    };
    const TCase cases[] = {
        {"4:2:0: its chroma planes are below the frame memory's size", TJSAMP_420, 752, 592, block(752 * 592)},
        {"4:2:2: two chroma planes of one size", TJSAMP_422, 768, 592, block(768 * 592) + 2 * block(384 * 592)},
        {"4:4:4: three planes of one size", TJSAMP_444, 784, 600, 3 * block(784 * 600)},
    };
    constexpr int Count = 3;
    tjhandle compressor = tjInitCompress();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.why);
        const TImage picture(c.width, c.height);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        ASSERT_EQ(tjCompress2(compressor, picture.Bits(), c.width, static_cast<int>(picture.Stride()), c.height,
                              TJPF_BGR, &buffer, &size, c.subsampling, 90, 0),
                  0);
        const std::vector<std::uint8_t> jpeg(buffer, buffer + size);
        tjFree(buffer);
        const TImage like = DecodeJpegToPlanes(jpeg.data(), jpeg.size());
        ASSERT_NE(like.Source(), nullptr);
        TCorvaImageList list;
        const std::size_t start = FrameMemory::KeptBytes();
        list.ReserveFrames(like, Count);
        EXPECT_EQ(FrameMemory::KeptBytes() - start, Count * c.frameBlockBytes);
        // A frame's planes, taken and given back, find their blocks kept: none is mapped anew.
        const std::size_t kept = FrameMemory::KeptBytes();
        {
            const TImage frame = DecodeJpegToPlanes(jpeg.data(), jpeg.size());
            EXPECT_EQ(FrameMemory::KeptBytes(), kept - c.frameBlockBytes);
        }
        list.ReserveFrames(like, Count);
        EXPECT_EQ(FrameMemory::KeptBytes(), kept);
    }
    tjDestroy(compressor);
}

} // namespace

// The ring fills after the first frame readied the blocks and takes them: what it took is readied
// again at the next idle frame, or the alert's frames would land on fresh pages after all.
TEST(CorvaImageList, ReserveFramesReadiesAgainTheBlocksTheRingTookWithinTheRoomLeft)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "this build's images take no frame memory";
#endif
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    struct TCase
    {
        const char* why;
        int width;  // a size no other test uses
        int budgetFrames;
        int count;
        int ring;
        int readiedAgain;
    };
    const TCase cases[] = {
        {"the ring took some of them", 711, 100, 4, 2, 2},
        {"the ring took them all and more", 713, 100, 3, 5, 3},
        {"only as many as the budget still has room for", 715, 4, 4, 2, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.why);
        const TImage like(c.width, 100 + c.width);
        const std::size_t block = (like.ByteSize() + FrameMemory::TailPad + page - 1) / page * page;
        TCorvaImageList list;
        list.SetMemoryBudget(static_cast<std::size_t>(c.budgetFrames) * like.ByteSize());
        list.ReserveFrames(like, c.count);
        for (int i = 0; i < c.ring; ++i)
            ASSERT_GE(list.Add(TImage(c.width, 100 + c.width), ""), 0);
        const std::size_t before = FrameMemory::KeptBytes();
        list.ReserveFrames(like, c.count);
        EXPECT_EQ(FrameMemory::KeptBytes() - before, static_cast<std::size_t>(c.readiedAgain) * block);
    }
}
