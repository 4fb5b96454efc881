/*
 * Writes autostart entries and reads them back as a desktop would, so the tests compare the
 * resulting argument lists and not the raw text of the file. ExecArguments undoes both layers of
 * escaping. The fixtures point XDG_CONFIG_HOME at a temporary folder, where the entries are then
 * looked for. The AutostartTest cases call the entry functions directly, while the
 * SetAutoStartTest cases go through the engine, whose RunAtStartup and the hub's InstanceId decide
 * whether an entry exists and under which name.
 */
#include "engine/autostart_entry.h"

#include "engine_fixture.h"
#include "platform/ini_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

// The Exec value of an entry as the desktop reads it: the file's string escapes (\s \n \t \r \\)
// first, then the arguments split at blanks, "..." grouping with \" \` \$ \\ inside, %% a %.
std::vector<std::string> ExecArguments(const std::string& entry)
{
    std::string value;
    std::istringstream lines(entry);
    // If several lines begin with Exec=, the last one counts; with none, the value stays empty and
    // the result is an empty list.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Exec=", 0) == 0)
            value = line.substr(5);
    // The two passes must keep this order: four backslashes in the file become two here and one in
    // the quoting pass below.
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            if (next == 's' || next == 'n' || next == 't' || next == 'r' || next == '\\')
                unescaped += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : '\\';
            else
                unescaped += std::string{'\\', next};  // not a string escape: kept for the quoting
        } else {
            unescaped += value[i];
        }
    }
    std::vector<std::string> arguments;
    std::string current;
    // any records that an argument has begun, so "" gives an empty argument while a run of blanks
    // gives none.
    bool inQuotes = false, any = false;
    for (size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        // Tested before the quotes, so a doubled percent sign shrinks to one inside and outside
        // them: 100%% gives 100%. A single one stays as it is.
        if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
            current += '%';
            ++i;
            any = true;
        } else if (inQuotes) {
            if (c == '\\' && i + 1 < unescaped.size())
                current += unescaped[++i];
            else if (c == '"')
                inQuotes = false;
            else
                current += c;
        } else if (c == ' ') {
            if (any)
                arguments.push_back(current);
            current.clear();
            any = false;
        } else if (c == '"') {
            inQuotes = any = true;
        } else {
            current += c;
            any = true;
        }
    }
    // The last argument has no blank after it to push it.
    if (any)
        arguments.push_back(current);
    return arguments;
}

class AutostartTest : public ::testing::Test
{
protected:
    std::string Entry(int instance) const { return config.File("autostart/" + AutostartEntryName(instance)); }

    // Must stay declared before configEnv, which is initialized from its path.
    qvtest::TempDir config;
    plattest::ScopedEnv configEnv{"XDG_CONFIG_HOME", config.Path().c_str()};
};

TEST_F(AutostartTest, EachSlotHasItsOwnEntryAndOffRemovesOnlyItsOwn)
{
    ASSERT_TRUE(WriteAutostartEntry("/opt/quorvane/quorvane", 1));
    ASSERT_TRUE(WriteAutostartEntry("/opt/quorvane/quorvane", 2));
    EXPECT_EQ(ExecArguments(qvtest::ReadFile(Entry(1))), (std::vector<std::string>{"/opt/quorvane/quorvane", "-i1"}));
    EXPECT_EQ(ExecArguments(qvtest::ReadFile(Entry(2))), (std::vector<std::string>{"/opt/quorvane/quorvane", "-i2"}));
    const IniFile entry(Entry(2));
    EXPECT_EQ(entry.ReadString("Desktop Entry", "Type", ""), "Application");

    EXPECT_TRUE(RemoveAutostartEntry(1));
    EXPECT_FALSE(std::filesystem::exists(Entry(1)));
    EXPECT_TRUE(std::filesystem::exists(Entry(2)));
    // Removing what is not there leaves nothing to do.
    EXPECT_TRUE(RemoveAutostartEntry(1));
}

TEST_F(AutostartTest, AProgramPathWithAwkwardCharactersStartsAsItIs)
{
    const char* const paths[] = {
        "/home/a user/Quorvane 3/quorvane",
        "/opt/q\"uo`te$HOME/quorvane",
        "/opt/back\\slash/100%/quorvane",
        "/opt/tab\there;|&*?/quorvane",
    };
    // Each path overwrites the entry of slot 7, so text left over from the previous one would
    // break the comparison.
    for (const char* path : paths) {
        ASSERT_TRUE(WriteAutostartEntry(path, 7)) << path;
        EXPECT_EQ(ExecArguments(qvtest::ReadFile(Entry(7))), (std::vector<std::string>{path, "-i7"})) << path;
    }
}

TEST_F(AutostartTest, APathThatAnExecLineCannotCarryWritesNothing)
{
    EXPECT_FALSE(WriteAutostartEntry("/opt/line\nbreak/quorvane", 3));
    EXPECT_FALSE(WriteAutostartEntry("", 3));
    // Both refusals have to come before the file is created; an empty entry left behind would fail
    // here.
    EXPECT_FALSE(std::filesystem::exists(Entry(3)));
}

TEST(AutostartFolder, FallsBackToTheHomeConfigFolderUnlessTheVariableIsAbsolute)
{
    qvtest::TempDir temp;
    const std::string home = temp.Path() + "home";
    plattest::ScopedEnv homeEnv{"HOME", home.c_str()};
    const struct
    {
        const char* value;  // nullptr: unset
        std::string folder;
    } cases[] = {
        {nullptr, home + "/.config/autostart/"},
        {"", home + "/.config/autostart/"},
        {"relative/config", home + "/.config/autostart/"},
        {"/srv/cfg", "/srv/cfg/autostart/"},
        {"/srv/cfg/", "/srv/cfg/autostart/"},
    };
    for (const auto& c : cases) {
        // Scoped to one pass of the loop, so each case sets the variable anew; a null value stands
        // for unset.
        plattest::ScopedEnv configEnv{"XDG_CONFIG_HOME", c.value};
        EXPECT_EQ(AutostartFolder(), c.folder) << (c.value ? c.value : "unset");
    }
}

class SetAutoStartTest : public enginetest::EngineTest
{
protected:
    qvtest::TempDir config;
    plattest::ScopedEnv configEnv{"XDG_CONFIG_HOME", config.Path().c_str()};
};

TEST_F(SetAutoStartTest, RunAtStartupAddsThisSlotsEntryAndOffTakesItAway)
{
    Build();
    // Set before SetAutoStart, because both the file name and the -i4 argument follow from it.
    hub->InstanceId = 4;
    const std::string entry = config.File("autostart/Quorvane4.desktop");
    engine->RunAtStartup = true;
    engine->SetAutoStart();
    ASSERT_TRUE(std::filesystem::exists(entry));
    EXPECT_EQ(ExecArguments(qvtest::ReadFile(entry)), (std::vector<std::string>{OwnProgramFile(), "-i4"}));
    engine->RunAtStartup = false;
    engine->SetAutoStart();
    EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(SetAutoStartTest, SavingTheSettingsAppliesRunAtStartupAtOnce)
{
    Build();
    hub->InstanceId = 5;
    engine->IniFile = folders.data.File("Quorvane.5.ini");
    const std::string entry = config.File("autostart/Quorvane5.desktop");
    // On comes first, so that the second save has an entry to take away.
    for (const bool on : {true, false}) {
        engine->RunAtStartup = on;
        ASSERT_TRUE(engine->WriteToIniFile());
        EXPECT_EQ(std::filesystem::exists(entry), on);
    }
}

} // namespace
