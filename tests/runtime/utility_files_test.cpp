// The hub's file and folder helpers on real temporary trees.
#include "runtime/utility.h"

#include "hub_fixture.h"
#include "platform/file_modes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

// lstat looks at a link itself, so a link counts as existing even when its target is gone. The
// link tests need this to tell the link from what it points to.
bool Exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Sets the last-write time of a file to a local moment.
void SetWriteTime(const std::string& path, TDateTime moment)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDate(moment, y, mo, d);
    DecodeTime(moment, h, mi, s, ms);
    tm local {};
    // tm counts years from 1900 and months from 0, so May 2024 is stored as 124 and 4.
    local.tm_year = y - 1900;
    local.tm_mon = mo - 1;
    local.tm_mday = d;
    local.tm_hour = h;
    local.tm_min = mi;
    local.tm_sec = s;
    // -1 lets mktime work out whether daylight saving applies; a fixed 0 would move summer times
    // by an hour.
    local.tm_isdst = -1;
    // The first entry is the access time and the second the write time. Both get whole seconds,
    // and the milliseconds decoded above are dropped.
    const timespec times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The names below a folder, sub-folders as "sub/", their entries as "sub/name".
std::set<std::string> Tree(const std::string& folder, const std::string& prefix = "")
{
    // Going by lstat, a link to a folder is listed as a plain name and not entered. The folder has
    // to end in a slash, because names are appended to it directly. One that cannot be opened
    // gives an empty set, just like an empty folder.
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat st {};
            lstat((folder + name).c_str(), &st);
            if (S_ISDIR(st.st_mode)) {
                names.insert(prefix + name + "/");
                for (const std::string& below : Tree(folder + name + "/", prefix + name + "/"))
                    names.insert(below);
            } else {
                names.insert(prefix + name);
            }
        }
        closedir(dir);
    }
    return names;
}

struct UtilityFiles : ::testing::Test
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
    // The hook is set through a free function, not on the hub, so it would outlast the test that
    // set it.
    void TearDown() override { SetFileModeFaultHook({}); }
    std::string Path(const std::string& name) const { return work.File(name); }
    // Joins each report as "where: message", in the order reported. Reading does not empty the
    // list, so a test that checks twice has to call reports.Clear() in between.
    std::vector<std::string> Messages()
    {
        std::vector<std::string> texts;
        for (auto& [where, message] : reports.Items())
            texts.push_back(where + ": " + message);
        return texts;
    }
};

