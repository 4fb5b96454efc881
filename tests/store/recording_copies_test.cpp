// Two running copies recording frames and alerts into one event database at once: each keeps its
// own sequences, images and files, and the file stays sound.
#include "store_fixture.h"

#include "runtime/corva_date_time.h"
#include "video/image.h"
#include "video/image_files.h"

#include <filesystem>
#include <set>
#include <fstream>
#include <unistd.h>

namespace {

using storetest::Rows;
using storetest::Single;

class RecordingCopiesTest : public storetest::StoreTest
{
protected:
    pid_t Start(const std::string& prefix) { return Start(prefix, prefix + ".txt", 0); }
    // A copy whose frames are grey of that shade, writing what it stored to output.
    pid_t Start(const std::string& prefix, const std::string& output, int shade)
    {
        return qvtest::StartHelper("recording_copy", {QV_HOOK_STANDIN, prefix, std::to_string(Frames),
                                                      std::to_string(Every), go, folders.data.File(output),
                                                      std::to_string(shade)});
    }
    static constexpr int Frames = 40;
    static constexpr int Every = 5;
    const std::string go = folders.data.File("go");
};

TEST_F(RecordingCopiesTest, EachCopysSequencesAndAlertsPointAtItsOwnImages)
{
    std::filesystem::create_directories(folders.data.File("WWW/images"));
    const pid_t a = Start("north");
    const pid_t b = Start("south");
    qvtest::WriteFile(go, "");
    ASSERT_EQ(hubtest::Reap(a), 0);
    ASSERT_EQ(hubtest::Reap(b), 0);

    const std::string recorder = folders.data.File("Recorder/");
    for (const std::string prefix : {"north", "south"}) {
        SCOPED_TRACE(prefix);
        std::ifstream out(folders.data.File(prefix + ".txt"));
        std::string sequence;
        int alerts = 0;
        out >> sequence >> alerts;
        EXPECT_EQ(alerts, Frames / Every);

        // The recorder's one sequence: every frame, numbered 1..n, each with its file.
        EXPECT_EQ(Rows(path, "SELECT [ROWID], [count], [filepath] FROM [sequences] WHERE [type] = 2 AND "
                             "[fileprefix] = '" + prefix + "';"),
                  (std::vector<std::vector<std::string>>{{sequence, std::to_string(Frames), recorder}}));
        const auto images = Rows(path, "SELECT [index], [timestamp], [type] FROM [images] WHERE [sequence] = " +
                                           sequence + " ORDER BY [index];");
        ASSERT_EQ(images.size(), size_t(Frames));
        for (int i = 0; i < Frames; ++i) {
            EXPECT_EQ(images[i][0], std::to_string(i + 1));
            EXPECT_EQ(images[i][2], "2");
            TCorvaDateTime time;
            ASSERT_TRUE(time.FromSqlStamp(images[i][1]));
            EXPECT_TRUE(std::filesystem::is_regular_file(recorder + prefix + time.ToFileStamp() + ".jpg"))
                << images[i][1];
        }

        // Each alert has a set of its own, of this copy; archived sets hold their three images.
        const auto sets = Rows(path, "SELECT s.[ROWID], s.[type], s.[count], (SELECT COUNT(*) FROM [images] i "
                                     "WHERE i.[sequence] = s.[ROWID]), s.[filepath] FROM [alerts] a JOIN [sequences] s "
                                     "ON s.[ROWID] = a.[sequence] WHERE s.[fileprefix] = '" + prefix + "';");
        ASSERT_EQ(sets.size(), size_t(alerts));
        std::set<std::string> distinct;
        for (const auto& set : sets) {
            distinct.insert(set[0]);
            EXPECT_EQ(set[1], "1");
            if (set[4].empty()) {
                EXPECT_EQ(set[2], "0");
                EXPECT_EQ(set[3], "0");
            } else {
                EXPECT_EQ(set[2], "3");
                EXPECT_EQ(set[3], "3");
            }
        }
        EXPECT_EQ(distinct.size(), sets.size());
    }
    // Nothing left over: every set of type 1 belongs to exactly one alert, every image to a set.
    EXPECT_EQ(Single(path, "SELECT COUNT(*) FROM [sequences] s WHERE s.[type] = 1 AND "
                           "(SELECT COUNT(*) FROM [alerts] a WHERE a.[sequence] = s.[ROWID]) <> 1;"),
              "0");
    EXPECT_EQ(Single(path, "SELECT COUNT(*) FROM [images] i WHERE NOT EXISTS "
                           "(SELECT 1 FROM [sequences] s WHERE s.[ROWID] = i.[sequence] AND s.[type] = i.[type]);"),
              "0");
    EXPECT_EQ(Single(path, "PRAGMA integrity_check;"), "ok");
}

// Copies that share a data folder share the recorder's folder and prefix: both store a frame of
// the same millisecond, every frame. Each keeps every frame, in a file of its own holding its own
// picture, named by the time of its row.
TEST_F(RecordingCopiesTest, CopiesWithOnePrefixKeepEveryFrameOfTheSameMillisecond)
{
    std::filesystem::create_directories(folders.data.File("WWW/images"));
    const struct
    {
        const char* output;
        int shade;
    } copies[] = {{"dark.txt", 40}, {"light.txt", 210}};
    std::vector<pid_t> running;
    for (const auto& copy : copies)
        running.push_back(Start("cam", copy.output, copy.shade));
    qvtest::WriteFile(go, "");
    for (const pid_t pid : running)
        EXPECT_EQ(hubtest::Reap(pid), 0);

    const std::string recorder = folders.data.File("Recorder/");
    std::set<std::string> files;
    for (const auto& copy : copies) {
        SCOPED_TRACE(copy.output);
        std::ifstream out(folders.data.File(copy.output));
        std::string sequence;
        out >> sequence;
        const auto images = Rows(path, "SELECT [timestamp] FROM [images] WHERE [sequence] = " + sequence +
                                           " ORDER BY [index];");
        ASSERT_EQ(images.size(), size_t(Frames));
        for (const auto& image : images) {
            TCorvaDateTime time;
            ASSERT_TRUE(time.FromSqlStamp(image[0]));
            const std::string file = recorder + "cam" + time.ToFileStamp() + ".jpg";
            files.insert(file);
            const TImage picture = ReadJpegFile(file);
            ASSERT_FALSE(picture.Empty()) << file;
            EXPECT_NEAR(picture.Bits()[0], copy.shade, 8) << file;
        }
    }
    EXPECT_EQ(files.size(), size_t(2 * Frames)) << "a file of its own for every frame";
    EXPECT_EQ(Single(path, "PRAGMA integrity_check;"), "ok");
}

} // namespace
