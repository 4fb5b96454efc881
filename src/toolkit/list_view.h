// A report-style list: one column without a header, grid lines, whole-row selection that stays
// visible without the focus, and optionally a check box per item.
//
// Columns added with AddColumn replace the single stretched column: the first one holds the items'
// captions, each further one the sub-item of its number (sub-item 0 in the second column). Sub-items
// are kept with their item whether a column shows them or not. Item and sub-item images come from
// the list's small image list, which must outlive the list or be taken away first.
//
// A click on an item's check box toggles it without touching the selection; OnMouseUp follows,
// after the toggle, and HitTestAt tells whether the point is on a check box. OnSelectItem fires
// (old item, false) then (new item, true) whenever the selection moves.
#pragma once

#include "toolkit/control.h"

#include <QTableView>

#include <memory>
#include <vector>

class TImageList;
class TListView;
class TListModel;

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

class TListColumn
{
public:
    int Index() const { return index_; }
    std::string Caption() const;
    void SetCaption(const std::string& caption);
    int Width() const;
    void SetWidth(int width);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment);

private:
    friend class TListView;
    friend class TListModel;
    TListColumn(TListView& view, int index) : view_(view), index_(index) {}
    TListView& view_;
    int index_;
    std::string caption_;
    TAlignment alignment_ = TAlignment::taLeftJustify;
};

class TListItem
{
public:
    int Index() const { return index_; }
    std::string Caption() const;
    void SetCaption(const std::string& caption);
    bool Checked() const;
    void SetChecked(bool checked);
    bool Selected() const;
    void SetSelected(bool selected);
    // Index into the list's small images; -1 for none.
    int ImageIndex() const { return image_; }
    void SetImageIndex(int image);
    int SubItemCount() const { return static_cast<int>(subItems_.size()); }
    // Empty for a sub-item the item does not have.
    std::string SubItem(int sub) const;
    // Sets sub-item sub, adding empty ones before it where the item has fewer.
    void SetSubItem(int sub, const std::string& text);
    void AddSubItem(const std::string& text) { SetSubItem(SubItemCount(), text); }
    // -1 for none, and for a sub-item the item does not have.
    int SubItemImage(int sub) const;
    void SetSubItemImage(int sub, int image);
    void* Data = nullptr;

private:
    friend class TListView;
    friend class TListModel;
    TListItem(TListView& view, int index) : view_(view), index_(index) {}
    // Tells the view that a cell's look changed (nothing while the row is not shown yet).
    void Changed(int column) const;
    TListView& view_;
    int index_;
    std::string caption_;
    bool checked_ = false;
    int image_ = -1;
    std::vector<std::string> subItems_;
    std::vector<int> subImages_;
};

enum class TItemHitTest { htNowhere, htOnItem, htOnStateIcon };

using TLVSelectItemEvent = std::function<void(TObject* Sender, TListItem* Item, bool Selected)>;
using TLVColumnClickEvent = std::function<void(TObject* Sender, TListColumn* Column)>;
// Negative when Item1 goes before Item2, positive when after, 0 when they are equal.
using TLVCompare = std::function<int(TListItem* Item1, TListItem* Item2)>;

// The rows live in the items; the view reads them through a model of its own, so a row costs no
// widget cells and rows added between BeginUpdate and EndUpdate reach the view in one insertion.
class TListView : protected QTableView, public TControl
{
public:
    TListView(TParentWidget parent, const std::string& name);
    ~TListView() override;

    bool CheckBoxes() const { return checkBoxes_; }
    void SetCheckBoxes(bool on);

    int Count() const { return static_cast<int>(items_.size()); }
    TListItem* Item(int index) const;
    TListItem* Add(const std::string& caption);
    void Delete(int index);
    void Clear();
    TListItem* Selected() const;
    int ItemIndex() const;
    void SetItemIndex(int index);

    // The first item shown, and how many whole rows fit.
    int TopItem() const;
    // The top of an item's row in the list's client area (above 0 when scrolled past).
    int ItemTop(int index) const;
    int VisibleRowCount() const;
    // Scrolls by pixels (rounded to whole rows, as the report view does).
    void Scroll(int dx, int dy);
    void MakeVisible(int index);
    int RowHeight() const;
    int ColumnWidth() const { return columnWidth(0); }

    // The columns added so far; none means the single stretched caption column.
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    TListColumn* Column(int index) const;
    TListColumn* AddColumn(const std::string& caption, int width,
                           TAlignment alignment = TAlignment::taLeftJustify);
    // The header strip with the column captions; hidden until shown.
    bool ShowColumnHeaders() const;
    void SetShowColumnHeaders(bool show);
    // The column at a point of the list's rows, -1 beyond the last.
    int ColumnAt(int x) const;
    TImageList* SmallImages() const { return smallImages_; }
    void SetSmallImages(TImageList* images);

    // Reorders the items; items that compare equal keep their order. Each TListItem (its Data
    // included) moves with its row, and the selected item stays selected without events.
    void CustomSort(const TLVCompare& compare);
    // By caption, or by sub-item column - 1 for a later column; texts of digits only compare as
    // numbers, so "9" goes before "10".
    void SortByColumn(int column, bool descending = false);

    // Repaints, and the rows added meanwhile, wait until the last EndUpdate; selection events
    // fire at once.
    void BeginUpdate();
    void EndUpdate();

    TItemHitTest HitTestAt(int x, int y) const;
    // The item whose row holds a point's y (the rows' coordinates); -1 for none.
    int ItemAt(int y) const;

    TLVSelectItemEvent OnSelectItem;
    // A click on a column's header.
    TLVColumnClickEvent OnColumnClick;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    friend class TListItem;
    friend class TListColumn;
    friend class TListModel;
    void SelectionMoved();
    QRect CheckRect(int row) const;
    // Announces the rows added during an update to the view.
    void ShowPendingRows();

    TListModel* model_;
    int shown_ = 0;  // the rows the view knows of; the rest were added during an update
    std::vector<std::unique_ptr<TListItem>> items_;
    std::vector<std::unique_ptr<TListColumn>> columns_;
    TImageList* smallImages_ = nullptr;
    bool checkBoxes_ = false;
    bool pressOnCheck_ = false;
    int updates_ = 0;
    bool quiet_ = false;  // rows going: Qt's own selection moves are not the user's
    int selected_ = -1;
};

// Holds a list's repaints for a scope.
class TListUpdate
{
public:
    explicit TListUpdate(TListView& list) : list_(list) { list_.BeginUpdate(); }
    ~TListUpdate() { list_.EndUpdate(); }
    TListUpdate(const TListUpdate&) = delete;
    TListUpdate& operator=(const TListUpdate&) = delete;

private:
    TListView& list_;
};
