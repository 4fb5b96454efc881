// Choosing the configuration file at start-up, its rotating backups, the motion grid read back on
// cancel, and merging another file into it.
#include "config_fixture.h"

#include "engine/corva_configuration_steps.h"
#include "platform/file_modes.h"
#include "video/vl_motion_detect.h"
#include "video/vl_motion_grid.h"

#include <filesystem>
#include "recorded_copy.h"

namespace {

using enginetest::ConfigTest;

// Another running copy of the program holding an instance with a file.
class OtherCopy
{
public:
    // The member is built first because the body needs its process id. The record is then filled
    // and written under that id, so it stands beside this process's own record instead of
    // replacing it.
    OtherCopy(TUtility* hub, int instance, const std::string& file) : copy(hub, instance)
    {
        TInstRegData record(hub, copy.Pid());
        record.RegData->ProcessId = copy.Pid();
        record.RegData->InstanceId = instance;
        record.RegData->IniFileName = file;
        record.WriteToRegistry();
    }

private:
    // Held as a member so that it lasts as long as the OtherCopy object. Tests keep that object in
    // a named local until GetIniFile has returned.
    qvtest::RecordedCopy copy;
};

// Start-up has written this process's record of its slot before the main form exists.
void ClaimSlot(TUtility* hub, int instance, const std::string& file)
{
    // Keyed by this process's own id. The slot and file name set here are what GetIniFile starts
    // from, and what must still be there when a choice ends without a file.
    TInstRegData mine(hub, getpid());
    mine.RegData->InstanceId = instance;
    mine.RegData->IniFileName = file;
    mine.WriteToRegistry();
}

TEST_F(ConfigTest, TheFirstInstanceTakesItsStoredFileWithoutADialog)
{
    BuildInstance(1);
    ASSERT_TRUE(engine->GetIniFile());
    EXPECT_EQ(engine->IniFile, Data("Quorvane.ini"));
    EXPECT_TRUE(dialogs->Calls().empty());
    EXPECT_EQ(engine->GetInstRegData()->RegData->IniFileName, Data("Quorvane.ini"));
}

// The cancelled file dialog makes GetIniFile return false, yet the dialog object still holds the
// offered name, folder and title, which is what the checks below read.
TEST_F(ConfigTest, ASecondInstanceOnTheDefaultFileIsAskedAndOffered_Quorvane_2_ini)
{
    BuildInstance(2);
    // Answers are given in the order the dialogs are expected to appear: OK to the message, then a
    // cancelled file dialog.
    dialogs->ExpectMessageBox(idOk, "A configuration file for this instance, [2] has not been specified.")
        .ExpectOpenFile(false);
    EXPECT_FALSE(engine->GetIniFile());
    EXPECT_EQ(form->OpenFileDialog->FileName, "Quorvane.2.ini");
    EXPECT_EQ(form->OpenFileDialog->InitialDir, Data(""));
    EXPECT_EQ(form->OpenFileDialog->Title, "Select Configuration File");
    // Call 0 is the message box and call 1 the file dialog, whose recorded caption is its filter.
    EXPECT_EQ(dialogs->Calls().at(1).Caption, "Configuration Files (*.ini)|*.ini");
}

// Picking missing.ini leads to a question, and Yes opens the file dialog again. Only site.ini,
// which exists, ends up in the engine and in the instance record.
TEST_F(ConfigTest, ANameThatDoesNotExistYetCanBeChosenAndThenAnotherOne)
{
    BuildInstance(2);
    qvtest::WriteFile(Data("site.ini"), "[General]\r\nFirst Run=1\r\n");
    dialogs->ExpectMessageBox(idOk, "[2]")
        .ExpectOpenFile(true, Data("missing.ini"))
        .ExpectMessageBox(idYes, "The selected Configuration File does not exist.")
        .ExpectOpenFile(true, Data("site.ini"));
    ASSERT_TRUE(engine->GetIniFile());
    EXPECT_EQ(engine->IniFile, Data("site.ini"));
    EXPECT_EQ(engine->GetInstRegData()->RegData->IniFileName, Data("site.ini"));
}

// Choosing a file that a running copy has registered does not share it: Yes leads to a second file
// dialog, and the contents go unchanged to the name picked there. The instance record moves from
// the shared name to the new one.
TEST_F(ConfigTest, AFileOfARunningCopyIsCopiedToANewFile)
{
    const std::string shared = Data("Quorvane.ini");
    qvtest::WriteFile(shared, "[General]\r\nWindow Title=Front door\r\n");
    hub->InstanceId = 1;
    OtherCopy other(hub.get(), 1, shared);
    ClaimSlot(hub.get(), 2, shared);
    BuildInstance(2);

    dialogs->ExpectMessageBox(idOk, "[2]")
        .ExpectOpenFile(true, shared)
        .ExpectMessageBox(idYes, "Would you like to copy these settings to a new Configuration file?")
        .ExpectOpenFile(true, Data("Quorvane.2.ini"));
    ASSERT_TRUE(engine->GetIniFile());
    EXPECT_EQ(engine->IniFile, Data("Quorvane.2.ini"));
    EXPECT_EQ(qvtest::ReadFile(Data("Quorvane.2.ini")), qvtest::ReadFile(shared));
    EXPECT_EQ(engine->GetInstRegData()->RegData->IniFileName, Data("Quorvane.2.ini"));
    // Index 3 is the second file dialog: message, file, question, file. It has its own title while
    // the copy's target is chosen.
    EXPECT_EQ(dialogs->Calls().at(3).Text, "Select New Configuration File");
    EXPECT_EQ(form->OpenFileDialog->Title, "Select Configuration File");  // put back at the end
}

// After Yes to copying, picking the shared file as the target brings up a different question. Yes
// there reopens the file dialog, the same pick asks once more, and No makes GetIniFile return
// false.
TEST_F(ConfigTest, InTheCopyLoopTheFileOfARunningCopyAsksAgainAndNoEndsTheChoice)
{
    const std::string shared = Data("Quorvane.ini");
    qvtest::WriteFile(shared, "[General]\r\n");
    hub->InstanceId = 1;
    OtherCopy other(hub.get(), 1, shared);
    ClaimSlot(hub.get(), 2, shared);
    BuildInstance(2);

    dialogs->ExpectMessageBox(idOk, "[2]")
        .ExpectOpenFile(true, shared)
        .ExpectMessageBox(idYes, "copy these settings")
        .ExpectOpenFile(true, shared)
        .ExpectMessageBox(idYes, "Would you like to select another Configuration file?")
        .ExpectOpenFile(true, shared)
        .ExpectMessageBox(idNo, "Would you like to select another Configuration file?");
    EXPECT_FALSE(engine->GetIniFile());
    // ClaimSlot put this name in the record before the choice began.
    EXPECT_EQ(engine->GetInstRegData()->RegData->IniFileName, shared);  // nothing stored
}

TEST_F(ConfigTest, CancelByAFirstInstanceLeavesTheOtherCopiesSlotsAlone)
{
    BuildInstance(1);
    engine->FirstInstance = true;
    ASSERT_TRUE(hub->WriteStateBool("Application", "FirstInstance", false, true));
    // The value is a set of bits, one per slot: 5 is 1 + 4, slots 1 and 3.
    ASSERT_TRUE(hub->WriteStateInteger("Application", "StartupInstance", 5, true));
    // With a name in the record a first instance takes it silently; emptying it is what brings up
    // the prompt.
    engine->GetInstRegData()->SetIniFileName("");
    dialogs->ExpectMessageBox(idOk, "Configuration file not specified.\r\nPlease select a configuration file to continue.")
        .ExpectOpenFile(false);
    EXPECT_FALSE(engine->GetIniFile());
    // Both variables start at values other than the expected ones, so a read that left them
    // untouched could not pass.
    bool first = true;
    int startup = -1;
    ASSERT_TRUE(hub->ReadStateBool("Application", "FirstInstance", first, false));
    ASSERT_TRUE(hub->ReadStateInteger("Application", "StartupInstance", startup, false));
    EXPECT_FALSE(first);
    EXPECT_EQ(startup, 5);  // slot 3's copy still runs; this copy's bit goes with its release
}

// ----- Backups -----

class BackupTest : public ConfigTest
{
protected:
    // Only the file name is set here. No file is written, so a test that needs one calls Save
    // first.
    void SetUp() override
    {
        ConfigTest::SetUp();
        BuildInstance(1);
        engine->IniFile = Data("Quorvane.ini");
    }
    // BackupIniFile leaves the file read-only, so a later Save has to lift that before it can
    // write. On the first Save there is no file yet.
    void Save(const std::string& text)
    {
        SetFileNormal(engine->IniFile);
        qvtest::WriteFile(engine->IniFile, text);
    }
    std::string Backup(int n) const { return qvtest::ReadFile(engine->BackupIniFileName(n)); }
    bool HasBackup(int n) const { return std::filesystem::exists(engine->BackupIniFileName(n)); }
};

// Structure means the sections and keys without their values. The second save changes only a value
// and is not backed up, so when the third adds a key, backup 2 holds the first save and the second
// appears in no backup.
TEST_F(BackupTest, OnlyANewStructureMakesABackup)
{
    Save("[General]\r\nFirst Run=1\r\n");
    ASSERT_TRUE(engine->BackupIniFile(false));
    EXPECT_EQ(Backup(1), "[General]\r\nFirst Run=1\r\n");

    Save("[General]\r\nFirst Run=0\r\n");  // a value changed
    ASSERT_TRUE(engine->BackupIniFile(false));
    EXPECT_EQ(Backup(1), "[General]\r\nFirst Run=1\r\n");
    EXPECT_FALSE(HasBackup(2));

    Save("[General]\r\nFirst Run=0\r\nStripped=1\r\n");  // a key added
    ASSERT_TRUE(engine->BackupIniFile(false));
    EXPECT_EQ(Backup(1), "[General]\r\nFirst Run=0\r\nStripped=1\r\n");
    EXPECT_EQ(Backup(2), "[General]\r\nFirst Run=1\r\n");
    // Between operations the file and its backups are read-only.
    EXPECT_EQ(Mode(engine->IniFile), 0400u);
    EXPECT_EQ(Mode(engine->BackupIniFileName(1)), 0400u);
    EXPECT_EQ(Mode(engine->BackupIniFileName(2)), 0400u);
}

TEST_F(BackupTest, TheTenthIsDroppedWhenTenExist)
{
    // Each old backup carries its own number in its section name, so its contents show where it
    // stood before the rotation.
    for (int n = 1; n <= 10; ++n)
        qvtest::WriteFile(engine->BackupIniFileName(n), "[Old" + std::to_string(n) + "]\r\nk=1\r\n");
    // These sections and keys differ from those in backup 1, so the call rotates without being
    // forced.
    Save("[General]\r\nFirst Run=1\r\n");
    ASSERT_TRUE(engine->BackupIniFile(false));
    EXPECT_EQ(Backup(1), "[General]\r\nFirst Run=1\r\n");
    // Every backup moves up by one: Old1 is now in 2 and Old9 in 10, while Old10 is gone.
    for (int n = 2; n <= 10; ++n)
        EXPECT_EQ(Backup(n), "[Old" + std::to_string(n - 1) + "]\r\nk=1\r\n") << n;
    EXPECT_FALSE(HasBackup(11));
}

// The second call finds the same structure as backup 1, which without force would leave the
// backups alone. With force the same text ends up in both 1 and 2.
TEST_F(BackupTest, ForceRotatesAnUnchangedFile)
{
    Save("[General]\r\nFirst Run=1\r\n");
    ASSERT_TRUE(engine->BackupIniFile(false));
    ASSERT_TRUE(engine->BackupIniFile(true));
    EXPECT_EQ(Backup(2), Backup(1));
}

TEST_F(BackupTest, ANameWithoutAnExtensionGetsIniBackups)
{
    engine->IniFile = Data("site");
    Save("[General]\r\n");
    ASSERT_TRUE(engine->BackupIniFile(false));
    EXPECT_TRUE(std::filesystem::exists(Data("site.ini.bak1")));
    EXPECT_EQ(engine->BackupIniFileName(10), Data("site.ini.bak10"));
    // Only the backup names gain the extension; the configuration file keeps the name it was
    // given.
    EXPECT_EQ(BackupTest::Mode(Data("site")), 0400u);
}

TEST_F(BackupTest, AMissingFileIsNoFailureAndAnUnreachableOneIsReported)
{
    // Even a forced backup returns true when there is no file to back up, and it creates none.
    ASSERT_TRUE(engine->BackupIniFile(true));
    EXPECT_FALSE(HasBackup(1));

    Save("[General]\r\n");
    const std::string file = engine->IniFile;
    // The hook makes the mode change fail for this one path, leaving the backup names unaffected.
    SetFileModeFaultHook([file](const std::string& path) { return path == file; });
    EXPECT_FALSE(engine->BackupIniFile(true));
    // Cleared as soon as the call is over, so that the fault does not reach later mode changes.
    SetFileModeFaultHook({});
    EXPECT_NE(LogText().find("TCorvaForm::TCorva::BackupIniFile: Unable to access Configuration File."), std::string::npos);
    EXPECT_FALSE(HasBackup(1));
}

// ----- Motion grid and merging -----

TEST_F(ConfigTest, TheMotionGridIsReadBackWithItsRangesAndRows)
{
    BuildInstance(1);
    TVLMotionDetect live;
    TVLMotionDetect review;
    // Both detectors must be attached before the restore, which fills their grids.
    engine->VLMotionDetect = &live;
    engine->VLMotionDetectReview = &review;
    engine->IniFile = Data("Quorvane.ini");
    qvtest::WriteFile(engine->IniFile, "[Motion Grid]\r\nGrid Rows=0\r\nGrid Cols=3\r\n"
                                       "Row0=1,,3\r\nRow1=4,x,6,7,8\r\nRow2=\r\n");
    engine->RestoreFromIniFile();

    TVLMotionGrid& grid = live.MotionGrid();
    // The 0 rows in the file are not taken and the grid gets 10, while the 3 columns are kept.
    EXPECT_EQ(grid.Rows(), 10u);
    EXPECT_EQ(grid.Cols(), 3u);
    const std::vector<std::vector<int>> expected = {
        {1, 0, 3},  // an empty piece is 0
        {4, 0, 6},  // not a number is 0; pieces past the columns are dropped
        {9, 9, 9},  // an empty row stays as it was
    };
    // GetItem takes the column first, whereas the expected table is indexed by row first.
    for (std::uint32_t row = 0; row < expected.size(); ++row)
        for (std::uint32_t col = 0; col < 3; ++col)
            EXPECT_EQ(grid.GetItem(col, row), expected[row][col]) << col << "," << row;
    EXPECT_EQ(review.MotionGrid().Cells(), grid.Cells());
    EXPECT_EQ(form->StringGrid->RowCount(), 10);
    EXPECT_EQ(form->StringGrid->ColCount(), 3);
}

// The detector re-derives every threshold at each change of its grid: a change per cell cost a
// 100 x 100 grid 10,000 passes over 10,000 cells.
TEST(MotionGridRows, ALargeGridIsReadInOneChange)
{
    std::string text = "[Motion Grid]\r\nGrid Rows=100\r\nGrid Cols=100\r\n";
    for (int row = 0; row < 100; ++row) {
        text += "Row" + std::to_string(row) + "=";
        // The last column ends the line instead of adding a comma, so each row has exactly 100
        // pieces. Row 3 begins 3,4,5.
        for (int col = 0; col < 100; ++col)
            text += std::to_string((row + col) % 10) + (col < 99 ? "," : "\r\n");
    }
    int changes = 0;
    TVLMotionGrid grid(nullptr, [&] { ++changes; });
    ReadMotionGridRows(IniFile::Snapshot(text), grid);
    // The new size and all 10,000 cells must arrive as a single change, not one for the size and
    // another for the values.
    EXPECT_EQ(changes, 1);
    std::uint32_t cols = 0, rows = 0;
    const std::vector<std::uint8_t> cells = grid.Cells(&cols, &rows);
    ASSERT_EQ(cols, 100u);
    ASSERT_EQ(rows, 100u);
    int wrong = 0;
    // Cells are stored row by row, so i / 100 is the row and i % 100 the column: cell 257 is row
    // 2, column 57, and holds 59 % 10 = 9. Mismatches are counted to give one failure instead of
    // thousands.
    for (std::size_t i = 0; i < cells.size(); ++i)
        wrong += cells[i] != (i / 100 + i % 100) % 10;
    EXPECT_EQ(wrong, 0);
}

TEST_F(ConfigTest, RestoringWithoutTheFileIsReported)
{
    BuildInstance(1);
    engine->IniFile = Data("gone.ini");
    engine->RestoreFromIniFile();
    EXPECT_NE(LogText().find("TCorvaForm::TCorva::RestoreFromIniFile: Configuration File does not exist"),
              std::string::npos);
}

// Inside a section both files have, differing values are replaced and new keys added, while keys
// found only in this file stay. A section found only in the other file is not brought over.
TEST_F(ConfigTest, MergeCopiesChangedValuesOfSharedSectionsOnly)
{
    BuildInstance(1);
    engine->IniFile = Data("Quorvane.ini");
    qvtest::WriteFile(engine->IniFile, "[General]\r\nWindow Title=Mine\r\nOnly Here=kept\r\nSame=1\r\n"
                                       "[inputs]\r\nName 1=Door\r\n");
    qvtest::WriteFile(Data("other.ini"), "[General]\r\nwindow title=Theirs\r\nSame=1\r\nNew Key=added\r\n"
                                         "[Extra]\r\nk=v\r\n[Inputs]\r\nName 1=Gate\r\n");
    ASSERT_TRUE(engine->MergeIniFile(Data("other.ini")));
    IniFile merged(engine->IniFile);
    // The key is found whatever its letter case and takes the other file's value.
    EXPECT_EQ(merged.ReadString("General", "Window Title", ""), "Theirs");
    EXPECT_EQ(merged.ReadString("General", "Only Here", ""), "kept");
    EXPECT_EQ(merged.ReadString("General", "New Key", ""), "added");
    EXPECT_FALSE(merged.SectionExists("Extra"));
    // Section names match exactly: "Inputs" is not "inputs".
    EXPECT_EQ(merged.ReadString("inputs", "Name 1", ""), "Door");
    // The merged file ends read-only, as after a backup, while the file it was merged from stays
    // writable.
    EXPECT_EQ(Mode(engine->IniFile), 0400u);
    EXPECT_EQ(Mode(Data("other.ini")), 0600u);

    EXPECT_FALSE(engine->MergeIniFile(Data("missing.ini")));
}

// Each line of the other file was compared with every line of this one: two files of 100,000 keys
// took 10^10 comparisons.
TEST_F(ConfigTest, MergeOfLargeFilesTakesEachLineOnce)
{
    BuildInstance(1);
    engine->IniFile = Data("Quorvane.ini");
    constexpr int Keys = 100000;
    std::string own = "[General]\r\n", other = "[General]\r\n";
    for (int k = 0; k < Keys; ++k) {
        own += "Key" + std::to_string(k) + "=" + std::to_string(k) + "\r\n";
        // Every thousandth key gets its negative, so Key1000 is -1000 in the other file. Key0
        // stays 0, which leaves 99 values that really differ.
        other += "Key" + std::to_string(k) + "=" + std::to_string(k % 1000 == 0 ? -k : k) + "\r\n";
    }
    other += "Added=1\r\n";
    qvtest::WriteFile(engine->IniFile, own);
    qvtest::WriteFile(Data("other.ini"), other);
    ASSERT_TRUE(engine->MergeIniFile(Data("other.ini")));
    const IniFile::Snapshot merged = IniFile(engine->IniFile).Read();
    EXPECT_EQ(merged.ReadInteger("General", "Key1000", 0), -1000);
    EXPECT_EQ(merged.ReadInteger("General", "Key1001", 0), 1001);
    EXPECT_EQ(merged.ReadInteger("General", "Added", 0), 1);
    std::vector<std::string> keys;
    merged.ReadSection("General", keys);
    // The own keys plus the added one: a changed value must replace its line, not add a second
    // one.
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(Keys + 1));
}

} // namespace
