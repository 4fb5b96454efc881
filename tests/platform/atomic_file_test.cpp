#include "platform/atomic_file.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <span>
#include <vector>
#include <string>

namespace {

// A missing file is empty only to the lenient reader; a path that exists but cannot be read
// (here a folder) fails both, and a failed read leaves the caller's text alone.
TEST(AtomicFile, MissingAndUnreadableFilesAreToldApart)
{
    qvtest::TempDir dir;
    qvtest::WriteFile(dir.File("a.txt"), "a\r\nb");
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0700), 0);
    struct Row
    {
        const char* name;
        bool whole;
        std::string wholeText;
        bool present;
        std::string presentText;
    };
    // A FIFO would wait for a writer for ever and /dev/zero never ends: neither is read, nor a
    // link to one, nor a file longer than the reader's cap.
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", dir.File("zero").c_str()), 0);
    ASSERT_EQ(symlink(dir.File("a.txt").c_str(), dir.File("link.txt").c_str()), 0);
    const Row rows[] = {
        {"a.txt", true, "a\r\nb", true, "a\r\nb"},
        {"link.txt", true, "a\r\nb", true, "a\r\nb"},
        {"none.txt", false, "old", true, ""},
        {"sub", false, "old", false, "old"},
        {"fifo", false, "old", false, "old"},
        {"zero", false, "old", false, "old"},
    };
    for (const Row& r : rows) {
        std::string text = "old";
        EXPECT_EQ(ReadWholeFile(dir.File(r.name), text), r.whole) << r.name;
        EXPECT_EQ(text, r.wholeText) << r.name;
        text = "old";
        EXPECT_EQ(ReadFileIfPresent(dir.File(r.name), text), r.present) << r.name;
        EXPECT_EQ(text, r.presentText) << r.name;
    }
}

TEST(AtomicFile, AFileLongerThanTheCapIsNotRead)
{
    qvtest::TempDir dir;
    qvtest::WriteFile(dir.File("a.txt"), std::string(100, 'a'));
    std::string text = "old";
    EXPECT_FALSE(ReadWholeFile(dir.File("a.txt"), text, 99));
    EXPECT_EQ(text, "old");
    EXPECT_TRUE(ReadWholeFile(dir.File("a.txt"), text, 100));
    EXPECT_EQ(text.size(), 100u);
}

