/*
 * Works a list view through mouse clicks, keys and item calls, and checks that the items, the
 * selection events and the cells in the Qt model stay in step. One fixture is a plain list with
 * check boxes, the other a 13-column list with pictures; both append selection events to a log,
 * whose order shows what fired and when. Selection events come at once even inside an update,
 * while added rows may reach the model later. An item's index is its present row, so deleting and
 * sorting change it, and the tests recognise items by caption, sub-item or Data.
 */
#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/list_view.h"

#include <QHeaderView>
#include <QIcon>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace {

// An unchecked cast: it relies on the list's widget being a QTableView.
QTableView* View(TListView& list)
{
    return static_cast<QTableView*>(list.Widget());
}

struct ListFixture
{
    // Must stay ahead of the list, which is built with the form's address.
    TForm form{nullptr, "Form"};
    TListView* list = new TListView(&form, "CodeList");
    std::vector<std::string> log;

    explicit ListFixture(int count = 5)
    {
        form.Widget()->resize(220, 200);
        list->SetBounds(0, 0, 200, 5 * 20 + 6);
        list->SetCheckBoxes(true);
        // Data holds a plain number in the pointer, 100 plus the first row, and is never
        // dereferenced. The caption keeps that first number too, so an item can be recognised
        // after others are deleted.
        for (int i = 0; i < count; ++i)
            list->Add("Item " + std::to_string(i))->Data = reinterpret_cast<void*>(static_cast<intptr_t>(100 + i));
        list->OnSelectItem = [this](TObject*, TListItem* item, bool selected) {
            log.push_back(item->Caption() + (selected ? " on" : " off"));
        };
        form.Show();
    }
    // Finds the check box by probing: it walks up to 30 pixels from the row's left edge until the
    // hit test reports the state icon, then goes 3 pixels further in to be clear of the edge.
    // Without a hit it returns -1,-1, which the caller must check before clicking.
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
    // Setting the index has logged an event of its own, which would hide whether the clicks add
    // one.
    f.log.clear();
    std::vector<std::string> ups;
    // Reads the check state from inside the event. The first entry being "box checked" shows that
    // the box has toggled before OnMouseUp is called.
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
    // 80 pixels right of the box is the row itself: this click moves the selection to row 2 and
    // leaves the check mark alone.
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
    // -1 clears the selection, so the log ends with "Item 3 off" and no item is switched on after
    // it.
    f.list->SetItemIndex(-1);
    EXPECT_EQ(f.log, (std::vector<std::string>{"Item 1 on", "Item 1 off", "Item 3 on", "Item 3 off"}));
    EXPECT_EQ(f.list->Selected(), nullptr);
    EXPECT_EQ(reinterpret_cast<intptr_t>(f.list->Item(3)->Data), 103);
}

TEST(ListView, KeysMoveTheSelectionLikeAList)
{
    struct Case
    {
        int from;
        Qt::Key key;
        int to;
    };
    // Movement stops at the ends and does not wrap: Down on row 4 of five stays at 4, Up on row 0
    // stays at 0.
    const Case cases[] = {
        {2, Qt::Key_Home, 0},
        {2, Qt::Key_End, 4},
        {4, Qt::Key_Down, 4},  // the last stays
        {0, Qt::Key_Up, 0},
        {1, Qt::Key_Down, 2},
    };
    ListFixture f;
    // The list is shared by the cases, so each sets its own starting row.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " key " + std::to_string(c.key));
        f.list->SetItemIndex(c.from);
        f.list->SetFocus();
        QTest::keyClick(f.list->Widget(), c.key);
        EXPECT_EQ(f.list->ItemIndex(), c.to);
    }
}

