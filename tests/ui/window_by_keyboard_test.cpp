// The main window as a keyboard-only user drives it: keys typed through the application (the
// window's own queue, as the desktop delivers them), never sent to a widget by hand.
#include "engine/config_fixture.h"

#include "message_wait.h"
#include "test_support.h"
#include "toolkit/glyph_button.h"
#include "toolkit/group_box.h"
#include "toolkit/panel.h"
#include "ui/controls/status_line.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QRadioButton>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using enginetest::ConfiguredTest;

class WindowByKeyboardTest : public ConfiguredTest
{
protected:
    void SetUp() override
    {
        ConfiguredTest::SetUp();
        window()->move(0, 0);
        form->Show();
        window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    }
    QWidget* window() const { return form->Widget(); }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window()->windowHandle(), key, modifiers);
        QApplication::processEvents();
    }
    void Click(TControl* control)
    {
        QTest::mouseClick(control->Widget(), Qt::LeftButton, {}, control->Widget()->rect().center());
        QApplication::processEvents();
    }
    // The controls Tab takes the focus to, one round of the window from the control first.
    std::vector<QWidget*> TabRound(TControl* first)
    {
        first->Widget()->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        std::vector<QWidget*> round{QApplication::focusWidget()};
        for (int press = 0; press < 1000; ++press) {
            Key(Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            if (!focused || focused == round.front())
                break;
            round.push_back(focused);
        }
        return round;
    }
};

bool TakesTab(const QWidget* widget);

std::string NameOf(const QWidget* widget)
{
    return widget ? widget->objectName().toStdString() : "(none)";
}

// The controls of the round that lie in the container, in the order Tab reached them.
std::vector<QWidget*> Within(const std::vector<QWidget*>& round, const TControl* container)
{
    std::vector<QWidget*> inside;
    for (QWidget* widget : round)
        if (container->Widget()->isAncestorOf(widget))
            inside.push_back(widget);
    return inside;
}

// Each control of the list lies after the one before it on the screen: below it, or beside it on
// its right.
void ExpectScreenOrder(const std::vector<QWidget*>& reached, const char* what)
{
    for (size_t i = 1; i < reached.size(); ++i) {
        const QRect before(reached[i - 1]->mapToGlobal(QPoint()), reached[i - 1]->size());
        const QRect now(reached[i]->mapToGlobal(QPoint()), reached[i]->size());
        const bool sameRow = now.top() < before.bottom() && before.top() < now.bottom();
        EXPECT_TRUE(sameRow ? now.left() >= before.right() : now.top() >= before.bottom())
            << what << ": " << NameOf(reached[i]) << " at " << now.x() << "," << now.y() << " after "
            << NameOf(reached[i - 1]) << " at " << before.x() << "," << before.y();
    }
}

// One round of Tab through the main window stops only at controls a user sees. The title bar's
// eleven spare copies of its buttons lie beyond the end of the button strip: they took the focus
// unseen, and Space on the first of them after the strip button ended the program. The title bar's
// buttons are reached as they stand, the strip button between Close All and Minimise.
TEST_F(WindowByKeyboardTest, TabStopsOnlyAtControlsAUserSeesAndFollowsTheTitleBar)
{
    const std::vector<QWidget*> round = TabRound(form->SysHelpButton);
    ASSERT_GT(round.size(), 10u);
    for (QWidget* widget : round)
        EXPECT_FALSE(widget->visibleRegion().isEmpty()) << NameOf(widget) << " got the focus unseen";
    const std::vector<QWidget*> titleBar = Within(round, form->SysButtonPanel);
    ExpectScreenOrder(titleBar, "the title bar");
    const auto strip = std::find(titleBar.begin(), titleBar.end(), form->SysStripButton->Widget());
    ASSERT_NE(strip, titleBar.end()) << "Tab never reached the strip button";
    EXPECT_EQ(NameOf(*(strip - 1)), "SysCloseAllButton");
    EXPECT_EQ(NameOf(*(strip + 1)), "SysMinButton");
}