TEST_F(UtilityFiles, DeleteFilesByMaskAgeCountAndRecursion)
{
    const TDateTime old = EncodeDate(2020, 1, 1).Val + EncodeTime(12, 0, 0, 0).Val;
    // Val counts days, so the limit lies one day after the old files' time, and files written
    // during the test are years newer.
    const TDateTime limit = old.Val + 1;
    // Builds the same small tree for each case: three old and three new images, a text, a
    // sub-folder holding one old image and one new text.
    auto build = [&](const std::string& root) {
        for (const char* name : {"a_1.jpg", "b_2.JPG", "c_3.jpg"}) {
            qvtest::WriteFile(root + name, "x");
            // Has to follow the write, which sets the time to now.
            SetWriteTime(root + name, old);
        }
        for (const char* name : {"d_4.jpg", "e_5.jpg", "f_6.jpg", "notes.txt"})
            qvtest::WriteFile(root + name, "x");
        // The folder's own name ends in .jpg, so image masks match it and "*.txt" does not. That
        // decides whether recursion or removal reaches what is inside.
        mkdir((root + "sub.jpg").c_str(), 0700);
        qvtest::WriteFile(root + "sub.jpg/old.jpg", "x");
        SetWriteTime(root + "sub.jpg/old.jpg", old);
        qvtest::WriteFile(root + "sub.jpg/new.txt", "x");
    };
    const std::set<std::string> all = {"a_1.jpg", "b_2.JPG", "c_3.jpg", "d_4.jpg", "e_5.jpg", "f_6.jpg",
                                       "notes.txt", "sub.jpg/", "sub.jpg/old.jpg", "sub.jpg/new.txt"};
    // An age of 0 sets no age limit and a keep of -1 no count limit. Age 0 with keep 0 asks for
    // nothing, unless sub-folders are to be removed, and then everything the mask matches goes.
    // With a limit and keep 2, the three old images go and d_4 follows, leaving two of six. Masks
    // ignore case, so "*.JPG" takes a_1.jpg too.
    struct Case
    {
        const char* what;
        const char* mask;
        bool recurse, removeSub;
        TDateTime age;
        int keep;
        std::set<std::string> gone;
    } cases[] = {
        {"nothing asked", "*.*", false, false, 0, 0, {}},
        {"recursion alone asks nothing", "*.*", true, false, 0, 0, {}},
        {"remove sub-folders empties the folder", "*.*", false, true, 0, 0,
         {"a_1.jpg", "b_2.JPG", "c_3.jpg", "d_4.jpg", "e_5.jpg", "f_6.jpg", "notes.txt", "sub.jpg/", "sub.jpg/old.jpg",
          "sub.jpg/new.txt"}},
        {"age limit, no count", "*.jpg", false, false, limit, -1, {"a_1.jpg", "b_2.JPG", "c_3.jpg"}},
        {"age limit and keep 2", "*.JPG", false, false, limit, 2, {"a_1.jpg", "b_2.JPG", "c_3.jpg", "d_4.jpg"}},
        {"age limit and keep 0", "*.jpg", false, false, limit, 0,
         {"a_1.jpg", "b_2.JPG", "c_3.jpg", "d_4.jpg", "e_5.jpg", "f_6.jpg"}},
        {"keep count alone", "?_*", false, false, 0, 1, {"a_1.jpg", "b_2.JPG", "c_3.jpg", "d_4.jpg", "e_5.jpg"}},
        {"recursion into matching folders", "*.jpg", true, false, limit, -1,
         {"a_1.jpg", "b_2.JPG", "c_3.jpg", "sub.jpg/old.jpg"}},
        {"sub-folder that does not match is not seen", "*.txt", false, true, 0, 0, {"notes.txt"}},
        {"mask with a folder part matches nothing", "../*", false, false, limit, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::TempDir root;
        // Each case deletes from its tree, so each gets a new one.
        build(root.Path());
        EXPECT_TRUE(hub.DeleteFiles(root.Path(), c.mask, c.recurse, c.removeSub, c.age, c.keep));
        std::set<std::string> expected;
        // set_difference needs both ranges sorted, which std::set guarantees. What is left is
        // everything the case does not name as gone.
        std::set_difference(all.begin(), all.end(), c.gone.begin(), c.gone.end(),
                            std::inserter(expected, expected.begin()));
        EXPECT_EQ(Tree(root.Path()), expected);
    }
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(UtilityFiles, LinksOutOfTheTreeAreNeitherFollowedNorEmptied)
{
    qvtest::TempDir outside;
    qvtest::WriteFile(outside.File("precious.jpg"), "keep me");
    const std::string tree = Path("tree/");
    mkdir(tree.c_str(), 0700);
    ASSERT_EQ(symlink(outside.Path().c_str(), (tree + "link").c_str()), 0);
    ASSERT_EQ(symlink(outside.File("precious.jpg").c_str(), (tree + "file.jpg").c_str()), 0);

    // A limit one day ahead makes every file old enough to go, so only the treatment of links can
    // save precious.jpg.
    EXPECT_TRUE(hub.DeleteFiles(tree, "*.*", true, false, Now().Val + 1, 0));
    // With false the folder is emptied but stays, so a new link can be put in it below. With true
    // the folder goes as well.
    EXPECT_TRUE(hub.DeleteFolder(tree, false));
    EXPECT_TRUE(Tree(tree).empty());  // the links themselves go
    EXPECT_EQ(qvtest::ReadFile(outside.File("precious.jpg")), "keep me");

    ASSERT_EQ(symlink(outside.Path().c_str(), (tree + "link").c_str()), 0);
    EXPECT_TRUE(hub.DeleteFolder(tree, true));
    EXPECT_FALSE(Exists(tree));
    EXPECT_EQ(qvtest::ReadFile(outside.File("precious.jpg")), "keep me");
}

// A link named as the folder to clean is never looked through, whatever its spelling: removing
// takes the link alone, emptying and clean-up refuse it.
TEST_F(UtilityFiles, ALinkNamedAsTheFolderIsNeverLookedThrough)
{
    qvtest::TempDir outside;
    ASSERT_EQ(mkdir(outside.File("sub").c_str(), 0700), 0);
    qvtest::WriteFile(outside.File("precious.jpg"), "keep me");
    const std::set<std::string> kept = Tree(outside.Path());
    const std::string link = Path("link");
    // With a slash or "/." behind it the system follows the link, so a plain lstat of the name as
    // given would see the folder outside and not the link.
    for (const std::string suffix : {"", "/", "//", "/.", "/./", "/.//."}) {
        // The last DeleteFolder call of each round removes the link, so the next spelling needs a
        // new one. The refused calls come first, while the link still has to be there.
        ASSERT_EQ(symlink(outside.Path().c_str(), link.c_str()), 0);
        EXPECT_FALSE(hub.DeleteFolder(link + suffix, false)) << suffix;
        EXPECT_FALSE(hub.DeleteFiles(link + suffix, "*.*", false, true, 0, 0)) << suffix;
        EXPECT_FALSE(hub.DeleteFiles(link + suffix, "*.*", true, false, Now().Val + 1, 0)) << suffix;
        EXPECT_TRUE(Exists(link)) << suffix;
        EXPECT_TRUE(hub.DeleteFolder(link + suffix, true)) << suffix;
        EXPECT_FALSE(Exists(link)) << suffix;
        EXPECT_EQ(Tree(outside.Path()), kept) << suffix;
    }
    EXPECT_EQ(qvtest::ReadFile(outside.File("precious.jpg")), "keep me");
}

TEST_F(UtilityFiles, DeleteFolderAndItsErrors)
{
    // Removing a folder that does not exist succeeds, as there is nothing left to do, but emptying
    // one fails. Neither these two calls nor the blank name leads to a report.
    EXPECT_TRUE(hub.DeleteFolder(Path("missing"), true));
    EXPECT_FALSE(hub.DeleteFolder(Path("missing"), false));
    EXPECT_FALSE(hub.DeleteFolder("  ", true));
    EXPECT_TRUE(reports.Items().empty());

    // Unlike DeleteFolder above, DeleteFiles reports why it refuses a missing folder or a blank
    // mask.
    EXPECT_FALSE(hub.DeleteFiles(Path("missing"), "*.*", false, false, 1, 0));
    EXPECT_FALSE(hub.DeleteFiles(work.Path(), "  ", false, false, 1, 0));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"TUtility::DeleteFiles: Folder does not exist",
                                                    "TUtility::DeleteFiles: Empty File Mask"}));
}

