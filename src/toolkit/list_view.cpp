/*
 * Shows captions, sub-items, pictures and check boxes in a Qt table whose model reads straight
 * from the items and columns held here. Item and column setters change their own field and then
 * tell the model which cells to read again. shown_ counts the rows Qt has been told of and may lag
 * behind items_ during a batch; ShowPendingRows closes the gap before rows are addressed through
 * Qt. Selection runs from Qt's selection model through SelectionMoved into selected_ and
 * OnSelectItem, except while quiet_ mutes it because rows are being moved or removed.
 */
#include "toolkit/list_view.h"

#include "toolkit/image_list.h"

#include <QHeaderView>
#include <QIcon>
#include <QMouseEvent>
#include <QScrollBar>
#include <QAbstractTableModel>
#include <QStyle>

#include <algorithm>
#include <numeric>

namespace {

Qt::Alignment QtAlignment(TAlignment alignment)
{
    switch (alignment) {
    case TAlignment::taRightJustify: return Qt::AlignRight | Qt::AlignVCenter;
    case TAlignment::taCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

bool AllDigits(const QString& text)
{
    // Only 0 to 9 count, not the digits of other scripts, since the comparison relies on their
    // character order. An empty text is no number and is compared as text.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString WithoutLeadingZeros(const QString& digits)
{
    qsizetype first = 0;
    // Stops before the last digit, so "000" becomes "0" and not an empty text.
    while (first + 1 < digits.size() && digits[first] == u'0')
        ++first;
    return digits.mid(first);
}

// Texts of digits compare as numbers of any length; the rest without regard to case.
int CompareTexts(const QString& a, const QString& b)
{
    if (AllDigits(a) && AllDigits(b)) {
        const QString x = WithoutLeadingZeros(a);
        const QString y = WithoutLeadingZeros(b);
        // Without leading zeros the longer number is the larger: "007" and "12" become "7" and
        // "12", and one digit against two gives -1. Equal lengths compare digit by digit, so no
        // conversion can overflow.
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        return x.compare(y);
    }
    return a.compare(b, Qt::CaseInsensitive);
}

} // namespace

// The view's model: every answer is read from the items and columns, nothing is copied.
class TListModel : public QAbstractTableModel
{
public:
    explicit TListModel(TListView& view) : view_(view) {}

    // Answers with the rows already announced, not with Count(): Qt must not see a row before its
    // insertion notice. A table's cells have no children, hence 0 for a valid parent.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : view_.shown_; }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        // A list without declared columns still has one, for the caption.
        return parent.isValid() ? 0 : std::max(1, view_.ColumnCount());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const TListItem* it = view_.Item(index.row());
        if (!it)
            return {};
        const int column = index.column();
        switch (role) {
        case Qt::DisplayRole:
            // Column 0 is the caption and column n is sub-item n - 1, so column 2 shows
            // SubItem(1). Pictures follow the same shift.
            return QString::fromStdString(column == 0 ? it->caption_ : it->SubItem(column - 1));
        case Qt::DecorationRole: {
            const int image = column == 0 ? it->image_ : it->SubItemImage(column - 1);
            const QPixmap picture = view_.smallImages_ ? view_.smallImages_->Picture(image) : QPixmap();
            // An empty answer makes the cell leave no room for an icon.
            return picture.isNull() ? QVariant() : QVariant(QIcon(picture));
        }
        case Qt::CheckStateRole:
            if (column == 0 && view_.checkBoxes_)
                return static_cast<int>(it->checked_ ? Qt::Checked : Qt::Unchecked);
            return {};
        case Qt::TextAlignmentRole:
            if (const TListColumn* c = view_.Column(column))
                return QtAlignment(c->Alignment()).toInt();
            return {};
        default:
            return {};
        }
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        TListItem* it = view_.Item(index.row());
        if (!it || role != Qt::CheckStateRole || index.column() != 0)
            return false;
        // SetChecked sends the change notice itself, so none is sent here.
        it->SetChecked(value.toInt() == Qt::Checked);
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (index.column() == 0 && view_.checkBoxes_)
            result |= Qt::ItemIsUserCheckable;
        return result;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        const TListColumn* c = view_.Column(section);
        return c ? QVariant(QString::fromStdString(c->caption_)) : QVariant();
    }

    // The model's notices, for the view's own use.
    using QAbstractTableModel::beginInsertColumns;
    using QAbstractTableModel::beginInsertRows;
    using QAbstractTableModel::beginRemoveRows;
    using QAbstractTableModel::beginResetModel;
    using QAbstractTableModel::endInsertColumns;
    using QAbstractTableModel::endInsertRows;
    using QAbstractTableModel::endRemoveRows;
    using QAbstractTableModel::endResetModel;

    void CellChanged(int row, int column) { emit dataChanged(index(row, column), index(row, column)); }
    void ColumnChanged(int column)
    {
        // Without rows the last index would lie in row -1, so no notice goes out.
        if (view_.shown_ > 0)
            emit dataChanged(index(0, column), index(view_.shown_ - 1, column));
    }
    void RowsChanged()
    {
        if (view_.shown_ > 0)
            emit dataChanged(index(0, 0), index(view_.shown_ - 1, columnCount() - 1));
    }
    void HeaderChanged(int column) { emit headerDataChanged(Qt::Horizontal, column, column); }
    void Reordered(const std::function<void()>& reorder)
    {
        // The items have to move between the two layout signals. Persistent indexes are not
        // remapped, so the caller must select the right row again afterwards.
        emit layoutAboutToBeChanged();
        reorder();
        emit layoutChanged();
    }

private:
    TListView& view_;
};

std::string TListColumn::Caption() const
{
    return caption_;
}

void TListColumn::SetCaption(const std::string& caption)
{
    caption_ = caption;
    view_.model_->HeaderChanged(index_);
}

int TListColumn::Width() const
{
    // Asked from Qt each time, so a width changed by dragging the header is seen as well.
    return view_.columnWidth(index_);
}

void TListColumn::SetWidth(int width)
{
    view_.setColumnWidth(index_, std::max(0, width));
}

void TListColumn::SetAlignment(TAlignment alignment)
{
    alignment_ = alignment;
    view_.model_->ColumnChanged(index_);
}

void TListItem::Changed(int column) const
{
    // A waiting row or an undeclared column has no cell in Qt yet. The value is kept in the item
    // and appears once the row or column is announced.
    if (index_ < view_.shown_ && column < view_.model_->columnCount())
        view_.model_->CellChanged(index_, column);
}

std::string TListItem::Caption() const
{
    return caption_;
}

void TListItem::SetCaption(const std::string& caption)
{
    caption_ = caption;
    Changed(0);
}

bool TListItem::Checked() const
{
    return checked_;
}

void TListItem::SetChecked(bool checked)
{
    // Without check boxes an item cannot be ticked, which matches SetCheckBoxes clearing the ticks
    // at each switch.
    if (!view_.checkBoxes_ || checked_ == checked)
        return;
    checked_ = checked;
    Changed(0);
}

bool TListItem::Selected() const
{
    return view_.selected_ == index_;
}

void TListItem::SetSelected(bool selected)
{
    // Deselecting an item that is not selected leaves another item's selection alone.
    if (selected)
        view_.SetItemIndex(index_);
    else if (Selected())
        view_.SetItemIndex(-1);
}

void TListItem::SetImageIndex(int image)
{
    image_ = image;
    Changed(0);
}

std::string TListItem::SubItem(int sub) const
{
    return sub >= 0 && sub < SubItemCount() ? subItems_[static_cast<size_t>(sub)] : std::string();
}

void TListItem::SetSubItem(int sub, const std::string& text)
{
    if (sub < 0)
        return;
    // Both vectors grow together because SubItemCount() bounds them both. Setting sub-item 3 on an
    // item that has one creates 1 and 2 as well, with empty texts and picture -1.
    if (sub >= SubItemCount()) {
        subItems_.resize(static_cast<size_t>(sub) + 1);
        subImages_.resize(static_cast<size_t>(sub) + 1, -1);
    }
    subItems_[static_cast<size_t>(sub)] = text;
    Changed(sub + 1);
}

int TListItem::SubItemImage(int sub) const
{
    return sub >= 0 && sub < SubItemCount() ? subImages_[static_cast<size_t>(sub)] : -1;
}

void TListItem::SetSubItemImage(int sub, int image)
{
    if (sub < 0)
        return;
    // SetSubItem makes the missing entries in both vectors, so the write that follows has its
    // place.
    if (sub >= SubItemCount())
        SetSubItem(sub, "");
    subImages_[static_cast<size_t>(sub)] = image;
    Changed(sub + 1);
}

TListView::TListView(TParentWidget parent, const std::string& name)
    : QTableView(parent.Widget()), TControl(this, name), model_(new TListModel(*this))
{
    model_->setParent(this);
    setModel(model_);
    // Tab and Shift+Tab leave the list for the next control; Qt's table walks its rows with them.
    setTabKeyNavigation(false);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The one column spans the width less the scroll bar when one shows.
    horizontalHeader()->setStretchLastSection(true);
    // Makes one step of the scroll bar one row, which Scroll counts on.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setWordWrap(false);
    // Rows of one fixed height let RowHeight and VisibleRowCount work from the default size alone.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    // The selection stays visible while another control has the focus.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);
    WatchChild(viewport());
    // Must follow setModel, which creates the selection model that is watched here.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SelectionMoved(); });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int index) {
        if (TListColumn* column = Column(index))
            Fire("OnColumnClick", OnColumnClick, column);
    });
}

