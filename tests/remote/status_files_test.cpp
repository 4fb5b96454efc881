// The files a copy publishes for the web server: the log copy is made only when the log changed,
// every file arrives whole under its name, and a stopped camera's picture carries the red mark.
#include "remote/status_files.h"

#include "test_support.h"
#include "video/image_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class StatusFilesTest : public ::testing::Test
{
protected:
    qvtest::TempDir dir;
    std::string log = dir.File("Quorvane.log");
    std::string copy = dir.File("WWW/log/Quorvane.log");

    void Touch(const std::string& path, int secondsAgo)
    {
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
    }
};

TEST_F(StatusFilesTest, TheLogIsCopiedUnlessBothItsSizeAndTimeAreUnchanged)
{
    qvtest::WriteFile(log, "first line\n");
    Touch(log, 100);
    ASSERT_TRUE(status_files::MirrorFile(log, copy));
    EXPECT_EQ(qvtest::ReadFile(copy), "first line\n");
    EXPECT_EQ(fs::last_write_time(copy), fs::last_write_time(log));
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // Same size and time: the copy stays, even though the text differs.
    const auto stamp = fs::last_write_time(log);
    qvtest::WriteFile(log, "other line\n");
    fs::last_write_time(log, stamp);
    ASSERT_TRUE(status_files::MirrorFile(log, copy));
    EXPECT_EQ(qvtest::ReadFile(copy), "first line\n");

    // Same size, newer time: copied.
    Touch(log, 50);
    ASSERT_TRUE(status_files::MirrorFile(log, copy));
    EXPECT_EQ(qvtest::ReadFile(copy), "other line\n");

    // Same time, other size: copied.
    const auto now = fs::last_write_time(log);
    qvtest::WriteFile(log, "other line\nsecond\n");
    fs::last_write_time(log, now);
    ASSERT_TRUE(status_files::MirrorFile(log, copy));
    EXPECT_EQ(qvtest::ReadFile(copy), "other line\nsecond\n");

    for (const auto& entry : fs::directory_iterator(dir.File("WWW/log")))
        EXPECT_EQ(entry.path().filename(), "Quorvane.log") << "no temporary file is left";
}

TEST_F(StatusFilesTest, FilesArePutInPlaceWholeThroughATemporaryName)
{
    qvtest::WriteFile(dir.File("noimage.jpg"), "placeholder");
    qvtest::WriteFile(dir.File("live.jpg"), "old picture");
    const auto inode = [](const std::string& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_ino;
    };
    const auto oldInode = inode(dir.File("live.jpg"));
    ASSERT_TRUE(status_files::PlaceCopy(dir.File("noimage.jpg"), dir.File("live.jpg")));
    EXPECT_EQ(qvtest::ReadFile(dir.File("live.jpg")), "placeholder");
    // A new file was renamed over the old one: a reader holding the old one keeps it whole.
    EXPECT_NE(inode(dir.File("live.jpg")), oldInode);

    EXPECT_FALSE(status_files::PlaceCopy(dir.File("missing.jpg"), dir.File("live.jpg")));
    EXPECT_EQ(qvtest::ReadFile(dir.File("live.jpg")), "placeholder") << "a failed copy leaves the file";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator{}), 2);
}

TEST_F(StatusFilesTest, AStoppedCameraShowsTheRedMarkAcrossItsMiddle)
{
    TImage grey(640, 480);
    std::fill(grey.MutableBits(), grey.MutableBits() + grey.ByteSize(), std::uint8_t{128});
    const TImage marked = status_files::MarkCameraStopped(grey);
    ASSERT_EQ(marked.Width(), 640);
    ASSERT_EQ(marked.Height(), 480);
    // Bgr24: the mark's red is (223, 47, 47); count its pixels in the middle band and elsewhere.
    int redInBand = 0;
    int changedOutside = 0;
    for (int y = 0; y < 480; ++y) {
        const std::uint8_t* row = marked.Row(y);
        for (int x = 0; x < 640; ++x) {
            const std::uint8_t* p = row + 3 * x;
            const bool red = p[2] > 200 && p[1] < 80 && p[0] < 80;
            const bool changed = p[0] != 128 || p[1] != 128 || p[2] != 128;
            if (y > 180 && y < 300)
                redInBand += red;
            else
                changedOutside += changed;
        }
    }
    EXPECT_GT(redInBand, 1000) << "the text is drawn in red";
    EXPECT_EQ(changedOutside, 0) << "only the middle band is drawn on";
    EXPECT_EQ(grey.Row(240)[3 * 320], 128) << "the original is left alone";

    ASSERT_TRUE(status_files::PlaceJpeg(marked, dir.File("stopped.jpg")));
    EXPECT_EQ(ReadJpegFile(dir.File("stopped.jpg")).Width(), 640);
    EXPECT_TRUE(status_files::MarkCameraStopped(TImage()).Empty());
}

} // namespace