// The configuration pane's page list and its Ok row are reached top to bottom and left to right:
// the groups were reached from the bottom up, the row from Ok leftwards to Open, and the page
// buttons of a closed group took the focus while cut off by the group's header.
TEST_F(WindowByKeyboardTest, TheConfigurationPaneIsTabbedAsItLiesOnTheScreen)
{
    Click(form->ConfigButton);
    ASSERT_TRUE(engine->Configuring);
    const std::vector<QWidget*> round = TabRound(form->StatusButton);
    // A scroll box's own region is all covered by the part that shows its contents.
    for (QWidget* widget : round)
        EXPECT_TRUE(!widget->visibleRegion().isEmpty() || qobject_cast<QAbstractScrollArea*>(widget))
            << NameOf(widget) << " got the focus unseen";
    const std::vector<QWidget*> pages = Within(round, form->ConfigButtonsPanel);
    EXPECT_GE(pages.size(), 5u) << "a header for each group";
    ExpectScreenOrder(pages, "the page list");
    const std::vector<QWidget*> row = Within(round, form->ConfigActionsPanel);
    ASSERT_EQ(row.size(), 5u);
    ExpectScreenOrder(row, "the Ok row");
    EXPECT_EQ(NameOf(row.front()), "SelectConfigButton");
    EXPECT_EQ(NameOf(row.back()), "AcceptConfigButton");
}

// The security log's filter strip is reached by Tab, and Space and Enter open and close the options
// as a click does: it was a plain caption, after the gear button Tab went straight to Cells.
TEST_F(WindowByKeyboardTest, TheSecurityLogsFilterOptionsOpenAndCloseByKey)
{
    Click(form->AlertHistoryButton);
    ASSERT_TRUE(qvtest::PumpUntil([&] { return engine->SecurityLogMode; }));
    const std::vector<QWidget*> round = TabRound(form->AlertsCloseButton);
    QWidget* strip = form->ShowHideEventsFilterTitleBar->Widget();
    ASSERT_NE(std::find(round.begin(), round.end(), strip), round.end()) << "Tab never reached the filter strip";
    TPanel* options = form->EventFilterOptionsPanel;
    ASSERT_FALSE(options->Visible());
    struct Step
    {
        Qt::Key key;
        bool shown;
    } steps[] = {{Qt::Key_Space, true}, {Qt::Key_Return, false}, {Qt::Key_Return, true}, {Qt::Key_Space, false}};
    for (const Step& step : steps) {
        strip->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        Key(step.key);
        EXPECT_EQ(options->Visible(), step.shown) << "after " << QKeySequence(step.key).toString().toStdString();
    }
}

// The controls of the container in the order Tab goes through them: from one of them Shift+Tab
// back to the first, then Tab until the focus leaves the container.
std::vector<QWidget*> TabThrough(const std::function<void(Qt::Key, Qt::KeyboardModifiers)>& key, const TControl* container,
                                 QWidget* some)
{
    some->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    auto inside = [&] { return QApplication::focusWidget() && container->Widget()->isAncestorOf(QApplication::focusWidget()); };
    for (int press = 0; press < 1000 && inside(); ++press)
        key(Qt::Key_Backtab, Qt::ShiftModifier);
    std::vector<QWidget*> through;
    for (int press = 0; press < 1000; ++press) {
        key(Qt::Key_Tab, Qt::NoModifier);
        if (!through.empty() && (!inside() || QApplication::focusWidget() == through.front()))
            break;
        // A date field's Tab goes through its day, month and year first.
        if (inside() && (through.empty() || QApplication::focusWidget() != through.back()))
            through.push_back(QApplication::focusWidget());
    }
    return through;
}

std::string Names(const std::vector<QWidget*>& widgets, size_t count)
{
    std::string names;
    for (size_t i = 0; i < std::min(count, widgets.size()); ++i)
        names += (i ? " " : "") + NameOf(widgets[i]);
    return names;
}

// The first controls that Tab reaches in the container, from its first, as many as expected has
// names; and every control there comes after the one before it on the screen.
void ExpectTabbedAsTheyLie(const std::function<void(Qt::Key, Qt::KeyboardModifiers)>& key, const TControl* container,
                           const std::string& expected)
{
    ASSERT_TRUE(container->Widget()->isVisible());
    QWidget* some = nullptr;
    for (QWidget* child : container->Widget()->findChildren<QWidget*>())
        if (!some && TakesTab(child))
            some = child;
    if (!some)
        return;
    const std::vector<QWidget*> through = TabThrough(key, container, some);
    if (!expected.empty()) {
        EXPECT_EQ(Names(through, std::count(expected.begin(), expected.end(), ' ') + 1), expected);
    }
    ExpectScreenOrder(through, container->Name().c_str());
}

