/*
 * Hangs an event filter on the control's widget that runs the callback on each resize event, and
 * takes the filter away again when the watch is destroyed.
 */
#include "ui/settings/resize_watch.h"

#include "toolkit/control.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

class TResizeFilter : public QObject
{
public:
    TResizeFilter(QWidget* widget, std::function<void()> onResize)
        : QObject(widget), onResize_(std::move(onResize))
    {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            onResize_();
        // False passes the event on, so the widget still handles its own resize after the
        // callback.
        return false;
    }

private:
    std::function<void()> onResize_;
};

}  // namespace

struct TResizeWatch::Impl
{
    // The widget frees the filter when it goes first.
    QPointer<TResizeFilter> filter;
};

TResizeWatch::TResizeWatch(TControl* control, std::function<void()> onResize)
    : impl_(std::make_unique<Impl>())
{
    impl_->filter = new TResizeFilter(control->Widget(), std::move(onResize));
}

TResizeWatch::~TResizeWatch()
{
    // The pointer is null once the widget has freed the filter, and deleting null does nothing.
    delete impl_->filter.data();
}
