// A timer: fires OnTimer every Interval ms while Enabled and Interval > 0.
// It starts enabled with an interval of 1000 ms, as the framework's does.
#pragma once

#include "toolkit/control.h"

#include <memory>

class QTimer;

class TTimer : public TObject
{
public:
    explicit TTimer(const std::string& name = "");
    ~TTimer() override;

    const std::string& Name() const { return name_; }
    std::intptr_t Tag = 0;
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    int Interval() const { return interval_; }
    void SetInterval(int ms);
    // A precise timer keeps short intervals to the millisecond; a coarse one may stretch them.
    void SetPrecise(bool precise);
    TNotifyEvent OnTimer;

private:
    void Update();

    std::string name_;
    std::unique_ptr<QTimer> timer_;
    bool enabled_ = true;
    int interval_ = 1000;
};
