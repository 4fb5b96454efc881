// Changes a control may show later. A control that changes on every image of a running search
// (its position, its status text) need not be painted each time: while deferred, a change only
// marks the control out of date. The deferral ends when its owner ends it or, at the latest, when
// its interval has run out; a control that is out of date is then painted once, with what it
// holds by then.
#pragma once

#include <QTimer>

class QWidget;

class TPaintDeferral
{
public:
    explicit TPaintDeferral(QWidget* widget);

    // Starts deferring for at most intervalMs; a deferral already running keeps its end.
    void Defer(int intervalMs);
    // Ends the deferral: a control changed meanwhile is painted at the next turn of the loop.
    void End();
    bool Deferred() const { return timer_.isActive(); }
    bool OutOfDate() const { return outOfDate_; }
    // What a change calls in place of update().
    void Changed();

private:
    QWidget* widget_;
    QTimer timer_;
    bool outOfDate_ = false;
};