TEST_F(UtilityFiles, CreateFileExKeepsOrRecreates)
{
    const std::string file = Path("a/b/c.txt");
    // Neither a nor b exists yet, so the call has to create both folders before the file.
    EXPECT_TRUE(hub.CreateFileEx(file, false));
    EXPECT_TRUE(Exists(file));
    qvtest::WriteFile(file, "content");
    // The marked file has to survive a call that keeps it, and must not stop one that recreates
    // it. The mode 0600 checked below shows that the new file is writable by its owner again.
    ASSERT_TRUE(SetFileHiddenReadOnly(file));
    EXPECT_TRUE(hub.CreateFileEx(file, false));
    EXPECT_EQ(qvtest::ReadFile(file), "content");
    EXPECT_TRUE(hub.CreateFileEx(file, true));
    EXPECT_EQ(qvtest::ReadFile(file), "");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::int64_t size = -1;
    qvtest::WriteFile(file, "12345");
    EXPECT_TRUE(hub.FileSize(file, size));
    EXPECT_EQ(size, 5);
    // A failed call sets the size to 0, so the 5 from the call before does not linger.
    EXPECT_FALSE(hub.FileSize(Path("missing"), size));
    EXPECT_EQ(size, 0);

    // A name without a folder part is refused, not created in whatever the working directory
    // happens to be.
    EXPECT_FALSE(hub.CreateFileEx("bare.txt", false));  // no folder to create
    EXPECT_FALSE(Exists("bare.txt"));
    EXPECT_FALSE(hub.CreateFileEx(" ", false));
}

