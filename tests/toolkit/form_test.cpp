#include "toolkit/align_layout.h"
#include "toolkit/button.h"
#include "toolkit/edit.h"
#include "toolkit/form.h"
#include "toolkit/panel.h"
#include "toolkit/scroll_box.h"
#include "toolkit/virtual_keys.h"

#include <QApplication>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::string SizeText(const TForm& form)
{
    return std::to_string(form.Width()) + "x" + std::to_string(form.Height());
}

// The names of the controls that Tab (or Shift+Tab) takes the focus to, typed into the window as
// the desktop sends them, from the control first.
std::string TabWalk(TForm& form, TControl& first, int presses, bool backwards = false)
{
    first.SetFocus();
    QApplication::processEvents();
    std::string walk = first.Name();
    for (int press = 0; press < presses; ++press) {
        QTest::keyClick(form.Widget()->windowHandle(), backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                        backwards ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::processEvents();
        const TControl* focused = TControl::FromWidget(QApplication::focusWidget());
        walk += std::string(" ") + (focused ? focused->Name() : "?");
    }
    return walk;
}

} // namespace

// The screenshot window's rule: at least 766 wide and 200 high; here also no higher than 600.
TEST(Form, CanResizeAdjustsOrRefusesAndOnResizeSeesOnlyKeptSizes)
{
    TForm form(nullptr, "ScreenShotForm");
    form.SetBounds(10, 10, 800, 300);
    form.Show();
    std::vector<std::string> asked, resized;
    form.OnCanResize = [&](TObject* sender, int& width, int& height, bool& resize) {
        EXPECT_EQ(sender, &form);
        asked.push_back(std::to_string(width) + "x" + std::to_string(height));
        width = std::max(width, 766);
        height = std::max(height, 200);
        resize = height <= 600;
    };
    form.OnResize = [&](TObject*) { resized.push_back(SizeText(form)); };

    struct Case { int width, height; const char* kept; };
    const Case cases[] = {
        {900, 350, "900x350"},  // taken as proposed
        {500, 120, "766x200"},  // raised to the least size
        {900, 700, "766x200"},  // refused: stays
        {1000, 600, "1000x600"},
    };
    for (const Case& c : cases) {
        asked.clear();
        resized.clear();
        form.Widget()->resize(c.width, c.height);
        EXPECT_TRUE(QTest::qWaitFor([&] { return SizeText(form) == c.kept; }, 5000)) << c.kept << " " << SizeText(form);
        QTest::qWait(20);
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.front(), std::to_string(c.width) + "x" + std::to_string(c.height));
        for (const std::string& size : resized)
            EXPECT_EQ(size, c.kept) << "proposed " << c.width << "x" << c.height;
        EXPECT_EQ(SizeText(form), c.kept);
    }
}

TEST(Form, KeyPreviewLetsTheFormSeeAndChangeKeysFirst)
{
    TForm form(nullptr, "Form");
    auto* edit = new TEdit(&form, "XYEdit");
    edit->SetBounds(0, 0, 100, 20);
    std::string formKeys, editKeys;
    int formF2 = 0, formUps = 0;
    form.OnKeyPress = [&](TObject*, char& key) {
        formKeys += key;
        if (key == 'a')
            key = 0;
        else if (key == 'x')
            key = '*';
    };
    form.OnKeyDown = [&](TObject*, unsigned short& key, TShiftState) {
        if (key == vk::F1 + 1)
            ++formF2;
    };
    form.OnKeyUp = [&](TObject*, unsigned short&, TShiftState) { ++formUps; };
    edit->OnKeyPress = [&](TObject*, char& key) { editKeys += key; };
    form.Show();
    form.Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    edit->SetFocus();

    // Without preview the form sees nothing of its control's keys.
    QTest::keyClicks(edit->Widget(), "1a");
    EXPECT_EQ(formKeys, "");
    EXPECT_EQ(formUps, 0);
    EXPECT_EQ(edit->Text(), "1a");

    form.KeyPreview = true;
    editKeys.clear();
    QTest::keyClicks(edit->Widget(), "2ax3");
    EXPECT_EQ(formKeys, "2ax3");
    EXPECT_EQ(editKeys, "2*3");
    EXPECT_EQ(edit->Text(), "1a2*3");
    EXPECT_EQ(formUps, 4);
    // A key the edit leaves alone reaches the form once, not again on its way up.
    QTest::keyClick(edit->Widget(), Qt::Key_F2);
    EXPECT_EQ(formF2, 1);
}

