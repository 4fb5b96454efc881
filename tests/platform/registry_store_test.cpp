/*
 * Checks RegistryStore, which keeps registry-style keys and typed values in one text file. Tests
 * work through the fixture's store, through a second store on the same file, or on the file's text
 * itself, which shows what really reached the disk. Key paths and value names ignore case, the
 * root keys are separate trees, and a refused or failed call returns false. Stores in several
 * processes may write the same file without losing each other's values.
 */
#include "platform/registry_store.h"

#include "test_support.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const RunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The members are built in this order and depend on it: the path needs the folder, and the store
// needs the path. Each test gets a new folder, so no values carry over from one test to the next.
struct RegistryStoreTest : ::testing::Test
{
    qvtest::TempDir dir;
    std::string file = dir.File("registry.reg");
    RegistryStore store{file};
};

TEST_F(RegistryStoreTest, ValuesKeepTheirTypeAndBytesAcrossStores)
{
    // Holds what a quoted, line-based format could lose: outer spaces, backslashes, quotes, a line
    // break, a tab, a non-ASCII letter and a control byte.
    const std::string awkward = "  C:\\Program Files\\\"x\"\r\n\tjózef\x01  ";
    ASSERT_TRUE(store.WriteString(TRootKey::CurrentUser, RunKey, "Quorvane", awkward));
    // The last argument stores the text as an expandable string, which GetDataType reports below.
    // Reading gives it back as written, with $HOME not replaced.
    ASSERT_TRUE(store.WriteString(TRootKey::CurrentUser, RunKey, "Path", "$HOME/bin", true));
    ASSERT_TRUE(store.WriteInteger(TRootKey::LocalMachine, "System\\Heap", "Size", -2));
    // Only the owner may read or write the file.
    EXPECT_EQ(plattest::ModeOf(file), 0600u);

    // A second store has only the file to go by, so these reads prove that the values were saved
    // and not just remembered.
    RegistryStore again(file);
    std::string text;
    int number = 0;
    EXPECT_TRUE(again.ReadString(TRootKey::CurrentUser, RunKey, "quorvane", text));  // names ignore case
    EXPECT_EQ(text, awkward);
    // Forward slashes, lower case and a slash at the end still name the same key.
    EXPECT_TRUE(again.ReadString(TRootKey::CurrentUser, "software/microsoft/windows/currentversion/run/", "Path", text));
    EXPECT_EQ(text, "$HOME/bin");
    EXPECT_TRUE(again.ReadInteger(TRootKey::LocalMachine, "System\\Heap", "Size", number));
    EXPECT_EQ(number, -2);

    struct Case
    {
        TRootKey root;
        const char* key;
        const char* name;
        TRegDataType type;
    } cases[] = {
        {TRootKey::CurrentUser, RunKey, "Quorvane", TRegDataType::rdString},
        {TRootKey::CurrentUser, RunKey, "PATH", TRegDataType::rdExpandString},
        {TRootKey::LocalMachine, "System\\Heap", "Size", TRegDataType::rdInteger},
        {TRootKey::CurrentUser, "System\\Heap", "Size", TRegDataType::rdUnknown},  // other root
        {TRootKey::CurrentUser, RunKey, "Missing", TRegDataType::rdUnknown},
    };
    // rdUnknown stands for a value that is not there, so asking for the type never needs a
    // separate failure result.
    for (const Case& c : cases)
        EXPECT_EQ(again.GetDataType(c.root, c.key, c.name), c.type) << c.key << " " << c.name;
}

TEST_F(RegistryStoreTest, ReadsRefuseTheOtherTypeAndLeaveTheOutValue)
{
    ASSERT_TRUE(store.WriteInteger(TRootKey::CurrentUser, "K", "Number", 7));
    ASSERT_TRUE(store.WriteString(TRootKey::CurrentUser, "K", "Text", "7"));
    std::string text = "before";
    int number = 42;
    // The type must fit exactly: the number 7 is not turned into text, nor the text "7" into a
    // number. The two variables start with values of their own so that any change by a failed read
    // would show.
    EXPECT_FALSE(store.ReadString(TRootKey::CurrentUser, "K", "Number", text));
    EXPECT_FALSE(store.ReadInteger(TRootKey::CurrentUser, "K", "Text", number));
    EXPECT_FALSE(store.ReadString(TRootKey::CurrentUser, "Nowhere", "Text", text));
    EXPECT_EQ(text, "before");
    EXPECT_EQ(number, 42);

    // A write replaces the value whatever its type was.
    ASSERT_TRUE(store.WriteString(TRootKey::CurrentUser, "K", "Number", "seven"));
    EXPECT_EQ(store.GetDataType(TRootKey::CurrentUser, "K", "Number"), TRegDataType::rdString);
}

