// Records what reaches a video input pin: the frames and the stream operations, in order. The pin
// may be fed from a source's own thread; the test reads under the lock (FrameCount) or once the
// source has stopped.
#pragma once

#include "video/video_pin.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace qvtest {

struct TFrameSink
{
    std::mutex mutex;
    std::vector<TVideoFrame> frames;
    std::vector<TStreamOperation> operations;
    TVideoInputPin pin{[this](const TVideoFrame& f) {
                           std::lock_guard lock(mutex);
                           frames.push_back(f);
                       },
                       [this](const TStreamOperation& op) {
                           std::lock_guard lock(mutex);
                           operations.push_back(op);
                       }};
    std::size_t FrameCount()
    {
        std::lock_guard lock(mutex);
        return frames.size();
    }
};

} // namespace qvtest
