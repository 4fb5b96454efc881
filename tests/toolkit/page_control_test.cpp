/*
 * Drives a page control of three sheets both as a user would, by tab clicks and arrow keys, and
 * from code. The fixture's handlers write each question and each change into one log, and a flag
 * decides the answer to the question. A test compares that log with the active page the control
 * reports and with the page the Qt tab widget really shows, since the two could drift apart. The
 * last test checks what becomes of a reference to a page once the form is deleted.
 */
#include "toolkit/edit.h"
#include "toolkit/form.h"
#include "toolkit/page_control.h"

#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The members are built in the order they are declared, and each takes an earlier one as its
// parent: form, then page control, then sheets, then the edit. Reordering them would pass a parent
// that is not yet built.
struct PagesFixture
{
    TForm form{nullptr, "ScreenshotForm"};
    TPageControl* pages = new TPageControl(&form, "ScreenshotPageControl");
    TTabSheet* popup = new TTabSheet(pages, "PopupTabSheet", "Help Popup");
    TTabSheet* page = new TTabSheet(pages, "PageTabSheet", "Help Page");
    TTabSheet* notes = new TTabSheet(pages, "NotesTabSheet", "Notes");
    TEdit* edit = new TEdit(page, "TextEdit");
    std::vector<std::string> log;
    bool allow = true;

    PagesFixture()
    {
        form.Widget()->resize(300, 200);
        pages->SetBounds(0, 0, 300, 200);
        // ActivePage() is still the old page while the question is asked and already the new one
        // in OnChange; the captions in the log depend on this.
        pages->OnChanging = [this](TObject*, bool& allowChange) {
            log.push_back("changing from " + pages->ActivePage()->Caption());
            allowChange = allow;
        };
        pages->OnChange = [this](TObject*) { log.push_back("change to " + pages->ActivePage()->Caption()); };
        form.Show();
    }
    QTabBar* Bar() const { return static_cast<QTabWidget*>(pages->Widget())->tabBar(); }
    // The click lands in the middle of the tab's rectangle, so it works whatever width the caption
    // gives the tab.
    void ClickTab(int index) { QTest::mouseClick(Bar(), Qt::LeftButton, {}, Bar()->tabRect(index).center()); }
    QWidget* Shown() const { return static_cast<QTabWidget*>(pages->Widget())->currentWidget(); }
};

} // namespace

TEST(PageControl, UserSwitchAsksFirstThenReportsTheNewPage)
{
    PagesFixture f;
    EXPECT_EQ(f.pages->PageCount(), 3);
    EXPECT_EQ(f.pages->ActivePage(), f.popup);
    EXPECT_EQ(f.notes->PageIndex(), 2);
    EXPECT_EQ(f.Bar()->tabText(1), "Help Page");

    f.ClickTab(1);
    EXPECT_EQ(f.log, (std::vector<std::string>{"changing from Help Popup", "change to Help Page"}));
    EXPECT_EQ(f.pages->ActivePageIndex(), 1);
    EXPECT_EQ(f.Shown(), f.page->Widget());
    // The edit is visible only if its sheet is really the one on the screen.
    EXPECT_TRUE(f.edit->Widget()->isVisible());

    // A refused switch keeps the page, in the control and on the screen.
    f.log.clear();
    f.allow = false;
    f.ClickTab(2);
    EXPECT_EQ(f.log, (std::vector<std::string>{"changing from Help Page"}));
    EXPECT_EQ(f.pages->ActivePage(), f.page);
    EXPECT_EQ(f.Shown(), f.page->Widget());
    EXPECT_EQ(f.Bar()->currentIndex(), 1);

    // The keyboard switches as the mouse does.
    f.log.clear();
    f.allow = true;
    f.Bar()->setFocus();
    QTest::keyClick(f.Bar(), Qt::Key_Left);
    EXPECT_EQ(f.log, (std::vector<std::string>{"changing from Help Page", "change to Help Popup"}));
    EXPECT_EQ(f.pages->ActivePage(), f.popup);
}

TEST(PageControl, ChangesFromCodeAndPagesGoingFireNothing)
{
    PagesFixture f;
    f.pages->SetActivePage(f.notes);
    EXPECT_EQ(f.pages->ActivePageIndex(), 2);
    EXPECT_EQ(f.Shown(), f.notes->Widget());
    f.pages->SetActivePageIndex(0);
    EXPECT_EQ(f.pages->ActivePage(), f.popup);
    // Out of range, or a page of another control: nothing moves.
    TPageControl other(&f.form, "OtherPageControl");
    TTabSheet* stranger = new TTabSheet(&other, "StrangerTabSheet", "Stranger");
    // Valid indexes are 0 to 2 here, so 3 is the first one past the end.
    for (int index : {-1, 3, 99})
        f.pages->SetActivePageIndex(index);
    f.pages->SetActivePage(stranger);
    f.pages->SetActivePage(nullptr);
    EXPECT_EQ(f.pages->ActivePageIndex(), 0);

    f.pages->SetActivePage(f.page);
    // The active page itself is deleted. Which page takes over is left open; the control must only
    // have one, and show that same one.
    delete f.page;
    EXPECT_EQ(f.pages->PageCount(), 2);
    // Notes moves up from index 2 to 1, so the caption set below must land on tab 1.
    EXPECT_EQ(f.notes->PageIndex(), 1);
    ASSERT_NE(f.pages->ActivePage(), nullptr);
    EXPECT_EQ(f.Shown(), f.pages->ActivePage()->Widget());
    f.notes->SetCaption("Remarks");
    EXPECT_EQ(f.Bar()->tabText(1), "Remarks");
    EXPECT_TRUE(f.log.empty());
    EXPECT_EQ(stranger->PageControl(), &other);
}

// Deleting the form takes the page control and its sheet with it, and the reference to the sheet
// then reads as false instead of keeping a dead pointer. The form is on the heap so that it can go
// while the reference is still in scope.
TEST(PageControl, PagesOutliveTheirControlSafely)
{
    auto* form = new TForm(nullptr, "Form");
    auto* pages = new TPageControl(form, "Pages");
    TTabSheet* kept = new TTabSheet(pages, "KeptTabSheet", "Kept");
    TControlRef<TTabSheet> ref(kept);
    delete form;
    EXPECT_FALSE(ref);
}
