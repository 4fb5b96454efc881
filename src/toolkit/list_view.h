// A report-style list: one column without a header, grid lines, whole-row selection that stays
// visible without the focus, and optionally a check box per item.
//
// A click on an item's check box toggles it without touching the selection; OnMouseUp follows,
// after the toggle, and HitTestAt tells whether the point is on a check box. OnSelectItem fires
// (old item, false) then (new item, true) whenever the selection moves.
#pragma once

#include "toolkit/control.h"

#include <QTableWidget>

#include <memory>
#include <vector>

class TListView;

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
    void* Data = nullptr;

private:
    friend class TListView;
    TListItem(TListView& view, int index) : view_(view), index_(index) {}
    TListView& view_;
    int index_;
};

enum class TItemHitTest { htNowhere, htOnItem, htOnStateIcon };

using TLVSelectItemEvent = std::function<void(TObject* Sender, TListItem* Item, bool Selected)>;

class TListView : protected QTableWidget, public TControl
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
    int VisibleRowCount() const;
    // Scrolls by pixels (rounded to whole rows, as the report view does).
    void Scroll(int dx, int dy);
    void MakeVisible(int index);
    int RowHeight() const;
    int ColumnWidth() const { return columnWidth(0); }

    // Repaints wait until the last EndUpdate; selection events fire at once.
    void BeginUpdate();
    void EndUpdate();

    TItemHitTest HitTestAt(int x, int y) const;

    TLVSelectItemEvent OnSelectItem;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class TListItem;
    void SelectionMoved();
    QRect CheckRect(int row) const;

    std::vector<std::unique_ptr<TListItem>> items_;
    bool checkBoxes_ = false;
    bool pressOnCheck_ = false;
    int updates_ = 0;
    bool quiet_ = false;  // rows going: Qt's own selection moves are not the user's
    int selected_ = -1;
};
