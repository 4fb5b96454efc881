#include "toolkit/list_view.h"

#include "toolkit/image_list.h"

#include <QHeaderView>
#include <QIcon>
#include <QMouseEvent>
#include <QScrollBar>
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
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString WithoutLeadingZeros(const QString& digits)
{
    qsizetype first = 0;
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
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        return x.compare(y);
    }
    return a.compare(b, Qt::CaseInsensitive);
}

} // namespace

std::string TListColumn::Caption() const
{
    const QTableWidgetItem* header = view_.horizontalHeaderItem(index_);
    return header ? header->text().toStdString() : std::string();
}

void TListColumn::SetCaption(const std::string& caption)
{
    view_.setHorizontalHeaderItem(index_, new QTableWidgetItem(QString::fromStdString(caption)));
}

int TListColumn::Width() const
{
    return view_.columnWidth(index_);
}

void TListColumn::SetWidth(int width)
{
    view_.setColumnWidth(index_, std::max(0, width));
}

void TListColumn::SetAlignment(TAlignment alignment)
{
    alignment_ = alignment;
    for (int row = 0; row < view_.rowCount(); ++row)
        if (QTableWidgetItem* cell = view_.item(row, index_))
            cell->setTextAlignment(QtAlignment(alignment));
}

std::string TListItem::Caption() const
{
    return view_.item(index_, 0)->text().toStdString();
}

void TListItem::SetCaption(const std::string& caption)
{
    view_.item(index_, 0)->setText(QString::fromStdString(caption));
}

bool TListItem::Checked() const
{
    return view_.item(index_, 0)->checkState() == Qt::Checked;
}

void TListItem::SetChecked(bool checked)
{
    if (view_.checkBoxes_)
        view_.item(index_, 0)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

bool TListItem::Selected() const
{
    return view_.selected_ == index_;
}

void TListItem::SetSelected(bool selected)
{
    if (selected)
        view_.SetItemIndex(index_);
    else if (Selected())
        view_.SetItemIndex(-1);
}

void TListItem::SetImageIndex(int image)
{
    image_ = image;
    view_.ShowImage(view_.item(index_, 0), image);
}

std::string TListItem::SubItem(int sub) const
{
    return sub >= 0 && sub < SubItemCount() ? subItems_[static_cast<size_t>(sub)] : std::string();
}

void TListItem::SetSubItem(int sub, const std::string& text)
{
    if (sub < 0)
        return;
    if (sub >= SubItemCount()) {
        subItems_.resize(static_cast<size_t>(sub) + 1);
        subImages_.resize(static_cast<size_t>(sub) + 1, -1);
    }
    subItems_[static_cast<size_t>(sub)] = text;
    view_.ShowSubItem(index_, sub);
}

int TListItem::SubItemImage(int sub) const
{
    return sub >= 0 && sub < SubItemCount() ? subImages_[static_cast<size_t>(sub)] : -1;
}

void TListItem::SetSubItemImage(int sub, int image)
{
    if (sub < 0)
        return;
    if (sub >= SubItemCount())
        SetSubItem(sub, "");
    subImages_[static_cast<size_t>(sub)] = image;
    view_.ShowSubItem(index_, sub);
}

TListView::TListView(TParentWidget parent, const std::string& name)
    : QTableWidget(parent.Widget()), TControl(this, name)
{
    setColumnCount(1);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The one column spans the width less the scroll bar when one shows.
    horizontalHeader()->setStretchLastSection(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setWordWrap(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    // The selection stays visible while another control has the focus.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);
    WatchChild(viewport());
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SelectionMoved(); });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int index) {
        if (TListColumn* column = Column(index))
            Fire("OnColumnClick", OnColumnClick, column);
    });
}

