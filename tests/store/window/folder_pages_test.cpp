// The save-images and recorder pages' own handlers on the main form and engine: the folder
// browse buttons with a scripted picker, "Clear Now" in temporary folders and the prefix filter.
#include "store_engine_fixture.h"

#include "store/images.h"
#include "store/recorder.h"
#include "toolkit/dialog_service.h"
#include "folder_picker_script.h"

#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;

// Stands between prefix and extension, as in "Quorvane_2026-12-14_10-00-00-000.jpg".
constexpr const char* Stamp = "_2026-12-14_10-00-00-000";

// Message boxes and folder pickers are scripted: a test queues the expected answers first and then
// calls the form's handler. TearDown fails the test if an answer was left over, a dialog came
// unasked or the engine reported anything, so the tests need not check this themselves.
class FolderPagesTest : public storetest::StoreEngineTest
{
protected:
    void SetUp() override
    {
        StoreEngineTest::SetUp();
        // Ownership of the dialogs passes to the scope here. The raw pointer stays for queueing
        // answers and may be used only until the scope is reset.
        scope = std::make_unique<TScopedDialogs>(std::unique_ptr<TDialogService>(dialogs));
    }
    void TearDown() override
    {
        // The text after << is evaluated only when the check fails, so front() is never called on
        // an empty list.
        EXPECT_TRUE(dialogs->UnexpectedCalls().empty()) << dialogs->UnexpectedCalls().front();
        EXPECT_EQ(dialogs->Pending(), 0u);
        EXPECT_EQ(picker.Pending(), 0u);
        EXPECT_EQ(picker.Unexpected, 0);
        for (const auto& [where, message] : reports.Items())
            ADD_FAILURE() << where << ": " << message;
        // Comes after the checks above, which still read the dialogs, and before the base class
        // takes its own parts down.
        scope.reset();
        StoreEngineTest::TearDown();
    }
    std::set<std::string> Names(const std::string& folder) const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }
    void Make(const std::string& folder, std::initializer_list<std::string> names)
    {
        // The folder must end in a slash, since names are simply appended to it.
        fs::create_directories(folder);
        for (const std::string& name : names)
            qvtest::WriteFile(folder + name, "x");
    }
    // The typed key after the field's filters: 0 when refused.
    char Typed(const std::string& text, char key)
    {
        form->FileNamePrefixEdit->SetText(text);
        // The handler changes the key in place, so what is returned is its verdict: the same key
        // when accepted, 0 when refused.
        form->FileNamePrefixEdit->OnKeyPress(form->FileNamePrefixEdit, key);
        return key;
    }

    TScriptedDialogs* dialogs = new TScriptedDialogs;
    qvtest::TPickerScript picker;
    std::unique_ptr<TScopedDialogs> scope;
};

TEST_F(FolderPagesTest, BrowseMakesTheAppliedFolderAndOkPutsThePickWithItsSeparatorCancelLeavesTheField)
{
    const std::string applied = Data("Archive/");
    engine->Images->Configuration->ImageFolder = applied;
    form->ImageFolderEdit->SetText("typed");
    // Even the cancelled picker carries a folder, so an unchanged field shows that the answer was
    // looked at and not just the path.
    picker.Expect(mrCancel, Data("Picked"));
    fs::create_directories(Data("Picked"));
    form->BrowseBackupFolderButtonClick(form->BrowseBackupFolderButton);
    // The applied folder did not exist before; browsing creates it, even when the picker is
    // cancelled.
    EXPECT_TRUE(fs::is_directory(applied));
    EXPECT_EQ(form->ImageFolderEdit->Text(), "typed");
    ASSERT_EQ(picker.Showings.size(), 1u);
    // The picker gets the path without its final slash, which is added here for the comparison.
    EXPECT_EQ(picker.Showings.back().Path + "/", applied) << "the picker opens on the applied folder";

    picker.Expect(mrOk, Data("Picked"));
    form->BrowseBackupFolderButtonClick(form->BrowseBackupFolderButton);
    EXPECT_EQ(form->ImageFolderEdit->Text(), Data("Picked/"));
}

TEST_F(FolderPagesTest, TheArchiveFolderIsRefusedAsRecorderFolderButAnotherLetterCaseIsAnotherFolder)
{
    engine->Images->Configuration->ImageFolder = Data("Archive/");
    form->RecorderFolderEdit->SetText("before");
    fs::create_directories(Data("Archive"));
    // Needs a file system that tells upper from lower case; elsewhere both names would mean one
    // folder.
    fs::create_directories(Data("ARCHIVE"));
    // Picked without a slash while the applied folder has one, so the comparison must not depend
    // on the separator.
    picker.Expect(mrOk, Data("Archive"));
    dialogs->ExpectMessageBox(idOk, "The Recorder Images Folder cannot be the same as the Security Images Folder");
    form->BrowseRecorderFolderButtonClick(form->BrowseRecorderFolderButton);
    EXPECT_EQ(form->RecorderFolderEdit->Text(), "before");

    picker.Expect(mrOk, Data("ARCHIVE/"));
    form->BrowseRecorderFolderButtonClick(form->BrowseRecorderFolderButton);
    // A pick that already ends in a slash does not get a second one.
    EXPECT_EQ(form->RecorderFolderEdit->Text(), Data("ARCHIVE/"));
}

