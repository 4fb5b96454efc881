// The main window's keys: its own key event previews every key for the engine's hot keys unless a
// card or code was just accepted, and the keyboard hook's keys reach the card reader and the key
// pad; its hints show in the program's hint window; the application's minimise and restore.
#include "ui/thread_fixture.h"

#include "alarmio/key_pad.h"
#include "alarmio/swipe_card.h"
#include "runtime/shared/proc_reg_data.h"
#include "toolkit/custom_hint.h"
#include "toolkit/edit.h"
#include "toolkit/glyph_button.h"
#include "toolkit/up_down.h"
#include "ui/controls/corva_string_grid.h"
#include "toolkit/menu.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

using namespace threadtest;

// The keys a module was offered, in order, kept outside the modules.
using Offered = std::vector<std::string>;

// Stands in for the card reader and notes the keys it is offered. It returns false, meaning that
// it did not take the key, so the same key goes on to the key pad.
class RecordingSwipeCard : public TSwipeCard
{
public:
    RecordingSwipeCard(TUtility* hub, Offered& offered) : TSwipeCard(hub), offered_(offered) {}
    bool ParseHotKeys(unsigned short& key, TShiftState) override
    {
        offered_.push_back("card:" + std::to_string(key));
        return false;
    }

private:
    Offered& offered_;
};

// The key pad's counterpart to the card recorder. Its "pad:" prefix tells the two apart in the
// shared list.
class RecordingKeyPad : public TKeyPad
{
public:
    RecordingKeyPad(TUtility* hub, Offered& offered) : TKeyPad(hub), offered_(offered) {}
    bool ParseHotKeys(unsigned short& key, TShiftState) override
    {
        offered_.push_back("pad:" + std::to_string(key));
        return false;
    }

private:
    Offered& offered_;
};

class FormKeysTest : public ThreadMessagesTest
{
protected:
    // A key pressed on one of the window's controls, as the desktop delivers it.
    void Press(Qt::Key key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // The event is sent to a button and not to the form, so the form sees it through its
        // preview of its controls' keys. sendEvent delivers at once and does not take ownership,
        // so an event on the stack is fine.
        QCoreApplication::sendEvent(form->ExitButton->Widget(), &press);
    }
};