TListView::~TListView()
{
    // The base classes are destroyed after items_ and columns_, and their signals could still
    // reach the handlers; cutting them first keeps those from running on a half-destroyed list.
    disconnect(selectionModel(), nullptr, this, nullptr);
    disconnect(horizontalHeader(), nullptr, this, nullptr);
}

TListColumn* TListView::Column(int index) const
{
    return index >= 0 && index < ColumnCount() ? columns_[static_cast<size_t>(index)].get() : nullptr;
}

TListColumn* TListView::AddColumn(const std::string& caption, int width, TAlignment alignment)
{
    const int index = ColumnCount();
    if (index == 0) {
        // The first column takes over the stretched caption column at the width given; narrow
        // picture columns stay as narrow as asked.
        horizontalHeader()->setStretchLastSection(false);
        horizontalHeader()->setMinimumSectionSize(0);
        // No insertion is announced, because columnCount() already answered 1 before there was a
        // column.
        columns_.push_back(std::unique_ptr<TListColumn>(new TListColumn(*this, index)));
    } else {
        model_->beginInsertColumns({}, index, index);
        columns_.push_back(std::unique_ptr<TListColumn>(new TListColumn(*this, index)));
        model_->endInsertColumns();
    }
    TListColumn* column = columns_.back().get();
    // These setters reach the header and the model by the column's index, so they have to wait
    // until the section exists.
    column->SetCaption(caption);
    column->SetWidth(width);
    column->SetAlignment(alignment);
    return column;
}

