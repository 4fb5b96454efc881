// The programs page on the real main window: its exchange with the settings, the browse button
// with the shared open dialog, and F4 pressed in the window as the desktop delivers it.
#include "engine_fixture.h"

#include "notify/run.h"
#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "toolkit/check_box.h"
#include "toolkit/edit.h"
#include "toolkit/label.h"
#include "toolkit/list_view.h"
#include "toolkit/timer.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace {

using enginetest::EngineTest;

class RunPageTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Build();
        ASSERT_FALSE(engine->Failed());
    }
    TRun::TConfiguration& Settings() { return *engine->Run->Configuration; }
    std::vector<std::string> Captions() const
    {
        std::vector<std::string> captions;
        for (int i = 0; i < form->RunProgramList->Count(); ++i)
            captions.push_back(form->RunProgramList->Item(i)->Caption());
        return captions;
    }
};

TEST_F(RunPageTest, ThePageShowsTheListInItsOrderAndReadsTheSelectionBack)
{
    Settings().RunPrograms = true;
    Settings().CommandLines = {"/opt/zlight on", "/opt/alarm"};
    Settings().ProgramEnabled = {false, true};
    struct Row
    {
        int index;
        int selected;  // on the page
    };
    for (const Row& row : {Row{1, 1}, Row{9, -1}}) {
        SCOPED_TRACE(row.index);
        Settings().RunIndex = row.index;
        ASSERT_TRUE(Settings().WriteConfigurationToPanel());
        EXPECT_TRUE(form->RunProgramsCheckBox->Checked());
        EXPECT_EQ(Captions(), (std::vector<std::string>{"/opt/zlight on", "/opt/alarm"}));
        EXPECT_FALSE(form->RunProgramList->Item(0)->Checked());
        EXPECT_TRUE(form->RunProgramList->Item(1)->Checked());
        EXPECT_EQ(form->RunProgramList->ItemIndex(), row.selected);
    }

    // Nothing selected reads as 0; the page's edits are taken over whole.
    form->RunProgramList->Item(0)->SetChecked(true);
    form->RunProgramList->Delete(1);
    form->RunProgramsCheckBox->SetChecked(false);
    Settings().RunIndex = 5;
    ASSERT_TRUE(Settings().ReadConfigurationFromPanel());
    EXPECT_EQ(Settings().RunIndex, 0);
    EXPECT_FALSE(Settings().RunPrograms);
    EXPECT_EQ(Settings().CommandLines, std::vector<std::string>{"/opt/zlight on"});
    EXPECT_EQ(Settings().ProgramEnabled, std::vector<bool>{true});
    // Reading the page draws the indicator from its switch.
    EXPECT_EQ(engine->IndicatorGlyph(form->ProgramsActionIndicator), 5);
}

TEST_F(RunPageTest, OkCommitsAnEditOfTheSelectedProgramSilentlyWhenItIsValidAndNew)
{
    qvtest::TempDir dir;
    const std::string lamp = dir.File("lamp");
    const std::string siren = dir.File("siren");
    qvtest::WriteFile(lamp, "");
    qvtest::WriteFile(siren, "");
    Settings().CommandLines = {lamp};
    Settings().ProgramEnabled = {false};
    ASSERT_TRUE(Settings().WriteConfigurationToPanel());
    form->RunProgramList->SetItemIndex(0);

    // As Ok and Apply do: Modify with its own button as sender while the configuration is saved,
    // then the page read. No box in either case (the suite's dialogs would fail the test).
    const auto ok = [&](const std::string& typed) {
        form->RunProgramEdit->SetText(typed);
        engine->Quiet = true;
        form->ModifyRunProgramButton->OnClick(form->ModifyRunProgramButton);
        engine->Quiet = false;
        ASSERT_TRUE(Settings().ReadConfigurationFromPanel());
    };
    ok(dir.File("missing"));
    EXPECT_EQ(Settings().CommandLines, std::vector<std::string>{lamp});
    ok(lamp);  // unchanged: a duplicate of itself, silently
    EXPECT_EQ(Settings().CommandLines, std::vector<std::string>{lamp});
    ok(siren);
    EXPECT_EQ(Settings().CommandLines, std::vector<std::string>{siren});
    EXPECT_EQ(Settings().ProgramEnabled, std::vector<bool>{false});  // the tick stays
    EXPECT_TRUE(dialogs->Calls().empty());
}

