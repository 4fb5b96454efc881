// Counts the events of one type that a widget (or any object it is installed on) receives.
#pragma once

#include <QEvent>
#include <QObject>

namespace qvtest {

class TEventCounter : public QObject
{
public:
    explicit TEventCounter(QEvent::Type type) : type_(type) {}
    int Count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == type_)
            ++Count;
        return false;
    }

private:
    const QEvent::Type type_;
};

} // namespace qvtest