// A read starts with room for the size the file's status gave, and must still come whole when
// the file has grown since, has shrunk, or tells no size at all (as those of /proc do).
TEST(AtomicFile, AReadToTheEndTakesTheWholeFileWhateverSizeWasExpected)
{
    qvtest::TempDir dir;
    for (const std::size_t size : {0u, 1u, 16383u, 16384u, 16385u, 70000u}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>('a' + i % 23);
        qvtest::WriteFile(dir.File("f"), bytes);
        for (const std::size_t expected : {std::size_t{0}, size / 2, size, size + 1, 3 * size + 5}) {
            const int fd = open(dir.File("f").c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            std::string content = "old";
            EXPECT_EQ(ReadToEnd(fd, expected, content, size), 0) << size << " " << expected;
            EXPECT_EQ(content, bytes) << size << " " << expected;
            ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
            if (size > 0) {
                EXPECT_EQ(ReadToEnd(fd, expected, content, size - 1), EFBIG) << size << " " << expected;
            }
            close(fd);
        }
    }
    std::string status;
    ASSERT_TRUE(ReadWholeFile("/proc/self/status", status));
    EXPECT_EQ(status.rfind("Name:", 0), 0u);
    EXPECT_NE(status.find("\nPid:"), std::string::npos);
    EXPECT_EQ(status.back(), '\n');
}

// An open file read whole by the size fstat gave. The pipes are not blocking and their writer
// stays open, so a read after the data is in fails (EAGAIN) instead of hearing an end: the rows
// show which reads are asked for.
TEST(OpenFileRead, ReadsToTheEndOrTheLimitAndStopsOnceTheGivenSizeIsIn)
{
    qvtest::TempDir dir;
    std::string big(3 << 20, 'b');
    big[12345] = 'x';
    struct Row
    {
        const char* name;
        std::string content;
        bool pipe;
        std::uint64_t size;  // as given to the read
        std::uint64_t limit;
        TOpenFileRead result;
        std::size_t got;
    };
    const std::vector<Row> rows = {
        {"a file as found", "hello", false, 5, 100, TOpenFileRead::Whole, 5},
        {"an empty file", "", false, 0, 100, TOpenFileRead::Whole, 0},
        {"a file at the limit", std::string(100, 'a'), false, 100, 100, TOpenFileRead::Whole, 100},
        {"a file that shrank", "hel", false, 5, 100, TOpenFileRead::Whole, 3},
        {"a file that grew, read on in steps", big, false, 10, 4u << 20, TOpenFileRead::Whole, big.size()},
        {"refused by its size, unread", std::string(101, 'a'), false, 101, 100, TOpenFileRead::TooLarge, 0},
        {"grown past the limit", std::string(101, 'a'), false, 5, 100, TOpenFileRead::TooLarge, 101},
        {"the size in: no read to hear the end", "hello", true, 5, 100, TOpenFileRead::Whole, 5},
        {"short of the size: read on", "hello", true, 8, 100, TOpenFileRead::Failed, 5},
        {"no size told (as /proc): read on to the end", "hello", true, 0, 100, TOpenFileRead::Failed, 5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        int fd = -1;
        int writer = -1;
        if (r.pipe) {
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
            ASSERT_EQ(write(ends[1], r.content.data(), r.content.size()), static_cast<ssize_t>(r.content.size()));
            fd = ends[0];
            writer = ends[1];
        } else {
            qvtest::WriteFile(dir.File("f"), r.content);
            fd = open(dir.File("f").c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
        }
        std::string bytes;
        const TReadRoom room = [&bytes](std::size_t want, std::size_t kept) {
            EXPECT_LE(kept, bytes.size());
            bytes.resize(std::max(want, bytes.size()));
            return std::span<char>(bytes.data(), bytes.size());
        };
        std::size_t got = 99;
        int error = -1;
        EXPECT_EQ(ReadOpenFile(fd, r.size, r.limit, room, got, error), r.result);
        EXPECT_EQ(got, r.got);
        EXPECT_EQ(error, r.result == TOpenFileRead::Failed ? EAGAIN : 0);
        if (r.result == TOpenFileRead::Whole) {
            EXPECT_EQ(bytes.substr(0, got), r.content);
        }
        if (r.got == 0 && r.result == TOpenFileRead::TooLarge) {
            EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);  // nothing read
        }
        close(fd);
        if (writer >= 0)
            close(writer);
    }
}

TEST(OpenFileRead, AReadThatFailsGivesItsError)
{
    qvtest::TempDir dir;
    const int fd = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const TReadRoom room = [](std::size_t, std::size_t) {
        static char buffer[64];
        return std::span<char>(buffer);
    };
    std::size_t got = 0;
    int error = 0;
    EXPECT_EQ(ReadOpenFile(fd, 0, 100, room, got, error), TOpenFileRead::Failed);
    EXPECT_EQ(error, EISDIR);
    close(fd);
}

TEST(AtomicFile, OnlyOldTemporaryFilesOfTheProgramsOwnWritesAreRemoved)
{
    qvtest::TempDir dir;
    const std::string names[] = {".QuorvaneData.ini.a1B2c3", ".Quorvane.ini.XyZ987", ".QuorvaneData.ini.fresh1",
                                 ".Other.ini.a1B2c3", "QuorvaneData.ini", ".QuorvaneData.ini.short"};
    for (const std::string& name : names)
        qvtest::WriteFile(dir.File(name), "x");
    // The first two were left an hour ago; the third is a write under way in another copy.
    const timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    for (const std::string& name : {names[0], names[1], names[3], names[4], names[5]})
        ASSERT_EQ(utimensat(AT_FDCWD, dir.File(name).c_str(), hourAgo, 0), 0);
    ASSERT_EQ(symlink(dir.File("QuorvaneData.ini").c_str(), dir.File(".QuorvaneData.ini.link01").c_str()), 0);

    EXPECT_EQ(RemoveUnfinishedWrites(dir.Path(), "Quorvane", 60), 2);
    for (const std::string& name : names)
        EXPECT_EQ(access(dir.File(name).c_str(), F_OK) == 0, name != names[0] && name != names[1]) << name;
    EXPECT_EQ(access(dir.File(".QuorvaneData.ini.link01").c_str(), F_OK), 0);
}

// Names up to the system's limit are written, however close to it, in ASCII or in UTF-8, and no
// temporary file is left beside them.
TEST(AtomicFile, NamesNearTheLengthLimitAreWritten)
{
    qvtest::TempDir dir;
    const std::string accented = "\xC3\xA9"; // é
    std::string wide;
    while (wide.size() + accented.size() <= 251)
        wide += accented;
    const std::string names[] = {
        std::string(247, 'a') + ".jpg",
        std::string(251, 'b') + ".jpg", // 255 bytes
        std::string(243, 'c') + ".jpg",
        wide + ".jpg",
        "x" + wide + ".jpg",
    };
    for (const std::string& name : names) {
        ASSERT_LE(name.size(), 255u);
        EXPECT_EQ(WriteFileAtomic(dir.File(name), "data"), TWriteResult::Written) << name.size();
        EXPECT_EQ(qvtest::ReadFile(dir.File(name)), "data") << name.size();
    }
    int entries = 0;
    if (DIR* d = opendir(dir.Path().c_str())) {
        while (dirent* e = readdir(d))
            entries += e->d_name[0] != '.';
        closedir(d);
    }
    EXPECT_EQ(entries, 5);
}

std::set<std::string> Entries(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// A new file takes its name only whole and never over a file that has it; whatever fails, no
// temporary stays behind.
TEST(NewFile, TakesItsNameOnlyWholeAndNeverOverAnother)
{
    qvtest::TempDir dir;
    qvtest::WriteFile(dir.File("taken.jpg"), "first");
    struct Row
    {
        const char* name;
        TStoreResult result;
        int error;
        std::string content;  // what the name holds afterwards
    };
    const Row rows[] = {
        {"new.jpg", TStoreResult::Stored, 0, "picture"},
        {"taken.jpg", TStoreResult::Exists, EEXIST, "first"},
        {"missing/new.jpg", TStoreResult::Failed, ENOENT, ""},
    };
    for (const Row& r : rows) {
        int error = -1;
        EXPECT_EQ(StoreNewFile(dir.File(r.name), "picture", error), r.result) << r.name;
        EXPECT_EQ(error, r.error) << r.name;
        EXPECT_EQ(qvtest::ReadFile(dir.File(r.name)), r.content) << r.name;
    }
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"new.jpg", "taken.jpg"}));
}