TEST_F(FolderPagesTest, ThePrefixFieldRefusesWhatCannotStandInAFileName)
{
    for (const char key : {'*', '?', '/', '\\', ':', '<', '>', '"'})
        EXPECT_EQ(Typed("cam", key), 0) << key;
    for (const char key : {'[', ']', '|', ' ', 'a', '7', '~'})
        EXPECT_EQ(Typed("cam", key), key) << key;
    // Bytes of a multi-byte character arrive one at a time, and where char is signed this one is
    // negative. It must not be mistaken for a refused key.
    EXPECT_NE(Typed("cam", static_cast<char>(0xC3)), 0) << "the first byte of é";
    EXPECT_EQ(Typed("ca*", '\b'), '\b') << "backspace always works";
    // The check covers the whole resulting text: "m" is fine by itself but is refused because
    // "ca*" already holds a star.
    EXPECT_EQ(Typed("ca*", 'm'), 0) << "a text already outside the set refuses printable keys";
}

TEST_F(FolderPagesTest, ClearNowDeletesOnlyTheProgramsOwnStampedFilesOfThePrefix)
{
    const std::string archive = Data("Archive/");
    const std::string recorder = Data("Recorder/");
    const std::string outside = Data("Outside/");
    Make(outside, {std::string("Quorvane") + Stamp + ".jpg"});
    // Makes ten entries in a folder. Three can be deleted: the stamped .jpg, .BMP and .avi files.
    // The others each miss one condition: another extension, a longer prefix, no stamp, a
    // directory, or a link.
    const auto files = [&](const std::string& folder) {
        Make(folder, {std::string("Quorvane") + Stamp + ".jpg", std::string("Quorvane") + Stamp + ".BMP",
                      std::string("Quorvane") + Stamp + ".avi", std::string("Quorvane") + Stamp + ".png",
                      std::string("Quorvane2") + Stamp + ".jpg", "Quorvane.jpg", "holiday.jpg"});
        fs::create_directories(folder + "Quorvane" + Stamp + ".jpg.d");
        fs::create_directory(folder + std::string("Quorvane") + Stamp + "x.jpg");
        // The link's name fits the pattern exactly, so only its being a link protects it, and the
        // file it points to must survive too.
        fs::create_symlink(outside + "Quorvane" + Stamp + ".jpg", folder + "Quorvane" + "_2026-12-14_11-00-00-000.jpg");
    };
    files(archive);
    files(recorder);
    const std::set<std::string> kept = {std::string("Quorvane") + Stamp + ".png",
                                        std::string("Quorvane2") + Stamp + ".jpg",
                                        "Quorvane.jpg",
                                        "holiday.jpg",
                                        std::string("Quorvane") + Stamp + ".jpg.d",
                                        std::string("Quorvane") + Stamp + "x.jpg",
                                        "Quorvane_2026-12-14_11-00-00-000.jpg"};

    // "No" deletes nothing.
    form->ImageFolderEdit->SetText("  " + archive + "  ");
    form->FileNamePrefixEdit->SetText("");  // an emptied field acts as the product word
    dialogs->ExpectMessageBox(idNo, "This will delete all saved images in your Image Save Folder.\rDo you wish");
    form->ClearImageSaveFolderButtonClick(form->ClearImageSaveFolderButton);
    // All ten entries are still there: the seven kept ones and the three that "Yes" would delete.
    EXPECT_EQ(Names(archive).size(), kept.size() + 3);
    EXPECT_TRUE(form->ConfigImagesGroupBox->Enabled());

    dialogs->ExpectMessageBox(idYes, "Image Save Folder");
    form->ClearImageSaveFolderButtonClick(form->ClearImageSaveFolderButton);
    // The .BMP file is gone as well, so the extension is matched without regard to letter case.
    EXPECT_EQ(Names(archive), kept);
    EXPECT_EQ(form->ImageFolderEdit->Text(), archive) << "trimmed in place";
    EXPECT_TRUE(form->ClearImageSaveFolderButton->Enabled());
    EXPECT_EQ(Names(outside).size(), 1u) << "nothing through a link";

    // The recorder keeps its movies.
    form->RecorderFolderEdit->SetText(recorder);
    form->RecordedImagePrefixEdit->SetText("Quorvane");
    dialogs->ExpectMessageBox(idYes, "This will delete all saved images in your Image Recorder Folder.\r");
    form->ClearRecorderFolderButtonClick(form->ClearRecorderFolderButton);
    // In the recorder folder only the .jpg and .BMP files go, which leaves eight entries.
    std::set<std::string> keptWithMovie = kept;
    keptWithMovie.insert(std::string("Quorvane") + Stamp + ".avi");
    EXPECT_EQ(Names(recorder), keptWithMovie);
    EXPECT_TRUE(form->ClearRecorderFolderButton->Enabled());
}

TEST_F(FolderPagesTest, AMissingFolderDeletesNothingAndLeavesThePageEnabled)
{
    form->ImageFolderEdit->SetText(Data("Missing/"));
    // The question is asked even though the folder is missing. TearDown also makes sure that the
    // answer was used and that no error was reported.
    dialogs->ExpectMessageBox(idYes);
    form->ClearImageSaveFolderButtonClick(form->ClearImageSaveFolderButton);
    EXPECT_TRUE(form->ClearImageSaveFolderButton->Enabled());
    EXPECT_TRUE(form->FileNamePrefixEdit->Enabled());
}

} // namespace