TEST_F(FormKeysTest, TheKeyAfterAnAcceptedCodeIsSwallowedAndEveryOtherIsAHotKey)
{
    struct Row
    {
        const char* why;
        bool padAccepted;
        bool cardAccepted;
        bool hotKey;  // F12 switched the error reports
        bool padAfter;
        bool cardAfter;
    };
    const std::vector<Row> rows = {
        {"nothing accepted", false, false, true, false, false},
        {"a key-pad code", true, false, false, false, false},
        {"a card", false, true, false, false, false},
        // Each accepted code swallows one key: the key pad's goes first.
        {"both", true, true, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // These are references into the live configurations, so after the key press they show what
        // the form's preview did to the flags.
        bool& pad = engine->KeyPad->Configuration->Authenticated;
        bool& card = engine->SwipeCard->Configuration->Authenticated;
        pad = row.padAccepted;
        card = row.cardAccepted;
        // F12 flips the setting, so a row compares it with its value just before the press. The
        // value itself carries over from row to row.
        const bool before = hub->OfferErrorReports;

        Press(Qt::Key_F12);

        EXPECT_EQ(hub->OfferErrorReports != before, row.hotKey);
        // With both flags set, one press clears the pad's flag and leaves the card's, so the next
        // key would be swallowed as well.
        EXPECT_EQ(pad, row.padAfter);
        EXPECT_EQ(card, row.cardAfter);
    }
}

TEST_F(FormKeysTest, TheHooksKeyPressesReachTheCardReaderAndThenTheKeyPadOutsideTheModes)
{
    Offered offered;
    // The modules have no virtual destructor: the stand-ins are freed as what they are.
    auto recordingCard = std::make_unique<RecordingSwipeCard>(hub.get(), offered);
    auto recordingPad = std::make_unique<RecordingKeyPad>(hub.get(), offered);
    // The engine gets a second owner for an object that recordingCard already owns, and the real
    // module is kept in card. This holds only because the engine's pointers are released, not
    // reset, at the end of the test.
    std::unique_ptr<TSwipeCard> card = std::exchange(engine->SwipeCard, std::unique_ptr<TSwipeCard>(recordingCard.get()));
    std::unique_ptr<TKeyPad> pad = std::exchange(engine->KeyPad, std::unique_ptr<TKeyPad>(recordingPad.get()));

    // Bit 31 of the flags marks a key going up, as in the Windows keyboard messages. The shift is
    // done in intptr_t because shifting a plain int that far would reach its sign bit.
    constexpr std::intptr_t Released = std::intptr_t{1} << 31;
    struct Row
    {
        const char* why;
        std::intptr_t flags;
        bool TCorvaForm::TCorva::*mode;  // null: none open
        Offered offered;
    };
    const std::vector<Row> rows = {
        {"a press", 1, nullptr, {"card:65", "pad:65"}},
        {"a release", 1 | Released, nullptr, {}},
        {"configuration", 1, &TCorvaForm::TCorva::Configuring, {}},
        {"player", 1, &TCorvaForm::TCorva::PlayerMode, {}},
        {"grid", 1, &TCorvaForm::TCorva::GridMode, {}},
        {"security log", 1, &TCorvaForm::TCorva::SecurityLogMode, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // The recorders hold a reference to this list, so it is cleared in place for each row.
        offered.clear();
        if (row.mode)
            engine->*row.mode = true;
        // Only the low word of WParam is the key.
        ASSERT_TRUE(PostAppMessage(form->Handle(), form->KeyHookMessage, 0x10041, row.flags));
        // A row that expects nothing satisfies this condition at once, so the extra pumping after
        // it gives a wrong delivery the chance to show. For a press, the wait ends at the first
        // entry and the pumping lets any later one arrive. The key is 0x10041, whose low word 0x41
        // is 65, the letter A.
        EXPECT_TRUE(PumpUntil([&] { return !offered.empty() || row.offered.empty(); }));
        PumpMessages(10);
        EXPECT_EQ(offered, row.offered);
        if (row.mode)
            engine->*row.mode = false;
    }

    engine->SwipeCard.release();
    engine->KeyPad.release();
    engine->SwipeCard = std::move(card);
    engine->KeyPad = std::move(pad);
}

TEST_F(FormKeysTest, ThePlayersKeysReachItsButtonsBeforeTheFocusedEditOnlyWhileItShowsItsPicture)
{
    Offered offered;
    const std::vector<std::pair<TGlyphButton*, const char*>> buttons = {
        {form->PlayerPlayButton, "play"},     {form->PlayerStopButton, "stop"},  {form->PlayerEndButton, "end"},
        {form->PlayerStartButton, "start"},   {form->PlayerBackButton, "back"}, {form->PlayerForwardButton, "forward"},
    };
    // Each handler keeps its own copy of the name and a reference to the shared list. The buttons'
    // real actions are replaced, so a row shows just which control the key was turned into.
    for (const auto& [button, name] : buttons)
        button->OnClick = [&offered, name = std::string(name)](TObject*) { offered.push_back(name); };
    form->PlayerUpDown->OnClick = [&](TObject*, TUDBtnType which) {
        // The upper arrow of the up-down control reports btNext, so Up is expected as "faster" and
        // Down as "slower".
        offered.push_back(which == TUDBtnType::btNext ? "faster" : "slower");
    };
    // What reaches the focused edit, past the form's preview.
    form->PlayerSpeedEdit->OnKeyDown = [&](TObject*, unsigned short& key, TShiftState) {
        offered.push_back("edit:" + std::to_string(key));
    };

    struct Row
    {
        const char* why;
        Qt::Key key;
        bool playShown;  // else the stop button shows
        bool TCorvaForm::TCorva::*blocker;  // null: the player open and nothing else
        Offered offered;
    };
    // The numbers after "edit:" are virtual key codes, as the edit's handler receives them: 65 for
    // A, 32 for Space and 37 for Left.
    const std::vector<Row> rows = {
        {"space while stopped", Qt::Key_Space, true, nullptr, {"play"}},
        {"space while playing", Qt::Key_Space, false, nullptr, {"stop"}},
        {"end", Qt::Key_End, true, nullptr, {"end"}},
        {"home", Qt::Key_Home, true, nullptr, {"start"}},
        {"left", Qt::Key_Left, true, nullptr, {"back"}},
        {"right", Qt::Key_Right, true, nullptr, {"forward"}},
        {"up", Qt::Key_Up, true, nullptr, {"faster"}},
        {"down", Qt::Key_Down, true, nullptr, {"slower"}},
        {"another key", Qt::Key_A, true, nullptr, {"edit:65"}},
        {"context help", Qt::Key_Space, true, &TCorvaForm::TCorva::ContextHelp, {"edit:32"}},
        {"security log", Qt::Key_Left, true, &TCorvaForm::TCorva::SecurityLogMode, {"edit:37"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        offered.clear();
        // The mode and the visible controls are set again for each row, so that no row depends on
        // what the key before it did to them.
        engine->PlayerMode = true;
        form->PlayerImageGrid->SetVisible(true);
        form->PlayerPlayButton->SetVisible(row.playShown);
        form->PlayerStopButton->SetVisible(!row.playShown);
        if (row.blocker)
            engine->*row.blocker = true;
        QKeyEvent press(QEvent::KeyPress, row.key, Qt::NoModifier);
        QCoreApplication::sendEvent(form->PlayerSpeedEdit->Widget(), &press);
        // The whole list is compared, so a key that worked a button and then also reached the edit
        // would fail with two entries.
        EXPECT_EQ(offered, row.offered);
        if (row.blocker)
            engine->*row.blocker = false;
    }

    // Not the player's while it is closed or shows no picture: the edit has the key.
    for (const bool playerOpen : {false, true}) {
        // Each pass leaves out one of the two conditions. With the player closed the picture grid
        // is visible, and with the player open the grid is hidden, so Space has to reach the edit
        // both times.
        offered.clear();
        engine->PlayerMode = playerOpen;
        form->PlayerImageGrid->SetVisible(!playerOpen);
        form->PlayerPlayButton->SetVisible(true);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
        QCoreApplication::sendEvent(form->PlayerSpeedEdit->Widget(), &press);
        EXPECT_EQ(offered, Offered{"edit:32"});
    }
    engine->PlayerMode = false;
}

TEST_F(FormKeysTest, EveryHintOfTheWindowShowsItsLinesInTheProgramsHintWindow)
{
    TCorvaForm window(std::make_unique<TUtility>(), nullptr);
    window.Show();
    int asked = 0;
    // The search covers nested children too. Widgets that belong to no toolkit control, or whose
    // control has no hint, are passed over.
    for (QWidget* widget : window.Widget()->findChildren<QWidget*>()) {
        const TControl* control = TControl::FromWidget(widget);
        if (!control || control->Hint().empty())
            continue;
        // The part before '|' is the short hint, so "Open|Opens a file" would give "Open". Without
        // a '|' the find returns npos and the whole text is kept; a hint that starts with '|' has
        // no short part and is skipped.
        const std::string hint = control->Hint().substr(0, control->Hint().find('|'));
        if (hint.empty())
            continue;
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
        QCoreApplication::sendEvent(widget, &help);
        ++asked;
        TCustomHint* shown = InstalledHintWindow();
        // This stops the test when it fails, because the lines after it use the pointer.
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible()) << control->Name();
        std::vector<std::string> lines;
        // The separator is the two characters backslash and n as they stand in the hint text, not
        // a line feed.
        TCustomHint::StrToStrings(hint, "\\n", &lines, false);
        EXPECT_EQ(shown->Lines(), lines) << control->Name();
        // Qt's own tool tip must stay away, or two windows would show for one hint.
        EXPECT_FALSE(QToolTip::isVisible()) << control->Name();
    }
    // Guards against a loop that skipped nearly everything and so checked nothing.
    EXPECT_GT(asked, 100);
    QWidget* widget = window.SysZoomInButton->Widget();
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(widget, &help);
    EXPECT_TRUE(InstalledHintWindow()->HasIcon());
}

// The copy being minimised drops out of the tiling, so it takes at least three copies to leave two
// to arrange. A restored copy joins in again, so two are enough. Outside thumbnail mode no tiling
// is asked for.
TEST_F(FormKeysTest, MinimisingMarksTheRecordAndAsksForTilingOnlyAmongEnoughCopies)
{
    engine->ProcRegData = std::make_unique<TProcRegDataList>(hub.get());
    ASSERT_NE(engine->GetProcRegData(), nullptr);
    struct Row
    {
        const char* why;
        bool thumbnail;
        int copies;
        bool minimise;
        bool tiles;
    };
    const std::vector<Row> rows = {
        {"two tiled copies, minimised", true, 2, true, false},
        {"three tiled copies, minimised", true, 3, true, true},
        {"two tiled copies, restored", true, 2, false, true},
        {"one copy, restored", true, 1, false, false},
        {"not tiled", false, 3, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        engine->ThumbnailMode = row.thumbnail;
        // Cleared for each row, because a request from the row before would otherwise satisfy the
        // check.
        engine->TileRequest = false;
        form->Steps.CountCopies = [&] { return row.copies; };
        if (row.minimise)
            form->AppMinimize(nullptr);
        else
            form->AppRestore(nullptr);
        EXPECT_EQ(engine->TileRequest, row.tiles);
        // Written to the state file: re-reading rebuilds this process's record from it.
        engine->GetProcRegData()->RegData->Minimised = !row.minimise;
        ASSERT_TRUE(engine->ProcRegData->ReadFromRegistry());
        // The value in memory was turned to its opposite just before, so the expected one can have
        // come only from the re-read. The record is fetched again because reading may have rebuilt
        // it.
        EXPECT_EQ(engine->GetProcRegData()->RegData->Minimised, row.minimise);
#if QV_HAVE_TRAY
        EXPECT_EQ(form->ShowWindowCommand->Caption(), row.minimise ? "Show Window" : "Hide Window");
#endif
    }
}

} // namespace
