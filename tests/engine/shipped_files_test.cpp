// Installing the shipped help into the data folder: a first start fills it, edits stay, a newer
// help arrives with the old folder kept and the author's own pages carried over, copies starting
// together do it once, and a symbolic link in the shipped tree is not followed.
#include "engine/shipped_files.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each test changes the shipped tree with Ship, runs Install, and then reads the data folder back
// through Installed and KeptFolders. The data folder's name holds a blank on purpose.
class HelpInstallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(program + "Help/Popups");
        // The data folder exists but holds no "Help" yet, which is the state of a first start.
        fs::create_directories(data);
        Ship("index.html", "contents 1");
        Ship("Popups/StartStopButton.html", "start 1");
        Ship("version.txt", "3.0.0.0\n");
    }
    void Ship(const std::string& relative, const std::string& text) { qvtest::WriteFile(program + "Help/" + relative, text); }
    std::string Installed(const std::string& relative) const { return qvtest::ReadFile(data + "Help/" + relative); }
    bool Install()
    {
        std::string error;
        const bool done = InstallHelpFiles(data, program, error);
        EXPECT_TRUE(done) << error;
        return done;
    }
    // The hyphen in the prefix leaves out "Help" itself, so only folders set aside by an upgrade
    // are listed. Directory order is unspecified, so the tests compare at most one name.
    std::vector<std::string> KeptFolders() const
    {
        std::vector<std::string> kept;
        for (const auto& entry : fs::directory_iterator(data))
            if (entry.path().filename().string().rfind("Help-", 0) == 0)
                kept.push_back(entry.path().filename().string());
        return kept;
    }

    qvtest::TempDir folder;
    // Must stay below folder, because members are initialised in the order they are declared. The
    // closing slash is needed since paths are made by plain joining, as in data + "Help/".
    std::string program = folder.File("program/");
    std::string data = folder.File("data folder/");
};

TEST_F(HelpInstallTest, AFirstStartFillsAnEmptyDataFolderAndAnEditedPageStays)
{
    ASSERT_TRUE(Install());
    EXPECT_EQ(Installed("index.html"), "contents 1");
    EXPECT_EQ(Installed("Popups/StartStopButton.html"), "start 1");
    EXPECT_EQ(fs::status(data + "Help/index.html").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    qvtest::WriteFile(data + "Help/index.html", "my own contents");
    Ship("Overview.html", "overview");
    ASSERT_TRUE(Install());
    EXPECT_EQ(Installed("index.html"), "my own contents");
    EXPECT_EQ(Installed("Overview.html"), "overview");
    EXPECT_TRUE(KeptFolders().empty());
}

TEST_F(HelpInstallTest, ANewerHelpKeepsTheOldFolderAndCarriesTheAuthorsOwnPagesOver)
{
    ASSERT_TRUE(Install());
    // This page also exists in the newer help, so the edit survives only in the kept folder.
    // MyCamera.html has no shipped counterpart and is carried over.
    qvtest::WriteFile(data + "Help/index.html", "edited contents");
    qvtest::WriteFile(data + "Help/Popups/MyCamera.html", "my own popup");
    Ship("index.html", "contents 2");
    Ship("version.txt", "3.0.1.0\n");
    ASSERT_TRUE(Install());
    EXPECT_EQ(Installed("index.html"), "contents 2");
    EXPECT_EQ(Installed("version.txt"), "3.0.1.0\n");
    EXPECT_EQ(Installed("Popups/MyCamera.html"), "my own popup");
    ASSERT_EQ(KeptFolders(), std::vector<std::string>{"Help-3.0.0.0"});
    EXPECT_EQ(qvtest::ReadFile(data + "Help-3.0.0.0/index.html"), "edited contents");
    ASSERT_TRUE(Install());  // the same version again changes nothing
    EXPECT_EQ(KeptFolders().size(), 1u);
}

TEST_F(HelpInstallTest, CopiesStartingTogetherUpgradeOnce)
{
    ASSERT_TRUE(Install());
    Ship("version.txt", "3.1\n");
    std::vector<std::thread> copies;
    // Sized before the threads start, and int rather than bool: vector<bool> packs its elements
    // into shared words, so threads writing neighbours would race.
    std::vector<int> done(4, 0);
    for (int i = 0; i < 4; ++i)
        copies.emplace_back([&, i] {
            std::string error;
            done[i] = InstallHelpFiles(data, program, error) ? 1 : 0;
        });
    for (std::thread& copy : copies)
        copy.join();
    EXPECT_EQ(done, std::vector<int>(4, 1));
    EXPECT_EQ(KeptFolders(), std::vector<std::string>{"Help-3.0.0.0"});
    EXPECT_EQ(Installed("version.txt"), "3.1\n");
}

TEST_F(HelpInstallTest, ASymbolicLinkInTheShippedTreeIsNotFollowed)
{
    qvtest::WriteFile(folder.File("secret.txt"), "secret");
    fs::create_symlink(folder.File("secret.txt"), program + "Help/linked.html");
    // This link leads to the folder that holds the shipped tree itself, so following it would go
    // round in a circle.
    fs::create_directory_symlink(folder.Path(), program + "Help/everything");
    ASSERT_TRUE(Install());
    // symlink_status looks at the entry itself; a plain exists would follow a copied link and miss
    // one whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(data + "Help/linked.html")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(data + "Help/everything")));
    EXPECT_EQ(Installed("index.html"), "contents 1");
}

TEST(DottedVersions, ComparePartByPartWithMissingPartsAsZero)
{
    struct Case
    {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"3.0.0.0", "3.0.1.0", -1}, {"3.1", "3.0.9.9", 1}, {"3.0", "3.0.0.0", 0}, {"", "3.0", -1}, {"10.0", "9.9", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareDottedVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

} // namespace
