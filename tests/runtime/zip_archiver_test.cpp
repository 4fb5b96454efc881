// Archives through the hub's ZipUnZip: what a failure keeps, and archives that arrive damaged,
// hostile or oversized.
#include "runtime/zip_archiver.h"

#include "hub_fixture.h"
#include "runtime/utility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zip.h>

namespace {

// Uses lstat, so a symbolic link counts as present even when its target is gone. Folders count
// too.
bool Exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The name is the path inside the archive and is written unchanged, so it may climb with "../" or
// begin with a slash.
struct TEntry
{
    std::string name;
    std::string data;
};

// Writes an archive as another program would; stored entries keep their bytes as they are.
void MakeArchive(const std::string& path, const std::vector<TEntry>& entries, bool stored = false)
{
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const TEntry& e : entries) {
        // The source does not copy the data (last argument 0), and libzip reads it only in
        // zip_close. The entries must therefore stay alive and unchanged until then.
        const zip_int64_t index =
            zip_file_add(zip, e.name.c_str(), zip_source_buffer(zip, e.data.data(), e.data.size(), 0), 0);
        ASSERT_GE(index, 0);
        if (stored)
            zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // The archive reaches the disk only here. A failed ASSERT leaves just this helper; the calling
    // test goes on with the failure recorded.
    ASSERT_EQ(zip_close(zip), 0);
}

// Gives each test its own hub, whose errors are collected in reports, and an empty work folder.
// folders is declared before the hub and so outlives it.
struct ZipArchives : ::testing::Test
{
    hubtest::Folders folders;
    TUtility hub;
    hubtest::Reports reports;
    qvtest::TempDir work;

    void SetUp() override
    {
        hub.ErrorCallback = &hubtest::Reports::Capture;
        hub.ErrorData = &reports;
    }
    std::string Path(const std::string& name) const { return work.File(name); }
    // Joins method and message as "method: message", or returns an empty string if nothing was
    // reported, so that one comparison checks both.
    std::string LastReport()
    {
        const auto items = reports.Items();
        return items.empty() ? std::string() : items.back().first + ": " + items.back().second;
    }
    bool Unzip(const std::string& archive, std::vector<std::string>& files, bool intoFolders = false)
    {
        // The first flag chooses unpacking, and the second asks for the archive to be deleted
        // after success, which the failure tests rely on. intoFolders decides whether entry paths
        // become folders or only base names are used.
        return hub.ZipUnZip(archive, files, false, true, false, false, intoFolders, true);
    }
};

TEST_F(ZipArchives, AFailedZipKeepsItsSourceFiles)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> files;
        std::string archive;
        std::string report;
    };
    for (const char* name : {"a/shot.jpg", "b/shot.jpg", "c/other.jpg"})
        ASSERT_TRUE(hub.WriteStrToFile(Path(name), std::string("image ") + name));
    // The first case fails when the archive is written, the second because both files would be
    // stored as shot.jpg. The file between the clashing two shows that the clash is found across
    // the whole list.
    const Case cases[] = {
        {"archive folder missing", {Path("a/shot.jpg")}, Path("missing/out.zip"),
         "TUtility::ZipUnZip: Unable to write Zip archive: "},
        {"two files of one base name", {Path("a/shot.jpg"), Path("c/other.jpg"), Path("b/shot.jpg")},
         Path("out.zip"), "TUtility::ZipUnZip: Two files would share the Zip entry [shot.jpg]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> files = c.files;
        // The second flag asks for the sources to be deleted, so their survival below is a result
        // of the failure.
        EXPECT_FALSE(hub.ZipUnZip(c.archive, files, true, true, false, true, false, true));
        for (const std::string& file : c.files)
            EXPECT_TRUE(Exists(file)) << file;
        EXPECT_FALSE(Exists(c.archive));
        // rfind with position 0 tests for a prefix; what follows it in the first case is not
        // compared.
        EXPECT_EQ(LastReport().rfind(c.report, 0), 0u) << LastReport();
    }

    // With folder names the two are told apart, and the files go once the archive is written.
    std::vector<std::string> files{Path("a/shot.jpg"), Path("b/shot.jpg")};
    EXPECT_TRUE(hub.ZipUnZip(Path("out.zip"), files, true, true, true, true, false, true));
    EXPECT_FALSE(Exists(Path("a/shot.jpg")));
    EXPECT_FALSE(Exists(Path("b/shot.jpg")));
    std::vector<std::string> back;
    ASSERT_TRUE(hub.ZipUnZip(Path("out.zip"), back, false, false, false, false, true, true));
    // Entries keep the full source path without its leading slash, so they unpack below the work
    // folder under that whole path. substr(1) drops the slash in the same way.
    EXPECT_EQ(qvtest::ReadFile(Path(Path("b/shot.jpg").substr(1))), "image b/shot.jpg");
}