bool TListView::ShowColumnHeaders() const
{
    return !horizontalHeader()->isHidden();
}

void TListView::SetShowColumnHeaders(bool show)
{
    horizontalHeader()->setVisible(show);
}

int TListView::ColumnAt(int x) const
{
    return columnAt(x);
}

void TListView::SetSmallImages(TImageList* images)
{
    // Pictures are asked from the list whenever Qt reads a cell. With null the cells show none and
    // the icon size stays as it was.
    smallImages_ = images;
    if (images)
        setIconSize(QSize(images->Width(), images->Height()));
    model_->RowsChanged();
}

void TListView::CustomSort(const TLVCompare& compare)
{
    if (!compare || Count() < 2)
        return;
    // The sort covers waiting items too, so Qt has to know all the rows before they change places.
    ShowPendingRows();
    // The order is settled before anything moves, so a comparison that throws changes nothing.
    std::vector<int> order(static_cast<size_t>(Count()));
    std::iota(order.begin(), order.end(), 0);
    // Stable, so items that compare equal keep their present order, and an earlier sort by another
    // column survives within them.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return compare(items_[static_cast<size_t>(a)].get(), items_[static_cast<size_t>(b)].get()) < 0;
    });
    // The same item stays selected and only its row number changes, so no OnSelectItem is due.
    quiet_ = true;
    model_->Reordered([&] {
        std::vector<std::unique_ptr<TListItem>> items(order.size());
        int selected = -1;
        for (int row = 0; row < Count(); ++row) {
            // order holds old positions by new row: {2, 0, 1} brings old item 2 to row 0, and a
            // selection on old row 0 moves to row 1.
            const size_t from = static_cast<size_t>(order[static_cast<size_t>(row)]);
            items[static_cast<size_t>(row)] = std::move(items_[from]);
            items[static_cast<size_t>(row)]->index_ = row;
            if (static_cast<int>(from) == selected_)
                selected = row;
        }
        items_ = std::move(items);
        selected_ = selected;
    });
    // Qt's selection still stands at the old row number, so it is put on the item's new row.
    if (selected_ >= 0)
        selectRow(selected_);
    else
        clearSelection();
    quiet_ = false;
}

