/*
 * Docks widgets by cutting strips off a shrinking rectangle. The order of items_ decides the
 * result: setGeometry cuts the strips of a side in that order, Redock moves an entry to the end,
 * and InScreenOrder turns the order into what is seen. AddAligned, SetSize and Redock end with
 * invalidate(), so Qt computes the layout again. The layout owns its items, not the widgets inside
 * them.
 */
#include "toolkit/align_layout.h"

#include <algorithm>

#include <QWidget>

TAlignLayout::TAlignLayout(QWidget* parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

TAlignLayout::~TAlignLayout()
{
    // takeAt gives null once the list is empty, which ends the loop. QLayout leaves the items to
    // its subclass; deleting a QWidgetItem does not delete its widget.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void TAlignLayout::AddAligned(QWidget* widget, TAlign align, int size)
{
    // Makes the widget a child of the widget this layout manages, so the positions set later are
    // in that parent's coordinates.
    addChildWidget(widget);
    items_.append({new QWidgetItem(widget), align, size});
    invalidate();
}

void TAlignLayout::SetSize(QWidget* widget, int size)
{
    // Only the size changes; the entry keeps its place among the strips of its side.
    for (Entry& entry : items_)
        if (entry.item->widget() == widget)
            entry.size = size;
    invalidate();
}

QList<QWidget*> TAlignLayout::InScreenOrder() const
{
    // A side's first strip lies outermost: the right and bottom ones read backwards.
    QList<QWidget*> order;
    auto side = [&](TAlign align, bool backwards) {
        // Marks where this side begins, so that only its own part is reversed. Right strips added
        // as A, B are listed B, A, since A was cut first and lies at the edge.
        const qsizetype start = order.size();
        for (const Entry& entry : items_)
            if (entry.align == align && entry.item->widget())
                order.append(entry.item->widget());
        if (backwards)
            std::reverse(order.begin() + start, order.end());
    };
    side(TAlign::alTop, false);
    side(TAlign::alLeft, false);
    side(TAlign::alClient, false);
    side(TAlign::alRight, true);
    side(TAlign::alBottom, true);
    return order;
}

void TAlignLayout::Redock(QWidget* widget, TAlign align, int size)
{
    for (qsizetype i = 0; i < items_.size(); ++i)
        if (items_[i].item->widget() == widget) {
            // At the end of the list the entry is cut after the others of its side, hence
            // innermost. A widget that is not found changes no entry.
            Entry entry = items_.takeAt(i);
            entry.align = align;
            entry.size = size;
            items_.append(entry);
            break;
        }
    invalidate();
}

int TAlignLayout::SizeOf(QWidget* widget) const
{
    for (const Entry& entry : items_)
        if (entry.item->widget() == widget)
            return entry.size;
    return 0;
}

TAlign TAlignLayout::AlignOf(QWidget* widget) const
{
    for (const Entry& entry : items_)
        if (entry.item->widget() == widget)
            return entry.align;
    // The same answer as for an item that came through addItem.
    return TAlign::alNone;
}

void TAlignLayout::addItem(QLayoutItem* item)
{
    // Without an alignment the item is owned and counted, but setGeometry never moves it.
    items_.append({item, TAlign::alNone, 0});
}

QLayoutItem* TAlignLayout::itemAt(int index) const
{
    // Qt walks a layout by raising the index until it gets null, so an index past the end must not
    // fail.
    return index >= 0 && index < items_.size() ? items_[index].item : nullptr;
}

QLayoutItem* TAlignLayout::takeAt(int index)
{
    if (index < 0 || index >= items_.size())
        return nullptr;
    // The caller owns the item from here on.
    return items_.takeAt(index).item;
}

QSize TAlignLayout::sizeHint() const
{
    return minimumSize();
}

QSize TAlignLayout::minimumSize() const
{
    // The strips add up on their axis; a client control adds its own minimum.
    int width = 0;
    int height = 0;
    // A top strip of 30, a left strip of 100 and a client of at least 200 x 150 give 300 x 180
    // before the margins.
    for (const Entry& entry : items_) {
        QWidget* widget = entry.item->widget();
        if (!widget || widget->isHidden())
            continue;
        if (entry.align == TAlign::alTop || entry.align == TAlign::alBottom)
            height += std::max(entry.size, widget->minimumHeight());
        else if (entry.align == TAlign::alLeft || entry.align == TAlign::alRight)
            width += std::max(entry.size, widget->minimumWidth());
        else if (entry.align == TAlign::alClient) {
            const QSize client = entry.item->minimumSize();
            width += client.width();
            height += client.height();
        }
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void TAlignLayout::setGeometry(const QRect& rect)
{
    // Stores the rectangle that contentsRect() reads on the next line, so this call has to come
    // first.
    QLayout::setGeometry(rect);
    QRect left = contentsRect();
    // The designer's order: every top strip, then the bottom ones, the left, the right, and last
    // the client; within one side the order of adding.
    for (const TAlign side : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight})
    for (const Entry& entry : items_) {
        QWidget* widget = entry.item->widget();
        if (!widget || widget->isHidden() || entry.align != side)
            continue;
        // A strip that cannot shrink to its size (a minimum the widget keeps) takes the room it
        // keeps, so the next strip starts past it instead of under it.
        const int height = std::clamp(entry.size, widget->minimumHeight(), widget->maximumHeight());
        const int width = std::clamp(entry.size, widget->minimumWidth(), widget->maximumWidth());
        switch (entry.align) {
        case TAlign::alTop:
            widget->setGeometry(left.left(), left.top(), left.width(), height);
            left.setTop(left.top() + height);
            break;
        case TAlign::alBottom:
            // QRect's bottom() is the last row inside. With top 0 and height 100 it is 99: a strip
            // of 20 starts at 80 and the remaining area ends at 79.
            widget->setGeometry(left.left(), left.bottom() + 1 - height, left.width(), height);
            left.setBottom(left.bottom() - height);
            break;
        case TAlign::alLeft:
            widget->setGeometry(left.left(), left.top(), width, left.height());
            left.setLeft(left.left() + width);
            break;
        case TAlign::alRight:
            widget->setGeometry(left.right() + 1 - width, left.top(), width, left.height());
            left.setRight(left.right() - width);
            break;
        // The outer loop passes neither of these; the client is placed below.
        case TAlign::alNone:
        case TAlign::alClient:
            break;
        }
    }
    // Runs after all strips are cut, when left holds what remains. Several clients would each get
    // this same rectangle.
    for (const Entry& entry : items_)
        if (entry.align == TAlign::alClient && entry.item->widget() && !entry.item->widget()->isHidden())
            entry.item->widget()->setGeometry(left);
}
