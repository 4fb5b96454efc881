/*
 * Keeps the set of held keys by filtering the events of the whole application. The filter adds a
 * code on a press, drops it on a release and empties the set when the application stops being
 * active; KeyIsDown then only searches the set.
 */
#include "toolkit/key_state.h"

#include "toolkit/virtual_keys.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>

#include <set>

namespace {

class TKeyTracker : public QObject
{
public:
    // A set, because the application's filter can see one key press several times on its way
    // through window and widgets.
    std::set<int> Down;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Auto-repeat sends a release before each repeated press: the key is still held.
            if (key->isAutoRepeat())
                break;
            const int code = VirtualKeyFromQt(key->key(), key->modifiers(), key->nativeScanCode());
            if (code == 0)
                break;
            if (event->type() == QEvent::KeyPress)
                Down.insert(code);
            else
                Down.erase(code);
            break;
        }
        case QEvent::ApplicationDeactivate:
            Down.clear();
            break;
        case QEvent::ApplicationStateChange:
            if (static_cast<QApplicationStateChangeEvent*>(event)->applicationState() != Qt::ApplicationActive)
                Down.clear();
            break;
        default:
            break;
        }
        // The base filter answers false, so the event still reaches its receiver.
        return QObject::eventFilter(watched, event);
    }
};

TKeyTracker* tracker = nullptr;

} // namespace

void TrackKeyState()
{
    QCoreApplication* app = QCoreApplication::instance();
    // Repeated calls do nothing. Before the application object exists nothing is set up, and a
    // later call tries again.
    if (tracker || !app)
        return;
    // Owned by the application: it ends with it.
    tracker = new TKeyTracker;
    tracker->setParent(app);
    // Resets the pointer when the application deletes the tracker, so a late query does not follow
    // a dangling one.
    QObject::connect(tracker, &QObject::destroyed, [] { tracker = nullptr; });
    app->installEventFilter(tracker);
}

bool KeyIsDown(int virtualKey)
{
    TrackKeyState();
    if (!tracker || virtualKey == 0)
        return false;
    // A held left Shift matches both its own code and the generic Shift code.
    for (const int down : tracker->Down)
        if (down == virtualKey || GenericVirtualKey(down) == virtualKey)
            return true;
    return false;
}
