#include "toolkit/tab_order.h"

#include "toolkit/align_layout.h"

#include <QHash>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// Puts widgets in the order they lie: rows top to bottom, left to right within a row. A row opens
// at its topmost control and takes every control whose top lies within that control's height, so
// a check box centred beside a taller combo box shares its row. Widgets that are hidden have no
// place yet (a never-shown one says 0,0): they go last, where Tab passes over them anyway.
void SortAsTheyLie(QList<QWidget*>& widgets)
{
    const auto hidden = std::stable_partition(widgets.begin(), widgets.end(), [](const QWidget* w) { return !w->isHidden(); });
    std::stable_sort(widgets.begin(), hidden, [](const QWidget* a, const QWidget* b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    for (auto row = widgets.begin(); row != hidden;) {
        const int end = (*row)->y() + std::max((*row)->height(), 1);
        const auto next = std::find_if(row, hidden, [&](const QWidget* w) { return w->y() >= end; });
        std::stable_sort(row, next, [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
        row = next;
    }
}

// The window's widgets in the order Tab visits them: each container's children as they lie on the
// screen, each followed by its own contents. A docked container's strips are put in the order its
// layout lays them out (a side's first strip outermost), in the places the docked children held
// in the order they were made; its other children take the remaining places, as they lie.
void AppendInTabOrder(QWidget* parent, const QHash<const QWidget*, int>& made, std::vector<QWidget*>& order)
{
    QList<QWidget*> children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    children.removeIf([](const QWidget* child) { return child->isWindow(); });
    std::stable_sort(children.begin(), children.end(), [&](const QWidget* a, const QWidget* b) {
        return made.value(a, INT_MAX) < made.value(b, INT_MAX);
    });
    if (const auto* dock = dynamic_cast<const TAlignLayout*>(parent->layout())) {
        QList<QWidget*> docked = dock->InScreenOrder();
        docked.removeIf([&](QWidget* widget) { return !children.contains(widget); });
        QList<QWidget*> others = children;
        others.removeIf([&](QWidget* widget) { return docked.contains(widget); });
        SortAsTheyLie(others);
        auto nextDocked = docked.cbegin();
        auto nextOther = others.cbegin();
        for (QWidget*& child : children)
            child = docked.contains(child) ? *nextDocked++ : *nextOther++;
    } else
        SortAsTheyLie(children);
    for (QWidget* child : children) {
        order.push_back(child);
        AppendInTabOrder(child, made, order);
    }
}

bool TakesTab(const QWidget* widget, const QWidget* window)
{
    // A control with a focus proxy hands its focus on: the proxy is the stop.
    return !widget->focusProxy() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
           widget->isVisibleTo(window) && InsideItsParents(widget);
}

} // namespace

bool InsideItsParents(const QWidget* widget)
{
    QRect shown = widget->rect();
    for (const QWidget* w = widget; !shown.isEmpty() && !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        shown.translate(w->pos());
        if (const auto* box = qobject_cast<const QScrollArea*>(parent->parentWidget()); box && box->viewport() == parent)
            shown = parent->rect();
        shown &= parent->rect();
    }
    return !shown.isEmpty();
}

QWidget* NextTabStop(QWidget* window, bool forward)
{
    QHash<const QWidget*, int> made;
    int index = 0;
    for (QWidget* w = window->nextInFocusChain(); w && w != window && !made.contains(w); w = w->nextInFocusChain())
        made.insert(w, index++);
    std::vector<QWidget*> order;
    AppendInTabOrder(window, made, order);
    if (order.empty())
        return nullptr;

    const QWidget* from = window->focusWidget();
    const auto at = std::find(order.begin(), order.end(), from);
    const long count = static_cast<long>(order.size());
    // From nowhere, Tab starts at the first control and Shift+Tab at the last.
    long position = at == order.end() ? (forward ? -1 : count) : at - order.begin();
    for (long step = 0; step < count; ++step) {
        position = ((forward ? position + 1 : position - 1) % count + count) % count;
        QWidget* candidate = order[static_cast<size_t>(position)];
        if (candidate == from)
            return nullptr;
        if (TakesTab(candidate, window))
            return candidate;
    }
    return nullptr;
}
