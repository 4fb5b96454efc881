// The module base's contract, shown on a small sample module, and the list orders.
#include "runtime/corva_module.h"

#include "hub_fixture.h"
#include "platform/ini_file.h"
#include "runtime/utility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <vector>

// Holds while the base's destructor is not public. Modules are therefore owned by their own type,
// as the fixture does with its unique_ptr to TSample.
static_assert(!std::is_destructible_v<TCorvaModule>, "a module must not be deleted through the base");

namespace {

// A module of the usual shape: a switch, a number and a numbered list of programs.
class TSample final : public TCorvaModule
{
public:
    // The module's settings with their defaults and their reader. It keeps plain pointers to its
    // module and the hub, and both must outlive it.
    class TConfiguration
    {
    public:
        TConfiguration(TSample* owner, TUtility* utility)
            : Owner(owner)
            , Utility(utility)
        {
            Initialise();
        }

        TSample* Owner;
        TUtility* Utility;
        bool Enabled = false;
        int Delay = 0;
        std::vector<std::string> Programs;
        std::string ConfigurationFile;  // the engine's file, used when no INI object is given

        // Sets the defaults, for a new object and again at the start of each read. The list is
        // cleared because reading appends to it.
        void Initialise()
        {
            Enabled = true;
            Delay = 30;
            Programs.clear();
        }

        // Returns true when the settings were read. A failure inside the guarded body is reported
        // through the hub under the name given here, and the result is false.
        bool ReadFromIniFile(IniFile* ini)
        {
            return GuardedBy(Utility, "TSample::TConfiguration::ReadFromIniFile", [&] {
                // Checked before anything is opened or changed, so without a main form the
                // settings stay as they were.
                CheckMainForm(Owner, Utility);
                std::unique_ptr<IniFile> owned;
                // Without an INI object the configuration file is opened here; false means that a
                // missing file is an error and is not created. The local pointer keeps the file
                // open until the body ends.
                if (!ini) {
                    owned = OpenConfigurationFile(ConfigurationFile, false);
                    ini = owned.get();
                }
                // Reset only after the file is open, so a failed open does not lose the current
                // settings. The defaults set here are also the fallbacks passed to the reads
                // below.
                Initialise();
                Enabled = ini->ReadBool("Sample", "Enabled", Enabled);
                // A negative delay is raised to 0, so Delay=-5 gives 0.
                Delay = std::max(0, ini->ReadInteger("Sample", "Delay", Delay));
                // Items are asked for by number from 1 until one is missing or blank. With items
                // 1, 2 and 4 in the file, the list gets 1 and 2.
                ReadNumberedItems(
                    *ini, "Sample", [](int n) { return "Run " + std::to_string(n) + " Program"; },
                    [&](int, const std::string& value) { Programs.push_back(value); });
            });
        }
    };

    explicit TSample(TUtility* utility)
        : TCorvaModule(utility)
        , Configuration(std::make_unique<TConfiguration>(this, utility))
    {
    }

    // True means the key was taken by this module. For another key it returns false and changes
    // nothing.
    bool ParseHotKeys(unsigned short& key, TShiftState) override
    {
        if (key != 0x73)  // F4
            return false;
        Configuration->Enabled = !Configuration->Enabled;
        return true;
    }

    std::unique_ptr<TConfiguration> Configuration;
};

// A hub whose errors are collected in reports, and one sample module on it.
class CorvaModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hub = std::make_unique<TUtility>();
        hub->ErrorCallback = &hubtest::Reports::Capture;
        hub->ErrorData = &reports;
        // Only an address that is not null is needed to pass the main form check. There is no form
        // behind it, so nothing in these tests may use it as one.
        hub->MainForm = reinterpret_cast<TCorvaForm*>(&formStandIn);
        module = std::make_unique<TSample>(hub.get());
    }

    // The order matters on destruction, which runs from the last member to the first: the module
    // goes before the hub it points to, and the hub before the reports its callback writes to.
    hubtest::Folders folders;
    hubtest::Reports reports;
    int formStandIn = 0;
    std::unique_ptr<TUtility> hub;
    std::unique_ptr<TSample> module;
};