TEST(ListView, ScrollingMovesTheTopItemByWholeRows)
{
    ListFixture f(20);
    const int rowHeight = f.list->RowHeight();
    EXPECT_EQ(f.list->TopItem(), 0);
    EXPECT_EQ(f.list->VisibleRowCount(), View(*f.list)->viewport()->height() / rowHeight);
    // Scroll takes pixels. Three and a half rows down makes row 3 the top item, and one row back
    // up makes it row 2.
    f.list->Scroll(0, 3 * rowHeight + rowHeight / 2);
    EXPECT_EQ(f.list->TopItem(), 3);
    f.list->Scroll(0, -rowHeight);
    EXPECT_EQ(f.list->TopItem(), 2);
    f.list->MakeVisible(19);
    EXPECT_GT(f.list->TopItem(), 10);
    // The last row's lower edge must lie inside the viewport, so MakeVisible has shown the row
    // whole and not just its top.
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
    // Item 1 goes and the later ones move up by one: "Item 2" is now at index 1, and the selected
    // item went from 4 to 3 and is still selected.
    f.list->Delete(1);
    EXPECT_EQ(f.list->Count(), 4);
    EXPECT_EQ(f.list->Item(1)->Caption(), "Item 2");
    EXPECT_EQ(f.list->Item(3)->Index(), 3);
    EXPECT_EQ(f.list->ItemIndex(), 3);
    EXPECT_TRUE(f.list->Item(3)->Selected());
}

