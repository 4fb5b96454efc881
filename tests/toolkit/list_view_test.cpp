#include "toolkit/form.h"
#include "toolkit/list_view.h"

#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QTableView* View(TListView& list)
{
    return static_cast<QTableView*>(list.Widget());
}

struct ListFixture
{
    TForm form{nullptr, "Form"};
    TListView* list = new TListView(&form, "CodeList");
    std::vector<std::string> log;

    explicit ListFixture(int count = 5)
    {
        form.Widget()->resize(220, 200);
        list->SetBounds(0, 0, 200, 5 * 20 + 6);
        list->SetCheckBoxes(true);
        for (int i = 0; i < count; ++i)
            list->Add("Item " + std::to_string(i))->Data = reinterpret_cast<void*>(static_cast<intptr_t>(100 + i));
        list->OnSelectItem = [this](TObject*, TListItem* item, bool selected) {
            log.push_back(item->Caption() + (selected ? " on" : " off"));
        };
        form.Show();
    }
    QPoint CheckPoint(int row) const
    {
        const QRect r = View(*list)->visualRect(View(*list)->model()->index(row, 0));
        // The indicator sits at the left of the row.
        for (int x = r.left(); x < r.left() + 30; ++x)
            if (list->HitTestAt(x, r.center().y()) == TItemHitTest::htOnStateIcon)
                return {x + 3, r.center().y()};
        return {-1, -1};
    }
};

} // namespace

TEST(ListView, ClickOnCheckBoxTogglesWithoutMovingTheSelectionAndReportsTheHit)
{
    ListFixture f;
    f.list->SetItemIndex(0);
    f.log.clear();
    std::vector<std::string> ups;
    f.list->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int x, int y) {
        const bool onBox = f.list->HitTestAt(x, y) == TItemHitTest::htOnStateIcon;
        ups.push_back(std::string(onBox ? "box " : "row ") + (f.list->Item(2)->Checked() ? "checked" : "clear"));
    };
    const QPoint box = f.CheckPoint(2);
    ASSERT_GE(box.x(), 0);
    QTest::mouseClick(View(*f.list)->viewport(), Qt::LeftButton, {}, box);
    EXPECT_TRUE(f.list->Item(2)->Checked());
    EXPECT_EQ(f.list->ItemIndex(), 0);
    EXPECT_TRUE(f.log.empty());
    QTest::mouseClick(View(*f.list)->viewport(), Qt::LeftButton, {}, box);
    EXPECT_FALSE(f.list->Item(2)->Checked());
    QTest::mouseClick(View(*f.list)->viewport(), Qt::LeftButton, {}, box + QPoint(80, 0));
    EXPECT_EQ(f.list->ItemIndex(), 2);
    EXPECT_FALSE(f.list->Item(2)->Checked());
    EXPECT_EQ(ups, (std::vector<std::string>{"box checked", "box clear", "row clear"}));
}

TEST(ListView, SelectingAnotherItemFiresDeselectThenSelect)
{
    ListFixture f;
    f.list->SetItemIndex(1);
    const QRect r3 = View(*f.list)->visualRect(View(*f.list)->model()->index(3, 0));
    QTest::mouseClick(View(*f.list)->viewport(), Qt::LeftButton, {}, r3.center() + QPoint(40, 0));
    f.list->SetItemIndex(-1);
    EXPECT_EQ(f.log, (std::vector<std::string>{"Item 1 on", "Item 1 off", "Item 3 on", "Item 3 off"}));
    EXPECT_EQ(f.list->Selected(), nullptr);
    EXPECT_EQ(reinterpret_cast<intptr_t>(f.list->Item(3)->Data), 103);
}