TEST_F(RegistryStoreTest, KeysAreCreatedAndDeletedWithWhatLiesBelow)
{
    EXPECT_FALSE(store.KeyExists(TRootKey::CurrentUser, "Software\\Quorvane"));
    EXPECT_TRUE(store.CreateKey(TRootKey::CurrentUser, "Software\\Quorvane"));
    EXPECT_TRUE(store.KeyExists(TRootKey::CurrentUser, "SOFTWARE\\quorvane"));
    // Writing a value creates its key, so Sub needs no CreateKey.
    ASSERT_TRUE(store.WriteInteger(TRootKey::CurrentUser, "Software\\Quorvane\\Sub", "A", 1));
    // This key only begins with the name of the deleted one. Comparing paths without regard to the
    // separator would delete it as well.
    ASSERT_TRUE(store.WriteInteger(TRootKey::CurrentUser, "Software\\QuorvaneOther", "A", 1));

    EXPECT_TRUE(store.DeleteKey(TRootKey::CurrentUser, "Software\\Quorvane"));
    EXPECT_FALSE(store.KeyExists(TRootKey::CurrentUser, "Software\\Quorvane\\Sub"));
    EXPECT_TRUE(store.KeyExists(TRootKey::CurrentUser, "Software\\QuorvaneOther"));

    // Removing the last value leaves the key, and a value that is already gone counts as deleted.
    EXPECT_TRUE(store.DeleteValue(TRootKey::CurrentUser, "Software\\QuorvaneOther", "a"));
    EXPECT_FALSE(store.ValueExists(TRootKey::CurrentUser, "Software\\QuorvaneOther", "A"));
    EXPECT_TRUE(store.DeleteValue(TRootKey::CurrentUser, "Software\\QuorvaneOther", "A"));  // already gone
}

TEST_F(RegistryStoreTest, DamagedLinesAreSkippedAndTheRestIsRead)
{
    // The file is written after the fixture built its store, so the store has to read it at the
    // call. Orphan stands before any key line, Bad has no hex digits, and Open lacks its closing
    // quote; each costs only its own line.
    qvtest::WriteFile(file, "\"Orphan\"=dword:1\n"
                            "[HKEY_CURRENT_USER\\K]\n"
                            "\"Good\"=dword:0000000a\n"
                            "\"Bad\"=dword:zz\n"
                            "\"Open\"=sz:\"no end\n"
                            "garbage\n"
                            "\"Kept\"=sz:\"yes\"\n");
    int number = 0;
    std::string text;
    EXPECT_TRUE(store.ReadInteger(TRootKey::CurrentUser, "K", "Good", number));
    // The digits after dword: are hexadecimal, so 0000000a is 10.
    EXPECT_EQ(number, 10);
    EXPECT_TRUE(store.ReadString(TRootKey::CurrentUser, "K", "Kept", text));
    EXPECT_EQ(store.ValueNames(TRootKey::CurrentUser, "K"), (std::vector<std::string>{"Good", "Kept"}));
}

TEST_F(RegistryStoreTest, WritesFromSeveralProcessesAreAllKept)
{
    constexpr int Children = 4;
    constexpr int Writes = 15;
    std::vector<pid_t> pids;
    for (int c = 0; c < Children; ++c) {
        const pid_t pid = fork();
        if (pid == 0) {
            RegistryStore mine(file);
            bool ok = true;
            // Each child writes its own names: child 2 at step 3 writes v33, and together they
            // cover v0 to v59. A write that overwrote another process's change would leave fewer
            // than 60. The call stands before "&& ok" so that one failure does not skip the later
            // writes.
            for (int i = 0; i < Writes; ++i)
                ok = mine.WriteInteger(TRootKey::CurrentUser, "K", "v" + std::to_string(c * Writes + i), i) && ok;
            // _exit skips the destructors, so a child does not remove the folder that the parent
            // and the other children still use.
            _exit(ok ? 0 : 1);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(store.ValueNames(TRootKey::CurrentUser, "K").size(), static_cast<std::size_t>(Children * Writes));
}

TEST_F(RegistryStoreTest, KeyPathsThatWouldBreakTheirLineAreRefused)
{
    // Gives the file some content, so that the comparison at the end notices any change to it.
    ASSERT_TRUE(store.WriteString(TRootKey::CurrentUser, RunKey, "Keep", "kept"));
    const std::string before = qvtest::ReadFile(file);
    // A key is stored as a line in square brackets. A "]" would end it early and a line break
    // would start a new line, so the first path would smuggle in a value and the second a whole
    // key.
    const std::string keys[] = {
        "Software\\Evil]\n\"Injected\"=sz:\"x\"",
        "Software\\A\r\n[HKEY_LOCAL_MACHINE\\Other]",
        "Software\\Line\nBreak",
        "Software\\Cr\rOnly",
        "Software\\Bracket]",
    };
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        std::string text;
        int number = 0;
        // Reading, looking up and deleting refuse such a path just as writing does.
        EXPECT_FALSE(store.WriteString(TRootKey::CurrentUser, key, "v", "x"));
        EXPECT_FALSE(store.WriteInteger(TRootKey::CurrentUser, key, "v", 1));
        EXPECT_FALSE(store.CreateKey(TRootKey::CurrentUser, key));
        EXPECT_FALSE(store.KeyExists(TRootKey::CurrentUser, key));
        EXPECT_FALSE(store.DeleteKey(TRootKey::CurrentUser, key));
        EXPECT_FALSE(store.ReadString(TRootKey::CurrentUser, key, "v", text));
        EXPECT_FALSE(store.ReadInteger(TRootKey::CurrentUser, key, "v", number));
    }
    EXPECT_EQ(qvtest::ReadFile(file), before);
    EXPECT_FALSE(store.KeyExists(TRootKey::LocalMachine, "Other"));
    EXPECT_EQ(store.ValueNames(TRootKey::CurrentUser, "Software"), std::vector<std::string>{});
}

TEST_F(RegistryStoreTest, MissingFolderGivesFalse)
{
    // The store does not create the folder its file belongs in.
    RegistryStore nowhere(dir.File("missing/registry.reg"));
    EXPECT_FALSE(nowhere.WriteInteger(TRootKey::CurrentUser, "K", "A", 1));
    EXPECT_FALSE(nowhere.CreateKey(TRootKey::CurrentUser, "K"));
}

} // namespace