// Turning context help on installs an application-wide filter from within the key's handler. Qt
// calls the filters from a list the new one is put in front of, so the preview would be asked for the
// same key again: Shift+F1 on a control turned the help on and straight off again. The first
// Shift+F1 after a start also makes the help's authoring window, whose events pass meanwhile; they
// made the preview forget the key, and the help came on and went off again.
TEST(Form, AKeyWhoseHandlerAddsAnApplicationFilterIsPreviewedOnce)
{
    struct Case
    {
        const char* what;
        bool makesWindow;  // the first key's handler makes and shows a window too
    } cases[] = {
        {"adds a filter", false},
        {"makes a window, then adds a filter", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TForm form(nullptr, "Form");
        auto* edit = new TEdit(&form, "XYEdit");
        edit->SetBounds(0, 0, 100, 20);
        form.KeyPreview = true;
        std::unique_ptr<QObject> filter;
        std::unique_ptr<TForm> made;
        int f1 = 0;
        form.OnKeyDown = [&](TObject*, unsigned short& key, TShiftState) {
            if (key != vk::F1)
                return;
            ++f1;
            if (c.makesWindow && !made) {
                made = std::make_unique<TForm>(nullptr, "Made");
                made->SetBounds(300, 10, 80, 40);
                made->Show();
                QApplication::processEvents();
            }
            if (!filter) {
                filter = std::make_unique<QObject>();
                qApp->installEventFilter(filter.get());
            }
        };
        form.Show();
        form.Widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
        edit->SetFocus();
        for (int press = 1; press <= 3; ++press) {
            QTest::keyClick(edit->Widget(), Qt::Key_F1, Qt::ShiftModifier);
            EXPECT_EQ(f1, press);
        }
    }
}

// A control placed wholly outside its parent is not hidden, yet nobody sees it: Tab passed to it,
// and Space on it worked a button the user could not see (the title bar's spare copies of its
// buttons, a collapsed group's page buttons). One that shows in part, or that a scroll box scrolls
// to, is still reached; the box brings it into view.
TEST(Form, TabPassesOverControlsOutsideTheirParentAndScrollsToTheOnesInABox)
{
    TForm form(nullptr, "Form");
    form.SetBounds(0, 0, 400, 300);
    auto* bar = new TPanel(&form, "Bar");
    bar->SetBounds(0, 0, 100, 30);
    auto* first = new TButton(bar, "First");
    first->SetBounds(0, 5, 40, 20);
    auto* outside = new TButton(bar, "Outside");  // right of the bar's end
    outside->SetBounds(150, 5, 40, 20);
    auto* inPart = new TButton(bar, "InPart");  // its left half shows
    inPart->SetBounds(80, 5, 40, 20);
    auto* below = new TButton(bar, "Below");  // under a bar cut to 30 pixels
    below->SetBounds(0, 40, 40, 20);
    auto* hidden = new TButton(bar, "Hidden");
    hidden->SetBounds(40, 5, 20, 20);
    hidden->SetVisible(false);
    auto* box = new TScrollBox(&form, "Box");
    box->SetBounds(0, 40, 200, 100);
    box->Contents()->setMinimumSize(180, 600);
    auto* top = new TButton(box->Contents(), "Top");
    top->SetBounds(0, 0, 40, 20);
    auto* bottom = new TButton(box->Contents(), "Bottom");  // scrolled out of the box's view
    bottom->SetBounds(0, 550, 40, 20);
    form.Show();
    form.Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));

    EXPECT_EQ(TabWalk(form, *first, 5), "First InPart Box Top Bottom First");
    EXPECT_EQ(TabWalk(form, *first, 5, true), "First Bottom Top Box InPart First");
    TabWalk(form, *top, 1);
    auto* area = dynamic_cast<QScrollArea*>(box->Widget());
    ASSERT_TRUE(area);
    const QRect shown = bottom->Widget()->geometry().translated(area->widget()->pos());
    EXPECT_TRUE(area->viewport()->rect().contains(shown)) << "the box shows y " << -area->widget()->pos().y() << "..";
}

