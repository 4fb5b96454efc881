/*
 * Runs a thread that waits for evenly spaced deadlines and makes a tick at each, either itself or
 * by posting it to the thread that made the generator. A tick lets the owner fill the kept frame,
 * stamps it with its deadline and sends it. Stop and a finishing tick both clear running_ by
 * exchange, so whichever comes first sends the one stop downstream.
 */
#include "video/vl_generic_gen.h"

#include <QObject>

#include <algorithm>
#include <cmath>

namespace {

class TSteadyClock : public TVLClock
{
public:
    TTimePoint Now() override { return std::chrono::steady_clock::now(); }
    bool WaitUntil(TTimePoint deadline) override
    {
        std::unique_lock lock(mutex_);
        // The predicate makes a Wake that came before the wait count too. wait_until returns
        // awake_, so reaching the deadline gives true.
        return !woken_.wait_until(lock, deadline, [this] { return awake_; });
    }
    void Wake() override
    {
        {
            std::lock_guard lock(mutex_);
            awake_ = true;
        }
        woken_.notify_all();
    }
    void Reset() override
    {
        std::lock_guard lock(mutex_);
        awake_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool awake_ = false;
};

} // namespace

std::shared_ptr<TVLClock> SteadyVLClock() { return std::make_shared<TSteadyClock>(); }

TVLGenericGen::TVLGenericGen(TReportFn report, std::shared_ptr<TVLClock> clock)
    : report_(std::move(report)), clock_(std::move(clock)), outputPin_(std::make_unique<TVideoOutputPin>()),
      syncContext_(std::make_unique<QObject>())
{
}

TVLGenericGen::~TVLGenericGen()
{
    Stop();
    // A tick still handed over dies with its context object.
    syncContext_.reset();
}

void TVLGenericGen::SetFrameRate(double rate)
{
    if (rate > 0 && std::isfinite(rate))
        frameRate_ = rate;
}

void TVLGenericGen::SetImageSize(int width, int height)
{
    imageWidth_ = width;
    imageHeight_ = height;
}

// 25 frames per second give 400000 units. At least 1 is returned because Run divides by the
// period, which a rate of 30 million would round to 0.
std::int64_t TVLGenericGen::Period() const { return std::max<std::int64_t>(1, std::llround(1e7 / frameRate_)); }

void TVLGenericGen::Start()
{
    std::lock_guard lock(controlMutex_);
    if (running_)
        return;
    // A run ended by its own tick leaves a joinable thread, and assigning over one would terminate
    // the program.
    if (thread_.joinable())
        thread_.join();  // ended by Finished
    TStreamOperation start;
    start.Kind = TStreamOperationKind::Start;
    start.Width = imageWidth_;
    start.Height = imageHeight_;
    start.Period = Period();
    outputPin_->SendOperation(start);
    // The last Stop left the clock awake, which would end the new run at its first wait.
    clock_->Reset();
    ++run_;
    running_ = true;
    thread_ = std::thread([this] { Run(); });
}

void TVLGenericGen::Stop()
{
    std::lock_guard lock(controlMutex_);
    const bool wasRunning = running_.exchange(false);
    // Cuts the current wait short, so the join need not last a whole period.
    clock_->Wake();
    if (thread_.joinable())
        thread_.join();
    if (wasRunning)
        outputPin_->SendOperation(TStreamOperation{TStreamOperationKind::Stop});
}

bool TVLGenericGen::Tick(TVLClock::TTimePoint due)
{
    bool populated = false, finished = false;
    if (OnGenerate)
        Guarded("TVLGenericGen::Generate", report_, [&] { OnGenerate(this, buffer_, populated, finished); });
    // A frame finished after Stop has begun is held back.
    if (populated && running_) {
        buffer_.SetDue(due);
        outputPin_->Send(buffer_);
    }
    if (finished && running_.exchange(false))
        outputPin_->SendOperation(TStreamOperation{TStreamOperationKind::Stop});
    return finished;
}

void TVLGenericGen::HandOver(TVLClock::TTimePoint due)
{
    // One tick is posted at a time, so a busy owner's thread does not pile them up.
    if (tickWaiting_.exchange(true))
        return;
    const std::uint64_t run = run_;
    QMetaObject::invokeMethod(
        syncContext_.get(),
        [this, due, run] {
            // Cleared before the tick runs, so the next can be posted meanwhile. The run number
            // rejects a tick left from before a restart, when running_ is true again.
            tickWaiting_ = false;
            if (running_ && run == run_ && Tick(due))
                clock_->Wake();  // the clock's thread ends too
        },
        Qt::QueuedConnection);
}

void TVLGenericGen::Run()
{
    const auto period = std::chrono::nanoseconds(Period() * 100);
    auto deadline = clock_->Now();
    while (running_) {
        if (synchronizeType_ != stNone)
            HandOver(deadline);
        else if (Tick(deadline))
            break;
        deadline += period;
        // Deadlines that went by while the handler ran are skipped, not caught up.
        const auto now = clock_->Now();
        // With a period of 40 ms, a deadline of 40 and the time at 130, 90 / 40 + 1 = 3 periods
        // are added: the next tick falls at 160, still on the grid.
        if (deadline <= now)
            deadline += ((now - deadline) / period + 1) * period;
        if (!clock_->WaitUntil(deadline))
            break;
    }
}
