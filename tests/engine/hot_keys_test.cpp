// The window's hot keys: the module keys save their section at once, F12 switches the error
// questions for the session only, Esc ends the innermost mode, and context help.
#include "engine_fixture.h"

#include "notify/sms.h"
#include "platform/date_time.h"
#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "store/images.h"
#include "toolkit/glyph_button.h"
#include "toolkit/label.h"
#include "toolkit/virtual_keys.h"

#include <sys/stat.h>

namespace {

using enginetest::EngineTest;

// The function key codes run on from vk::F1 without a gap, so F(1) is vk::F1 itself and F(8) is
// vk::F1 + 7. The sum is an int, hence the cast back to the key type.
constexpr unsigned short F(int n)
{
    return static_cast<unsigned short>(vk::F1 + n - 1);
}

class HotKeys : public EngineTest
{
protected:
    // Build comes first because the engine must exist before its IniFile can be pointed at the
    // data folder. Both switches are written as false, so a key press that works shows up as a
    // change to true. The file is made hidden and read-only last, after the plain writes, which
    // leaves it in the state the engine is expected to restore after each save.
    void SetUp() override
    {
        EngineTest::SetUp();
        Build();
        ASSERT_FALSE(engine->Failed());
        engine->IniFile = folders.data.File("Quorvane.ini");
        IniFile ini(engine->IniFile);
        ini.WriteBool("Images", "Save Images", false);
        ini.WriteBool("SMS", "Notify By SMS", false);
        ASSERT_TRUE(SetFileHiddenReadOnly(engine->IniFile));
    }
    // The fault hook and the clock are set through free functions, not through the engine, so they
    // would carry over into the next test if they were not reset here.
    void TearDown() override
    {
        SetFileModeFaultHook(nullptr);
        SetClockForTesting(nullptr);
        EngineTest::TearDown();
    }
    // Calls the engine's key handler directly, with no window event in between. The key is passed
    // by value, so a test does not see whether the handler changed it.
    void Press(unsigned short key, TShiftState shift = 0) { engine->ParseHotKeys(key, shift); }
    std::string IniText() const { return qvtest::ReadFile(engine->IniFile); }
    // Masks the file type bits away and keeps the permissions. The structure starts zeroed, so a
    // failed stat gives 0, which cannot be mistaken for the expected 0400.
    unsigned IniMode() const
    {
        struct stat info{};
        stat(engine->IniFile.c_str(), &info);
        return info.st_mode & 0777;
    }
};

TEST_F(HotKeys, F8SavesTheImagesSectionAtOnceAndStartsTheAlertPeriodAfresh)
{
    // A fixed time lets LastResetTime be compared for equality below; with a running clock the two
    // readings would differ.
    const TDateTime now = EncodeDate(2026, 12, 14) + EncodeTime(11, 0, 0, 0);
    SetClockForTesting([now] { return now; });
    // Each alert field gets a value other than zero first, so the zeros checked after the key
    // press can only come from the reset.
    engine->AlertCount = 7;
    engine->LastAlertTime = now - 1;
    engine->AlertPeriodStart = 1000;  // on the steady clock

    Press(F(8));
    EXPECT_TRUE(engine->Images->Configuration->SaveImages);
    // A new IniFile object reads the file again, so this passes only if the key press has already
    // written it. The default is empty, which keeps a missing entry apart from a stored one.
    EXPECT_EQ(IniFile(engine->IniFile).ReadString("Images", "Save Images", ""), "1");
    EXPECT_EQ(engine->AlertCount, 0);
    EXPECT_EQ(engine->LastAlertTime, 0);
    EXPECT_EQ(engine->AlertPeriodStart, 0);
    EXPECT_EQ(engine->LastResetTime, now);
    // Back to hidden and read-only between writes.
    EXPECT_EQ(IniMode(), 0400u);
}

TEST_F(HotKeys, AModuleKeyInConfigurationModeChangesNothing)
{
    engine->Configuring = true;
    engine->AlertCount = 3;
    // The whole text is compared, not just the SMS entry, so a rewrite of another section would
    // fail the test too.
    const std::string before = IniText();
    Press(F(5));
    EXPECT_FALSE(engine->SMS->Configuration->NotifyBySMS);
    EXPECT_EQ(IniText(), before);
    EXPECT_EQ(engine->AlertCount, 3);
}

TEST_F(HotKeys, F12TwiceRestoresTheSwitchAndWritesNothing)
{
    // The starting state is read instead of assumed. If it is true, the first press must say
    // "Errors OFF" and the second "Errors ON"; if it is false, the other way round.
    const bool before = hub->OfferErrorReports;
    const std::string file = IniText();
    engine->AlertCount = 2;
    Press(F(12));
    EXPECT_EQ(hub->OfferErrorReports, !before);
    EXPECT_EQ(form->StatusLabel->Hint(), before ? "Errors OFF" : "Errors ON");
    Press(F(12));
    EXPECT_EQ(hub->OfferErrorReports, before);
    EXPECT_EQ(form->StatusLabel->Hint(), before ? "Errors ON" : "Errors OFF");
    EXPECT_EQ(IniText(), file);
    // Not a handled key: the alert period goes on.
    EXPECT_EQ(engine->AlertCount, 2);
}

TEST_F(HotKeys, EscEndsContextHelpBeforeTheConfiguration)
{
    int cancels = 0;
    // Replaces the button's handler with a counter, so the configuration is not really left and
    // Configuring stays true for the second press.
    form->CancelConfigButton->OnClick = [&](TObject*) { ++cancels; };
    engine->Configuring = true;
    ASSERT_TRUE(engine->SetContextHelp());
    ASSERT_TRUE(engine->ContextHelp);

    // Both modes are on. The first Esc is used up by context help, so the cancel count stays 0;
    // only the second reaches the cancel button.
    Press(vk::Escape);
    EXPECT_FALSE(engine->ContextHelp);
    EXPECT_EQ(cancels, 0);
    Press(vk::Escape);
    EXPECT_EQ(cancels, 1);
}

// Leaving context help used to leave its red request on the status line for good.
TEST_F(HotKeys, LeavingContextHelpGivesTheStatusLineBack)
{
    const std::string request = "Click on any item for Help, Press ESC or SHIFT-F1 to cancel";
    ASSERT_TRUE(engine->SetContextHelp());
    ASSERT_EQ(form->StatusLabel->Hint(), request);
    ASSERT_EQ(form->StatusLabel->FontColor(), clRed);

    // SetContextHelp is a toggle, and its result reports success, not the new state: it returns
    // true here as well, while ContextHelp goes back to false.
    ASSERT_TRUE(engine->SetContextHelp());
    EXPECT_FALSE(engine->ContextHelp);
    EXPECT_NE(form->StatusLabel->Hint(), request);
    EXPECT_NE(form->StatusLabel->Caption(), request);
    EXPECT_NE(form->StatusLabel->FontColor(), clRed);
}

TEST_F(HotKeys, EscClosesThePlayerOrTheLogOrLeavesTheGrid)
{
    int player = 0;
    int log = 0;
    int grid = 0;
    form->PlayButton->OnClick = [&](TObject*) { ++player; };
    form->AlertHistoryButton->OnClick = [&](TObject*) { ++log; };
    // The grid gets the key itself and not a click, so the counter adds 1 only when the key handed
    // on is Esc.
    form->StringGrid->OnKeyDown = [&](TObject*, unsigned short& key, TShiftState) { grid += key == vk::Escape; };
    engine->PlayerMode = true;
    engine->SecurityLogMode = true;
    engine->GridMode = true;
    Press(vk::Escape);
    // The counting handlers do not close anything, so the test clears each flag by hand to let the
    // next Esc reach the next mode: player first, then log, then grid.
    engine->PlayerMode = false;
    Press(vk::Escape);
    engine->SecurityLogMode = false;
    Press(vk::Escape);
    // A count of exactly 1 for each shows that one Esc ends one mode and does not fall through to
    // the others.
    EXPECT_EQ(player, 1);
    EXPECT_EQ(log, 1);
    EXPECT_EQ(grid, 1);
}

TEST_F(HotKeys, ShiftF1SwitchesContextHelpOnAndOff)
{
    Press(vk::F1, ssShift);
    EXPECT_TRUE(engine->ContextHelp);
    EXPECT_EQ(form->StatusLabel->Hint(), "Click on any item for Help, Press ESC or SHIFT-F1 to cancel");
    EXPECT_EQ(form->StatusPanel->Caption(), "Help Mode");
    EXPECT_EQ(form->StatusPanelTop->Caption(), "Help Mode");
    EXPECT_EQ(form->StatusPanel->Color(), 0x34BC5B);
    EXPECT_EQ(form->SysHelpButton->Hint(), "Turn Off Context Sensitive Help");
    Press(vk::F1, ssShift);
    EXPECT_FALSE(engine->ContextHelp);
    EXPECT_EQ(form->SysHelpButton->Hint(), "Context Sensitive Help");
}

TEST_F(HotKeys, ALockedConfigurationFileStopsTheModuleKeysButNotF12)
{
    const std::string ini = engine->IniFile;
    // The hook fails mode changes for the configuration file alone. The path is captured by value,
    // so the hook does not depend on the engine's own string.
    SetFileModeFaultHook([ini](const std::string& path) { return path == ini; });
    Press(F(8));
    // The switch in memory must stay off too, so that it does not differ from a file that could
    // not be written.
    EXPECT_FALSE(engine->Images->Configuration->SaveImages);
    EXPECT_NE(LogText().find("TCorvaForm::TCorva::ParseHotKeys: Unable to access Configuration File."), std::string::npos);
    const bool before = hub->OfferErrorReports;
    Press(F(12));
    EXPECT_EQ(hub->OfferErrorReports, !before);
}

} // namespace