// A writer that fills the temporary itself (a movie, an archive) leaves nothing under the final
// name until it is stored, and nothing at all when it gives up.
TEST(NewFile, AWriterThatGivesUpLeavesNothing)
{
    qvtest::TempDir dir;
    const std::string path = dir.File("movie.avi");
    {
        TNewFile file(path);
        qvtest::WriteFile(file.TempPath(), "half a movie");
        EXPECT_EQ(Entries(dir.Path()).count("movie.avi"), 0u);
    }
    EXPECT_TRUE(Entries(dir.Path()).empty());
    TNewFile file(path);
    qvtest::WriteFile(file.TempPath(), "a movie");
    EXPECT_EQ(file.Store(), TStoreResult::Stored);
    EXPECT_EQ(qvtest::ReadFile(path), "a movie");
    EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"movie.avi"});
}

// A writer that wrote the temporary through its own descriptor hands it over: synced and closed
// whatever the outcome, and the name taken as by the plain store.
TEST(NewFile, AStoreOfTheWritersDescriptorClosesItAndNamesLikeAnyStore)
{
    qvtest::TempDir dir;
    qvtest::WriteFile(dir.File("taken.jpg"), "first");
    struct Row
    {
        const char* name;
        TStoreResult result;
        std::string content;  // what the name holds afterwards
    };
    const Row rows[] = {
        {"new.jpg", TStoreResult::Stored, "picture"},
        {"taken.jpg", TStoreResult::Exists, "first"},
    };
    for (const Row& r : rows) {
        TNewFile file(dir.File(r.name));
        const int fd = open(file.TempPath().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << r.name;
        ASSERT_TRUE(WriteAll(fd, "picture")) << r.name;
        EXPECT_EQ(file.Store(fd), r.result) << r.name;
        EXPECT_EQ(fcntl(fd, F_GETFD), -1) << r.name << ": the descriptor is still open";
        EXPECT_EQ(qvtest::ReadFile(dir.File(r.name)), r.content) << r.name;
    }
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"new.jpg", "taken.jpg"}));
}