void TListView::SortByColumn(int column, bool descending)
{
    // Column 0 gives -1, which stands for the caption; column 3 gives sub-item 2.
    const int sub = column - 1;
    CustomSort([sub, descending](TListItem* a, TListItem* b) {
        const std::string x = sub < 0 ? a->Caption() : a->SubItem(sub);
        const std::string y = sub < 0 ? b->Caption() : b->SubItem(sub);
        const int order = CompareTexts(QString::fromStdString(x), QString::fromStdString(y));
        // Negating leaves 0 as 0, so equal items keep their order in both directions.
        return descending ? -order : order;
    });
}

void TListView::SetCheckBoxes(bool on)
{
    // Switching in either direction clears the ticks. They are written directly because SetChecked
    // refuses once the boxes are off, and one notice then serves all the rows.
    checkBoxes_ = on;
    for (auto& it : items_)
        it->checked_ = false;
    model_->RowsChanged();
}

TListItem* TListView::Item(int index) const
{
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

TListItem* TListView::Add(const std::string& caption)
{
    const int row = Count();
    auto it = std::unique_ptr<TListItem>(new TListItem(*this, row));
    it->caption_ = caption;
    // During an update the row waits and joins the others in one insertion at its end.
    if (updates_ > 0 || shown_ < row) {
        // Rows already waiting hold this one back too: announcing it alone would leave a gap
        // before it.
        items_.push_back(std::move(it));
        return items_.back().get();
    }
    // Qt wants the notice before the row count changes and the new count in place when the
    // insertion ends, so shown_ moves between the two calls.
    model_->beginInsertRows({}, row, row);
    items_.push_back(std::move(it));
    shown_ = Count();
    model_->endInsertRows();
    return items_.back().get();
}

void TListView::ShowPendingRows()
{
    if (shown_ >= Count())
        return;
    // With 3 rows shown and 10 items this announces rows 3 to 9. The items are already stored, so
    // only the count has to follow.
    model_->beginInsertRows({}, shown_, Count() - 1);
    shown_ = Count();
    model_->endInsertRows();
}

void TListView::Delete(int index)
{
    if (!Item(index))
        return;
    // The removal is announced by row number, so the row has to be known to Qt first; it also
    // makes setting shown_ to Count() below correct.
    ShowPendingRows();
    // The deleted item is deselected while it is still valid; then nothing else gets selected.
    if (selected_ == index)
        SetItemIndex(-1);
    quiet_ = true;
    model_->beginRemoveRows({}, index, index);
    items_.erase(items_.begin() + index);
    shown_ = Count();
    model_->endRemoveRows();
    // Items carry their own row number, so those behind the gap move up: with row 2 of 5 deleted,
    // old rows 3 and 4 become 2 and 3, and a selection there moves along.
    for (int i = index; i < Count(); ++i)
        items_[static_cast<size_t>(i)]->index_ = i;
    if (selected_ > index)
        --selected_;
    // Qt moves the selection on to the next row when the selected one goes; keep ours.
    if (selected_ >= 0)
        selectRow(selected_);
    else
        clearSelection();
    quiet_ = false;
}

void TListView::Clear()
{
    // Deselects while the items still exist, so OnSelectItem is handed a living item. The reset
    // that follows is muted.
    SetItemIndex(-1);
    quiet_ = true;
    model_->beginResetModel();
    items_.clear();
    shown_ = 0;
    model_->endResetModel();
    selected_ = -1;
    quiet_ = false;
}

TListItem* TListView::Selected() const
{
    return Item(selected_);
}

int TListView::ItemIndex() const
{
    return selected_;
}

void TListView::SetItemIndex(int index)
{
    // Qt can only select rows it knows, so waiting ones are announced here, even in the middle of
    // an update. selected_ is not written: the selection signal brings the new row to
    // SelectionMoved. An index outside the list clears the selection.
    ShowPendingRows();
    if (index < 0 || index >= Count())
        clearSelection();
    else
        selectRow(index);
}

void TListView::SelectionMoved()
{
    if (quiet_)
        return;
    const QModelIndexList rows = selectionModel()->selectedRows();
    const int now = rows.isEmpty() ? -1 : rows.first().row();
    if (now == selected_)
        return;
    const int old = selected_;
    // Stored before the handlers run, so they already see the new selection. Going from row 1 to
    // row 4 fires for row 1 with false, then for row 4 with true.
    selected_ = now;
    if (TListItem* before = Item(old))
        Fire("OnSelectItem", OnSelectItem, before, false);
    if (TListItem* after = Item(now))
        Fire("OnSelectItem", OnSelectItem, after, true);
}

int TListView::TopItem() const
{
    // Announcing waiting rows changes what Qt knows but not the list's content, so the method
    // stays const for its callers.
    const_cast<TListView*>(this)->ShowPendingRows();
    return Count() == 0 ? -1 : rowAt(0);
}

int TListView::ItemTop(int index) const
{
    const_cast<TListView*>(this)->ShowPendingRows();
    return rowViewportPosition(index);
}

int TListView::RowHeight() const
{
    return verticalHeader()->defaultSectionSize();
}

int TListView::VisibleRowCount() const
{
    // Counts whole rows only: 100 pixels with rows of 18 give 5.
    return RowHeight() > 0 ? viewport()->height() / RowHeight() : 0;
}

void TListView::Scroll(int, int dy)
{
    // Pixels become whole rows, rounded towards zero: with rows of 18, 40 moves two rows and -17
    // none. The horizontal distance is ignored, and the scroll bar keeps the result within its
    // range.
    const int rows = RowHeight() > 0 ? dy / RowHeight() : 0;
    verticalScrollBar()->setValue(verticalScrollBar()->value() + rows);
}

void TListView::MakeVisible(int index)
{
    ShowPendingRows();
    if (Item(index))
        scrollTo(model_->index(index, 0));
}

void TListView::BeginUpdate()
{
    // Updates nest; only the outermost one stops the painting.
    if (updates_++ == 0)
        setUpdatesEnabled(false);
}

void TListView::EndUpdate()
{
    // An EndUpdate without its BeginUpdate is ignored, and an inner one only counts down.
    if (updates_ == 0 || --updates_ > 0)
        return;
    // The collected rows are announced while painting is still off, so they appear together.
    ShowPendingRows();
    setUpdatesEnabled(true);
}

QRect TListView::CheckRect(int row) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(model()->index(row, 0));
    // The style works out the box's place from this option, as it does for drawing; without the
    // flag it would reckon with no box.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    option.index = model()->index(row, 0);
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

int TListView::ItemAt(int y) const
{
    const_cast<TListView*>(this)->ShowPendingRows();
    return Count() == 0 ? -1 : rowAt(y);
}

TItemHitTest TListView::HitTestAt(int x, int y) const
{
    const_cast<TListView*>(this)->ShowPendingRows();
    // Only the height decides the row, so a point right of the last column still counts as on the
    // item. Below the last row rowAt gives -1.
    const int row = rowAt(y);
    if (row < 0)
        return TItemHitTest::htNowhere;
    if (checkBoxes_ && CheckRect(row).contains(x, y))
        return TItemHitTest::htOnStateIcon;
    return TItemHitTest::htOnItem;
}

// A scroll area hands its viewport's resizes here, once the viewport has its new size: the rows'
// area also narrows when the vertical scroll bar comes (rows read in after the list was sized) and
// widens when it goes, with the list's own size unchanged. Handlers that fit columns to it run then.
void TListView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    Fire("OnResize", OnResize);
}

