#include "toolkit/timer.h"

#include <QTimer>

TTimer::TTimer(const std::string& name)
    : name_(name), timer_(std::make_unique<QTimer>())
{
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
        if (!OnTimer)
            return;
        // A copy: the handler may detach or replace itself.
        const TNotifyEvent handler = OnTimer;
        const std::string where = name_ + ".OnTimer";
        const TEventScope scope;
        Guarded(where.c_str(), EventErrorReporter(), [&] { handler(this); });
    });
    Update();  // a new timer runs: enabled, every second
}

TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    Update();
}

void TTimer::SetInterval(int ms)
{
    interval_ = ms;
    Update();
}

void TTimer::SetPrecise(bool precise)
{
    timer_->setTimerType(precise ? Qt::PreciseTimer : Qt::CoarseTimer);
}

void TTimer::Update()
{
    // Changing anything restarts the count, as the framework's timer does.
    timer_->stop();
    if (enabled_ && interval_ > 0)
        timer_->start(interval_);
}
