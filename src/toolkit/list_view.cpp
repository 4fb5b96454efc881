#include "toolkit/list_view.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>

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
}

TListView::~TListView()
{
    disconnect(selectionModel(), nullptr, this, nullptr);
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
    setItem(row, 0, it);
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