// Docked strips are reached as they lie on the screen, top to bottom and left to right: a side's
// first strip lies outermost, so the right and bottom ones were reached from right to left and
// from the bottom up (a row of buttons docked right, a column of groups docked to the bottom).
TEST(Form, TabReachesDockedStripsAsTheyLieOnTheScreen)
{
    TForm form(nullptr, "Form");
    form.SetBounds(0, 0, 400, 300);
    auto* panel = new TPanel(&form, "Panel");
    panel->SetBounds(0, 0, 400, 300);
    auto* dock = new TAlignLayout(panel->Widget());
    auto strip = [&](const char* name, TAlign align) {
        auto* button = new TButton(panel, name);
        dock->AddAligned(button->Widget(), align, 30);
        return button;
    };
    TButton* right1 = strip("Right1", TAlign::alRight);
    strip("Right2", TAlign::alRight);
    strip("Bottom1", TAlign::alBottom);
    strip("Client", TAlign::alClient);
    strip("Bottom2", TAlign::alBottom);
    strip("Top1", TAlign::alTop);
    strip("Left1", TAlign::alLeft);
    strip("Top2", TAlign::alTop);
    auto* placed = new TButton(panel, "Placed");  // at a place of its own: the order it was made in
    placed->SetBounds(100, 100, 40, 20);
    form.Show();
    form.Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));

    EXPECT_EQ(TabWalk(form, *right1, 9), "Right1 Bottom2 Bottom1 Placed Top1 Top2 Left1 Client Right2 Right1");
}

// Controls placed in rows after they were made are reached as they lie: rows top to bottom, left
// to right within a row, a container's controls together. A control whose top lies within the
// height of its row's topmost control belongs to that row, as a small box centred beside a taller
// one does. Tab went in the order the controls were made ("Image Files Exist", the first row's
// last box, came after the fourth row).
TEST(Form, TabGoesAlongRowsAsTheControlsLie)
{
    TForm form(nullptr, "Form");
    form.SetBounds(0, 0, 400, 300);
    auto* panel = new TPanel(&form, "Panel");
    panel->SetBounds(0, 0, 400, 300);
    auto place = [&](TControl* parent, const char* name, int left, int top, int width, int height) {
        auto* button = new TButton(parent, name);
        button->SetBounds(left, top, width, height);
        return button;
    };
    place(panel, "Last", 10, 150, 60, 20);
    auto* group = new TPanel(panel, "Group");
    group->SetBounds(10, 80, 300, 60);
    place(group, "Inner2", 150, 10, 60, 20);
    place(panel, "Right", 300, 12, 60, 20);   // a little lower than the row's top
    place(panel, "Second", 10, 50, 60, 20);
    place(panel, "Tall", 100, 10, 80, 30);    // the row's topmost: its height makes the row
    TButton* small = place(panel, "Small", 10, 18, 60, 14);
    place(group, "Inner1", 10, 12, 60, 20);
    form.Show();
    form.Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));

    EXPECT_EQ(TabWalk(form, *small, 7), "Small Tall Right Second Inner1 Inner2 Last Small");
    EXPECT_EQ(TabWalk(form, *small, 7, true), "Small Last Inner2 Inner1 Second Right Tall Small");
}
