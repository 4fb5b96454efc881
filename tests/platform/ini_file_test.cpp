#include "platform/ini_file.h"

#include "platform/exception.h"
#include "platform/named_lock.h"
#include "test_support.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using plattest::ModeOf;

const char* const kSample =
    "; written by hand\r\n"
    "stray=before any section\r\n"
    "[General]\r\n"
    "  Name =  Front Door  \r\n"
    "name=second\r\n"
    "Count=0x1A\r\n"
    "All=0xFFFFFFFF\r\n"
    "Neg=-12\r\n"
    "Bad=12abc\r\n"
    "Big=99999999999\r\n"
    "Flag=7\r\n"
    "Zero=0\r\n"
    "Empty=\r\n"
    ";Commented=1\r\n"
    "High=\xE9t\xE9\r\n"
    "\r\n"
    "[Vacant]\r\n"
    "[Other]\n"
    "K=v\n"
    "[general]\r\n"
    "Hidden=in the second copy\r\n";

class IniFileTest : public ::testing::Test
{
protected:
    std::string Sample()
    {
        qvtest::WriteFile(dir.File("q.ini"), kSample);
        return dir.File("q.ini");
    }
    qvtest::TempDir dir;
};

TEST_F(IniFileTest, ReadsWithProfileSemantics)
{
    IniFile ini(Sample());
    struct Row
    {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Row strings[] = {
        {"GENERAL", "NAME", "Front Door"}, // case-insensitive, trimmed, first duplicate wins
        {"general", "missing", "(default)"},
        {"Nope", "Name", "(default)"},
        {"General", "Empty", ""},          // present but empty is not the default
        {"General", "Commented", "(default)"},
        {"General", "Hidden", "(default)"}, // only the first of duplicate sections is seen
        {"General", "High", "\xE9t\xE9"},   // 8-bit text byte for byte
        {"other", "k", "v"},                // LF-only lines
        {"", "stray", "(default)"},
    };
    for (const auto& r : strings)
        EXPECT_EQ(ini.ReadString(r.section, r.key, "(default)"), r.expected) << r.section << "/" << r.key;

    struct IntRow
    {
        const char* key;
        int expected;
    };
    const IntRow integers[] = {
        {"Count", 26}, {"All", -1}, {"Neg", -12}, {"Bad", 5}, {"Big", 5}, {"Name", 5}, {"Empty", 5}, {"None", 5},
    };
    for (const auto& r : integers)
        EXPECT_EQ(ini.ReadInteger("General", r.key, 5), r.expected) << r.key;

    EXPECT_TRUE(ini.ReadBool("General", "Flag", false));
    EXPECT_FALSE(ini.ReadBool("General", "Zero", true));
    EXPECT_TRUE(ini.ReadBool("General", "Bad", true));
    EXPECT_FALSE(ini.ReadBool("General", "None", false));
}

TEST_F(IniFileTest, ListsSectionsAndKeysInFileOrder)
{
    IniFile ini(Sample());
    std::vector<std::string> list;
    ini.ReadSections(list);
    EXPECT_EQ(list, (std::vector<std::string>{"General", "Vacant", "Other"}));
    ini.ReadSection("general", list);
    EXPECT_EQ(list, (std::vector<std::string>{"Name", "Count", "All", "Neg", "Bad", "Big", "Flag", "Zero",
                                              "Empty", "High"}));
    ini.ReadSectionValues("OTHER", list);
    EXPECT_EQ(list, (std::vector<std::string>{"K=v"}));
    ini.ReadSection("Nope", list);
    EXPECT_TRUE(list.empty());

    EXPECT_TRUE(ini.SectionExists("other"));
    EXPECT_FALSE(ini.SectionExists("Vacant")); // a section without keys does not count
    EXPECT_FALSE(ini.SectionExists("Nope"));
    EXPECT_TRUE(ini.ValueExists("GENERAL", "empty"));
    EXPECT_FALSE(ini.ValueExists("General", "K"));
}

TEST_F(IniFileTest, MissingFileReadsAsEmpty)
{
    IniFile ini(dir.File("none.ini"));
    std::vector<std::string> list{"x"};
    ini.ReadSections(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(ini.ReadInteger("A", "B", 3), 3);
    EXPECT_FALSE(ini.SectionExists("A"));
}

TEST_F(IniFileTest, WritesPlaceKeysAndSectionsAsTheProfileDoes)
{
    const std::string base = "[A]\r\nKey=1\r\n\r\n[B]\nx=1\n";
    struct Row
    {
        const char* name;
        std::function<void(IniFile&)> change;
        std::string expected;
    };
    const Row rows[] = {
        {"replace in place, keeping the file's spelling", [](IniFile& f) { f.WriteString("a", "KEY", " 2 "); },
         "[A]\r\nKey= 2 \r\n\r\n[B]\r\nx=1\r\n"},
        {"new key ends its section", [](IniFile& f) { f.WriteString("A", "New", "v"); },
         "[A]\r\nKey=1\r\nNew=v\r\n\r\n[B]\r\nx=1\r\n"},
        {"new section ends the file", [](IniFile& f) { f.WriteInteger("C", "n", -5); },
         "[A]\r\nKey=1\r\n\r\n[B]\r\nx=1\r\n[C]\r\nn=-5\r\n"},
        {"booleans as 1 and 0", [](IniFile& f) { f.WriteBool("B", "x", false); f.WriteBool("B", "y", true); },
         "[A]\r\nKey=1\r\n\r\n[B]\r\nx=0\r\ny=1\r\n"},
        {"erase a section", [](IniFile& f) { f.EraseSection("a"); }, "[B]\r\nx=1\r\n"},
        {"delete a key", [](IniFile& f) { f.DeleteKey("A", "key"); }, "[A]\r\n\r\n[B]\r\nx=1\r\n"},
        {"delete a missing key", [](IniFile& f) { f.DeleteKey("Z", "key"); },
         "[A]\r\nKey=1\r\n\r\n[B]\nx=1\n"},
    };
    for (const auto& r : rows) {
        const std::string path = dir.File("w.ini");
        qvtest::WriteFile(path, base);
        IniFile ini(path);
        r.change(ini);
        EXPECT_EQ(qvtest::ReadFile(path), r.expected) << r.name;
    }
}

TEST_F(IniFileTest, DuplicatesAndEightBitTextSurviveWrites)
{
    const std::string path = dir.File("d.ini");
    qvtest::WriteFile(path, "[A]\r\nk=1\r\nt=\xE9\xFF\r\nK=2\r\n");
    IniFile ini(path);
    ini.WriteString("A", "k", "3");
    EXPECT_EQ(qvtest::ReadFile(path), "[A]\r\nk=3\r\nt=\xE9\xFF\r\nK=2\r\n");
    ini.DeleteKey("A", "K"); // every duplicate, or the next would surface
    EXPECT_FALSE(ini.ValueExists("A", "k"));
}

TEST_F(IniFileTest, NewFileIsOwnerOnlyAndAnExistingModeIsKept)
{
    IniFile fresh(dir.File("new.ini"));
    fresh.WriteBool("Application", "FirstInstance", true);
    EXPECT_EQ(ModeOf(fresh.FileName()), 0600u);
    EXPECT_EQ(qvtest::ReadFile(fresh.FileName()), "[Application]\r\nFirstInstance=1\r\n");

    const std::string shared = dir.File("shared.ini");
    qvtest::WriteFile(shared, "[A]\r\n");
    chmod(shared.c_str(), 0640);
    IniFile(shared).WriteString("A", "k", "v");
    EXPECT_EQ(ModeOf(shared), 0640u);

    // No temporary files are left beside them.
    int entries = 0;
    if (DIR* d = opendir(dir.Path().c_str())) {
        while (dirent* e = readdir(d))
            entries += e->d_name[0] != '.';
        closedir(d);
    }
    EXPECT_EQ(entries, 2);
}

TEST_F(IniFileTest, RefusedWritesLeaveTheFileAlone)
{
    const std::string path = dir.File("r.ini");
    const std::string text = "[A]\r\nk=1\r\n";
    qvtest::WriteFile(path, text);
    IniFile ini(path);
    struct Row
    {
        const char* name;
        std::function<void()> change;
    };
    const Row rows[] = {
        {"CR LF in a value", [&] { ini.WriteString("A", "k", "x\r\n[Evil]\r\nRun=1"); }},
        {"LF in a value", [&] { ini.WriteString("A", "k", "x\nRun=1"); }},
        {"line break in a key", [&] { ini.WriteString("A", "k\nRun", "1"); }},
        {"equals sign in a key", [&] { ini.WriteString("A", "Run=1", "1"); }},
        {"bracket in a section", [&] { ini.WriteString("A]\r\n[B", "k", "1"); }},
        {"empty key", [&] { ini.WriteString("A", " ", "1"); }},
    };
    for (const auto& r : rows) {
        EXPECT_THROW(r.change(), Exception) << r.name;
        EXPECT_EQ(qvtest::ReadFile(path), text) << r.name;
    }
}

TEST_F(IniFileTest, ReadOnlyFileRefusesEveryWriteEvenForRoot)
{
    const std::string path = dir.File("ro.ini");
    const std::string text = "[A]\r\nk=1\r\n";
    qvtest::WriteFile(path, text);
    chmod(path.c_str(), 0400);
    IniFile ini(path);
    EXPECT_THROW(ini.WriteString("A", "k", "2"), Exception);
    EXPECT_THROW(ini.WriteInteger("A", "n", 2), Exception);
    EXPECT_THROW(ini.EraseSection("A"), Exception);
    EXPECT_THROW(ini.DeleteKey("A", "k"), Exception);
    EXPECT_EQ(qvtest::ReadFile(path), text);
    EXPECT_EQ(ini.ReadInteger("A", "k", 0), 1);

    IniFile nowhere(dir.File("no/such/folder.ini"));
    EXPECT_THROW(nowhere.WriteString("A", "k", "1"), Exception);
}

TEST_F(IniFileTest, EditWritesAllChangesOnce)
{
    IniFile ini(dir.File("e.ini"));
    ini.Edit([](IniFile::Snapshot& s) {
        s.WriteInteger("4120", "ProcessId", 4120);
        s.WriteBool("4120", "Running", true);
        s.WriteInteger("4120", "StartStop", -1);
    });
    IniFile::Snapshot now = ini.Read();
    EXPECT_EQ(now.ReadInteger("4120", "ProcessId", 0), 4120);
    EXPECT_TRUE(now.ReadBool("4120", "Running", false));
    EXPECT_EQ(now.ReadInteger("4120", "StartStop", 0), -1);
}

// A reader in another process must only ever see one of the two whole versions of the file while
// a writer keeps replacing it.
TEST_F(IniFileTest, ReaderInAnotherProcessNeverSeesAPartialFile)
{
    const std::string path = dir.File("race.ini");
    const std::string a(50000, 'a');
    const std::string b(50000, 'b');
    IniFile writer(path);
    writer.WriteString("Application", "Head", "1");
    writer.WriteString("Payload", "Data", a);
    writer.WriteString("Tail", "End", "1");

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        IniFile reader(path);
        for (int i = 0; i < 150; ++i) {
            IniFile::Snapshot s = reader.Read();
            std::string data = s.ReadString("Payload", "Data", "");
            if ((data != a && data != b) || s.ReadInteger("Tail", "End", 0) != 1 ||
                s.ReadInteger("Application", "Head", 0) != 1)
                _exit(1);
        }
        _exit(0);
    }

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; waitpid(child, &status, WNOHANG) == 0; ++i) {
        writer.WriteString("Payload", "Data", (i % 2) ? a : b);
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "reader did not finish";
        }
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the reader saw a partial file";
}

