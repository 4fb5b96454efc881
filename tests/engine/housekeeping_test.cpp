// Housekeeping: the free-space floor, the temporary folder, the camera folder with a given list of
// running copies, and the boxes of the update check.
#include "engine_fixture.h"

#include "notify/update_thread.h"
#include "runtime/version.h"
#include "store/images.h"
#include "store/recorder.h"
#include "toolkit/label.h"

#include <filesystem>
#include <optional>

namespace {

using enginetest::EngineTest;
using TCorva = TCorvaForm::TCorva;

// 200 * 1024 * 1024 bytes, the limit that the status text gives as "200 MBytes".
constexpr std::uint64_t Floor = 209715200;

class Housekeeping : public EngineTest
{
protected:
    // Both queries are static in TCorva and outlive the engine. The free-space query also captures
    // this fixture, so it has to be gone before the fixture is destroyed.
    void TearDown() override
    {
        TCorva::SetFreeSpaceQueryForTesting(nullptr);
        TCorva::SetProcessQueryForTesting(nullptr);
        EngineTest::TearDown();
    }
    // Every query answers free (nullopt: the query fails) and is recorded.
    void FreeSpace(std::optional<std::uint64_t> free)
    {
        // Stands in for the system's query. The mount points are kept in call order, so a test can
        // check both how often and for which file system the engine asked.
        TCorva::SetFreeSpaceQueryForTesting([this, free](const std::string& mountPoint, std::uint64_t& bytes) {
            queried.push_back(mountPoint);
            // A failed query returns false and leaves the byte count untouched, so the engine has
            // to go by the result and not by the number.
            if (!free)
                return false;
            bytes = *free;
            return true;
        });
    }
    // Needs a built engine. Both paths end in a slash, as the engine's folder settings do
    // elsewhere in these tests.
    void PlaceFolders()
    {
        engine->Images->Configuration->ImageFolder = folders.data.File("Images/");
        engine->TempFolder = folders.data.File("Temp/");
    }
    // Gives the three flags one common starting value, so a test can see whether the check sets
    // them as well as whether it clears them.
    void SetFlags(bool value)
    {
        engine->Images->Configuration->LowDiskSpace = value;
        engine->Recorder->Configuration->LowDiskSpace = value;
        engine->TempDriveLow = value;
    }
    std::vector<std::string> queried;
};

// One row of the disk space test. In each row flagsBefore is the opposite of low, so a check that
// left the flags alone would fail.
struct SpaceCase
{
    const char* name;
    std::optional<std::uint64_t> free;
    bool flagsBefore;
    bool low;
};

class DiskSpace : public Housekeeping, public ::testing::WithParamInterface<SpaceCase>
{
};

TEST_P(DiskSpace, FlagsFollowTheFreeSpaceOfTheFileSystem)
{
    const SpaceCase& c = GetParam();
    Build();
    ASSERT_FALSE(engine->Failed());
    PlaceFolders();
    SetFlags(c.flagsBefore);
    FreeSpace(c.free);

    // The check reports success in each case, also when the space is low or the query fails; the
    // outcome is in the flags.
    ASSERT_TRUE(engine->CheckDiskSpace());
    // The three folders share one file system here: it is asked once.
    ASSERT_EQ(queried.size(), 1u);
    EXPECT_EQ(engine->Images->Configuration->LowDiskSpace, c.low);
    EXPECT_EQ(engine->Recorder->Configuration->LowDiskSpace, c.low);
    EXPECT_EQ(engine->TempDriveLow, c.low);

    // The text names the mount point that was handed to the query, so it is built from the
    // recorded value and does not depend on the machine's disk layout.
    const std::string text = "[" + queried[0] + "] < 200 MBytes Free";
    // Comparing the match with c.low tests both directions: the text must be there when space is
    // low and must be absent otherwise. The log line below is checked the same way.
    EXPECT_EQ(form->StatusLabel->Hint() == text, c.low) << form->StatusLabel->Hint();
    EXPECT_EQ(LogText().find("TCorvaForm::TCorva::CheckDiskSpace: " + text) != std::string::npos, c.low);
}

// The limit itself counts as enough: 209715199 bytes is low, 209715200 is not. The high case is
// 10485760000 bytes, which does not fit in 32 bits and so would show a narrowed byte count.
INSTANTIATE_TEST_SUITE_P(Cases, DiskSpace,
                         ::testing::Values(SpaceCase{"Low", Floor - 1, false, true},
                                           SpaceCase{"AtTheFloor", Floor, true, false},
                                           SpaceCase{"High", 50ull * Floor, true, false},
                                           // A query that fails says nothing about the space.
                                           SpaceCase{"QueryFails", std::nullopt, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Housekeeping, TheMountPointNamedIsAParentOfTheFolders)
{
    Build();
    ASSERT_FALSE(engine->Failed());
    PlaceFolders();
    FreeSpace(0);
    ASSERT_TRUE(engine->CheckDiskSpace());
    ASSERT_EQ(queried.size(), 1u);
    const std::string mount = queried[0];
    // rfind with position 0 is a test for a prefix. The added slash makes the match end at a
    // folder name, so "/data" would not match "/database/Temp/". The root already is a slash and
    // must not get a second one.
    EXPECT_EQ(engine->TempFolder.rfind(mount == "/" ? "/" : mount + "/", 0), 0u) << mount;
}

TEST_F(Housekeeping, ClearingTheTemporaryFolderEmptiesItAndKeepsIt)
{
    Build();
    ASSERT_FALSE(engine->Failed());
    const std::string temp = folders.data.File("Temp/");
    std::filesystem::create_directories(temp + "Email/1f");
    qvtest::WriteFile(temp + "Email/1f/a.jpg", "x");
    qvtest::WriteFile(temp + "b.txt", "x");
    // With no folder set, ClearTempFolder has to fall back on the Temp folder under the hub's data
    // folder, which is where the files above were put.
    engine->TempFolder = "";

    ASSERT_TRUE(engine->ClearTempFolder());
    EXPECT_EQ(engine->TempFolder, hub->DataFolder + "Temp/");
    ASSERT_TRUE(std::filesystem::is_directory(temp));
    EXPECT_TRUE(std::filesystem::is_empty(temp));

    // The second call finds no folder at all and must create it instead of failing.
    std::filesystem::remove_all(temp);
    ASSERT_TRUE(engine->ClearTempFolder());
    EXPECT_TRUE(std::filesystem::is_directory(temp));
}

TEST_F(Housekeeping, ClearingTheTemporaryFolderLeavesTheThreadFoldersOfTheOtherSlots)
{
    // Every copy empties the shared folder when it starts; another copy may be sending an
    // alert's attachments from its own thread folder right then.
    hub->InstanceId = 3;
    // The slot number is set before the engine is built. The files are created after it, so only
    // the explicit ClearTempFolder call below can remove them.
    Build();
    ASSERT_FALSE(engine->Failed());
    const std::string temp = folders.data.File("Temp/");
    struct TEntry
    {
        std::string file;
        bool stays;
    };
    // The first two hex digits of an eight-digit folder name are the slot: 02000005 belongs to
    // slot 2, 1F00000A to slot 31 and 03000006 to slot 3, this one. Only folders of other slots
    // stay. A name such as "notes" has no slot and is removed, as are loose files at either level.
    const TEntry entries[] = {
        {"Email/02000005/a.jpg", true},   // slot 2's e-mail under way
        {"FTP/1F00000A/b.zip", true},     // slot 31's upload
        {"Email/03000006/c.jpg", false},  // this slot's, from before a crash
        {"Email/notes/d.txt", false},
        {"Email/e.txt", false},
        {"MMS/03000007/f.jpg", false},
        {"g.txt", false},
    };
    for (const TEntry& entry : entries) {
        std::filesystem::create_directories(std::filesystem::path(temp + entry.file).parent_path());
        qvtest::WriteFile(temp + entry.file, "x");
    }
    ASSERT_TRUE(engine->ClearTempFolder());
    for (const TEntry& entry : entries)
        EXPECT_EQ(std::filesystem::exists(temp + entry.file), entry.stays) << entry.file;
    // Nothing in MMS belonged to another slot, so the folder itself goes as well, not just its
    // content.
    EXPECT_FALSE(std::filesystem::exists(temp + "MMS"));
}

TEST_F(Housekeeping, TheCameraFolderKeepsOnlyTheImagesOfTheCopiesThatRun)
{
    const std::string folder = folders.data.File("WWW/images/camera/");
    std::filesystem::create_directories(folder);
    // Each file holds its own name, so the reads at the end show whether a kept image was left
    // untouched or overwritten.
    for (const char* name : {"1234.jpg", "1234T.jpg", "5678.jpg", "5678T.jpg"})
        qvtest::WriteFile(folder + name, name);
    // Must be set before Build, since the camera folder is cleaned while the engine is built. The
    // list has 1234 and this process but not 5678, so both files of 5678 have to go.
    TCorva::SetProcessQueryForTesting([](std::vector<int>& ids) {
        ids = {1234, static_cast<int>(getpid())};
        return true;
    });

    Build();
    ASSERT_FALSE(engine->Failed());
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, and the process id may sort before or after 1234,
    // so both lists are sorted before they are compared.
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected = {"1234.jpg", "1234T.jpg", std::to_string(getpid()) + "T.jpg"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(qvtest::ReadFile(folder + "1234T.jpg"), "1234T.jpg");
    EXPECT_EQ(qvtest::ReadFile(folder + "1234.jpg"), "1234.jpg");
    // This copy had no trigger image yet.
    EXPECT_EQ(qvtest::ReadFile(OwnTriggerImage()), enginetest::PlaceholderBytes);
    EXPECT_EQ(engine->TriggerImageCaption, "Image Unavailable");
}

TEST_F(Housekeeping, ACameraFolderIsClearedWhenTheProcessListCannotBeRead)
{
    const std::string folder = folders.data.File("WWW/images/camera/");
    std::filesystem::create_directories(folder);
    qvtest::WriteFile(folder + "1234T.jpg", "x");
    // Returning false means the list is unknown, not empty. No process can then be shown to run,
    // so the image of 1234 is removed, and this copy still gets its own placeholder.
    TCorva::SetProcessQueryForTesting([](std::vector<int>&) { return false; });
    Build();
    ASSERT_FALSE(engine->Failed());
    EXPECT_FALSE(std::filesystem::exists(folder + "1234T.jpg"));
    EXPECT_EQ(qvtest::ReadFile(OwnTriggerImage()), enginetest::PlaceholderBytes);
}

// ---- Update check ----

struct VersionCase
{
    // program and help are the installed versions, fetchedProgram and fetchedHelp the published
    // ones. An empty help version means none is known. The two show flags go straight to
    // CheckVersion, and answer is the button the scripted box returns, unused when box is empty.
    const char* name;
    const char* program;
    const char* fetchedProgram;
    const char* help;
    const char* fetchedHelp;
    bool showUpToDate;
    bool showErrors;
    const char* box;  // part of the box's text; "" for no box
    const char* caption;
    int answer;
    bool opensPage;
};

// GoogleTest finds this by its argument type and prints the case's name in messages instead of the
// raw bytes of the structure.
void PrintTo(const VersionCase& c, std::ostream* out)
{
    *out << c.name;
}

class UpdateCheck : public Housekeeping, public ::testing::WithParamInterface<VersionCase>
{
};

TEST_P(UpdateCheck, ShowsTheOutcomeInItsBox)
{
    const VersionCase& c = GetParam();
    Build();
    ASSERT_FALSE(engine->Failed());
    hub->FileVersion.Parse(c.program);
    hub->HelpVersion.Parse(c.help);
    // The results are put into the update thread directly, so the check has both published
    // versions at hand without a download.
    engine->UpdateThread->ProgramVersion = TVersion(hub.get(), c.fetchedProgram);
    engine->UpdateThread->HelpVersion = TVersion(hub.get(), c.fetchedHelp);
    // Tests for a text that is not empty. Without an expected box nothing is scripted, and the
    // count below must then be 0.
    if (*c.box)
        dialogs->ExpectMessageBox(c.answer, c.box);

    // The call succeeds even when the outcome is the error box; only the dialogs tell the outcomes
    // apart.
    ASSERT_TRUE(engine->CheckVersion(c.showUpToDate, c.showErrors));
    const std::vector<TDialogCall> calls = dialogs->Calls();
    std::size_t boxes = 0;
    bool opened = false;
    for (const TDialogCall& call : calls) {
        if (call.Kind == TDialogKind::MessageBox) {
            ++boxes;
            EXPECT_EQ(call.Caption, c.caption);
        }
        // A page may be opened only after a yes, and its address must begin with https.
        if (call.Kind == TDialogKind::OpenUrl) {
            opened = true;
            EXPECT_EQ(call.Text.rfind("https://", 0), 0u) << call.Text;
        }
    }
    EXPECT_EQ(boxes, *c.box ? 1u : 0u);
    EXPECT_EQ(opened, c.opensPage);
    // An expected box that was never shown would still be pending here.
    EXPECT_EQ(dialogs->Pending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateCheck,
    ::testing::Values(
        // Versions compare over the parts both have.
        VersionCase{"EqualOverTheShorterManual", "3.0.1", "3.0.1.5", "1.0", "1.0", true, true,
                    "The latest version of Quorvane Security System is installed.", "Update Check Completed", idOk, false},
        VersionCase{"EqualAutomaticShowsNothing", "3.0.1", "3.0.1.5", "1.0", "1.0", false, true, "", "", 0, false},
        VersionCase{"NewerProgramAcceptedOpensThePage", "3.0.1", "3.0.2", "1.0", "1.0", false, true,
                    "A newer version of Quorvane Security System is available.\r\nDo you wish to download version [3.0.2]?",
                    "Update Check Completed", idYes, true},
        VersionCase{"NewerHelpDeclined", "3.0.1", "3.0.1", "1.0", "1.1", false, true,
                    "A newer version of the help documentation for Quorvane Security System is available.\r\n"
                    "Do you wish to download version [1.1]?",
                    "Update Check Completed", idNo, false},
        VersionCase{"NoHelpVersionShowsTheError", "3.0.1", "3.0.1", "", "1.0", true, true,
                    "Unable to check for updates.", "Update Error", idOk, false},
        VersionCase{"NoHelpVersionQuietWithoutErrors", "3.0.1", "3.0.1", "", "1.0", true, false, "", "", 0, false},
        VersionCase{"InstalledNewerThanPublished", "3.0.2", "3.0.1", "1.0", "1.0", true, true,
                    "Unable to check for updates.", "Update Error", idOk, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