// Rows added during an update are items at once (counted, checkable, with their sub-items) and
// reach the view as one block at the end of the update, or as soon as something asks where a row
// is; a row never shows twice or not at all.
TEST(ListView, RowsAddedDuringAnUpdateReachTheViewWhenItEndsOrWhenAsked)
{
    ListFixture f(2);
    f.list->AddColumn("Name", 80);
    f.list->AddColumn("Size", 60, TAlignment::taRightJustify);
    // The model is read directly because the list's own Count runs ahead of it during an update.
    QAbstractItemModel& model = *View(*f.list)->model();
    int insertions = 0;
    // Counts blocks and not rows: four rows inserted together add 1.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++insertions; });
    {
        // The update lasts as long as this object and ends at the closing brace, so the checks on
        // held rows must stay inside the block.
        TListUpdate update(*f.list);
        for (int i = 2; i < 6; ++i) {
            TListItem* it = f.list->Add("Item " + std::to_string(i));
            it->SetSubItem(0, std::to_string(i * 10));
            it->SetChecked(i == 3);
        }
        EXPECT_EQ(f.list->Count(), 6);
        EXPECT_TRUE(f.list->Item(3)->Checked());
        EXPECT_EQ(model.rowCount(), 2) << "held until the update ends";
        EXPECT_EQ(insertions, 0);
        // Asking where a row is shows the rows so far.
        EXPECT_GT(f.list->ItemTop(4), f.list->ItemTop(3));
        EXPECT_EQ(model.rowCount(), 6);
        // Added after the rows were asked for, so it waits again until the update ends.
        f.list->Add("Item 6")->SetSubItem(0, "60");
    }
    EXPECT_EQ(model.rowCount(), 7);
    // The first block is rows 2 to 5, brought in by ItemTop; the second is row 6, brought in by
    // the end of the update.
    EXPECT_EQ(insertions, 2);
    const int checkColumn = 0;
    EXPECT_EQ(model.data(model.index(3, checkColumn), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(model.data(model.index(6, 0)).toString(), "Item 6");
    EXPECT_EQ(model.data(model.index(6, 1)).toString(), "60");
    EXPECT_EQ(model.data(model.index(5, 1), Qt::TextAlignmentRole).toInt(),
              static_cast<int>(Qt::AlignRight | Qt::AlignVCenter));
    // Outside an update each row goes at once.
    f.list->Add("Item 7");
    EXPECT_EQ(model.rowCount(), 8);
    EXPECT_EQ(insertions, 3);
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
        // Takes the handler away for this block and gives it back at the closing brace. It is made
        // before BeginUpdate and outlives EndUpdate, so an event held back until the update ended
        // would stay unheard too.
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
    // Each row gives the selected index, the index to delete, the selected index afterwards and
    // the log expected.
    const Case cases[] = {
        {1, 1, -1, {"Item 1 off"}},  // the selected item: deselected while valid, no next one
        {2, 0, 1, {}},               // an item before the selected one: it moves up, still selected
        {0, 1, 0, {}},               // an item after it: nothing changes
    };
    for (const Case& c : cases) {
        // A fresh list for each case, since a deletion would shift the rows of the next one.
        ListFixture g(4);
        g.list->SetItemIndex(c.select);
        g.log.clear();
        std::vector<int> indexes;
        // Takes the place of the fixture's handler, so it has to fill the log itself besides
        // noting the index.
        g.list->OnSelectItem = [&](TObject*, TListItem* item, bool selected) {
            g.log.push_back(item->Caption() + (selected ? " on" : " off"));
            // Read during the event, while the item is still in the list; after the deletion the
            // index would belong to another item.
            indexes.push_back(item->Index());
        };
        g.list->Delete(c.remove);
        EXPECT_EQ(g.log, c.log) << c.remove;
        EXPECT_EQ(g.list->ItemIndex(), c.indexAfter) << c.remove;
        EXPECT_EQ(g.list->Selected() ? g.list->Selected()->Index() : -1, c.indexAfter) << c.remove;
        // Asks each item in turn, because Selected() names one item and would not reveal a second
        // one still marked.
        int selectedRows = 0;
        for (int i = 0; i < g.list->Count(); ++i)
            selectedRows += g.list->Item(i)->Selected() ? 1 : 0;
        EXPECT_EQ(selectedRows, c.indexAfter >= 0 ? 1 : 0) << c.remove;
        if (!indexes.empty()) {
            EXPECT_EQ(indexes.front(), c.remove);  // the index of the item as it was then
        }
    }
}

namespace {

// The shown text and picture of one cell, as the view draws them.
QString CellText(TListView& list, int row, int column)
{
    return View(list)->model()->index(row, column).data().toString();
}

// A cell without a picture gives a value that converts to a null QIcon, so absent and empty
// pictures read the same.
bool CellHasPicture(TListView& list, int row, int column)
{
    return !View(list)->model()->index(row, column).data(Qt::DecorationRole).value<QIcon>().isNull();
}

// A security-log sized list: 13 columns without headers, the count right-aligned, pictures in the
// first columns.
struct LogFixture
{
    TForm form{nullptr, "Form"};
    TListView* list = new TListView(&form, "AlertList");
    // Belongs to the fixture because the list is given its address and uses it while the tests
    // run.
    TImageList images{16, 16};
    std::vector<std::string> log;

    LogFixture()
    {
        form.Widget()->resize(720, 200);
        list->SetBounds(0, 0, 700, 180);
        // Four plain squares, which become images 0 to 3.
        for (int color : {0xff0000, 0x00ff00, 0x0000ff, 0x808080}) {
            QPixmap p(16, 16);
            p.fill(QColor::fromRgb(static_cast<QRgb>(color)));
            images.Add(p);
        }
        list->SetSmallImages(&images);
        const int widths[] = {17, 16, 16, 48, 246, 35, 146, 19, 19, 19, 19, 19, 19};
        // ColumnCount() is the number of columns so far, so it equals 3 just as the fourth one,
        // column 3 with the counts, is being added.
        for (int w : widths)
            list->AddColumn("", w, list->ColumnCount() == 3 ? TAlignment::taRightJustify : TAlignment::taLeftJustify);
        struct Row { const char* count; const char* camera; int type; };
        const Row rows[] = {{"10", "Porch", 1}, {"9", "garage", 2}, {"100", "Attic", 1}, {"9", "Yard", 1},
                            {"0010", "porch", 2}};
        // Column 0 shows the caption, so sub-item n appears in column n + 1: the count is sub-item
        // 2 in column 3 and the camera sub-item 3 in column 4.
        for (const Row& r : rows) {
            TListItem* it = list->Add("");
            it->SetImageIndex(3);
            it->AddSubItem("");
            it->AddSubItem("");
            // The type picture goes with sub-item 1 and so shows in column 2. Sub-item 0 gets
            // none.
            it->SetSubItemImage(1, r.type);
            it->AddSubItem(r.count);
            it->AddSubItem(r.camera);
            // The count already includes this item, so the records are numbered 1 to 5. The number
            // stays with the item when rows are sorted.
            it->Data = reinterpret_cast<void*>(static_cast<intptr_t>(list->Count()));
        }
        // Logs the camera name, as the captions here are empty.
        list->OnSelectItem = [this](TObject*, TListItem* item, bool selected) {
            log.push_back(item->SubItem(3) + (selected ? " on" : " off"));
        };
        form.Show();
    }
    // Camera names top to bottom, read through the items and checked against the cells shown.
    std::vector<std::string> Cameras() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < list->Count(); ++i) {
            names.push_back(list->Item(i)->SubItem(3));
            // Compares the item with the model's cell, so a sort that moved one but not the other
            // fails here.
            EXPECT_EQ(CellText(*list, i, 4).toStdString(), names.back()) << "row " << i;
            EXPECT_EQ(CellText(*list, i, 3).toStdString(), list->Item(i)->SubItem(2)) << "row " << i;
            EXPECT_EQ(list->Item(i)->Index(), i);
        }
        return names;
    }
};

} // namespace

