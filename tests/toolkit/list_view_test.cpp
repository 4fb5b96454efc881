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

TEST(ListView, UpdatesHoldSelectionEventsAndDeleteRenumbers)
{
    ListFixture f;
    f.list->BeginUpdate();
    f.list->SetItemIndex(4);
    EXPECT_TRUE(f.log.empty());
    f.list->EndUpdate();
    EXPECT_EQ(f.log, (std::vector<std::string>{"Item 4 on"}));
    f.list->Delete(1);
    EXPECT_EQ(f.list->Count(), 4);
    EXPECT_EQ(f.list->Item(1)->Caption(), "Item 2");
    EXPECT_EQ(f.list->Item(3)->Index(), 3);
    EXPECT_EQ(f.list->ItemIndex(), 3);
    EXPECT_TRUE(f.list->Item(3)->Selected());
}
