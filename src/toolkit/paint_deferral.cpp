/*
 * Merges repaints: while the single-shot timer runs, Changed only sets a flag, which End turns
 * into one update().
 */
#include "toolkit/paint_deferral.h"

#include <QWidget>

TPaintDeferral::TPaintDeferral(QWidget* widget) : widget_(widget)
{
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, widget_, [this] { End(); });
}

void TPaintDeferral::Defer(int intervalMs)
{
    if (!timer_.isActive())
        timer_.start(std::max(intervalMs, 0));
}

void TPaintDeferral::End()
{
    timer_.stop();
    if (!outOfDate_)
        return;
    // Cleared first, so a second End without a new change paints nothing.
    outOfDate_ = false;
    widget_->update();
}

void TPaintDeferral::Changed()
{
    if (timer_.isActive())
        outOfDate_ = true;
    else
        widget_->update();
}
