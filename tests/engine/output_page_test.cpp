// The output lines page on the real main window, F3 delivered as the desktop delivers it, and
// the I/O timer stepping the board's exchange with a pseudo-terminal playing the board.
#include "engine_fixture.h"

#include "dialog_script.h"

#include "alarmio/io_interface.h"
#include "alarmio/output_port.h"
#include "alarmio/output_ports.h"
#include "../alarmio/serial_board.h"
#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "pulse_server.h"
#include "runtime/shared/registry.h"
#include "runtime/system/serial_port_map.h"
#include "runtime/system/threaded_serial_port.h"
#include "toolkit/check_box.h"
#include "toolkit/combo_box.h"
#include "toolkit/draw_grid.h"
#include "toolkit/edit.h"
#include "toolkit/label.h"
#include "toolkit/panel.h"
#include "toolkit/timer.h"
#include "toolkit/track_bar.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace {

using enginetest::EngineTest;
using qvtest::TBoardManner;

// Every test here works on a built engine and its real output page. Settings pass from memory to
// the page through WriteConfigurationToPanel and back through ReadConfigurationFromPanel, and the
// tests change one side and check the other. Grid clicks and most changes go straight to the
// control's handler, while F3 is sent as a Qt key event. The derived timer fixture adds a
// simulated serial board on COM 3 and first lets its opening exchange finish, so that later
// traffic belongs to the test.
class OutputPageTest : public EngineTest
{
protected:
    // The tests need a finished engine, so a failed build stops here and the test body is not run.
    void SetUp() override
    {
        EngineTest::SetUp();
        Build();
        ASSERT_FALSE(engine->Failed());
    }
    TOutputPorts::TConfiguration& Settings() { return *engine->OutputPorts->Configuration; }
    // A release of the mouse over a cell of the output grid.
    void ClickCell(int col, int row)
    {
        TStringGrid* grid = form->OutputGrid;
        // Aiming at the middle of the cell's rectangle keeps the point away from the grid lines,
        // so the handler has to resolve it to this column and row.
        const TRect r = grid->CellRect(col, row);
        grid->OnMouseUp(grid, TMouseButton::mbLeft, 0, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }
};

TEST_F(OutputPageTest, F3InTheWindowSwitchesTheOutputsAndWritesTheSectionEachTime)
{
    engine->IniFile = folders.data.File("Quorvane.ini");
    qvtest::WriteFile(engine->IniFile, "[Outputs]\r\nEnable Outputs=1\r\nName 3=Horn\r\nEnabled 3=1\r\n");
    ASSERT_TRUE(engine->ReadFromIniFile());
    // The file is hidden and read-only when the key arrives, so the save has to cope with those
    // attributes and still get the new value into the file.
    ASSERT_TRUE(SetFileHiddenReadOnly(engine->IniFile));
    form->StatusLabel->SetBounds(0, 0, 400, 21);
    EXPECT_EQ(engine->IndicatorGlyph(form->OutputActionIndicator), 10);
    // The rows depend on their order. The file switched the outputs on, so the first F3 turns them
    // off and the second turns them on again.
    const struct
    {
        const char* status;
        int glyph;
        const char* saved;
    } rows[] = {{"Outputs OFF", 11, "0"}, {"Outputs ON", 10, "1"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier);
        // The key goes to a button inside the window and not to the form itself, so the window
        // must catch F3 even when a child control receives it.
        QCoreApplication::sendEvent(form->ExitButton->Widget(), &press);
        EXPECT_EQ(form->StatusLabel->Caption(), row.status);
        EXPECT_EQ(form->StatusLabel->FontColor(), clWhite);
        EXPECT_EQ(engine->IndicatorGlyph(form->OutputActionIndicator), row.glyph);
        EXPECT_EQ(form->EnableOutputsCheckBox->Checked(), std::string(row.saved) == "1");
        IniFile ini(engine->IniFile);
        EXPECT_EQ(ini.ReadString("Outputs", "Enable Outputs", ""), row.saved);
        EXPECT_EQ(ini.ReadString("Outputs", "Name 3", ""), "Horn");
    }
}

TEST_F(OutputPageTest, TheKlaxonTickMovesAndOnlyNamedLinesTakeTicks)
{
    Settings().Lines[1]->Name = "Gate";
    Settings().Lines[4]->Name = "Horn";
    ASSERT_TRUE(Settings().WriteConfigurationToPanel());
    // Each row starts from the state the one before it left, so they cannot be reordered. Column 1
    // holds the enable tick, column 2 the klaxon tick and column 3 the name.
    const struct
    {
        const char* why;
        int col, row;
        int klaxonLine;
        bool klaxon;
        bool line2Enabled;
    } rows[] = {
        {"tick line 5", 2, 4, 4, true, false},
        {"tick line 2: the tick moves", 2, 1, 1, true, false},
        {"untick line 2", 2, 1, 1, false, false},
        {"an unnamed line refuses the klaxon", 2, 6, 1, false, false},
        {"an unnamed line refuses enabling", 1, 6, 1, false, false},
        {"enable line 2", 1, 1, 1, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        ClickCell(row.col, row.row);
        EXPECT_EQ(Settings().EnableKlaxon, row.klaxon);
        // The klaxon line is compared only while the klaxon is on; in the later rows the number in
        // the table is not checked.
        if (row.klaxon) {
            EXPECT_EQ(Settings().KlaxonLine, row.klaxonLine);
        }
        // Adding up the flags catches a tick that was set on the new line but not removed from the
        // old one: the sum would be 2.
        int marked = 0;
        for (const auto& line : Settings().Lines)
            marked += line->UseForKlaxon;
        EXPECT_EQ(marked, row.klaxon ? 1 : 0);
        EXPECT_FALSE(Settings().Lines[6]->Enabled || Settings().Lines[6]->UseForKlaxon);
        EXPECT_EQ(Settings().Lines[1]->Enabled, row.line2Enabled);
        EXPECT_EQ(form->OutputGrid->Col(), 3) << "the name column takes the keys";
    }
    // Naming a line away clears its ticks and the klaxon switch with them.
    ClickCell(2, 4);
    ASSERT_TRUE(Settings().EnableKlaxon);
    // Three spaces count as no name at all. The stored name becomes empty, and a line without a
    // name may keep neither its tick nor the klaxon.
    form->OutputGrid->OnSetEditText(form->OutputGrid, 3, 4, "   ");
    EXPECT_FALSE(Settings().Lines[4]->UseForKlaxon);
    EXPECT_FALSE(Settings().EnableKlaxon);
    EXPECT_EQ(Settings().Lines[4]->Name, "");
}

TEST_F(OutputPageTest, ThePageShowsAndReadsItsFields)
{
    EXPECT_EQ(form->VolumeTrackBar->Hint(), "Wav File Volume = 100%");
    form->VolumeTrackBar->SetPosition(35);
    EXPECT_EQ(form->KlaxonVolumePanel->Caption(), "35%");
    EXPECT_EQ(form->VolumeTrackBar->Hint(), "Wave File Volume = 35%");
    EXPECT_EQ(form->KlaxonVolumePanel->Hint(), "Wave File Volume = 35%");

    // An empty file name in the settings is shown on the page as klaxon.wav in the data folder.
    Settings().KlaxonWavFile.clear();
    ASSERT_TRUE(Settings().WriteConfigurationToPanel());
    EXPECT_EQ(form->KlaxonWavFileEdit->Text(), hub->DataFolder + "klaxon.wav");
    // The 35 set above was only on the page and was never read into the settings, so writing the
    // settings moves the slider back to 100.
    EXPECT_EQ(form->VolumeTrackBar->Position(), 100);

    form->SirenWarningEnabledCheckBox->SetChecked(true);
    form->SirenWarningIntervalEdit->SetText("0");
    form->KlaxonWavFileEdit->SetText(folders.data.File("missing.wav"));
    form->VolumeTrackBar->SetPosition(35);
    // This read takes in the three values set above and also checks them: the zero interval and
    // the missing file are rejected, while the volume of 35 is kept as it is.
    ASSERT_TRUE(Settings().ReadConfigurationFromPanel());
    EXPECT_FALSE(Settings().SirenWarningEnabled) << "an interval of 0 turns the warning off";
    EXPECT_EQ(Settings().KlaxonWavFile, "") << "only an existing file is kept";
    EXPECT_EQ(Settings().WavFileVolume, 35);
    EXPECT_FALSE(Settings().EnableOutputs) << "no COM port chosen";
}

TEST_F(OutputPageTest, TheTwoPortBoxesShowTheSamePort)
{
    qvtest::TSerialBoard first;
    qvtest::TSerialBoard second;
    // Both boards are given COM numbers in the store before the page is written, because the
    // assertion below expects COM 7 in the list which that write fills.
    TSerialPortMap map(hub->Registry->Store);
    ASSERT_TRUE(map.Map(first.Name, 3));
    ASSERT_TRUE(map.Map(second.Name, 7));
    ASSERT_TRUE(Settings().WriteConfigurationToPanel());
    ASSERT_GE(form->OutputsComPortComboBox->IndexOf("COM 7"), 0);
    // The input page's list as a port plugged in since would make it: positions differ.
    form->InputsComPortComboBox->SetItems({"COM 1", "COM 3", "COM 7"});
    form->OutputsComPortComboBox->SetItemIndex(form->OutputsComPortComboBox->IndexOf("COM 7"));
    // The handler must carry the choice over by its text. In the input list made above COM 7
    // stands at position 2, and an index copied from the other list could select a different port.
    form->OutputsComPortComboBox->OnChange(form->OutputsComPortComboBox);
    EXPECT_EQ(form->InputsComPortComboBox->Text(), "COM 7");
}

TEST_F(OutputPageTest, BrowsingStartsAtTheFileAndHandsTheDialogBack)
{
    // The same dialog object also serves the choice of configuration files. These values mark its
    // state before browsing and must be found unchanged at the end, together with its title and
    // filter.
    form->OpenFileDialog->InitialDir = "/configurations/";
    form->OpenFileDialog->FileName = "mine.ini";
    const std::string chosen = folders.data.File("sounds/bell.wav");
    std::filesystem::create_directories(folders.data.File("sounds"));
    qvtest::WriteFile(chosen, "RIFF");
    // The scoped object takes ownership of the script; the plain pointer is kept only to read what
    // was shown, and is valid as long as scoped lives.
    auto* script = new qvtest::TShownDialogs;
    TScopedDialogs scoped{std::unique_ptr<TDialogService>(script)};
    // The first dialog returns the chosen file and the second is cancelled, so the edit must still
    // show the first choice at the end.
    script->ExpectOpenFile(true, chosen).ExpectOpenFile(false);

    // With no file set, browsing has to start at the default sound in the data folder. With one
    // set, it has to start in that file's folder with its name filled in.
    Settings().KlaxonWavFile.clear();
    form->BrowseKlaxonWavFileButton->Click();
    Settings().KlaxonWavFile = chosen;
    form->BrowseKlaxonWavFileButton->Click();

    ASSERT_EQ(script->shown.size(), 2u);
    EXPECT_EQ(script->shown[0].InitialDir, hub->DataFolder);
    EXPECT_EQ(script->shown[0].FileName, "klaxon.wav");
    EXPECT_EQ(script->shown[0].Title, "Select Ruzado Wav File");
    EXPECT_EQ(script->shown[0].Filter, "Wav Sound Files (*.wav)|*.wav");
    EXPECT_EQ(script->shown[1].InitialDir, folders.data.File("sounds/"));
    EXPECT_EQ(script->shown[1].FileName, "bell.wav");
    EXPECT_EQ(form->KlaxonWavFileEdit->Text(), chosen);
    EXPECT_EQ(form->OpenFileDialog->InitialDir, "/configurations/");
    EXPECT_EQ(form->OpenFileDialog->FileName, "mine.ini");
    EXPECT_EQ(form->OpenFileDialog->Title, "Select Configuration File");
    EXPECT_EQ(form->OpenFileDialog->Filter, "Configuration Files (*.ini)|*.ini");
    EXPECT_TRUE(script->UnexpectedCalls().empty());
}

TEST_F(OutputPageTest, TheSoundTestPlaysTheFileOnTheSinkAndPutsEverySwitchBack)
{
    qvtest::TPulseServer pulse;
    const std::string unavailable = pulse.RecordingUnavailable();
    // Without a way to record the sink there is nothing to listen to, so the test is skipped with
    // the reason and does not fail.
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    pulse.UseInThisProcess();
    const std::string raw = folders.data.File("sink.raw");
    qvtest::TChild recorder;
    ASSERT_TRUE(pulse.Record(recorder, raw));
    // Marks how much had been recorded before the click, so the search for sound below starts from
    // here and earlier recording cannot satisfy it.
    const std::size_t from = qvtest::RecordedWindows(raw);
    const std::string sound = folders.data.File("tone.wav");
    qvtest::WriteToneWav(sound, 0.5);
    ASSERT_TRUE(Settings().WriteConfigurationToPanel());
    form->KlaxonWavFileEdit->SetText(sound);
    // The wave switch is off when the button is clicked, yet the file must be heard. The test
    // therefore has to override the switch for the playback, and the checks below make sure that
    // it is off again.
    form->EnableKlaxonWavCheckBox->SetChecked(false);
    form->EnableKlaxonWavPanicCheckBox->SetChecked(true);
    Settings().EnableKlaxon = true;
    form->StatusLabel->SetBounds(0, 0, 400, 21);
    engine->ShowHideConfigGroupBox(form->ConfigOutputGroupBox, true);

    form->TestKlaxonWavButton->Click();
    EXPECT_TRUE(qvtest::WaitForLoud(raw, from, std::chrono::seconds(20)));
    EXPECT_FALSE(Settings().EnableOutputs) << "no COM port: read as off, and put back";
    EXPECT_TRUE(Settings().EnableKlaxon);
    EXPECT_FALSE(Settings().EnableKlaxonWav);
    EXPECT_FALSE(Settings().WavPlaying);
    EXPECT_EQ(Settings().KlaxonWavFile, sound);
    EXPECT_EQ(form->StatusLabel->Caption(), "Press ESC to cancel");
    pulse.LeaveThisProcess();
}

// The board is a member, so it exists before SetUp runs and its name can be mapped there. Tick
// calls the timer's handler directly, which lets a test advance the exchange step by step without
// waiting for the interval.
class IOTimerTest : public OutputPageTest
{
protected:
    void SetUp() override
    {
        OutputPageTest::SetUp();
        ASSERT_TRUE(TSerialPortMap(hub->Registry->Store).Map(board.Name, 3));
        engine->IOInterface->Port->PortNumber = 3;
        // The board's first open switches every output off: let that pass, and forget it.
        engine->Configured = true;
        // Each poll also makes a tick, since the exchange moves only when the timer's handler
        // runs. The opening is over when the interface has settled, is idle and the board hears
        // nothing more.
        ASSERT_TRUE(qvtest::PumpUntil([&] {
            Tick();
            return !engine->IOInterface->Settling() && engine->IOInterface->State() == TIOInterface::Idle &&
                   board.Quiet();
        }));
        // Drops the commands of the opening exchange, so Heard later returns only what the test
        // itself caused.
        board.Forget();
        engine->Configured = false;
    }
    void Tick() { form->IOTimer->OnTimer(form->IOTimer); }
    qvtest::TSerialBoard board;
};

TEST_F(IOTimerTest, TheTimerStepsTheBoardOnlyOnceConfiguredAndOutOfGridMode)
{
    // The row that steps has to be last: it leaves the interface in the middle of an exchange, and
    // a later row expecting Idle would fail.
    const struct
    {
        const char* why;
        bool configured, gridMode;
        bool steps;
    } rows[] = {
        {"before any configuration", false, false, false},
        {"while the grid is edited", true, true, false},
        {"configured", true, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        engine->Configured = row.configured;
        engine->GridMode = row.gridMode;
        Tick();
        EXPECT_EQ(engine->IOInterface->State() != TIOInterface::Idle, row.steps);
        // The timer runs every 5 ms while an exchange is under way and falls back to 250 ms when
        // there is nothing to step.
        EXPECT_EQ(form->IOTimer->Interval(), row.steps ? 5 : 250);
    }
    ASSERT_TRUE(qvtest::PumpUntil([&] { return engine->IOInterface->Received() >= 9; }));
    // The reply has arrived, so a few ticks must be enough to work through it. The limit of four
    // keeps a stuck exchange from looping forever; the checks below would then fail.
    for (int i = 0; i < 4 && engine->IOInterface->State() != TIOInterface::Idle; ++i)
        Tick();
    EXPECT_EQ(engine->IOInterface->InputValue(), 5);
    EXPECT_EQ(form->IOTimer->Interval(), 250);
}

TEST_F(IOTimerTest, TheKlaxonTestSwitchesTheLineForHalfASecondAndRestoresTheSwitches)
{
    engine->Configured = true;
    // Here the real timer drives the board, because the test cannot call Tick while the button's
    // click is still running.
    form->IOTimer->SetEnabled(true);
    Settings().Lines[4]->Name = "Horn";
    Settings().SetKlaxonLine(4);
    ASSERT_TRUE(Settings().WriteConfigurationToPanel());
    form->OutputsComPortComboBox->SetItemIndex(form->OutputsComPortComboBox->IndexOf("COM 3"));
    form->EnableOutputsCheckBox->SetChecked(true);
    form->EnableKlaxonWavCheckBox->SetChecked(true);
    // Changed after the page was written, so the klaxon is off when the button is clicked. The
    // test has to switch it on for its own use and leave it off afterwards.
    Settings().EnableKlaxon = false;

    engine->ShowHideConfigGroupBox(form->ConfigOutputGroupBox, true);  // the Test buttons act on their page
    const auto started = std::chrono::steady_clock::now();
    form->TestKlaxonButton->Click();
    const auto took = std::chrono::steady_clock::now() - started;
    // The click may return before the board has read the last command, so the list is taken only
    // once the line is quiet.
    ASSERT_TRUE(qvtest::PumpUntil([&] { return board.Quiet(); }));
    std::vector<std::string> commands;
    for (const std::string& line : board.Heard())
        if (line != "I0")
            commands.push_back(line);
    EXPECT_EQ(commands, (std::vector<std::string>{"N5", "F5"}));
    EXPECT_GE(took, std::chrono::milliseconds(500)) << "off no sooner than half a second after on";
    EXPECT_FALSE(Settings().EnableKlaxon) << "restored";
    EXPECT_TRUE(Settings().EnableKlaxonWav) << "restored";
    EXPECT_FALSE(Settings().KlaxonOn);
    // Stops the timer before the fixture is taken down, so no further tick reaches the board.
    form->IOTimer->SetEnabled(false);
}

} // namespace
