#include "toolkit/application_events.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

class TApplicationEventsWatcher : public QObject
{
public:
    explicit TApplicationEventsWatcher(TApplicationEvents* events) : events_(events)
    {
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { CheckActive(); });
        qApp->installEventFilter(this);
    }
    // Active while one of the application's windows is the active window. Moving between its own
    // windows may pass through none for a moment, so the state is read once the events now
    // queued are handled.
    void CheckActive()
    {
        QMetaObject::invokeMethod(
            this, [this] { events_->ActiveChanged(QApplication::activeWindow() != nullptr); }, Qt::QueuedConnection);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
            CheckActive();
        // The window's new state is already set when the change is reported.
        if (event->type() == QEvent::WindowStateChange && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->isWindow())
            events_->WindowStatesChanged();
        return false;
    }

private:
    TApplicationEvents* events_;
};

TApplicationEvents::TApplicationEvents()
    : active_(QApplication::activeWindow() != nullptr)
{
    if (!qApp)
        return;
    watcher_ = std::make_unique<TApplicationEventsWatcher>(this);
    WindowStatesChanged();
}

TApplicationEvents::~TApplicationEvents() = default;

void TApplicationEvents::Fire(const char* eventName, const TNotifyEvent& event)
{
    if (!event)
        return;
    // A copy: the handler may detach or replace itself while it runs.
    const TNotifyEvent handler = event;
    const std::string where = std::string("ApplicationEvents.") + eventName;
    const TEventScope scope;
    Guarded(where.c_str(), EventErrorReporter(), [&] { handler(this); });
}

void TApplicationEvents::ActiveChanged(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    Fire(active ? "OnActivate" : "OnDeactivate", active ? OnActivate : OnDeactivate);
}

void TApplicationEvents::WindowStatesChanged()
{
    int shown = 0, minimized = 0;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = window->windowType();
        if (!window->isVisible() || (type != Qt::Window && type != Qt::Dialog))
            continue;
        ++shown;
        if (window->isMinimized())
            ++minimized;
    }
    if (shown == 0)
        return;
    const bool now = minimized == shown;
    if (now == minimized_)
        return;
    minimized_ = now;
    Fire(now ? "OnMinimize" : "OnRestore", now ? OnMinimize : OnRestore);
}
