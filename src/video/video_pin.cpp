/*
 * Carries frames and operations from an output pin to its connected input pins, and requests the
 * other way. The output lists its sinks and each sink points back at its source; both ends change
 * together under the output's exclusive lock. Sending holds that lock shared, so handlers run on
 * the sender's thread while the wiring stands still.
 */
#include "video/video_pin.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

TVideoFrame TVideoFrame::FromYuy2(int width, int height, std::vector<std::uint8_t> bytes)
{
    TVideoFrame frame;
    if (width <= 0 || height <= 0)
        return frame;
    if (bytes.size() != Yuy2Stride(width) * static_cast<std::size_t>(height))
        throw std::invalid_argument("TVideoFrame: YUY2 buffer does not match the size");
    frame.width_ = width;
    frame.height_ = height;
    frame.yuy2_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return frame;
}

// The input's source pointer is only written under the source's lock; an input pin is wired
// by one thread of control at a time (the one that builds the chain).
void TVideoInputPin::Connect(TVideoOutputPin& source)
{
    if (source_ == &source)
        return;
    // Releases the old source's lock before the new one's is taken, so two locks are never held at
    // once here.
    Disconnect();
    std::unique_lock lock(source.lock_);
    source.sinks_.push_back(this);
    source_ = &source;
}

void TVideoInputPin::Disconnect()
{
    TVideoOutputPin* source = source_;
    if (!source)
        return;
    std::unique_lock lock(source->lock_);
    auto& sinks = source->sinks_;
    sinks.erase(std::remove(sinks.begin(), sinks.end(), this), sinks.end());
    source_ = nullptr;
}

bool TVideoInputPin::IsConnected() const { return source_ != nullptr; }

bool TVideoInputPin::IsConnectedTo(const TVideoOutputPin& source) const { return source_ == &source; }

bool TVideoInputPin::Request(const TStreamOperation& operation)
{
    TVideoOutputPin* source = source_;
    if (!source || !source->requests_)
        return false;
    source->requests_(operation);
    return true;
}

TVideoOutputPin::~TVideoOutputPin()
{
    std::unique_lock lock(lock_);
    // A later Disconnect on the sink then finds no source and returns without touching the
    // destroyed lock.
    for (TVideoInputPin* sink : sinks_)
        sink->source_ = nullptr;
    sinks_.clear();
}

bool TVideoOutputPin::IsConnected() const
{
    std::shared_lock lock(lock_);
    return !sinks_.empty();
}

void TVideoOutputPin::Send(const TVideoFrame& frame)
{
    // Held until the last handler returns, so a handler must not connect or disconnect a pin of
    // this output: that would wait for this very call.
    std::shared_lock lock(lock_);
    for (TVideoInputPin* sink : sinks_)
        if (sink->handler_)
            sink->handler_(frame);
}

void TVideoOutputPin::SendOperation(const TStreamOperation& operation)
{
    std::shared_lock lock(lock_);
    for (TVideoInputPin* sink : sinks_)
        if (sink->operations_)
            sink->operations_(operation);
}
