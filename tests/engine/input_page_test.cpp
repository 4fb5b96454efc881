// The input lines page on the real main window: the grid's ticks and names, the plain controls,
// the panic memo's count, the COM port mirror, Cancel, and F13 delivered as the desktop delivers it.
#include "engine_fixture.h"

#include "alarmio/input_port.h"
#include "alarmio/input_ports.h"
#include "alarmio/io_interface.h"
#include "runtime/system/threaded_serial_port.h"
#include "../alarmio/serial_board.h"
#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "runtime/shared/registry.h"
#include "runtime/system/serial_port_map.h"
#include "toolkit/check_box.h"
#include "toolkit/combo_box.h"
#include "toolkit/dialog_service.h"
#include "toolkit/draw_grid.h"
#include "toolkit/edit.h"
#include "toolkit/label.h"
#include "toolkit/memo.h"
#include "toolkit/panel.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace {

using enginetest::EngineTest;
using TConfiguration = TInputPorts::TConfiguration;

class InputPageTest : public EngineTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run before Build, and the engine and form are used only after it.
        // A fatal failure in here keeps the test body from running.
        EngineTest::SetUp();
        Build();
        ASSERT_FALSE(engine->Failed());
        Settings().Lines[0]->Name = "Door";
        Settings().Lines[2]->Name = "Button";
        ASSERT_TRUE(Settings().WriteConfigurationToPanel());
    }
    TConfiguration& Settings() { return *engine->InputPorts->Configuration; }
    TStringGrid* Grid() { return form->InputGrid; }
    // A release of the mouse over a cell of the input grid.
    void ClickCell(int col, int row)
    {
        // Aiming at the middle of the cell keeps the point clear of the grid lines, where the cell
        // hit could be ambiguous.
        const TRect r = Grid()->CellRect(col, row);
        Grid()->OnMouseUp(Grid(), TMouseButton::mbLeft, 0, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }
    std::string Ticks()
    {
        std::string ticks;
        for (const auto& line : Settings().Lines)
            ticks += std::string(line->Enabled ? "E" : "-") + (line->UseForStartStop ? "S" : "-") +
                     (line->UseForPanic ? "P" : "-") + " ";
        return ticks;
    }
};