std::vector<std::string> EntryNames(const std::string& archive)
{
    std::vector<std::string> names;
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    // An archive that cannot be opened gives an empty list, so the caller's comparison fails
    // instead of crashing.
    if (!zip)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
        names.push_back(zip_get_name(zip, static_cast<zip_uint64_t>(i), 0));
    // Closes the archive without writing anything back.
    zip_discard(zip);
    return names;
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to make comparisons stable.
    std::sort(names.begin(), names.end());
    return names;
}

// Before, replace deleted the archive first, so a zip that then failed lost the old one as well.
TEST_F(ZipArchives, AReplacedArchiveStaysUntilItsSuccessorIsWrittenWhole)
{
    const std::string archive = Path("out/alert.zip");
    // Writing this file also creates the folder "out", which MakeArchive needs and does not create
    // itself.
    ASSERT_TRUE(hub.WriteStrToFile(Path("out/placeholder"), ""));
    MakeArchive(archive, {{"old.jpg", "old image"}});
    const std::string before = qvtest::ReadFile(archive);
    for (const char* name : {"a/shot.jpg", "b/shot.jpg", "c/new.jpg"})
        ASSERT_TRUE(hub.WriteStrToFile(Path(name), std::string("image ") + name));
    struct Case
    {
        const char* what;
        std::vector<std::string> files;
    };
    // The missing file comes second, so the failure occurs after a usable file has been listed.
    const Case cases[] = {
        {"a file missing", {Path("c/new.jpg"), Path("c/gone.jpg")}},
        {"two files of one base name", {Path("a/shot.jpg"), Path("b/shot.jpg")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> files = c.files;
        EXPECT_FALSE(hub.ZipUnZip(archive, files, true, false, false, false, false, true));
        EXPECT_EQ(qvtest::ReadFile(archive), before);
        // The listing also shows that no half-written or temporary file stays beside the archive.
        EXPECT_EQ(FolderEntries(Path("out")), (std::vector<std::string>{"alert.zip", "placeholder"}));
    }

    std::vector<std::string> files{Path("a/shot.jpg"), Path("c/new.jpg")};
    ASSERT_TRUE(hub.ZipUnZip(archive, files, true, false, false, false, false, true)) << LastReport();
    // Entries follow the order of the list, and old.jpg is gone because the archive was replaced,
    // not extended.
    EXPECT_EQ(EntryNames(archive), (std::vector<std::string>{"shot.jpg", "new.jpg"}));
    EXPECT_EQ(FolderEntries(Path("out")), (std::vector<std::string>{"alert.zip", "placeholder"}));
    // Without replace the files join what the archive holds.
    files = {Path("b/shot.jpg")};
    ASSERT_TRUE(hub.ZipUnZip(archive, files, true, false, true, false, false, false)) << LastReport();
    // Two entries plus one. The third flag stores folder names, so b/shot.jpg does not clash with
    // the shot.jpg already there.
    EXPECT_EQ(EntryNames(archive).size(), 3u);
}

TEST_F(ZipArchives, AFailedExtractionKeepsTheArchiveAndNamesTheEntry)
{
    struct Case
    {
        const char* what;
        std::vector<TEntry> entries;
        bool intoFolders;
        std::string report;
        std::vector<std::string> kept;  // files that are out afterwards
    };
    // A refused entry does not stop the others: fine.txt follows the climbing entry and still
    // comes out. In the last case both entries reduce to x.txt, and the first one keeps its file.
    const Case cases[] = {
        {"climbs out", {{"../escaped.txt", "x"}, {"fine.txt", "fine"}}, true,
         "Zip entry [../escaped.txt] lies outside the archive's folder", {"fine.txt"}},
        {"absolute", {{"/tmp/abs.txt", "x"}}, true, "Zip entry [/tmp/abs.txt] lies outside the archive's folder", {}},
        {"one base name twice", {{"a/x.txt", "first"}, {"b/x.txt", "second"}}, false,
         "Zip entry [b/x.txt] would overwrite another entry's file", {"x.txt"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = "case" + std::to_string(++n) + "/";
        ASSERT_TRUE(hub.CreateFileEx(Path(folder + "placeholder"), false));
        const std::string archive = Path(folder + "in.zip");
        MakeArchive(archive, c.entries);
        // The call must empty the list even when it fails, or the caller would take "stale" for an
        // extracted file.
        std::vector<std::string> files{"stale"};
        EXPECT_FALSE(Unzip(archive, files, c.intoFolders));
        EXPECT_TRUE(files.empty());
        EXPECT_TRUE(Exists(archive)) << "the delete flag waits for a whole extraction";
        EXPECT_EQ(LastReport(), "TUtility::ZipUnZip: " + c.report);
        for (const std::string& name : c.kept)
            EXPECT_TRUE(Exists(Path(folder + name))) << name;
    }
    // From case1/, "../escaped.txt" would land exactly here, directly in the work folder.
    EXPECT_FALSE(Exists(Path("escaped.txt")));
    EXPECT_EQ(qvtest::ReadFile(Path("case3/x.txt")), "first");
}

TEST_F(ZipArchives, ADamagedEntryLeavesNoPartialFile)
{
    const std::string archive = Path("in.zip");
    const std::string payload(5000, 'A');
    // Stored, not compressed, so that the payload can be found byte for byte in the archive.
    MakeArchive(archive, {{"good.txt", "good"}, {"bad.txt", payload}, {"after.txt", "after"}}, true);
    // Change one byte of the stored data: the entry's checksum no longer matches.
    std::string bytes = qvtest::ReadFile(archive);
    const std::size_t at = bytes.find(payload);
    ASSERT_NE(at, std::string::npos);
    // Swapping one byte keeps all lengths and offsets valid, so only the checksum of bad.txt can
    // give the damage away.
    bytes[at + 2500] = 'B';
    qvtest::WriteFile(archive, bytes);

    std::vector<std::string> files;
    EXPECT_FALSE(Unzip(archive, files));
    EXPECT_EQ(LastReport().rfind("TUtility::ZipUnZip: Zip entry [bad.txt] damaged: ", 0), 0u) << LastReport();
    EXPECT_FALSE(Exists(Path("bad.txt")));
    EXPECT_EQ(qvtest::ReadFile(Path("good.txt")), "good");
    // Extraction goes on past the damaged entry, so files before and after it both come out.
    EXPECT_EQ(qvtest::ReadFile(Path("after.txt")), "after");
    EXPECT_TRUE(Exists(archive));
}

TEST_F(ZipArchives, ArchivesBeyondTheLimitsAreRefused)
{
    struct Case
    {
        const char* what;
        TZipLimits limits;
        std::vector<TEntry> entries;
        std::string report;
        std::vector<std::string> out;  // extracted in spite of the refusal
    };
    // Each set changes only the limits its case is about and leaves the others at their defaults,
    // so a refusal can be traced to them.
    TZipLimits few;
    few.MaxEntries = 2;
    TZipLimits small;
    small.MaxEntrySize = 100;
    TZipLimits total;
    // t1 and t2 bring the total to 200; t3 would raise it to 300, beyond 250.
    total.MaxTotalSize = 250;
    TZipLimits dense;
    dense.RatioFloor = 1000;
    dense.MaxRatio = 50;
    const std::string hundred(100, 'h');
    std::string noise;
    // 7919 leaves 89 when divided by 90, so the text starts with '!', jumps to 'z', counts down
    // and repeats every 90 characters. It must pack less densely than 50 to 1, or "mixed" would be
    // refused as well.
    for (int i = 0; i < 4000; ++i)
        noise += static_cast<char>('!' + (i * 7919) % 90);
    // A limit is inclusive: 100 bytes pass and 101 do not. Too many entries refuse the whole
    // archive, while the other limits refuse single entries and let the rest out.
    const Case cases[] = {
        {"entry count", few, {{"1", "a"}, {"2", "b"}, {"3", "c"}}, "Zip archive holds more than 2 entries", {}},
        {"entry size", small, {{"big", hundred + "!"}, {"fits", hundred}}, "Zip entry [big] is larger than allowed",
         {"fits"}},
        {"total size", total, {{"t1", hundred}, {"t2", hundred}, {"t3", hundred}},
         "Zip entry [t3] is larger than allowed", {"t1", "t2"}},
        {"ratio", dense, {{"zeros", std::string(200000, '\0')}, {"mixed", noise}},
         "Zip entry [zeros] is packed more densely than allowed", {"mixed"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the whole set, so nothing carries over from the previous case.
        hub.Zip->Limits = c.limits;
        const std::string folder = "limits" + std::to_string(++n) + "/";
        ASSERT_TRUE(hub.CreateFileEx(Path(folder + "placeholder"), false));
        MakeArchive(Path(folder + "in.zip"), c.entries);
        std::vector<std::string> files;
        EXPECT_FALSE(Unzip(Path(folder + "in.zip"), files));
        EXPECT_EQ(LastReport(), "TUtility::ZipUnZip: " + c.report);
        for (const TEntry& e : c.entries) {
            const bool wanted = std::find(c.out.begin(), c.out.end(), e.name) != c.out.end();
            EXPECT_EQ(Exists(Path(folder + e.name)), wanted) << e.name;
        }
    }
}

} // namespace
