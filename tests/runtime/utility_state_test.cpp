// The hub's state-file and registry helpers.
#include "runtime/utility.h"

#include "hub_fixture.h"
#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "platform/registry_store.h"
#include "runtime/shared/registry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace {

unsigned ModeOf(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0xFFFF;
}

struct UtilityState : ::testing::Test
{
    hubtest::Folders folders;
    TUtility hub;
    hubtest::Reports reports;

    void SetUp() override
    {
        ASSERT_TRUE(hub.Initialised());
        hub.ErrorCallback = &hubtest::Reports::Capture;
        hub.ErrorData = &reports;
    }
    void TearDown() override
    {
        SetFileModeFaultHook({});
        TMutex::SetTimingForTesting(0, 0);
    }
    std::string StateText() const { return qvtest::ReadFile(hub.StateIni->FileName()); }
};

TEST_F(UtilityState, ReadsWritesAndDeletesFollowTheirFlags)
{
    // The fresh state file holds Application/FirstInstance=1.
    bool flag = false;
    int number = 7;
    std::string text = "default";
    EXPECT_TRUE(hub.ReadStateBool("Application", "FirstInstance", flag, false));
    EXPECT_TRUE(flag);

    EXPECT_FALSE(hub.ReadStateInteger("Application", "Missing", number, false));
    EXPECT_FALSE(hub.ReadStateInteger("Application", "Missing", number, true));
    EXPECT_EQ(number, 7);

    const std::string before = StateText();
    EXPECT_FALSE(hub.WriteStateString("Application", "Missing", "x", false));
    EXPECT_EQ(StateText(), before);  // nothing added

    EXPECT_TRUE(hub.WriteStateString(" 4120 ", " Caption ", "Front door", true));
    EXPECT_TRUE(hub.ReadStateString("4120", "Caption", text, false));
    EXPECT_EQ(text, "Front door");
    EXPECT_TRUE(hub.WriteStateInteger("4120", "Caption", 12, false));  // exists: no create needed
    EXPECT_TRUE(hub.ReadStateInteger("4120", "Caption", number, false));
    EXPECT_EQ(number, 12);
    EXPECT_TRUE(hub.WriteStateBool("4120", "Armed", false, true));
    EXPECT_NE(StateText().find("Armed=0"), std::string::npos);

    EXPECT_TRUE(hub.DeleteStateValue("4120", "Caption"));
    EXPECT_FALSE(hub.ReadStateString("4120", "Caption", text, false));
    EXPECT_TRUE(hub.DeleteStateValue("4120", "Caption"));  // a missing key counts as deleted

    for (auto [section, key] : {std::pair{"", "Caption"}, std::pair{"4120", "  "}}) {
        EXPECT_FALSE(hub.WriteStateBool(section, key, true, true));
        EXPECT_FALSE(hub.DeleteStateValue(section, key));
        EXPECT_FALSE(hub.ReadStateString(section, key, text, true));
    }
    EXPECT_EQ(ModeOf(hub.StateIni->FileName()), 0400u);
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(UtilityState, AnotherCopyHoldingTheLockMakesEveryHelperFailQuietly)
{
    TMutex::SetTimingForTesting(150, 25);
    hubtest::Holder holder(TUtility::MutexName("State"));
    ASSERT_TRUE(holder.Held());
    bool flag = false;
    int number = 0;
    std::string text;
    EXPECT_FALSE(hub.ReadStateBool("Application", "FirstInstance", flag, false));
    EXPECT_FALSE(hub.ReadStateInteger("Application", "StartupInstance", number, false));
    EXPECT_FALSE(hub.ReadStateString("Application", "FirstInstance", text, false));
    EXPECT_FALSE(hub.WriteStateBool("Application", "FirstInstance", false, true));
    EXPECT_FALSE(hub.WriteStateInteger("Application", "StartupInstance", 3, true));
    EXPECT_FALSE(hub.WriteStateString("Application", "X", "y", true));
    EXPECT_FALSE(hub.DeleteStateValue("Application", "FirstInstance"));
    EXPECT_TRUE(reports.Items().empty());

    holder.Kill();
    EXPECT_TRUE(hub.ReadStateBool("Application", "FirstInstance", flag, false));
}

TEST_F(UtilityState, AFileThatCannotBeMadeWritableGivesFalse)
{
    SetFileModeFaultHook([](const std::string& path) { return path.find("QuorvaneData.ini") != std::string::npos; });
    const std::string before = StateText();
    int number = 5;
    EXPECT_FALSE(hub.WriteStateInteger("Application", "StartupInstance", 9, true));
    EXPECT_FALSE(hub.ReadStateInteger("Application", "StartupInstance", number, false));
    EXPECT_EQ(StateText(), before);
    EXPECT_TRUE(reports.Items().empty());
}

// Reads leave the file as it was between writes, its change time included: a stamp would make
// every copy's cache read the file again at each of its four ticks a second. The pause lets a
// coarse file-system clock tick, so that a stamp would show.
TEST_F(UtilityState, AReadLeavesTheFileReadOnlyAndUnstamped)
{
    const std::string path = hub.StateIni->FileName();
    ASSERT_EQ(ModeOf(path), 0400u);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    bool flag = false;
    int number = 0;
    std::string text;
    EXPECT_TRUE(hub.ReadStateBool("Application", "FirstInstance", flag, false));
    EXPECT_TRUE(hub.ReadStateInteger("Application", "StartupInstance", number, false));
    EXPECT_FALSE(hub.ReadStateString("Application", "Missing", text, false));
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(ModeOf(path), 0400u);
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
}

TEST_F(UtilityState, RegistryHelpersRespectTypesAndTheCreateFlag)
{
    const TRootKey user = TRootKey::CurrentUser;
    const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    std::string text = "unchanged";

    // A missing key is created only on request.
    EXPECT_FALSE(hub.WriteRegString(run, "Quorvane", "/usr/bin/quorvane", false, user, false));
    EXPECT_FALSE(hub.Registry->Store.KeyExists(user, run));
    EXPECT_TRUE(hub.WriteRegString(run, "Quorvane", "/usr/bin/quorvane", true, user, false));
    EXPECT_TRUE(hub.ReadRegString(run, "Quorvane", text, false, user));
    EXPECT_EQ(text, "/usr/bin/quorvane");

    struct Case
    {
        const char* what;
        std::function<bool()> call;
        bool result;
    } cases[] = {
        {"blank key", [&] { return hub.WriteRegInteger("  ", "A", 1, true, user); }, false},
        {"missing value without create", [&] { return hub.WriteRegInteger(run, "Count", 1, false, user); }, false},
        {"missing value with create", [&] { return hub.WriteRegInteger(run, "Count", 1, true, user); }, true},
        {"integer over a string", [&] { return hub.WriteRegInteger(run, "Quorvane", 1, true, user); }, false},
        {"string over an integer", [&] { return hub.WriteRegString(run, "Count", "x", true, user, false); }, false},
        {"expandable over a string", [&] { return hub.WriteRegString(run, "Quorvane", "$HOME/q", true, user, true); },
         true},
        {"integer read as string", [&] { return hub.ReadRegString(run, "Count", text, false, user); }, false},
        {"other root", [&] { return hub.ReadRegString(run, "Quorvane", text, false, TRootKey::LocalMachine); }, false},
        {"log-on password never stored",
         [&] { return hub.WriteRegString("Winlogon", "DefaultPassword", "secret", true, user, false); }, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.result) << c.what;

    EXPECT_EQ(hub.Registry->Store.GetDataType(user, run, "Quorvane"), TRegDataType::rdExpandString);
    EXPECT_TRUE(hub.ReadRegString(run, "Quorvane", text, false, user));
    EXPECT_EQ(text, "$HOME/q");
    EXPECT_EQ(qvtest::ReadFile(hub.Registry->Store.FileName()).find("secret"), std::string::npos);

    // Reading a missing value with the create flag leaves an empty string behind, still false.
    text = "unchanged";
    EXPECT_FALSE(hub.ReadRegString(run, "New", text, true, user));
    EXPECT_EQ(text, "unchanged");
    EXPECT_TRUE(hub.ReadRegString(run, "New", text, false, user));
    EXPECT_EQ(text, "");
    EXPECT_EQ(ModeOf(hub.Registry->Store.FileName()), 0600u);
}

} // namespace