TEST_F(UtilityFiles, ReadAndWriteWholeFiles)
{
    const std::string file = Path("józef/page.html");
    // The folder does not exist yet, so this also shows that writing creates missing folders.
    EXPECT_TRUE(hub.WriteStrToFile(file, "<p>hello</p>"));
    EXPECT_EQ(hub.ReadFileToStr(file), "<p>hello</p>");
    EXPECT_TRUE(hub.WriteStrToFile(file, ""));
    EXPECT_EQ(hub.ReadFileToStr(file), "");
    // The length is passed because the literal alone would end at its zero byte. ReadFileToStr
    // stops at that byte too and returns three of the seven characters.
    qvtest::WriteFile(Path("zero.bin"), std::string("abc\0def", 7));
    EXPECT_EQ(hub.ReadFileToStr(Path("zero.bin")), "abc");
    EXPECT_TRUE(reports.Items().empty());

    // A write that fails keeps what was there (here a folder the rename cannot replace) and
    // leaves no temporary file behind.
    ASSERT_EQ(mkdir(Path("busy").c_str(), 0700), 0);
    qvtest::WriteFile(Path("busy/inside.txt"), "");
    EXPECT_FALSE(hub.WriteStrToFile(Path("busy"), "new"));
    EXPECT_EQ(qvtest::ReadFile(Path("busy/inside.txt")), "");
    EXPECT_EQ(Messages(), (std::vector<std::string>{"TUtility::WriteStrToFile: Incorrect number of bytes written to file."}));
    // A leftover would be named after the target with a dot and more behind it; "busy/" and
    // "busy/inside.txt" do not contain "busy." and pass.
    for (const std::string& name : Tree(work.Path()))
        EXPECT_EQ(name.find("busy."), std::string::npos) << name;
    reports.Clear();

    // A failed read returns the same empty text as an empty file, so only the report tells the two
    // apart.
    EXPECT_EQ(hub.ReadFileToStr(Path("missing.txt")), "");
    EXPECT_FALSE(hub.WriteStrToFile(Path("a?.txt"), "x"));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"TUtility::ReadFileToStr: Invalid File Name.",
                                                    "TUtility::WriteStrToFile: Invalid File Name: " + Path("a?.txt")}));
}

TEST_F(UtilityFiles, CompareIniFilesLooksAtNamesOnly)
{
    const std::string base = "[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n";
    qvtest::WriteFile(Path("base.ini"), base);
    // Sections and keys have to agree in spelling, case and order, while values play no part, not
    // even an empty one.
    struct Case
    {
        const char* what;
        std::string other;
        bool same;
    } cases[] = {
        {"other values", "[A]\r\nx=9\r\ny=\r\n[B]\r\nz=0\r\n", true},
        {"key renamed", "[A]\r\nx=1\r\nw=2\r\n[B]\r\nz=3\r\n", false},
        {"key case", "[A]\r\nX=1\r\ny=2\r\n[B]\r\nz=3\r\n", false},
        {"keys moved", "[A]\r\ny=2\r\nx=1\r\n[B]\r\nz=3\r\n", false},
        {"section added", base + "[C]\r\nq=1\r\n", false},
        {"sections swapped", "[B]\r\nz=3\r\n[A]\r\nx=1\r\ny=2\r\n", false},
    };
    for (const Case& c : cases) {
        qvtest::WriteFile(Path("other.ini"), c.other);
        EXPECT_EQ(hub.CompareIniFiles(Path("base.ini"), Path("other.ini")), c.same) << c.what;
    }
    // A file with only a remark has no sections, and neither has an empty one, so the two count as
    // the same.
    qvtest::WriteFile(Path("empty1.ini"), "; nothing\r\n");
    qvtest::WriteFile(Path("empty2.ini"), "");
    EXPECT_TRUE(hub.CompareIniFiles(Path("empty1.ini"), Path("empty2.ini")));
    EXPECT_FALSE(hub.CompareIniFiles(Path("empty1.ini"), Path("base.ini")));
    // A missing file simply counts as different and is not reported.
    EXPECT_FALSE(hub.CompareIniFiles(Path("base.ini"), Path("missing.ini")));
    EXPECT_TRUE(reports.Items().empty());
}

// The command goes through the shell, so paths in it need quoting. fgets returns a long line in
// several parts, which are joined again here. The exit status is not looked at, so a failed
// command shows only in its output.
std::string RunOutput(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 512> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe))
            output += buffer.data();
        pclose(pipe);
    }
    return output;
}

