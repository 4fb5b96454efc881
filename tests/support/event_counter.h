// Counts the events of one type that a widget (or any object it is installed on) receives.
#pragma once

#include <QEvent>
#include <QObject>
#include <QTest>

#include <functional>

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

// Lets the event loop run until count() has stayed the same for five rounds of 20 ms (at most ten
// seconds): what earlier steps asked for can reach the screen late on a loaded machine, and a
// count taken before it has would charge it to the step under test.
inline void WaitUntilStill(const std::function<int()>& count)
{
    int last = count();
    for (int still = 0, rounds = 0; still < 5 && rounds < 500; ++rounds) {
        QTest::qWait(20);
        const int now = count();
        still = now == last ? still + 1 : 0;
        last = now;
    }
}

} // namespace qvtest