// Controls put into rows after they were made are reached as they lie: Tab went in the order they
// were made, so the security log's "Image Files Exist" (the options' first row, on the right) came
// after "Images less than" in the fourth row.
TEST_F(WindowByKeyboardTest, TabGoesThroughTheSecurityLogsFilterOptionsAsTheyLie)
{
    Click(form->AlertHistoryButton);
    ASSERT_TRUE(qvtest::PumpUntil([&] { return engine->SecurityLogMode; }));
    form->ShowHideEventsFilterTitleBar->Widget()->setFocus(Qt::TabFocusReason);
    Key(Qt::Key_Space);
    ExpectTabbedAsTheyLie([&](Qt::Key k, Qt::KeyboardModifiers modifiers) { Key(k, modifiers); },
                          form->EventFilterOptionsPanel,
                          "TypeFilterCheckBox TypeFilterComboBox CellsFilterCheckBox ImageFilesFilterCheckBox "
                          "AfterDateFilterCheckBox");
}

// Every settings page is reached as it lies: the Save Images page went from Tutorial to Clear Now
// before the folder it clears.
TEST_F(WindowByKeyboardTest, TabGoesThroughEachPageAsItsControlsLie)
{
    Click(form->ConfigButton);
    ASSERT_TRUE(qvtest::PumpUntil([&] { return engine->Configuring; }));
    const std::string saveImages =
        "ArchiveTutorialButton ImageFolderEdit BrowseBackupFolderButton ClearImageSaveFolderButton FileNamePrefixEdit";
    for (TGroupBox* page : form->ConfigPages()) {
        SCOPED_TRACE(page->Name());
        engine->ShowHideConfigGroupBox(page, true);
        QApplication::processEvents();
        ExpectTabbedAsTheyLie([&](Qt::Key k, Qt::KeyboardModifiers modifiers) { Key(k, modifiers); }, page,
                              page == form->ConfigImagesGroupBox ? saveImages : "");
    }
}