TListView::~TListView()
{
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
    } else {
        insertColumn(index);
    }
    columns_.push_back(std::unique_ptr<TListColumn>(new TListColumn(*this, index)));
    TListColumn* column = columns_.back().get();
    column->SetCaption(caption);
    column->SetWidth(width);
    column->SetAlignment(alignment);
    if (index > 0)
        for (int row = 0; row < Count(); ++row)
            ShowSubItem(row, index - 1);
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
    smallImages_ = images;
    if (images)
        setIconSize(QSize(images->Width(), images->Height()));
    for (int row = 0; row < Count(); ++row) {
        TListItem& it = *items_[static_cast<size_t>(row)];
        ShowImage(item(row, 0), it.image_);
        for (int sub = 0; sub < it.SubItemCount(); ++sub)
            ShowSubItem(row, sub);
    }
}

void TListView::ShowImage(QTableWidgetItem* cell, int image) const
{
    if (!cell)
        return;
    const QPixmap picture = smallImages_ ? smallImages_->Picture(image) : QPixmap();
    cell->setData(Qt::DecorationRole, picture.isNull() ? QVariant() : QVariant(QIcon(picture)));
}

QTableWidgetItem* TListView::NewCell(const std::string& text, int column) const
{
    auto* cell = new QTableWidgetItem(QString::fromStdString(text));
    cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (const TListColumn* c = Column(column))
        cell->setTextAlignment(QtAlignment(c->Alignment()));
    return cell;
}

void TListView::ShowSubItem(int row, int sub)
{
    const int column = sub + 1;
    const TListItem* it = Item(row);
    if (!it || column >= ColumnCount())
        return;
    QTableWidgetItem* cell = item(row, column);
    if (!cell) {
        cell = NewCell("", column);
        setItem(row, column, cell);
    }
    cell->setText(QString::fromStdString(it->SubItem(sub)));
    ShowImage(cell, it->SubItemImage(sub));
}

void TListView::CustomSort(const TLVCompare& compare)
{
    if (!compare || Count() < 2)
        return;
    // The order is settled before anything moves, so a comparison that throws changes nothing.
    std::vector<int> order(static_cast<size_t>(Count()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return compare(items_[static_cast<size_t>(a)].get(), items_[static_cast<size_t>(b)].get()) < 0;
    });
    const int columns = columnCount();
    std::vector<std::vector<QTableWidgetItem*>> cells(order.size());
    for (int row = 0; row < Count(); ++row)
        for (int column = 0; column < columns; ++column)
            cells[static_cast<size_t>(row)].push_back(takeItem(row, column));
    std::vector<std::unique_ptr<TListItem>> items(order.size());
    int selected = -1;
    quiet_ = true;
    for (int row = 0; row < Count(); ++row) {
        const size_t from = static_cast<size_t>(order[static_cast<size_t>(row)]);
        for (int column = 0; column < columns; ++column)
            setItem(row, column, cells[from][static_cast<size_t>(column)]);
        items[static_cast<size_t>(row)] = std::move(items_[from]);
        items[static_cast<size_t>(row)]->index_ = row;
        if (static_cast<int>(from) == selected_)
            selected = row;
    }
    items_ = std::move(items);
    selected_ = selected;
    if (selected_ >= 0)
        selectRow(selected_);
    else
        clearSelection();
    quiet_ = false;
}

void TListView::SortByColumn(int column, bool descending)
{
    const int sub = column - 1;
    CustomSort([sub, descending](TListItem* a, TListItem* b) {
        const std::string x = sub < 0 ? a->Caption() : a->SubItem(sub);
        const std::string y = sub < 0 ? b->Caption() : b->SubItem(sub);
        const int order = CompareTexts(QString::fromStdString(x), QString::fromStdString(y));
        return descending ? -order : order;
    });
}

void TListView::SetCheckBoxes(bool on)
{
    checkBoxes_ = on;
    for (int row = 0; row < rowCount(); ++row) {
        QTableWidgetItem* it = item(row, 0);
        it->setFlags(on ? it->flags() | Qt::ItemIsUserCheckable : it->flags() & ~Qt::ItemIsUserCheckable);
        if (on)
            it->setCheckState(Qt::Unchecked);
        else
            it->setData(Qt::CheckStateRole, QVariant());
    }
}