TEST(ListView, ColumnsKeepTheirWidthsAlignmentAndSubItems)
{
    LogFixture f;
    ASSERT_EQ(f.list->ColumnCount(), 13);
    EXPECT_EQ(View(*f.list)->model()->columnCount(), 13);
    EXPECT_FALSE(f.list->ShowColumnHeaders());
    EXPECT_EQ(f.list->Column(4)->Width(), 246);
    EXPECT_EQ(f.list->Column(0)->Width(), 17);
    // Column 4 starts at 17 + 16 + 16 + 48 = 97, so x 102 is inside it. The 13 widths add up to
    // 638, which puts x 690 beyond the last column.
    EXPECT_EQ(f.list->ColumnAt(17 + 16 + 16 + 48 + 5), 4);
    EXPECT_EQ(f.list->ColumnAt(690), -1);
    const int right = View(*f.list)->model()->index(0, 3).data(Qt::TextAlignmentRole).toInt();
    EXPECT_TRUE(right & Qt::AlignRight);
    EXPECT_EQ(f.list->Item(1)->SubItem(2), "9");
    EXPECT_EQ(f.list->Item(1)->SubItemImage(1), 2);
    EXPECT_EQ(f.list->Item(1)->SubItemImage(0), -1);
    // Asking past the last sub-item is allowed: the image reads as -1 and the text as empty.
    EXPECT_EQ(f.list->Item(1)->SubItemImage(40), -1);
    EXPECT_EQ(f.list->Item(1)->SubItem(40), "");
    EXPECT_TRUE(CellHasPicture(*f.list, 1, 0));
    EXPECT_FALSE(CellHasPicture(*f.list, 1, 1));
    EXPECT_TRUE(CellHasPicture(*f.list, 1, 2));

    // Sub-items beyond the columns are kept and show once their column is there; taking the
    // images away clears the pictures.
    TListView* plain = new TListView(&f.form, "PlainList");
    TListItem* it = plain->Add("first");
    // Setting sub-item 1 first also creates an empty sub-item 0, hence the count of 2. The text
    // belongs in column 2 and shows once "B" is added.
    it->SetSubItem(1, "second");
    EXPECT_EQ(it->SubItemCount(), 2);
    EXPECT_EQ(it->SubItem(0), "");
    plain->AddColumn("Name", 80);
    plain->AddColumn("A", 40);
    EXPECT_EQ(CellText(*plain, 0, 1), "");
    plain->AddColumn("B", 40);
    EXPECT_EQ(CellText(*plain, 0, 0), "first");
    EXPECT_EQ(CellText(*plain, 0, 2), "second");
    EXPECT_EQ(plain->Column(2)->Caption(), "B");
    f.list->SetSmallImages(nullptr);
    EXPECT_FALSE(CellHasPicture(*f.list, 1, 0));
    // Only the pictures go; the index is kept with the item.
    EXPECT_EQ(f.list->Item(1)->ImageIndex(), 3);
}