// Two copies each adding keys to one shared file, an edit per key: with the file's lock held
// from read to rename, no copy's key is lost to the other's rename.
TEST_F(IniFileTest, TwoWritersInTwoProcessesKeepEveryKey)
{
    const std::string path = dir.File("shared.ini");
    const std::string lockName = "IniTest" + std::to_string(getpid()) + dir.Path();
    const std::string start = dir.File("go");
    const int keys = 300;
    pid_t children[2] = {};
    const char* prefixes[2] = {"A", "B"};
    const std::string helper = qvtest::HelperPath("ini_writer");
    const std::string count = std::to_string(keys);
    for (int i = 0; i < 2; ++i) {
        const char* argv[] = {helper.c_str(), path.c_str(), lockName.c_str(), prefixes[i], count.c_str(),
                              start.c_str(), nullptr};
        ASSERT_EQ(posix_spawn(&children[i], helper.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    }
    qvtest::WriteFile(start, "");
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    std::vector<std::string> names;
    IniFile(path).ReadSection("Keys", names);
    EXPECT_EQ(names.size(), 2u * keys);
    const IniFile::Snapshot now = IniFile(path).Read();
    for (int i = 0; i < keys; i += 37) {
        EXPECT_EQ(now.ReadInteger("Keys", "A" + std::to_string(i), -1), i);
        EXPECT_EQ(now.ReadInteger("Keys", "B" + std::to_string(i), -1), i);
    }
}

// A caller that already holds the file's lock (the state-file helpers hold it around a whole
// access) edits without waiting for itself.
TEST_F(IniFileTest, EditUnderTheLockItsCallerHoldsGoesThrough)
{
    const std::string lockName = "IniTestHeld" + std::to_string(getpid()) + dir.Path();
    int error = 0;
    auto held = NamedLock::Open(lockName, error);
    ASSERT_TRUE(held);
    ASSERT_EQ(held->Wait(1000, error), NamedLock::WaitResult::Acquired);
    IniFile ini(dir.File("held.ini"), lockName);
    ini.WriteString("Application", "Kiosk Mode", "1");
    EXPECT_EQ(ini.ReadString("Application", "Kiosk Mode", ""), "1");
    // The edit gave back only its own acquire: the caller's is still there to release.
    EXPECT_EQ(held->Release(), 0);
    EXPECT_NE(held->Release(), 0);
}

// A byte-order mark before the first section belongs to no name, and a rewrite keeps it.
TEST_F(IniFileTest, ByteOrderMarkHidesNoSectionAndIsKept)
{
    const std::string path = dir.File("bom.ini");
    qvtest::WriteFile(path, "\xEF\xBB\xBF[General]\r\nName=Gate\r\n[Other]\r\nK=v\r\n");
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("General", "Name", ""), "Gate");
    EXPECT_TRUE(ini.SectionExists("General"));
    std::vector<std::string> sections;
    ini.ReadSections(sections);
    EXPECT_EQ(sections, (std::vector<std::string>{"General", "Other"}));
    ini.WriteString("General", "Name", "Yard");
    EXPECT_EQ(qvtest::ReadFile(path), "\xEF\xBB\xBF[General]\r\nName=Yard\r\n[Other]\r\nK=v\r\n");
}

// A file beyond the size cap is refused by readers and writers alike, and a writer leaves it as
// it was.
TEST_F(IniFileTest, FileBeyondTheSizeCapIsRefusedAndKept)
{
    const std::string path = dir.File("huge.ini");
    {
        std::ofstream out(path, std::ios::binary);
        out << "[General]\r\nName=Gate\r\n";
        out.seekp(static_cast<std::streamoff>(IniFile::MaxFileSize));
        out << "x";
    }
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    IniFile ini(path);
    EXPECT_THROW(ini.Read(), Exception);
    EXPECT_THROW(ini.WriteString("General", "Name", "Yard"), Exception);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

// Lookups go through an index that every change rebuilds: after erasing and deleting, the
// duplicates that remain surface in file order, as a scan of the lines would find them.
TEST_F(IniFileTest, LookupsFollowChangesToDuplicates)
{
    IniFile::Snapshot s("[A]\r\nk=1\r\nK=2\r\n[B]\r\nx=1\r\n[a]\r\nk=3\r\nm=4\r\n[C]\r\ny=1\r\n");
    EXPECT_EQ(s.ReadString("a", "K", ""), "1");
    EXPECT_FALSE(s.ValueExists("A", "m")); // only the first section of a name counts
    s.DeleteKey("A", "k");
    EXPECT_FALSE(s.ValueExists("A", "k"));
    EXPECT_FALSE(s.SectionExists("A"));
    s.EraseSection("a");
    std::vector<std::string> sections;
    s.ReadSections(sections);
    EXPECT_EQ(sections, (std::vector<std::string>{"B", "C"}));
    s.WriteString("C", "z", "2");
    s.WriteString("B", "x", "5");
    EXPECT_EQ(s.Text(), "[B]\r\nx=5\r\n[C]\r\ny=1\r\nz=2\r\n");
    std::vector<std::string> values;
    s.ReadSectionValues("c", values);
    EXPECT_EQ(values, (std::vector<std::string>{"y=1", "z=2"}));
}

// A run of writes finds each name however the file spells it: with blanks around it, in another
// case, as the start of a longer name, after a "]" or "=" that is no part of it.
TEST_F(IniFileTest, WritesInARunFindNamesHoweverTheFileSpellsThem)
{
    struct Row
    {
        const char* name;
        const char* text;
        std::vector<std::array<const char*, 3>> writes;
        const char* expected;
    };
    const Row rows[] = {
        {"blanks and case", "[ Cams ]\r\n  Key1 = a\r\nkey2=b\r\n",
         {{"cams", "KEY1", "x"}, {"CAMS", "Key2", "y"}, {" cams ", "key3", "z"}},
         "[ Cams ]\r\nKey1=x\r\nkey2=y\r\nkey3=z\r\n"},
        {"a name that starts a longer one", "[AB]\r\nKeyA=1\r\nKey=2\r\n[A]\r\nK=3\r\n",
         {{"A", "Key", "4"}, {"AB", "Key", "5"}, {"A", "KeyA", "6"}, {"AB", "KeyA", "7"}},
         "[AB]\r\nKeyA=7\r\nKey=5\r\n[A]\r\nK=3\r\nKey=4\r\nKeyA=6\r\n"},
        {"the next line's name against a prefix of it", "[S]\r\na=1\r\nab=2\r\nb=3\r\n",
         {{"S", "a", "x"}, {"S", "b", "y"}, {"S", "ab", "z"}}, "[S]\r\na=x\r\nab=z\r\nb=y\r\n"},
        {"text after the section's bracket, \"=\" in a value", "[S] ; note\r\nk=a=b\r\nk2 =c\r\n",
         {{"s", "K", "1=2"}, {"S", "K2", "3"}}, "[S] ; note\r\nk=1=2\r\nk2=3\r\n"},
    };
    for (const Row& r : rows) {
        const std::string path = dir.File("spelt.ini");
        qvtest::WriteFile(path, r.text);
        IniFile(path).Edit([&](IniFile::Snapshot& s) {
            for (const auto& w : r.writes)
                s.WriteString(w[0], w[1], w[2]);
        });
        EXPECT_EQ(qvtest::ReadFile(path), r.expected) << r.name;
    }
}

} // namespace

// The index follows each change instead of being rebuilt, so after any run of changes every read
// must agree with a fresh parse of the text the snapshot would write.
TEST(IniFileSnapshot, ChangesKeepTheIndexInStepWithTheText)
{
    const std::string base = "; head\r\n[A]\r\nk=1\r\nK=2\r\n\r\n[B]\r\nx=1\r\n\r\n\r\n[a]\r\nk=3\r\n[C]\r\ny=1";
    struct Row
    {
        const char* name;
        std::function<void(IniFile::Snapshot&)> change;
        std::string expected;
    };
    const Row rows[] = {
        {"a key deleted then added keeps the blank line before the next section",
         [](IniFile::Snapshot& s) { s.DeleteKey("a", "K"); s.WriteString("A", "n", "v"); },
         "; head\r\n[A]\r\nn=v\r\n\r\n[B]\r\nx=1\r\n\r\n\r\n[a]\r\nk=3\r\n[C]\r\ny=1\r\n"},
        {"keys deleted in turn bring a new key back to the section's start",
         [](IniFile::Snapshot& s) { s.WriteString("B", "z", "2"); s.DeleteKey("B", "z"); s.DeleteKey("B", "x");
                                    s.WriteString("B", "w", "3"); },
         "; head\r\n[A]\r\nk=1\r\nK=2\r\n\r\n[B]\r\nw=3\r\n\r\n\r\n[a]\r\nk=3\r\n[C]\r\ny=1\r\n"},
        {"an erased section takes its duplicates and leaves its neighbour's end",
         [](IniFile::Snapshot& s) { s.EraseSection("A"); s.EraseSection("C"); s.WriteString("B", "z", "2");
                                    s.WriteString("b", "x", "4"); },
         "; head\r\n[B]\r\nx=4\r\nz=2\r\n\r\n\r\n"},
        {"a new section after a section without a trailing blank line",
         [](IniFile::Snapshot& s) { s.WriteString("D", "d", "1"); s.WriteString("C", "z", "2");
                                    s.WriteString("D", "e", "2"); },
         "; head\r\n[A]\r\nk=1\r\nK=2\r\n\r\n[B]\r\nx=1\r\n\r\n\r\n[a]\r\nk=3\r\n[C]\r\ny=1\r\nz=2\r\n"
         "[D]\r\nd=1\r\ne=2\r\n"},
        {"a section erased and written again starts at the end",
         [](IniFile::Snapshot& s) { s.EraseSection("b"); s.WriteString("B", "x", "5"); s.DeleteKey("C", "y");
                                    s.WriteString("C", "q", "6"); },
         "; head\r\n[A]\r\nk=1\r\nK=2\r\n\r\n[a]\r\nk=3\r\n[C]\r\nq=6\r\n[B]\r\nx=5\r\n"},
    };
    for (const Row& r : rows) {
        IniFile::Snapshot s(base);
        r.change(s);
        EXPECT_EQ(s.Text(), r.expected) << r.name;
        const IniFile::Snapshot fresh(s.Text());
        std::vector<std::string> sections, freshSections;
        s.ReadSections(sections);
        fresh.ReadSections(freshSections);
        EXPECT_EQ(sections, freshSections) << r.name;
        for (const std::string& section : freshSections) {
            std::vector<std::string> values, freshValues;
            s.ReadSectionValues(section, values);
            fresh.ReadSectionValues(section, freshValues);
            EXPECT_EQ(values, freshValues) << r.name << " [" << section << "]";
        }
        // A copy has its own index.
        IniFile::Snapshot copy(s);
        s.EraseSection("A");
        EXPECT_EQ(copy.Text(), r.expected) << r.name;
    }
}

// A save that adds or deletes many keys costs a step per key: before, every added key rebuilt the
// index of the whole file (20,000 keys took over a minute, 100,000 would take half an hour).
TEST(IniFileSnapshot, ManyKeysAreAddedAndDeletedInOneEdit)
{
    constexpr int Keys = 100000;
    IniFile::Snapshot s("[Other]\r\nx=1\r\n\r\n[Big]\r\nfirst=0\r\n\r\n[Last]\r\ny=2\r\n");
    for (int i = 0; i < Keys; ++i)
        s.WriteInteger("Big", "Key" + std::to_string(i), i);
    for (int i = 0; i < Keys; i += 2)
        s.DeleteKey("big", "key" + std::to_string(i));
    std::vector<std::string> keys;
    s.ReadSection("Big", keys);
    ASSERT_EQ(keys.size(), static_cast<std::size_t>(Keys / 2 + 1));
    EXPECT_EQ(keys[1], "Key1");
    EXPECT_EQ(keys.back(), "Key" + std::to_string(Keys - 1));
    EXPECT_EQ(s.ReadInteger("Big", "Key99999", -1), 99999);
    EXPECT_FALSE(s.ValueExists("Big", "Key99998"));
    const std::string text = s.Text();
    EXPECT_NE(text.find("Key99999=99999\r\n\r\n[Last]"), std::string::npos);
}

// A save writes keys in the file's order, so the line after the last key written is tried before
// the index: it may only be taken when the index would give the same line.
TEST(IniFileSnapshot, WritesInFileOrderChangeTheLinesTheIndexNames)
{
    struct Row
    {
        const char* name;
        const char* base;
        std::function<void(IniFile::Snapshot&)> change;
        std::string expected;
    };
    const Row rows[] = {
        {"the next line is a later duplicate of the key", "[A]\r\nk=1\r\nm=2\r\nM=3\r\n",
         [](IniFile::Snapshot& s) { s.WriteString("A", "k", "5"); s.WriteString("A", "m", "6");
                                    s.WriteString("A", "M", "7"); },
         "[A]\r\nk=5\r\nm=7\r\nM=3\r\n"},
        {"the next line is the same name in another section", "[A]\r\nk=1\r\nx=1\r\n[B]\r\nx=2\r\n",
         [](IniFile::Snapshot& s) { s.WriteString("A", "k", "5"); s.WriteString("B", "x", "6"); },
         "[A]\r\nk=5\r\nx=1\r\n[B]\r\nx=6\r\n"},
        {"the key written last and the one after it were deleted", "[A]\r\nk=1\r\nm=2\r\n",
         [](IniFile::Snapshot& s) { s.WriteString("A", "k", "5"); s.DeleteKey("A", "k"); s.DeleteKey("A", "m");
                                    s.WriteString("A", "m", "7"); },
         "[A]\r\nm=7\r\n"},
        {"the section written last was erased", "[A]\r\nk=1\r\nm=2\r\n[B]\r\nx=1\r\n",
         [](IniFile::Snapshot& s) { s.WriteString("A", "k", "5"); s.EraseSection("a"); s.WriteString("A", "m", "7"); },
         "[B]\r\nx=1\r\n[A]\r\nm=7\r\n"},
        {"names in another letter case, keeping the file's spelling", "[Cam]\r\nFrame=1\r\nRate=2\r\n",
         [](IniFile::Snapshot& s) { s.WriteString("cam", "FRAME", "3"); s.WriteString("CAM", "rate", "4"); },
         "[Cam]\r\nFrame=3\r\nRate=4\r\n"},
    };
    for (const Row& r : rows) {
        IniFile::Snapshot s(r.base);
        r.change(s);
        EXPECT_EQ(s.Text(), r.expected) << r.name;
        // Reads agree with a fresh parse of the text.
        const IniFile::Snapshot fresh(s.Text());
        std::vector<std::string> sections;
        fresh.ReadSections(sections);
        for (const std::string& section : sections) {
            std::vector<std::string> values, freshValues;
            s.ReadSectionValues(section, values);
            fresh.ReadSectionValues(section, freshValues);
            EXPECT_EQ(values, freshValues) << r.name << " [" << section << "]";
        }
    }
}

// A snapshot's lines are views into the text it read; a move (into a vector that grows, out of a
// scope that ends) must take them along even for a text short enough to live inside a string.
TEST(IniFileSnapshot, AMovedSnapshotKeepsItsTextAndTheOneMovedFromIsEmpty)
{
    std::vector<IniFile::Snapshot> kept;
    {
        IniFile::Snapshot shortText(std::string("[A]\nk=1"));
        shortText.WriteString("A", "m", std::string(70000, 'v')); // beyond a block of written lines
        kept.push_back(std::move(shortText));
    }
    for (int i = 0; i < 8; ++i)
        kept.emplace_back(std::string("[B]\nx=") + std::to_string(i));
    EXPECT_EQ(kept[0].ReadString("a", "K", ""), "1");
    EXPECT_EQ(kept[0].Text(), "[A]\r\nk=1\r\nm=" + std::string(70000, 'v') + "\r\n");
    EXPECT_EQ(kept[8].ReadInteger("B", "x", -1), 7);

    IniFile::Snapshot moved = std::move(kept[1]);
    EXPECT_EQ(moved.ReadInteger("B", "x", -1), 0);
    EXPECT_EQ(kept[1].Text(), "");
    EXPECT_FALSE(kept[1].SectionExists("B"));
    kept[1].WriteString("C", "c", "3");
    EXPECT_EQ(kept[1].Text(), "[C]\r\nc=3\r\n");
}

// An edit that changes nothing leaves the file as it is, whatever its line ends; one that changes
// something writes every line with CR LF.
TEST_F(IniFileTest, AnEditRewritesTheFileOnlyWhenItsWrittenFormChanges)
{
    struct Row
    {
        const char* name;
        std::string content;
        const char* value; // written to [A] k
        std::string expected;
    };
    const Row rows[] = {
        {"CR LF, same value", "[A]\r\nk=1\r\n", "1", ""},
        {"LF only, same value", "[A]\nk=1\n", "1", ""},
        {"no line end at the end, same value", "[A]\r\nk=1", "1", ""},
        {"a lone CR, same value", "[A]\rk=1\r\n", "1", ""},
        {"CR CR LF, same value", "[A]\r\r\nk=1\r\n", "1", ""},
        {"a byte-order mark, same value", "\xEF\xBB\xBF[A]\r\nk=1\r\n", "1", ""},
        {"CR LF, new value", "[A]\r\nk=1\r\n", "2", "[A]\r\nk=2\r\n"},
        {"LF only, new value", "[A]\nk=1\nm=3\n", "2", "[A]\r\nk=2\r\nm=3\r\n"},
        {"CR CR LF, new value", "[A]\r\r\nk=1\r\n", "2", "[A]\r\n\r\nk=2\r\n"},
    };
    for (const Row& r : rows) {
        const std::string path = dir.File("form.ini");
        qvtest::WriteFile(path, r.content);
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        IniFile(path).WriteString("A", "k", r.value);
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        if (r.expected.empty()) {
            EXPECT_EQ(after.st_ino, before.st_ino) << r.name;
            EXPECT_EQ(qvtest::ReadFile(path), r.content) << r.name;
        } else {
            EXPECT_NE(after.st_ino, before.st_ino) << r.name;
            EXPECT_EQ(qvtest::ReadFile(path), r.expected) << r.name;
        }
    }
}

// Names are found in the index whatever their length and case: a name written in another case
// changes the line that is there (spelt as the file spells it), and a name that differs in one
// character, one that only looks like a case change, adds a line. Both in a parsed file and in
// one built up by writes.
TEST(IniFileSnapshot, NamesOfEveryLengthAreFoundInAnyCase)
{
    const std::string letters = "aBcDeFgHiJkLmNoPqRsTuVwXyZ";
    const auto swapCase = [](std::string name) {
        for (char& c : name)
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                c = static_cast<char>(c ^ 0x20);
        return name;
    };
    struct Row
    {
        std::string name;  // as the file spells it
        std::string other; // a different name
    };
    std::vector<Row> rows;
    for (std::size_t size = 1; size <= letters.size(); ++size) {
        std::string name = letters.substr(0, size);
        std::string other = name;
        other[size / 2] = other[size / 2] == 'z' ? 'y' : '1';
        rows.push_back({name, other});
    }
    // Characters next to the letters, and bytes above 0x7F, are no case of anything.
    rows.push_back({"k`", "k@"});
    rows.push_back({"Key{x}", "Key[x]"});
    rows.push_back({"mIxEd\xE9t\xE9Name", "mIxEd\xC9t\xE9Name"});
    rows.push_back({"Cam@1-Zoom`Level~", "Cam`1-Zoom`Level~"});
    rows.push_back({"aaaaaaaz{", "aaaaaaaz["});

    for (const Row& r : rows) {
        const std::string asRead = "[Sec " + r.name + "]\r\n" + r.name + "=1\r\n";
        IniFile::Snapshot parsed(asRead);
        IniFile::Snapshot built;
        built.WriteString("Sec " + r.name, r.name, "1");
        for (IniFile::Snapshot* s : {&parsed, &built}) {
            const std::string section = swapCase("Sec " + r.name);
            EXPECT_EQ(s->ReadString(section, swapCase(r.name), "none"), "1") << r.name;
            s->WriteString(section, swapCase(r.name), "2");
            EXPECT_EQ(s->Text(), "[Sec " + r.name + "]\r\n" + r.name + "=2\r\n") << r.name;
            EXPECT_FALSE(s->ValueExists("Sec " + r.name, r.other)) << r.name;
            s->WriteString("Sec " + r.name, r.other, "3");
            EXPECT_EQ(s->Text(), "[Sec " + r.name + "]\r\n" + r.name + "=2\r\n" + r.other + "=3\r\n") << r.name;
            EXPECT_EQ(s->ReadString(section, swapCase(r.name), "none"), "2") << r.name;
        }
    }
}

// Names and values are checked eight bytes at a time, so a refused character must be found at
// every place of a word, in the last word of any length, and in a section spelt as the one
// written just before; the characters next to the refused ones (in value, or in their low seven
// bits) are ordinary text.
TEST(IniFileSnapshot, RefusedCharactersAreFoundAtEveryPlaceOfANameOrValue)
{
    struct Refused
    {
        char c;
        bool section, key, value; // where it is refused
    };
    const Refused refused[] = {{'\r', true, true, true}, {'\n', true, true, true}, {'\0', true, true, true},
                               {']', true, false, false}, {'=', false, true, false}};
    IniFile::Snapshot s("[General]\r\nk=1\r\n");
    for (std::size_t size = 1; size <= 20; ++size) {
        for (std::size_t at = 0; at < size; ++at) {
            for (const Refused& r : refused) {
                std::string text(size, 'a');
                text[at] = r.c;
                const std::string where = std::to_string(size) + "/" + std::to_string(at) + "/" +
                                          std::to_string(static_cast<int>(r.c));
                s.WriteString("General", "k", "2"); // the section written last
                const auto write = [&](const std::string& section, const std::string& key, const std::string& value) {
                    try {
                        s.WriteString(section, key, value);
                        return true;
                    } catch (const Exception&) {
                        return false;
                    }
                };
                EXPECT_EQ(write("General" + text, "k", "v"), !r.section) << where;
                EXPECT_EQ(write("General", "k" + text, "v"), !r.key) << where;
                EXPECT_EQ(write("General", "k", text), !r.value) << where;
            }
        }
    }
    const std::string near = "\t\x0B\x0C\x0E\x1F<>\\^\x7F\x8D\x8A\x80\xBD\xDD";
    for (std::size_t at = 0; at < near.size(); ++at) {
        const std::string name = "n" + near.substr(at) + "x";
        IniFile::Snapshot t;
        t.WriteString("S" + name, name, "v" + near.substr(at));
        EXPECT_EQ(t.ReadString("S" + name, name, "none"), "v" + near.substr(at)) << at;
        EXPECT_EQ(IniFile::Snapshot(t.Text()).ReadString("S" + name, name, "none"), "v" + near.substr(at)) << at;
    }
}

// Line ends are looked for a word at a time: lines of every length, ended by CR LF, LF or a lone
// CR, and a last line with no end, are the lines a byte-by-byte reading finds.
TEST(IniFileSnapshot, LinesOfEveryLengthEndWhereTheirLineBreakIs)
{
    for (const std::string end : {"\r\n", "\n", "\r"}) {
        std::string text = "[S]" + end;
        std::string expected = "[S]\r\n";
        for (int size = 2; size <= 40; ++size) {
            const std::string line = "k" + std::to_string(size) + "=" + std::string(size, 'v');
            text += line + (size == 40 ? "" : end);
            expected += line + "\r\n";
        }
        const IniFile::Snapshot s(text);
        EXPECT_EQ(s.Text(), expected) << static_cast<int>(end.back());
        for (int size = 2; size <= 40; ++size)
            EXPECT_EQ(s.ReadString("s", "K" + std::to_string(size), ""), std::string(size, 'v')) << size;
    }
}

// A line's name ends at its first "=", found in the same pass as the line's end: an "=" after the
// line break (in the next line) belongs to that line, and one further on in the value is text.
TEST(IniFileSnapshot, ANameEndsAtItsLinesFirstEqualsSignWhereverThatIs)
{
    const char* const before[] = {"", "plain", "a", "=v", "; x=1", "seven77"};
    for (const std::string end : {"\r\n", "\n", "\r"}) {
        for (const char* other : before) {
            for (int size = 1; size <= 20; ++size) {
                const std::string name = "n" + std::string(static_cast<std::size_t>(size - 1), 'x');
                const IniFile::Snapshot s("[S]" + end + other + end + name + "=v=w" + end + "tail" + end);
                std::vector<std::string> keys;
                s.ReadSection("S", keys);
                EXPECT_EQ(keys, std::vector<std::string>{name}) << other << " " << size;
                EXPECT_EQ(s.ReadString("S", name, "none"), "v=w") << other << " " << size;
            }
        }
    }
}

// Numbers are written two digits at a time into a line made to the size their count of digits
// gives: every count, each side of each power of ten and of each power of two that changes the
// guess of the count, both signs and the ends of the range.
TEST(IniFileSnapshot, IntegersAreWrittenAsDecimalText)
{
    std::vector<int> values = {0, INT_MAX, INT_MIN, INT_MIN + 1};
    for (long long power = 1; power <= 1000000000; power *= 10)
        for (const long long near : {power - 1, power, power + 1})
            values.insert(values.end(), {static_cast<int>(near), static_cast<int>(-near)});
    for (int bit = 0; bit < 31; ++bit)
        for (const long long near : {(1ll << bit) - 1, 1ll << bit})
            values.insert(values.end(), {static_cast<int>(near), static_cast<int>(-near)});
    for (const int value : values) {
        IniFile::Snapshot s;
        s.WriteInteger("S", "n", value);
        EXPECT_EQ(s.Text(), "[S]\r\nn=" + std::to_string(value) + "\r\n") << value;
        EXPECT_EQ(s.ReadInteger("S", "n", 7), value) << value;
    }
}

// The name table is searched eight slots at a time and emptied by moving later names back, also
// across its end; a long run of writes, deletes and erased sections in any case, from a table of
// the smallest size through its growth, must read back as a plain map of the same changes says.
// The text is made to the size the changes left, so every change must keep that size in step:
// after each one the text must be whole lines (no bytes left over, none cut off) that read back
// as the same text. Files with duplicates, blank and comment lines, later sections of a name,
// names spelt with blanks, a byte-order mark and other line ends.
TEST(IniFileSnapshot, TheTextAfterEachChangeIsWholeLinesThatReadBackTheSame)
{
    const char* const bases[] = {
        "",
        "\xEF\xBB\xBF[s0]\nk1=a\nK1=dup\n\n; note\n[s1]\r k2 = b \r\n\r\n[S0]\nk3=c\nstray line",
        "; head\r\nk0=before any section\r\n[ s2 ]\r\nk1=1\r\nk1=2\r\nk1=3\r\n\r\n[s3]\r\n[s2]\r\nk4=4\r\n",
    };
    std::uint32_t seed = 777;
    const auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    for (const char* base : bases) {
        IniFile::Snapshot s(base);
        for (int step = 0; step < 20000; ++step) {
            const std::string section = (next(2) == 0 ? "s" : "S") + std::to_string(next(4));
            const std::string key = (next(5) == 0 ? " k" : "K") + std::to_string(next(8));
            const std::uint32_t what = next(100);
            if (what < 55)
                s.WriteString(section, key, std::string(next(20), 'v'));
            else if (what < 65)
                s.WriteInteger(section, key, static_cast<int>(next(100000)) - 50000);
            else if (what < 97)
                s.DeleteKey(section, key);
            else
                s.EraseSection(section);
            const std::string text = s.Text();
            ASSERT_EQ(text.find('\0'), std::string::npos) << base << " step " << step;
            if (!text.empty() && text != "\xEF\xBB\xBF") {
                ASSERT_EQ(text.substr(text.size() - 2), "\r\n") << base << " step " << step;
            }
            ASSERT_EQ(IniFile::Snapshot(text).Text(), text) << base << " step " << step;
        }
    }
}

TEST(IniFileSnapshot, ARunOfChangesReadsBackAsAPlainMapOfThemSays)
{
    const auto fold = [](std::string name) {
        for (char& c : name)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return name;
    };
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    const auto spell = [&next](std::string name) { // a random case of each letter
        for (char& c : name)
            if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && next(2) == 0)
                c = static_cast<char>(c ^ 0x20);
        return name;
    };
    for (const char* base : {"", "[s0]\r\nk1=a\r\nk2=b\r\n[S1]\r\nK3=c\r\n"}) {
        IniFile::Snapshot s(base);
        std::map<std::string, std::map<std::string, std::string>> model; // folded names
        IniFile::Snapshot parsed(base);
        for (const char* section : {"s0", "s1"}) {
            std::vector<std::string> lines;
            parsed.ReadSectionValues(section, lines);
            for (const std::string& line : lines)
                model[section == std::string("s0") ? "S0" : "S1"][fold(line.substr(0, line.find('=')))] =
                    line.substr(line.find('=') + 1);
        }
        for (int step = 0; step < 100000; ++step) {
            const std::string section = "s" + std::to_string(next(4));
            const std::string key = "k" + std::to_string(next(150));
            const std::uint32_t what = next(100);
            if (what < 60) {
                const std::string value = std::to_string(step);
                s.WriteString(spell(section), spell(key), value);
                model[fold(section)][fold(key)] = value;
            } else if (what < 99) {
                s.DeleteKey(spell(section), spell(key));
                model[fold(section)].erase(fold(key));
            } else {
                s.EraseSection(spell(section));
                model.erase(fold(section));
            }
            ASSERT_EQ(s.ReadString(section, key, "none"),
                      model[fold(section)].count(fold(key)) ? model[fold(section)][fold(key)] : "none")
                << "step " << step;
        }
        const IniFile::Snapshot fresh(s.Text());
        for (int section = 0; section < 4; ++section)
            for (int key = 0; key < 150; ++key) {
                const std::string sectionName = "S" + std::to_string(section);
                const std::string keyName = "K" + std::to_string(key);
                const auto& keys = model[sectionName];
                const std::string expected = keys.count(keyName) ? keys.at(keyName) : "none";
                ASSERT_EQ(s.ReadString(sectionName, keyName, "none"), expected) << sectionName << " " << keyName;
                ASSERT_EQ(fresh.ReadString(sectionName, keyName, "none"), expected) << sectionName << " " << keyName;
            }
    }
}