TEST(ListView, ScrollingMovesTheTopItemByWholeRows)
{
    ListFixture f(20);
    const int rowHeight = f.list->RowHeight();
    EXPECT_EQ(f.list->TopItem(), 0);
    EXPECT_EQ(f.list->VisibleRowCount(), View(*f.list)->viewport()->height() / rowHeight);
    f.list->Scroll(0, 3 * rowHeight + rowHeight / 2);
    EXPECT_EQ(f.list->TopItem(), 3);
    f.list->Scroll(0, -rowHeight);
    EXPECT_EQ(f.list->TopItem(), 2);
    f.list->MakeVisible(19);
    EXPECT_GT(f.list->TopItem(), 10);
    EXPECT_LE(View(*f.list)->visualRect(View(*f.list)->model()->index(19, 0)).bottom(), View(*f.list)->viewport()->height());
    // The column fills the width less the scroll bar now showing.
    EXPECT_EQ(f.list->ColumnWidth(), View(*f.list)->viewport()->width());
}

// An update holds only the painting: the selection event comes at once and is not replayed.
TEST(ListView, UpdatesHoldOnlyPaintingAndDeleteRenumbers)
{
    ListFixture f;
    f.list->BeginUpdate();
    f.list->SetItemIndex(4);
    EXPECT_EQ(f.log, (std::vector<std::string>{"Item 4 on"}));
    f.list->EndUpdate();
    EXPECT_EQ(f.log, (std::vector<std::string>{"Item 4 on"}));
    f.list->Delete(1);
    EXPECT_EQ(f.list->Count(), 4);
    EXPECT_EQ(f.list->Item(1)->Caption(), "Item 2");
    EXPECT_EQ(f.list->Item(3)->Index(), 3);
    EXPECT_EQ(f.list->ItemIndex(), 3);
    EXPECT_TRUE(f.list->Item(3)->Selected());
}

// The list-editor pattern: the page refills the list with its handler detached inside
// BeginUpdate/EndUpdate, then deletes records. No event is replayed after the handler is back,
// and deleting the selected item selects nothing.
TEST(ListView, RefillAndDeleteFireOnlyForRealSelectionChanges)
{
    ListFixture f(3);
    f.list->SetItemIndex(1);
    EXPECT_EQ(f.log, (std::vector<std::string>{"Item 1 on"}));
    f.log.clear();
    {
        TEventGuard quiet(f.list->OnSelectItem);
        f.list->BeginUpdate();
        f.list->Clear();
        for (int i = 0; i < 4; ++i)
            f.list->Add("Item " + std::to_string(i));
        f.list->SetItemIndex(2);
        f.list->EndUpdate();
    }
    EXPECT_TRUE(f.log.empty());
    EXPECT_EQ(f.list->ItemIndex(), 2);

    // Events fire at once inside an update.
    f.list->BeginUpdate();
    f.list->SetItemIndex(3);
    EXPECT_EQ(f.log, (std::vector<std::string>{"Item 2 off", "Item 3 on"}));
    f.list->EndUpdate();
    EXPECT_EQ(f.log.size(), 2u);
    f.log.clear();

    struct Case
    {
        int select;
        int remove;
        int indexAfter;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {1, 1, -1, {"Item 1 off"}},  // the selected item: deselected while valid, no next one
        {2, 0, 1, {}},               // an item before the selected one: it moves up, still selected
        {0, 1, 0, {}},               // an item after it: nothing changes
    };
    for (const Case& c : cases) {
        ListFixture g(4);
        g.list->SetItemIndex(c.select);
        g.log.clear();
        std::vector<int> indexes;
        g.list->OnSelectItem = [&](TObject*, TListItem* item, bool selected) {
            g.log.push_back(item->Caption() + (selected ? " on" : " off"));
            indexes.push_back(item->Index());
        };
        g.list->Delete(c.remove);
        EXPECT_EQ(g.log, c.log) << c.remove;
        EXPECT_EQ(g.list->ItemIndex(), c.indexAfter) << c.remove;
        EXPECT_EQ(g.list->Selected() ? g.list->Selected()->Index() : -1, c.indexAfter) << c.remove;
        int selectedRows = 0;
        for (int i = 0; i < g.list->Count(); ++i)
            selectedRows += g.list->Item(i)->Selected() ? 1 : 0;
        EXPECT_EQ(selectedRows, c.indexAfter >= 0 ? 1 : 0) << c.remove;
        if (!indexes.empty()) {
            EXPECT_EQ(indexes.front(), c.remove);  // the index of the item as it was then
        }
    }
}