TEST(ListView, SortingByColumnsMovesWholeRowsAndKeepsTheSelection)
{
    LogFixture f;
    f.list->SetItemIndex(2);  // Attic
    f.log.clear();

    struct Case { int column; bool descending; std::vector<std::string> cameras; };
    // The sorts build on each other, each starting from the order the last one left. Going down
    // does not reverse equal rows: garage and Yard both count 9 and stay in that order both ways.
    const Case cases[] = {
        // Counts compare as numbers; "10" and "0010" are equal and keep their order.
        {3, false, {"garage", "Yard", "Porch", "porch", "Attic"}},
        {3, true, {"Attic", "Porch", "porch", "garage", "Yard"}},
        // Names without regard to case; equal ones keep the order they had.
        {4, false, {"Attic", "garage", "Porch", "porch", "Yard"}},
        {4, true, {"Yard", "Porch", "porch", "garage", "Attic"}},
    };
    for (const Case& c : cases) {
        f.list->SortByColumn(c.column, c.descending);
        EXPECT_EQ(f.Cameras(), c.cameras) << "column " << c.column << (c.descending ? " down" : " up");
        ASSERT_NE(f.list->Selected(), nullptr);
        EXPECT_EQ(f.list->Selected()->SubItem(3), "Attic");
        // The view keeps its own selection, which has to follow the item to its new row.
        EXPECT_EQ(View(*f.list)->selectionModel()->selectedRows().first().row(), f.list->ItemIndex());
    }
    // Attic changed rows but stayed selected throughout, so no selection event is due.
    EXPECT_TRUE(f.log.empty());
    // Records and pictures travel with their rows.
    for (int i = 0; i < f.list->Count(); ++i) {
        const TListItem* it = f.list->Item(i);
        // The numbers given when the rows were added. "Porch" and "porch" are separate entries
        // because the map's keys respect case.
        const std::map<std::string, intptr_t> records{{"Porch", 1}, {"garage", 2}, {"Attic", 3}, {"Yard", 4}, {"porch", 5}};
        EXPECT_EQ(reinterpret_cast<intptr_t>(it->Data), records.at(it->SubItem(3)));
        EXPECT_EQ(CellHasPicture(*f.list, i, 2), true);
    }
    // Selecting after a sort reports the item now at that row.
    f.list->SetItemIndex(0);
    // The last sort went down by name and put Yard in row 0, while Attic was still the selected
    // item.
    EXPECT_EQ(f.log, (std::vector<std::string>{"Attic off", "Yard on"}));
}

TEST(ListView, ACompareThatThrowsLeavesTheOrderAlone)
{
    LogFixture f;
    const std::vector<std::string> before = f.Cameras();
    int calls = 0;
    EXPECT_THROW(f.list->CustomSort([&](TListItem* a, TListItem* b) {
        // Throws on the third comparison, when the sort is under way. The exception must reach the
        // caller, and the rows must not be left half sorted.
        if (++calls == 3)
            throw std::runtime_error("bad record");
        return a->SubItem(3) < b->SubItem(3) ? -1 : 1;
    }),
                 std::runtime_error);
    // Cameras also compares each item with its shown cell, so this covers the view as well as the
    // items.
    EXPECT_EQ(f.Cameras(), before);
}

TEST(ListView, ClickOnAColumnHeaderReportsTheColumn)
{
    LogFixture f;
    // The fixture's list has its headers hidden, and there would be nothing to click.
    f.list->SetShowColumnHeaders(true);
    f.list->Column(4)->SetCaption("Camera");
    std::vector<int> clicked;
    f.list->OnColumnClick = [&](TObject* sender, TListColumn* column) {
        EXPECT_EQ(sender, f.list);
        clicked.push_back(column->Index());
        // Sorts from inside the click's own handler, so the list must allow its rows to be
        // reordered while the event is being handled.
        f.list->SortByColumn(column->Index());
    };
    auto* header = View(*f.list)->horizontalHeader();
    // Lets pending events run, so that the header is laid out before its positions are read.
    QTest::qWait(0);
    // 20 pixels into the column keeps the click off its border, where Qt would start a resize.
    const int x = header->sectionViewportPosition(4) + 20;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    EXPECT_EQ(clicked, std::vector<int>{4});
    EXPECT_EQ(f.list->Item(0)->SubItem(3), "Attic");
    // A header click sorts without selecting an item.
    EXPECT_EQ(f.list->ItemIndex(), -1);
}