// The first Shift+F1 after the start turns context help on, the next one off. The first toggle
// makes the help's authoring window; its events reached the key preview while the key's handler
// ran, the key was previewed a second time, and the help went on and straight off again.
TEST_F(WindowByKeyboardTest, TheFirstShiftF1AfterTheStartTurnsContextHelpOn)
{
    ASSERT_FALSE(engine->ContextHelp);
    form->ExitButton->SetFocus();
    Key(Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_TRUE(engine->ContextHelp) << "the first Shift+F1";
    Key(Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_FALSE(engine->ContextHelp) << "the second Shift+F1";
}

// Shift+F1 in the configuration pane: the pane's own status line, narrower than the window's,
// scrolls the help's request through, where it stood cut to "Click on any item for Help, Press
// ESC or SHIFT-F1 to c". Each step shows the rotated request cut at the line's edge, pixel for
// pixel what the line shows there when wide enough for all of it, where an ellipsis hid the next
// words at every step ("Click on any item for Help, Pre..."). Here and at 200 % on 1920 x 1080.
TEST_F(WindowByKeyboardTest, ThePanesStatusLineShowsTheWholeHelpRequest)
{
    if (!qvtest::OnChildScreen())
        qvtest::PassesOnScreen({1920, 1080, 2});
    QTest::mouseClick(form->ConfigButton->Widget(), Qt::LeftButton, {}, form->ConfigButton->Widget()->rect().center());
    QApplication::processEvents();
    ASSERT_TRUE(engine->Configuring);
    Key(Qt::Key_F1, Qt::ShiftModifier);
    ASSERT_TRUE(engine->ContextHelp);
    TStatusLine* pane = form->ConfigStatusLabel;
    ASSERT_TRUE(pane->Widget()->isVisible());
    const std::string request = "Click on any item for Help, Press ESC or SHIFT-F1 to cancel";
    ASSERT_EQ(pane->Hint(), request);
    ASSERT_GT(pane->TextWidth(request), pane->TextRoom()) << "the request fits this pane: nothing to show";
    // The line as painted, and as painted when it has room for its whole caption: the gradient
    // runs top to bottom, so the two agree up to the narrow line's edge unless the caption was cut
    // short of it.
    QWidget* strip = pane->Widget();
    const auto cutShort = [&] {
        const QSize narrow = strip->size();
        const QImage shown = strip->grab().toImage();
        strip->resize(narrow.width() + pane->TextWidth(pane->Caption()), narrow.height());
        const QImage whole = strip->grab().toImage().copy(QRect(QPoint(0, 0), shown.size()));
        strip->resize(narrow);
        return shown != whole;
    };
    // Scrolling, the line's start reaches the request's end, one character a tick.
    std::string looked;
    std::vector<std::string> cut;
    int steps = 0;
    EXPECT_TRUE(qvtest::PumpUntil([&] {
        const std::string caption = pane->Caption();
        if (caption.empty() || caption == looked)
            return false;
        looked = caption;
        ++steps;
        if (cutShort())
            cut.push_back(caption);
        return caption.rfind("SHIFT-F1 to cancel", 0) == 0;
    })) << "the pane shows \"" << pane->Caption() << "\"";
    EXPECT_TRUE(cut.empty()) << cut.size() << " of " << steps << " steps cut short, the first \"" << cut.front()
                             << "\"";
    EXPECT_FALSE(pane->Centred());
    Key(Qt::Key_Escape);
    EXPECT_FALSE(engine->ContextHelp);
}

// Configure, Apply, Esc, then the strip button: the stripped window's status line goes on showing
// the window's status. Apply redrew the indicators, which left the designer's placeholder as the
// line's whole text, and the stripped window showed "Status Message".
TEST_F(WindowByKeyboardTest, TheStrippedWindowKeepsTheStatusAfterAnAppliedConfiguration)
{
    engine->SetStatusMessage(false, "", 0, false, false, clWhite);
    const std::string status = form->StatusLabel->Caption();
    ASSERT_EQ(status, "No Alerts");
    Click(form->ConfigButton);
    ASSERT_TRUE(engine->Configuring);
    Click(form->ApplyConfigButton);
    Key(Qt::Key_Escape);
    ASSERT_FALSE(engine->Configuring);
    Click(form->SysStripButton);
    ASSERT_TRUE(engine->Stripped);
    EXPECT_EQ(form->StatusLabel->Caption(), status);
    EXPECT_EQ(form->StatusLabel->Hint(), status);
}

// Where a control is a tab stop: a composite control's part (a date picker's field) counts for it.
bool TakesTab(const QWidget* widget)
{
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
           !widget->focusProxy();
}

// The focus came to widget: it is reached, and so is a group of radio buttons, where Tab stops
// at one button and the arrows choose among them.
void Reached(std::set<QWidget*>& missing, QWidget* widget)
{
    missing.erase(widget);
    if (auto* radio = qobject_cast<QRadioButton*>(widget); radio && radio->autoExclusive())
        for (QRadioButton* sibling : radio->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
            missing.erase(sibling);
}

// Every control of every settings page that a user can work is reached by Tab alone, and again by
// Shift+Tab alone, from the page's first field. A field whose character filter took the tab for a
// character held the focus for good (the digits of a port, the key pad's code, a folder).
TEST_F(WindowByKeyboardTest, TabAndShiftTabReachEveryControlOfEveryPage)
{
    form->ConfigButton->Widget()->setFocus();
    QTest::mouseClick(form->ConfigButton->Widget(), Qt::LeftButton, {}, form->ConfigButton->Widget()->rect().center());
    QApplication::processEvents();
    ASSERT_TRUE(engine->Configuring);
    struct Way
    {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } ways[] = {{"Tab", Qt::Key_Tab, Qt::NoModifier}, {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier}};
    for (TGroupBox* page : form->ConfigPages()) {
        engine->ShowHideConfigGroupBox(page, true);
        QApplication::processEvents();
        ASSERT_TRUE(page->Widget()->isVisible()) << page->Name();
        std::vector<QWidget*> stops;
        for (QWidget* child : page->Widget()->findChildren<QWidget*>())
            if (TakesTab(child))
                stops.push_back(child);
        if (stops.empty())
            continue;
        // Twice as many keys as the window has tab stops bound the walk: one round visits each.
        int windowStops = 0;
        for (QWidget* child : window()->findChildren<QWidget*>())
            windowStops += TakesTab(child) ? 1 : 0;
        for (const Way& way : ways) {
            SCOPED_TRACE(page->Name() + " by " + way.name);
            stops.front()->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            std::set<QWidget*> missing(stops.begin(), stops.end());
            Reached(missing, QApplication::focusWidget());
            for (int press = 0; press < 2 * windowStops && !missing.empty(); ++press) {
                Key(way.key, way.modifiers);
                Reached(missing, QApplication::focusWidget());
            }
            for (QWidget* stop : missing)
                ADD_FAILURE() << stop->objectName().toStdString() << " (" << stop->metaObject()->className()
                              << ") never got the focus";
        }
    }
}

} // namespace