void TListView::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // Remembered for the release, which has to be kept from Qt as well when the press was.
    pressOnCheck_ = event->button() == Qt::LeftButton && HitTestAt(at.x(), at.y()) == TItemHitTest::htOnStateIcon;
    if (!pressOnCheck_) {
        QTableView::mousePressEvent(event);
        return;
    }
    // The box toggles at once and the selection stays where it was.
    TListItem* it = Item(rowAt(at.y()));
    // The hit test reports a box only for an existing row, so the item is not null here.
    it->SetChecked(!it->Checked());
    event->accept();
}

void TListView::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt did not see the press on the box, so it must not see the release either.
    if (pressOnCheck_) {
        pressOnCheck_ = false;
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void TListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // Qt sends a double click in place of the second press. Without this branch two quick clicks
    // on a box would toggle it once instead of twice.
    if (event->button() == Qt::LeftButton && HitTestAt(at.x(), at.y()) == TItemHitTest::htOnStateIcon) {
        TListItem* it = Item(rowAt(at.y()));
        it->SetChecked(!it->Checked());
        // The release after the double click is then swallowed too.
        pressOnCheck_ = true;
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

QModelIndex TListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // A table's Home and End go to the first and last cell of the row; a list's go to its first and
    // last item.
    if ((action == MoveHome || action == MoveEnd) && shown_ > 0) {
        // The current column is kept and only the row changes: with 12 rows shown, End goes to row
        // 11.
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        return model()->index(action == MoveHome ? 0 : shown_ - 1, column);
    }
    return QTableView::moveCursor(action, modifiers);
}
