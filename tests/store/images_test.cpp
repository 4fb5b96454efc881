// The archive's pictures stored as a set: named as one picture is named, made durable together.
#include "store/images.h"

#include "platform/atomic_file.h"
#include "runtime/corva_date_time.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

std::set<std::string> Entries(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TCorvaDateTime At(int second, int millisecond)
{
    TCorvaDateTime time;
    time.FromFileStamp("2026-12-14_10-00-" + std::string(second < 10 ? "0" : "") + std::to_string(second) + "-" +
                       std::to_string(millisecond + 1000).substr(1));
    return time;
}

// Each picture of a set gets the name StoreStampedImage would give it alone: a free name is
// claimed before the file takes it, a name that holds these very bytes is the picture's file
// already, and a name that holds another picture moves the time on a millisecond. No temporary
// stays.
TEST(StampedImageFiles, EachPictureIsNamedAsAloneAndClaimedBeforeItIsMade)
{
    qvtest::TempDir dir;
    const std::string name1 = "cam" + At(1, 0).ToFileStamp() + ".jpg";
    const std::string name2 = "cam" + At(2, 0).ToFileStamp() + ".jpg";
    const std::string name2next = "cam" + At(2, 1).ToFileStamp() + ".jpg";
    const std::string name3 = "cam" + At(3, 0).ToFileStamp() + ".jpg";
    qvtest::WriteFile(dir.File(name1), "picture 1");  // stored by the alert before
    qvtest::WriteFile(dir.File(name2), "another copy's picture");
    struct Row
    {
        int second;
        std::string bytes;
        TStoreResult result;
        std::string name;  // the file that holds the bytes afterwards
    };
    const std::vector<Row> rows = {
        {1, "picture 1", TStoreResult::Exists, name1},
        {2, "picture 2", TStoreResult::Stored, name2next},
        {3, "picture 3", TStoreResult::Stored, name3},
    };
    std::vector<std::string> claimed;
    std::vector<TStampedImageFiles::TStored> stored;
    {
        TStampedImageFiles files(dir.Path(), "cam", "jpg");
        for (const Row& r : rows) {
            int error = -1;
            ASSERT_TRUE(files.Add(r.bytes, At(r.second, 0), error)) << r.second;
            EXPECT_EQ(error, 0);
        }
        stored = files.Store([&](const std::string& path) {
            claimed.push_back(path);
            EXPECT_FALSE(std::filesystem::exists(path)) << path << " was made before it was claimed";
        });
    }
    ASSERT_EQ(stored.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(stored[i].Result, r.result) << r.second;
        EXPECT_EQ("cam" + stored[i].Time.ToFileStamp() + ".jpg", r.name) << r.second;
        EXPECT_EQ(qvtest::ReadFile(dir.File(r.name)), r.bytes) << r.second;
    }
    EXPECT_EQ(claimed, (std::vector<std::string>{dir.File(name2next), dir.File(name3)}));
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{name1, name2, name2next, name3}));
}

// A folder that refuses a picture keeps nothing of it, and the set names nothing for it.
TEST(StampedImageFiles, AFolderThatRefusesAPictureKeepsNothingOfIt)
{
    qvtest::TempDir dir;
    TStampedImageFiles files(dir.File("missing/"), "cam", "jpg");
    int error = -1;
    EXPECT_FALSE(files.Add("picture 1", At(1, 0), error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_TRUE(files.Store().empty());
    EXPECT_TRUE(Entries(dir.Path()).empty());
}

} // namespace
