/*
 * Passes frames, starts and stops from the input pin through the owner's handlers to the output
 * pin, while requests arriving at the output pin go up through the input pin. Without
 * synchronizing, Receive and ReceiveOperation call the handlers directly. Otherwise they append to
 * one queue under queueMutex_ and post a Deliver call for each item appended, so the order of
 * arrival is kept on the thread that made the filter.
 */
#include "video/vl_generic_filter.h"

#include <QObject>
#include <QThread>

// The QObject belongs to the thread that constructs the filter, and that is where queued calls
// run. The first pin's lambda names inputPin_ before it is made, so no request may come until
// construction ends.
TVLGenericFilter::TVLGenericFilter(TReportFn report)
    : report_(std::move(report)), syncContext_(std::make_unique<QObject>()),
      outputPin_(std::make_unique<TVideoOutputPin>([this](const TStreamOperation& op) { inputPin_->Request(op); })),
      inputPin_(std::make_unique<TVideoInputPin>([this](const TVideoFrame& frame) { Receive(frame); },
                                                 [this](const TStreamOperation& op) { ReceiveOperation(op); }))
{
}

TVLGenericFilter::~TVLGenericFilter()
{
    {
        // Set under the mutex so that a thread about to wait for room cannot miss it. Such a
        // thread must be let go before the pin is disconnected.
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    queueSpace_.notify_all();
    inputPin_->Disconnect();
    // Hand-overs still posted die with their context object.
    syncContext_.reset();
}

void TVLGenericFilter::SendData(const TVideoFrame& frame) { outputPin_->Send(frame); }

void TVLGenericFilter::SendStartCommand(int width, int height, std::int64_t period)
{
    TStreamOperation start;
    start.Kind = TStreamOperationKind::Start;
    start.Width = width;
    start.Height = height;
    start.Period = period;
    outputPin_->SendOperation(start);
}

void TVLGenericFilter::SendStopCommand() { outputPin_->SendOperation(TStreamOperation{TStreamOperationKind::Stop}); }

std::size_t TVLGenericFilter::Waiting() const
{
    std::lock_guard lock(queueMutex_);
    return framesWaiting_;
}

void TVLGenericFilter::Receive(const TVideoFrame& frame)
{
    if (!enabled_) {
        outputPin_->Send(frame);
        return;
    }
    const TSLSynchronizeType type = synchronizeType_;
    if (type == stNone) {
        Process(frame);
        return;
    }
    {
        std::unique_lock lock(queueMutex_);
        if (type == stSingleBuffer) {
            // One frame waits at most; a newer one is dropped rather than queued.
            if (framesWaiting_ > 0)
                return;
        } else if (framesWaiting_ >= MaxQueued) {
            // The owner's thread cannot wait for itself to make room.
            if (QThread::currentThread() == syncContext_->thread())
                return;
            // The wait gives up the mutex, so Deliver can take items meanwhile. With 400 frames
            // waiting the source's thread stands still until one is taken.
            queueSpace_.wait(lock, [this] { return stopping_ || framesWaiting_ < MaxQueued; });
        }
        if (stopping_)
            return;
        queue_.push_back(TItem{true, frame, {}});
        ++framesWaiting_;
    }
    QMetaObject::invokeMethod(syncContext_.get(), [this] { Deliver(); }, Qt::QueuedConnection);
}

void TVLGenericFilter::ReceiveOperation(const TStreamOperation& operation)
{
    if (!enabled_ || synchronizeType_ == stNone) {
        ProcessOperation(operation);
        return;
    }
    // Starts and stops keep their place among the frames waiting for the owner's thread.
    {
        std::lock_guard lock(queueMutex_);
        if (stopping_)
            return;
        // Not counted in framesWaiting_, so a start or stop is neither dropped nor held back by a
        // full queue.
        queue_.push_back(TItem{false, {}, operation});
    }
    QMetaObject::invokeMethod(syncContext_.get(), [this] { Deliver(); }, Qt::QueuedConnection);
}

void TVLGenericFilter::Deliver()
{
    TItem item;
    {
        // The lock ends before the handler runs, so sources can go on queueing during a slow one.
        std::lock_guard lock(queueMutex_);
        if (queue_.empty())
            return;
        item = std::move(queue_.front());
        queue_.pop_front();
        if (item.IsFrame)
            --framesWaiting_;
    }
    queueSpace_.notify_one();
    if (item.IsFrame)
        Process(item.Frame);
    else
        ProcessOperation(item.Operation);
}

void TVLGenericFilter::Process(const TVideoFrame& frame)
{
    // Asked again because the filter may have been disabled while the frame waited.
    if (!enabled_) {
        outputPin_->Send(frame);
        return;
    }
    if (!OnProcessData) {
        outputPin_->Send(frame);
        return;
    }
    TVideoFrame out = frame;
    bool send = true;
    // A handler that fails keeps its frame from going out, even with send still true.
    if (Guarded("TVLGenericFilter::OnProcessData", report_, [&] { OnProcessData(this, frame, out, send); }) && send)
        outputPin_->Send(out);
}

void TVLGenericFilter::ProcessOperation(const TStreamOperation& operation)
{
    if (enabled_) {
        // Width and height are copies: what the handler writes to them goes no further unless it
        // passes them to SendStartCommand.
        if (operation.Kind == TStreamOperationKind::Start && OnStart) {
            // The handler announces the start downstream itself, with SendStartCommand.
            int width = operation.Width, height = operation.Height;
            Guarded("TVLGenericFilter::OnStart", report_, [&] { OnStart(this, width, height, 0.0f); });
            return;
        }
        if (operation.Kind == TStreamOperationKind::Stop && OnStop)
            Guarded("TVLGenericFilter::OnStop", report_, [&] { OnStop(this); });
    }
    outputPin_->SendOperation(operation);
}