namespace {

// Eight-byte names that all had one 32-bit hash in the first section when the name table's hash
// was a fixed function: its steps (a multiplication, then shifts and a multiplication) are each
// undone, so a file can be made whose every name lands in one slot of the table, as anybody who
// can write the file could make it.
std::string NamesOfOneFixedHash(std::size_t count)
{
    constexpr std::uint64_t Multiplier = 0xFF51AFD7ED558CCDull;
    constexpr std::uint64_t Finisher = 0xC4CEB9FE1A85EC53ull;
    const auto inverse = [](std::uint64_t odd) {
        std::uint64_t x = odd; // Newton's steps double the correct low bits: 3, 6, ..., 96
        for (int i = 0; i < 5; ++i)
            x *= 2 - odd * x;
        return x;
    };
    const std::uint64_t start = 0x9E3779B97F4A7C15ull + 8; // the first section, eight bytes
    std::string text = "[S]\r\n";
    std::uint64_t high = 1;
    for (std::size_t made = 0; made < count; ++high) {
        const std::uint64_t hash = high << 32 | 0x12345678u;
        std::uint64_t x = hash ^ hash >> 33;
        x *= inverse(Finisher);
        x ^= x >> 33;
        const std::uint64_t word = x * inverse(Multiplier) ^ start;
        char name[8];
        std::memcpy(name, &word, 8);
        // Only names that read back as themselves: no line break, "=", lower-case letter or
        // trimmed blank, and none that starts a section or a comment.
        bool usable = static_cast<unsigned char>(name[0]) > ' ' && static_cast<unsigned char>(name[7]) > ' ' &&
                      name[0] != '[' && name[0] != ';';
        for (const char c : name)
            usable = usable && c != '\r' && c != '\n' && c != '=' && c != '\0' && !(c >= 'a' && c <= 'z');
        if (!usable)
            continue;
        text.append(name, 8).append("=1\r\n");
        ++made;
    }
    return text;
}

// A file of names made to share one slot of the name table parses about as fast as one of
// ordinary names: were they compared each with all the others, 100,000 of them would take
// minutes.
TEST(IniFileSnapshot, NamesMadeToShareOneSlotParseAsFastAsOthers)
{
    constexpr std::size_t Count = 100000;
    const std::string crafted = NamesOfOneFixedHash(Count);
    std::string ordinary = "[S]\r\n";
    for (std::size_t i = 0; i < Count; ++i)
        ordinary += "K" + std::to_string(10000000 + i) + "=1\r\n";
    const auto timed = [&](const std::string& text) {
        const auto start = std::chrono::steady_clock::now();
        const IniFile::Snapshot snapshot(text);
        std::vector<std::string> keys;
        snapshot.ReadSection("S", keys);
        EXPECT_EQ(keys.size(), Count);
        return std::chrono::steady_clock::now() - start;
    };
    const auto usual = timed(ordinary);
    const auto made = timed(crafted);
    EXPECT_LT(made, 20 * usual + std::chrono::seconds(5))
        << std::chrono::duration<double>(made).count() << " s against "
        << std::chrono::duration<double>(usual).count() << " s";
}

} // namespace