TListItem* TListView::Item(int index) const
{
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

TListItem* TListView::Add(const std::string& caption)
{
    const int row = rowCount();
    insertRow(row);
    auto* it = new QTableWidgetItem(QString::fromStdString(caption));
    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | (checkBoxes_ ? Qt::ItemIsUserCheckable : Qt::NoItemFlags));
    if (checkBoxes_)
        it->setCheckState(Qt::Unchecked);
    if (const TListColumn* first = Column(0))
        it->setTextAlignment(QtAlignment(first->Alignment()));
    setItem(row, 0, it);
    for (int column = 1; column < ColumnCount(); ++column)
        setItem(row, column, NewCell("", column));
    items_.push_back(std::unique_ptr<TListItem>(new TListItem(*this, row)));
    return items_.back().get();
}

void TListView::Delete(int index)
{
    if (!Item(index))
        return;
    // The deleted item is deselected while it is still valid; then nothing else gets selected.
    if (selected_ == index)
        SetItemIndex(-1);
    quiet_ = true;
    removeRow(index);
    items_.erase(items_.begin() + index);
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
    SetItemIndex(-1);
    quiet_ = true;
    setRowCount(0);
    items_.clear();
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
    selected_ = now;
    if (TListItem* before = Item(old))
        Fire("OnSelectItem", OnSelectItem, before, false);
    if (TListItem* after = Item(now))
        Fire("OnSelectItem", OnSelectItem, after, true);
}

int TListView::TopItem() const
{
    return Count() == 0 ? -1 : rowAt(0);
}

int TListView::ItemTop(int index) const
{
    return rowViewportPosition(index);
}

int TListView::RowHeight() const
{
    return verticalHeader()->defaultSectionSize();
}

int TListView::VisibleRowCount() const
{
    return RowHeight() > 0 ? viewport()->height() / RowHeight() : 0;
}

void TListView::Scroll(int, int dy)
{
    const int rows = RowHeight() > 0 ? dy / RowHeight() : 0;
    verticalScrollBar()->setValue(verticalScrollBar()->value() + rows);
}

void TListView::MakeVisible(int index)
{
    if (QTableWidgetItem* it = item(index, 0))
        scrollToItem(it);
}

void TListView::BeginUpdate()
{
    if (updates_++ == 0)
        setUpdatesEnabled(false);
}

void TListView::EndUpdate()
{
    if (updates_ == 0 || --updates_ > 0)
        return;
    setUpdatesEnabled(true);
}

QRect TListView::CheckRect(int row) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(model()->index(row, 0));
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    option.index = model()->index(row, 0);
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

TItemHitTest TListView::HitTestAt(int x, int y) const
{
    const int row = rowAt(y);
    if (row < 0)
        return TItemHitTest::htNowhere;
    if (checkBoxes_ && CheckRect(row).contains(x, y))
        return TItemHitTest::htOnStateIcon;
    return TItemHitTest::htOnItem;
}

void TListView::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    pressOnCheck_ = event->button() == Qt::LeftButton && HitTestAt(at.x(), at.y()) == TItemHitTest::htOnStateIcon;
    if (!pressOnCheck_) {
        QTableWidget::mousePressEvent(event);
        return;
    }
    // The box toggles at once and the selection stays where it was.
    TListItem* it = Item(rowAt(at.y()));
    it->SetChecked(!it->Checked());
    event->accept();
}

void TListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (pressOnCheck_) {
        pressOnCheck_ = false;
        event->accept();
        return;
    }
    QTableWidget::mouseReleaseEvent(event);
}

void TListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && HitTestAt(at.x(), at.y()) == TItemHitTest::htOnStateIcon) {
        TListItem* it = Item(rowAt(at.y()));
        it->SetChecked(!it->Checked());
        pressOnCheck_ = true;
        event->accept();
        return;
    }
    QTableWidget::mouseDoubleClickEvent(event);
}

QModelIndex TListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // A table's Home and End go to the first and last cell of the row; a list's go to its first and
    // last item.
    if ((action == MoveHome || action == MoveEnd) && rowCount() > 0) {
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        return model()->index(action == MoveHome ? 0 : rowCount() - 1, column);
    }
    return QTableWidget::moveCursor(action, modifiers);
}
