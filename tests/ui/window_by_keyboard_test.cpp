// The main window as a keyboard-only user drives it: keys typed through the application (the
// window's own queue, as the desktop delivers them), never sent to a widget by hand.
#include "engine/config_fixture.h"

#include "message_wait.h"
#include "toolkit/group_box.h"
#include "ui/controls/status_line.h"

#include <QApplication>
#include <QRadioButton>
#include <QTest>
#include <QWidget>
#include <QWindow>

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
};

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
// ESC or SHIFT-F1 to c".
TEST_F(WindowByKeyboardTest, ThePanesStatusLineShowsTheWholeHelpRequest)
{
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
    // Scrolling, the line's start reaches the request's end, one character a tick.
    EXPECT_TRUE(qvtest::PumpUntil([&] { return pane->Caption().rfind("SHIFT-F1 to cancel", 0) == 0; }))
        << "the pane shows \"" << pane->Caption() << "\"";
    EXPECT_FALSE(pane->Centred());
    Key(Qt::Key_Escape);
    EXPECT_FALSE(engine->ContextHelp);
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