TEST_F(InputPageTest, TicksFollowTheButtonRulesAndOnlyNamedLinesTakeThem)
{
    // The rows build on each other, so their order matters. Columns are 1 enable, 2 start/stop, 3
    // panic and 4 name; rows count from 0, the descriptions from 1. Start/stop set on row 0 moves
    // to row 2 at the next click, clearing row 0, and a second click on row 2 leaves no line,
    // which is -1.
    const struct
    {
        const char* why;
        int col, row;
        const char* ticks;
        int startStop, panic;
    } rows[] = {
        {"an unnamed line refuses", 2, 1, "--- --- --- --- ", -1, -1},
        {"start/stop on line 1", 2, 0, "-S- --- --- --- ", 0, -1},
        {"start/stop moves to line 3", 2, 2, "--- --- -S- --- ", 2, -1},
        {"and off again", 2, 2, "--- --- --- --- ", -1, -1},
        {"one line may be both buttons", 3, 0, "--P --- --- --- ", -1, 0},
        {"", 2, 0, "-SP --- --- --- ", 0, 0},
        {"enabling is its own column", 1, 2, "-SP --- E-- --- ", 0, 0},
        {"the number column changes nothing", 0, 2, "-SP --- E-- --- ", 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        ClickCell(row.col, row.row);
        EXPECT_EQ(Ticks(), row.ticks);
        EXPECT_EQ(Settings().StartStopLine, row.startStop);
        EXPECT_EQ(Settings().PanicLine, row.panic);
        EXPECT_EQ(Grid()->Col(), 4) << "the name column takes the keys";
    }
    // The placeholder text and plain blanks both count as having no name.
    for (const char* unnamed : {"Name...", "   "}) {
        SCOPED_TRACE(unnamed);
        // Each pass sets the name, both buttons and the enable tick again, because the pass before
        // cleared them.
        Settings().Lines[0]->Name = "Door";
        Settings().SetButtonLine(TConfiguration::StartStop, 0);
        Settings().SetButtonLine(TConfiguration::Panic, 0);
        Settings().Lines[0]->Enabled = true;
        Grid()->OnSetEditText(Grid(), 4, 0, unnamed);
        EXPECT_EQ(Settings().Lines[0]->Name, "");
        EXPECT_EQ(Ticks().substr(0, 4), "--- ");
        EXPECT_EQ(Settings().StartStopLine, -1);
        EXPECT_EQ(Settings().PanicLine, -1);
        std::string shown;
        Grid()->OnGetEditText(Grid(), 4, 0, shown);
        EXPECT_EQ(shown, "Name...");
    }
}

TEST_F(InputPageTest, TheGridFillsItsWidthAndNeverScrollsSideways)
{
    form->InputGridPanel->SetBounds(0, 0, 300, 80);
    // Pending layout events are handled first, so that the width read next is the one after the
    // panel's change.
    QCoreApplication::processEvents();
    const int width = Grid()->Width();
    Grid()->OnResize(Grid());
    for (int col = 0; col < 4; ++col)
        EXPECT_EQ(Grid()->ColWidths(col), 19);
    // The name column takes what is left after four columns of 19, together 76, and four grid
    // lines. A grid 300 wide with lines of 1 would give it 220.
    EXPECT_EQ(Grid()->ColWidths(4), width - 4 * Grid()->GridLineWidth() - 76);
    Grid()->SetLeftCol(2);
    if (Grid()->OnTopLeftChanged)
        Grid()->OnTopLeftChanged(Grid());
    EXPECT_EQ(Grid()->LeftCol(), 0);
}

TEST_F(InputPageTest, ThePageShowsAndReadsItsFields)
{
    // All three values are ones the page cannot show as they are: a key code outside the list, a
    // hold time below the range and an empty message.
    Settings().PushButtonKey = 99;
    Settings().PushButtonHoldTime = 0;
    Settings().PanicMessage.clear();
    ASSERT_TRUE(Settings().WriteConfigurationToPanel());
    EXPECT_EQ(form->PushButtonKeyComboBox->Text(), "None") << "a code not in the list";
    EXPECT_EQ(form->PushButtonCountEdit->Text(), "2");
    EXPECT_EQ(form->SMSPanicMemo->Text(), "Panic SMS Message...");

    // Hold times from 1 to 30 are kept. 45 is cut to 30, while 0 and text that is no number become
    // 2.
    const struct
    {
        const char* hold;
        int kept;
    } holds[] = {{"0", 2}, {"1", 1}, {"45", 30}, {"x", 2}};
    for (const auto& row : holds) {
        form->PushButtonCountEdit->SetText(row.hold);
        ASSERT_TRUE(Settings().ReadConfigurationFromPanel());
        EXPECT_EQ(Settings().PushButtonHoldTime, row.kept) << row.hold;
    }
    form->PushButtonKeyComboBox->SetItemIndex(1);
    form->EnableInputsCheckBox->SetChecked(true);
    form->SoundKlaxonPanicCheckBox->SetChecked(true);
    ASSERT_TRUE(Settings().ReadConfigurationFromPanel());
    EXPECT_EQ(Settings().PushButtonKey, 163) << "Right CTRL";
    EXPECT_TRUE(Settings().EnableInputs) << "without a COM port: the key still works";
    EXPECT_TRUE(Settings().SoundPanicKlaxon);
    EXPECT_EQ(Settings().PanicMessage, "") << "the placeholder is no message";
    // Blanks around the message are trimmed, but the line break inside it stays.
    form->SMSPanicMemo->SetText("  Help\r\nnow  ");
    ASSERT_TRUE(Settings().ReadConfigurationFromPanel());
    EXPECT_EQ(Settings().PanicMessage, "Help\r\nnow");
}

TEST_F(InputPageTest, ThePanicMemoCountsTheSentTextAndWarnsOnceAt160)
{
    // The five typed characters count as 22, the length of the text that replaces them when the
    // message is sent.
    form->SMSPanicMemo->SetText("$Time");
    EXPECT_EQ(form->SMSPanicMemo->Hint(), "22 Characters Entered");
    // The scope owns the script; the bare pointer is kept only to query it while the scope lives.
    auto* script = new TScriptedDialogs;
    TScopedDialogs scoped{std::unique_ptr<TDialogService>(script)};
    script->ExpectMessageBox(idOk, "Unconcatenated SMS messages may only have 160 characters.");
    for (const int length : {159, 160, 161}) {
        // For 160 this is 138 letters plus the 22 of the time mark, so the memo itself holds only
        // 143 characters. The lower-case spelling counts the same.
        form->SMSPanicMemo->SetText(std::string(static_cast<std::size_t>(length - 22), 'a') + "$time");
        char key = 'b';
        form->SMSPanicMemo->OnKeyPress(form->SMSPanicMemo, key);
        EXPECT_EQ(key, 'b') << "the key is never swallowed";
        // The calls add up over the loop, so the expected one at 161 is still the box from 160.
        EXPECT_EQ(script->Calls().size(), length < 160 ? 0u : 1u) << "the box shows at exactly 160 only: " << length;
    }
    EXPECT_EQ(script->Calls().size(), 1u);
    EXPECT_TRUE(script->UnexpectedCalls().empty());
}

TEST_F(InputPageTest, TheTwoPortBoxesMirrorEachOtherWithoutRecursion)
{
    qvtest::TSerialBoard first;
    qvtest::TSerialBoard second;
    TSerialPortMap map(hub->Registry->Store);
    // Both ports are mapped before the pages are filled, so that the boxes can list them.
    ASSERT_TRUE(map.Map(first.Name, 3));
    ASSERT_TRUE(map.Map(second.Name, 7));
    ASSERT_TRUE(Settings().WriteConfigurationToPanel());
    ASSERT_TRUE(engine->OutputPorts->Configuration->WriteConfigurationToPanel());
    TComboBox* in = form->InputsComPortComboBox;
    TComboBox* out = form->OutputsComPortComboBox;
    ASSERT_GE(in->IndexOf("COM 7"), 0);
    int outChanges = 0;
    const TNotifyEvent mirror = out->OnChange;
    // The wrapper counts calls and passes them on. It refers to locals of this test, so the
    // original handler is put back below.
    out->OnChange = [&](TObject* sender) {
        ++outChanges;
        mirror(sender);
    };
    in->SetItemIndex(in->IndexOf("COM 7"));
    in->OnChange(in);
    EXPECT_EQ(out->Text(), "COM 7");
    EXPECT_EQ(outChanges, 0) << "the other box's handler stays quiet";
    out->OnChange = mirror;
    out->SetItemIndex(out->IndexOf("COM 3"));
    out->OnChange(out);
    EXPECT_EQ(in->Text(), "COM 3");

    ASSERT_TRUE(Settings().ReadConfigurationFromPanel());
    EXPECT_EQ(engine->IOInterface->Port->PortNumber, 3) << "the board takes the inputs page's port";
}

TEST_F(InputPageTest, CancelAfterGridEditsPutsTheLinesAndButtonsBack)
{
    engine->IniFile = folders.data.File("Quorvane.ini");
    Settings().SetButtonLine(TConfiguration::StartStop, 0);
    Settings().SetButtonLine(TConfiguration::Panic, 2);
    // The starting state is on disk as well as in memory before the configuration is opened.
    ASSERT_TRUE(engine->WriteToIniFile());
    form->ConfigButtonClick(form->ConfigButton);
    ASSERT_TRUE(engine->Configuring);
    const std::string before = Ticks();
    // The two clicks swap the buttons: "-S- --- --P --- " becomes "--P --- -S- --- ".
    ClickCell(2, 2);
    ClickCell(3, 0);
    Grid()->OnSetEditText(Grid(), 4, 2, "Bell");
    // Without this check, edits that had no effect would let the Cancel checks pass.
    ASSERT_NE(Ticks(), before);
    form->CancelConfigButtonClick(form->CancelConfigButton);
    EXPECT_EQ(Ticks(), before);
    EXPECT_EQ(Settings().Lines[2]->Name, "Button");
    EXPECT_EQ(Settings().StartStopLine, 0);
    EXPECT_EQ(Settings().PanicLine, 2);
}

TEST_F(InputPageTest, F13InTheWindowSwitchesTheInputsAndWritesTheSectionEachTime)
{
    engine->IniFile = folders.data.File("Quorvane.ini");
    qvtest::WriteFile(engine->IniFile, "[Inputs]\r\nEnable=1\r\nName 2=Door\r\nEnabled 2=1\r\n");
    ASSERT_TRUE(engine->ReadFromIniFile());
    // The file is made hidden and read-only, so each switch has to get its write through in spite
    // of that.
    ASSERT_TRUE(SetFileHiddenReadOnly(engine->IniFile));
    engine->SetStatusIndicators();
    form->StatusLabel->SetBounds(0, 0, 400, 21);
    EXPECT_EQ(engine->IndicatorGlyph(form->InputsStatusLabelButton), 16);
    // Each press toggles the inputs, which start enabled, so OFF must come first.
    const struct
    {
        const char* status;
        int glyph;
        const char* saved;
    } rows[] = {{"Inputs OFF", 17, "0"}, {"Inputs ON", 16, "1"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F13, Qt::NoModifier);
        // The key goes to a child control, not to the main window, so the switch has to work from
        // there too.
        QCoreApplication::sendEvent(form->ExitButton->Widget(), &press);
        EXPECT_EQ(form->StatusLabel->Caption(), row.status);
        EXPECT_EQ(form->StatusLabel->FontColor(), clWhite);
        EXPECT_EQ(engine->IndicatorGlyph(form->InputsStatusLabelButton), row.glyph);
        EXPECT_EQ(form->EnableInputsCheckBox->Checked(), std::string(row.saved) == "1");
        // The file is opened anew after each press, and the name check shows that the write kept
        // the rest of the section.
        IniFile ini(engine->IniFile);
        EXPECT_EQ(ini.ReadString("Inputs", "Enable", ""), row.saved);
        EXPECT_EQ(ini.ReadString("Inputs", "Name 2", ""), "Door");
    }
}

} // namespace