TEST_F(UtilityFiles, ZipOfThreeImagesListsThreeBaseNames)
{
    std::vector<std::string> images;
    for (const char* name : {"cam/_2024-05-17_13-45-07-123.jpg", "cam/_2024-05-17_13-45-08-123.jpg", "x/y/z.jpg"}) {
        ASSERT_TRUE(hub.WriteStrToFile(Path(name), std::string("\xFF\xD8\xFF\xE0 jpeg ") + name));
        images.push_back(Path(name));
    }
    const std::string archive = Path("images.zip");
    // The listing below has just the three images, so the file already there is replaced and not
    // added to.
    qvtest::WriteFile(archive, "an older archive");
    // The first flag chooses the direction: true packs the listed files, false unpacks the
    // archive. Entries carry base names only, so cam/ and x/y/ are dropped.
    EXPECT_TRUE(hub.ZipUnZip(archive, images, true, false, false, true, false, true));
    // -Z1 prints the bare entry names, one per line in archive order, which is also the order the
    // images were passed in.
    const std::string listing = RunOutput("unzip -Z1 '" + archive + "'");
    EXPECT_EQ(listing, "_2024-05-17_13-45-07-123.jpg\n_2024-05-17_13-45-08-123.jpg\nz.jpg\n");
    for (const std::string& image : images)
        EXPECT_TRUE(Exists(image));

    // Back out beside the archive, with the delete flag.
    std::vector<std::string> extracted{"stale"};
    ASSERT_EQ(unlink(Path("x/y/z.jpg").c_str()), 0);
    // This file has the name of the third entry. It is neither overwritten nor listed as
    // extracted, yet the call succeeds and the archive is still deleted.
    qvtest::WriteFile(Path("z.jpg"), "present");
    EXPECT_TRUE(hub.ZipUnZip(archive, extracted, false, true, false, false, false, false));
    EXPECT_EQ(extracted, (std::vector<std::string>{Path("_2024-05-17_13-45-07-123.jpg"),
                                                   Path("_2024-05-17_13-45-08-123.jpg")}));
    EXPECT_EQ(qvtest::ReadFile(Path("z.jpg")), "present");  // not replaced
    EXPECT_FALSE(Exists(archive));
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(UtilityFiles, ZipErrorsAndEntriesThatWouldEscape)
{
    std::vector<std::string> none;
    std::vector<std::string> missing{Path("gone.jpg")};
    // Four calls fail but only three messages follow: an empty archive name is refused without a
    // report.
    EXPECT_FALSE(hub.ZipUnZip("", none, true, false, false, true, false, true));
    EXPECT_FALSE(hub.ZipUnZip(Path("a.zip"), none, true, false, false, true, false, true));
    EXPECT_FALSE(hub.ZipUnZip(Path("a.zip"), missing, true, false, false, true, false, true));
    EXPECT_FALSE(hub.ZipUnZip(Path("a.zip"), none, false, false, false, false, true, true));
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "TUtility::ZipUnZip: No files selected to add to Zip archive",
                              "TUtility::ZipUnZip: File [" + Path("gone.jpg") + "] does not exist",
                              "TUtility::ZipUnZip: Zip Archive does not exist",
                          }));

    // An archive made elsewhere with a name that climbs out of the folder.
    const std::string archive = Path("in/evil.zip");
    // Done for its side effect of creating the folder "in", because zip_open does not create
    // folders.
    ASSERT_TRUE(hub.CreateFileEx(Path("in/placeholder"), false));
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const char* name : {"../escaped.txt", "ok/inner.txt"}) {
        // Passing 0 as the last argument of zip_source_buffer leaves the data with the caller, and
        // libzip reads it only in zip_close. Being static, it is still there after the loop.
        static const char data[] = "data";
        zip_file_add(zip, name, zip_source_buffer(zip, data, 4, 0), 0);
    }
    ASSERT_EQ(zip_close(zip), 0);
    std::vector<std::string> files;
    // One entry that climbs out makes the whole call fail and leaves the list empty, though the
    // other entry is still unpacked. Followed as written, "../escaped.txt" would land in the work
    // folder, one level above the archive, which is where the next line looks.
    EXPECT_FALSE(hub.ZipUnZip(archive, files, false, false, false, false, true, true));
    EXPECT_FALSE(Exists(Path("escaped.txt")));
    EXPECT_EQ(qvtest::ReadFile(Path("in/ok/inner.txt")), "data");
    EXPECT_TRUE(files.empty());
}

} // namespace