TEST_F(RunPageTest, BrowsePutsTheChosenPathInTheFieldAndGivesTheDialogBackToTheConfigurationFile)
{
    TOpenDialog& dialog = *form->OpenFileDialog;
    dialog.InitialDir = "/home/user/";
    dialog.FileName = "Quorvane.ini";
    form->RunProgramEdit->SetText("Program to Run...");

    dialogs->ExpectOpenFile(false).ExpectOpenFile(true, "/usr/local/bin/lamp");
    for (const char* expected : {"Program to Run...", "/usr/local/bin/lamp"}) {
        form->RunProgramButton->OnClick(form->RunProgramButton);
        const TDialogCall asked = dialogs->Calls().back();
        EXPECT_EQ(asked.Text, "Select Program");
        // Programs here have no extension: the first entry lists every file.
        EXPECT_EQ(asked.Caption, "Programs|*|All Files (*)|*");
        EXPECT_EQ(form->RunProgramEdit->Text(), expected);
        EXPECT_EQ(dialog.Title, "Select Configuration File");
        EXPECT_EQ(dialog.Filter, "Configuration Files (*.ini)|*.ini");
        EXPECT_EQ(dialog.InitialDir, "/home/user/");
        EXPECT_EQ(dialog.FileName, "Quorvane.ini");
    }
    // Nothing was added: the user adds or modifies next.
    EXPECT_EQ(form->RunProgramList->Count(), 0);

    dialogs->ExpectOpenFile(false);
    EXPECT_FALSE(engine->SelectConfigurationFile(""));
    EXPECT_EQ(dialogs->Calls().back().Text, "Select Configuration File");
    EXPECT_EQ(dialogs->Calls().back().Caption, "Configuration Files (*.ini)|*.ini");
}

TEST_F(RunPageTest, F4InTheWindowSwitchesTheProgramsAndWritesTheSectionEachTime)
{
    engine->IniFile = folders.data.File("Quorvane.ini");
    qvtest::WriteFile(engine->IniFile, "[Run]\r\nRun Programs=1\r\nRun1 Program=/opt/lamp\r\nRun1 Enabled=1\r\n");
    ASSERT_TRUE(engine->ReadFromIniFile());
    ASSERT_TRUE(SetFileHiddenReadOnly(engine->IniFile));
    ASSERT_TRUE(Settings().RunPrograms);
    // Room for the text on the status line, which would otherwise scroll it.
    form->StatusLabel->SetBounds(0, 0, 400, 21);
    EXPECT_EQ(engine->IndicatorGlyph(form->ProgramsActionIndicator), 4);

    struct Row
    {
        const char* status;
        int glyph;
        const char* saved;
    };
    for (const Row& row : {Row{"Run Programs OFF", 5, "0"}, Row{"Run Programs ON", 4, "1"}}) {
        SCOPED_TRACE(row.status);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
        QCoreApplication::sendEvent(form->ExitButton->Widget(), &press);

        EXPECT_EQ(form->StatusLabel->Caption(), row.status);
        EXPECT_EQ(form->StatusLabel->FontColor(), clWhite);
        EXPECT_EQ(engine->TitleScrollTimer->Interval(), 5000);
        EXPECT_EQ(engine->IndicatorGlyph(form->ProgramsActionIndicator), row.glyph);
        EXPECT_EQ(form->RunProgramsCheckBox->Checked(), std::string(row.saved) == "1");
        IniFile ini(engine->IniFile);
        EXPECT_EQ(ini.ReadString("Run", "Run Programs", ""), row.saved);
        EXPECT_EQ(ini.ReadString("Run", "Run1 Program", ""), "/opt/lamp");
    }
    EXPECT_EQ(Captions(), std::vector<std::string>{"/opt/lamp"});
}

}  // namespace