TEST_F(CorvaModule, ReadingKeepsDefaultsForMissingKeysAndStopsNumberedItemsAtTheFirstGap)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool enabled;
        int delay;
        std::vector<std::string> programs;
    };
    // "no section" and "section without keys" must both give plain defaults. A blank item counts
    // as missing, so "Run 3" after a blank "Run 2" is not read.
    const Case cases[] = {
        {"no section", "[Other]\r\nEnabled=0\r\n", true, 30, {}},
        {"section without keys", "[Sample]\r\n", true, 30, {}},
        {"values and a gap", "[Sample]\r\nEnabled=0\r\nDelay=-5\r\nRun 1 Program=a\r\nRun 2 Program=b\r\n"
                             "Run 4 Program=d\r\n",
         false, 0, {"a", "b"}},
        {"an empty item ends the list", "[Sample]\r\nRun 1 Program=a\r\nRun 2 Program=  \r\nRun 3 Program=c\r\n",
         true, 30, {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Values left from an earlier read must not survive.
        module->Configuration->Enabled = !c.enabled;
        // The switch is set opposite to the expected value and the list is given a foreign entry,
        // so a read that skipped either would fail.
        module->Configuration->Programs = {"left over"};
        const std::string path = folders.data.File("sample.ini");
        qvtest::WriteFile(path, c.text);
        IniFile ini(path);
        EXPECT_TRUE(module->Configuration->ReadFromIniFile(&ini));
        EXPECT_EQ(module->Configuration->Enabled, c.enabled);
        EXPECT_EQ(module->Configuration->Delay, c.delay);
        EXPECT_EQ(module->Configuration->Programs, c.programs);
    }
    // Missing keys and an out-of-range delay are ordinary input and must not raise a report.
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(CorvaModule, ReadingFailuresAreReportedUnderTheQualifiedName)
{
    struct Case
    {
        const char* name;
        bool mainForm;
        bool withIni;
        std::string message;
    };
    // Each case breaks one condition only. In the first an INI object is given, so only the form
    // can fail; in the second the form is there and the reader has to open a file that does not
    // exist.
    const Case cases[] = {
        {"no main form", false, true, "Pointer to Quorvane main form is NULL"},
        {"no configuration file", true, false, "Configuration File does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that exactly one report per failure can be demanded below.
        reports.Clear();
        hub->MainForm = c.mainForm ? reinterpret_cast<TCorvaForm*>(&formStandIn) : nullptr;
        module->Configuration->ConfigurationFile = folders.data.File("missing.ini");
        IniFile ini(folders.data.File("given.ini"));
        EXPECT_FALSE(module->Configuration->ReadFromIniFile(c.withIni ? &ini : nullptr));
        const auto items = reports.Items();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].first, "TSample::TConfiguration::ReadFromIniFile");
        EXPECT_EQ(items[0].second, c.message);
    }
}

TEST_F(CorvaModule, TheConfigurationFileIsCreatedForWritingOwnerOnly)
{
    // Neither folder of this path exists yet; opening with true has to create them along with the
    // file.
    const std::string path = folders.data.File("new/folder/Quorvane.ini");
    auto ini = OpenConfigurationFile(path, true);
    ASSERT_TRUE(ini);
    ini->WriteString("Sample", "Delay", "5");
    // A second IniFile reads the value while the first is still open, so the write must already
    // have reached the disk.
    EXPECT_EQ(IniFile(path).ReadInteger("Sample", "Delay", 0), 5);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask covers the permission bits of group and others; all of them must be off.
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

// Copies sharing one configuration file edit it under one lock, however each spells the path.
TEST_F(CorvaModule, EverySpellingOfAConfigurationFileSharesItsLock)
{
    const std::string path = folders.data.File("cfg/Quorvane.ini");
    auto first = OpenConfigurationFile(path, true);
    // Opened with false, which works only because the first call has already created the file. The
    // path has "." and ".." steps and a double slash, but leads to the same place.
    auto second = OpenConfigurationFile(folders.data.File("cfg/./../cfg//Quorvane.ini"), false);
    auto other = OpenConfigurationFile(folders.data.File("cfg/Other.ini"), true);
    ASSERT_TRUE(first && second && other);
    EXPECT_FALSE(first->LockName().empty());
    EXPECT_EQ(second->LockName(), first->LockName());
    EXPECT_NE(other->LockName(), first->LockName());
}

// F4 belongs to the sample and turns the switch from its default of on to off. F5 is refused, and
// the switch must stay off.
TEST_F(CorvaModule, OnlyOwnedKeysAreTaken)
{
    unsigned short f4 = 0x73;
    unsigned short f5 = 0x74;
    EXPECT_TRUE(module->ParseHotKeys(f4, 0));
    EXPECT_FALSE(module->Configuration->Enabled);
    EXPECT_FALSE(module->ParseHotKeys(f5, 0));
    EXPECT_FALSE(module->Configuration->Enabled);
}

TEST(CompareVideoSizes, AreaFirstThenSumOfSides)
{
    struct Case
    {
        std::string a;
        std::string b;
        int expected;
    };
    // The area decides first: 400 x 400 and 800 x 200 both have 160000, so the sums 800 and 1000
    // settle it. The sizes in the millions have areas far beyond 32 bits and must still compare
    // correctly.
    const Case cases[] = {
        {"320 x 240", "640 x 480", -1},
        {"640 x 480", "320 x 240", 1},
        {"640 x 480", "480 x 640", 0},    // same area, same sum
        {"400 x 400", "800 x 200", -1},   // same area: the square first
        {"800 x 200", "400 x 400", 1},
        {"640  x  480", "640 x 480", 0},  // blanks around the numbers
        {"VGA", "1 x 1", -1},              // no " x ": area 0
        {"abc x 480", "1 x 1", -1},        // not a number: 0
        {"3000000 x 3000000", "2000000 x 3000000", 1},  // no overflow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(CompareVideoSizes({c.a, c.b}, 0, 1), c.expected);
    }
    const std::vector<std::string> two = {"320 x 240", "640 x 480"};
    // An index below 0 or past the end compares as equal, whichever side it is on.
    for (const auto& [i, j] : {std::pair{0, 2}, std::pair{-1, 0}, std::pair{5, 1}})
        EXPECT_EQ(CompareVideoSizes(two, i, j), 0) << i << ", " << j;
}

TEST(CompareVideoSizes, SortsTheCaptureSizes)
{
    const std::vector<std::string> sizes = {"640 x 480", "320 x 240", "800 x 600", "480 x 640"};
    std::vector<int> order(sizes.size());
    std::iota(order.begin(), order.end(), 0);
    // 640 x 480 and 480 x 640 compare as equal, so the stable sort is what keeps them in their
    // given order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return CompareVideoSizes(sizes, a, b) < 0; });
    std::vector<std::string> sorted;
    for (int i : order)
        sorted.push_back(sizes[static_cast<std::size_t>(i)]);
    EXPECT_EQ(sorted, (std::vector<std::string>{"320 x 240", "640 x 480", "480 x 640", "800 x 600"}));
}

// The smallest item that can be compared by name: the functions get the text through a pointer to
// its string member.
struct Camera
{
    std::string Title;
};

TEST(CompareByName, LowerCaseByteOrder)
{
    struct Case
    {
        std::string a;
        std::string b;
        int expected;
    };
    // Names are put in lower case and compared byte by byte. In "camera 2" against "camera 10" the
    // byte '2' is above '1', so camera 2 comes later.
    const Case cases[] = {
        {"camera 2", "Camera 10", 1},  // bytes, not numbers
        {"CAMERA 1", "Camera 10", -1},
        {"Gate", "gATE", 0},
        {"Gate", "Gates", -1},
        {"", "a", -1},
        {"[back]", "Zebra", -1},  // '[' comes after "Z" but before "z"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        const Camera a{c.a};
        const Camera b{c.b};
        EXPECT_EQ(CompareByName(&a, &b, &Camera::Title), c.expected);
    }
    const Camera one{"x"};
    // A null item on either side compares as equal. The type is spelled out because it cannot be
    // deduced from nullptr.
    EXPECT_EQ(CompareByName<Camera>(nullptr, &one, &Camera::Title), 0);
    EXPECT_EQ(CompareByName<Camera>(&one, nullptr, &Camera::Title), 0);
}

TEST(CompareByName, SortsAListOfItems)
{
    std::vector<std::unique_ptr<Camera>> cameras;
    for (const char* title : {"camera 2", "Camera 10", "CAMERA 1"})
        cameras.push_back(std::make_unique<Camera>(Camera{title}));
    // Sorts the owning pointers in place by the same rule as above, which puts "Camera 10" before
    // "camera 2".
    SortByName(cameras, &Camera::Title);
    std::vector<std::string> titles;
    for (const auto& camera : cameras)
        titles.push_back(camera->Title);
    EXPECT_EQ(titles, (std::vector<std::string>{"CAMERA 1", "Camera 10", "camera 2"}));
}

} // namespace
