// The run-programs settings: [Run] read and written on real files, and F4 through the engine's
// interface.
#include "notify/run.h"

#include "platform/ini_file.h"
#include "module_settings_fixture.h"
#include "runtime/hub_fixture.h"
#include "toolkit/virtual_keys.h"

#include <gtest/gtest.h>

namespace {

// The fixture runs one TRun against a real file at link.File. A test writes the file with Read or
// WriteToIniFile, then checks three results: the fields in Settings(), the calls noted in
// link.Calls, and the failures gathered in reports.
class RunSettingsTest : public qvtest::ModuleSettingsTest<TRun>
{
protected:
    TRun& run = module;
};

// The rows share one TRun, so each read must also replace the list the row before it left:
// "/opt/light on" from the first row may not turn up in the second.
TEST_F(RunSettingsTest, TheListEndsAtTheFirstMissingOrEmptyProgramAndIndexesAreNeverNegative)
{
    struct Row
    {
        const char* why;
        const char* section;
        std::vector<std::string> programs;
        std::vector<bool> enabled;
        // A position counted from 0 that may lie past the list: the last row keeps 9 with a single
        // program. Code that uses it to pick from CommandLines has to check the range first.
        int index;
    };
    const Row rows[] = {
        {"Run2 missing: Run3 is never reached",
         "Run Programs=1\nRun1 Program=/opt/light on\nRun1 Enabled=1\nRun3 Program=/opt/three\nRun3 Enabled=1\n",
         {"/opt/light on"}, {true}, 0},
        {"an empty Run2 ends the list",
         "Run1 Program=/opt/one\nRun1 Enabled=1\nRun2 Program=\nRun2 Enabled=1\nRun3 Program=/opt/three\n",
         {"/opt/one"}, {true}, 0},
        {"no Enabled key: disabled",
         "Run1 Program=/opt/one\nRun2 Program=/opt/two\nRun2 Enabled=1\n", {"/opt/one", "/opt/two"},
         {false, true}, 0},
        {"a negative index reads 0", "Run Index=-4\nRun1 Program=/opt/one\n", {"/opt/one"}, {false}, 0},
        {"no upper bound on the index", "Run Index=9\nRun1 Program=/opt/one\n", {"/opt/one"}, {false}, 9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Calls pile up over the rows. Without the clearing, the second row would find two
        // "indicator 2" entries.
        link.Calls.clear();
        ASSERT_TRUE(Read(std::string("[Run]\n") + row.section));
        EXPECT_EQ(Settings().CommandLines, row.programs);
        EXPECT_EQ(Settings().ProgramEnabled, row.enabled);
        EXPECT_EQ(Settings().RunIndex, row.index);
        // Reading draws the action's indicator afresh.
        EXPECT_EQ(link.Calls, std::vector<std::string>{"indicator 2"});
    }
    // A shortened list, a missing key and an index out of range are all ordinary input: the five
    // rows leave no report.
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(RunSettingsTest, TwoProgramsWrittenReadBackInTheirOrderAndKeyOrder)
{
    Settings().RunPrograms = true;
    Settings().RunIndex = 1;
    // The inner quotes and the space between the words must come back character for character,
    // since the whole line is one value.
    Settings().CommandLines = {"/usr/local/bin/zlight on", "/usr/bin/alpha \"two words\""};
    Settings().ProgramEnabled = {true, false};
    IniFile ini(link.File);
    ASSERT_TRUE(Settings().WriteToIniFile(&ini));

    std::vector<std::string> keys;
    ini.ReadSection("Run", keys);
    // The two general keys come first, then a Program and Enabled pair for each entry. Numbers in
    // the file start at 1, so CommandLines[0] is stored as Run1.
    EXPECT_EQ(keys, (std::vector<std::string>{"Run Programs", "Run Index", "Run1 Program", "Run1 Enabled",
                                              "Run2 Program", "Run2 Enabled"}));
    EXPECT_EQ(ini.ReadString("Run", "Run1 Enabled", ""), "1");
    EXPECT_EQ(ini.ReadString("Run", "Run2 Enabled", ""), "0");

    // Resetting between the write and the read makes the checks below depend on the file, not on
    // the values assigned above.
    Settings().Initialise();
    ASSERT_TRUE(Settings().ReadFromIniFile(&ini));
    EXPECT_TRUE(Settings().RunPrograms);
    EXPECT_EQ(Settings().RunIndex, 1);
    // Not sorted by name: the file's order is the page's order.
    EXPECT_EQ(Settings().CommandLines,
              (std::vector<std::string>{"/usr/local/bin/zlight on", "/usr/bin/alpha \"two words\""}));
    EXPECT_EQ(Settings().ProgramEnabled, (std::vector<bool>{true, false}));
}

// The list is read from Run1 up to the first gap, so a Run3 left in the file would return as a
// third program. The write therefore empties the whole section first, and even the unrelated key
// Stray goes with it.
TEST_F(RunSettingsTest, AShorterListWrittenLeavesNoOldProgramBehind)
{
    ASSERT_TRUE(Read("[General]\nFirst Run=0\n[Run]\nRun1 Program=/a\nRun2 Program=/b\nRun3 Program=/c\n"
                     "Stray=1\n[Email]\nNotify By Email=1\n"));
    ASSERT_EQ(Settings().CommandLines.size(), 3u);
    // CommandLines and ProgramEnabled are matched by position, so an entry has to leave both.
    Settings().CommandLines.pop_back();
    Settings().ProgramEnabled.pop_back();
    ASSERT_TRUE(Settings().WriteToIniFile(nullptr));  // the engine's file

    IniFile ini(link.File);
    ASSERT_TRUE(Settings().ReadFromIniFile(&ini));
    EXPECT_EQ(Settings().CommandLines, (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(ini.ReadString("Run", "Run3 Program", "gone"), "gone");
    EXPECT_EQ(ini.ReadString("Run", "Stray", "gone"), "gone");
    // The other sections stay as they were.
    EXPECT_EQ(ini.ReadString("General", "First Run", ""), "0");
    EXPECT_EQ(ini.ReadString("Email", "Notify By Email", ""), "1");
}

TEST_F(RunSettingsTest, F4SwitchesAndShowsTheStateThroughTheEngine)
{
    // The order of the states matters: RunPrograms starts off, so the first press gives ON and the
    // second OFF.
    for (const char* state : {"ON", "OFF"}) {
        link.Calls.clear();
        unsigned short key = vk::F1 + 3;
        ASSERT_TRUE(run.ParseHotKeys(key, 0));
        EXPECT_EQ(Settings().RunPrograms, std::string(state) == "ON");
        EXPECT_EQ(link.Calls,
                  (std::vector<std::string>{"page 2", "indicator 2", std::string("status Run Programs ") + state + " 5"}));
    }
    link.Calls.clear();
    // This is F5, one key past the action's own. It must be refused without a single call to the
    // engine.
    unsigned short other = vk::F1 + 4;
    EXPECT_FALSE(run.ParseHotKeys(other, 0));
    EXPECT_TRUE(link.Calls.empty());
}

// The failure shows twice: as the false result, and as exactly one report that pairs the method's
// name with the reason.
TEST_F(RunSettingsTest, WithoutAConfigurationFileReadingFailsUnderItsName)
{
    EXPECT_FALSE(Settings().ReadFromIniFile(nullptr));
    const auto items = reports.Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].first, "TRun::TConfiguration::ReadFromIniFile");
    EXPECT_EQ(items[0].second, "Configuration File does not exist");
}

}  // namespace