// A file of a set is only its temporary until it is named, and it may be named other than the
// name it was made for: one whose name was taken meanwhile keeps its bytes for the next name, and
// one that is never named leaves nothing. A folder that refuses the write keeps nothing either.
TEST(NewFile, AFileOfASetIsNamedOnlyOnceSyncedAndTakesTheNameItIsGiven)
{
    qvtest::TempDir dir;
    qvtest::WriteFile(dir.File("taken.jpg"), "first");
    {
        TNewFile moved(dir.File("taken.jpg"));
        TNewFile kept(dir.File("b.jpg"));
        TNewFile dropped(dir.File("c.jpg"));
        for (TNewFile* file : {&moved, &kept, &dropped})
            ASSERT_TRUE(file->Write("picture of " + file->Path())) << file->Path();
        EXPECT_EQ(Entries(dir.Path()).size(), 4u) << "three temporaries beside the taken file";
        for (TNewFile* file : {&moved, &kept, &dropped})
            ASSERT_TRUE(file->Sync()) << file->Path();
        EXPECT_EQ(moved.NameAs(dir.File("taken.jpg")), TStoreResult::Exists);
        EXPECT_EQ(moved.Error(), EEXIST);
        EXPECT_EQ(qvtest::ReadFile(dir.File("taken.jpg")), "first");
        EXPECT_EQ(moved.NameAs(dir.File("a.jpg")), TStoreResult::Stored);
        EXPECT_EQ(moved.Path(), dir.File("a.jpg"));
        EXPECT_EQ(kept.NameAs(dir.File("b.jpg")), TStoreResult::Stored);
    }
    EXPECT_EQ(qvtest::ReadFile(dir.File("a.jpg")), "picture of " + dir.File("taken.jpg"));
    EXPECT_EQ(qvtest::ReadFile(dir.File("b.jpg")), "picture of " + dir.File("b.jpg"));
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a.jpg", "b.jpg", "taken.jpg"}));

    TNewFile refused(dir.File("missing/new.jpg"));
    EXPECT_FALSE(refused.Write("picture"));
    EXPECT_EQ(refused.Error(), ENOENT);
}

// The sweep takes only temporaries whose process has ended: a running process's (this one's, or
// another's) stay, and so does every name of another form.
TEST(NewFile, TheSweepTakesOnlyTemporariesOfEndedProcesses)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string ended = std::to_string(child);
    const std::string self = std::to_string(getpid());
    const std::string running = std::to_string(getppid());

    qvtest::TempDir dir;
    struct Row
    {
        std::string name;
        bool swept;
    };
    const std::vector<Row> rows = {
        {".a.jpg." + ended + ".part", true},
        {".Quorvane_2026-12-14_10-00-00-000.avi." + ended + ".part", true},
        {".a.jpg." + self + ".part", false},
        {".a.jpg." + running + ".part", false},
        {"a.jpg." + ended + ".part", false},   // not hidden: not one of ours
        {".a.jpg.x" + ended + ".part", false}, // no process number
        {".a.jpg." + ended + ".tmp", false},
    };
    for (const Row& r : rows)
        qvtest::WriteFile(dir.File(r.name), "x");
    ASSERT_EQ(mkdir(dir.File(".b.jpg." + ended + ".part").c_str(), 0700), 0); // a folder stays
    std::set<std::string> left{".b.jpg." + ended + ".part"};
    int swept = 0;
    for (const Row& r : rows) {
        swept += r.swept;
        if (!r.swept)
            left.insert(r.name);
    }
    EXPECT_EQ(RemoveStaleTemporaries(dir.Path()), swept);
    EXPECT_EQ(Entries(dir.Path()), left);
}

} // namespace
