// The pins that join the components of the video chain. An output pin feeds any number of input
// pins; an input pin listens to at most one output pin and hands each frame to its owner.
//
// Frames are sent on the thread that produces them. Connecting and disconnecting wait for a frame
// that is being delivered on that pin, so a disconnected input never sees another frame and its
// owner may be destroyed right after. A handler must not connect or disconnect the pin that is
// delivering to it.
#pragma once

#include "video/image.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <vector>

// One frame on the chain: a gray or BGR image, or the packed YUY2 bytes some capture devices deliver.
class TVideoFrame
{
public:
    TVideoFrame() = default;
    TVideoFrame(TImage image) : image_(std::move(image)) {}  // NOLINT: a frame is its image

    // YUY2 rows hold Y0 U Y1 V for each pair of pixels; an odd width takes a whole last pair.
    static TVideoFrame FromYuy2(int width, int height, std::vector<std::uint8_t> bytes);
    static std::size_t Yuy2Stride(int width) { return static_cast<std::size_t>((width + 1) / 2) * 4; }

    bool IsYuy2() const { return yuy2_ != nullptr; }
    bool Empty() const { return IsYuy2() ? false : image_.Empty(); }
    int Width() const { return IsYuy2() ? width_ : image_.Width(); }
    int Height() const { return IsYuy2() ? height_ : image_.Height(); }
    // The image of a gray or BGR frame (empty for YUY2).
    const TImage& Image() const { return image_; }
    // The packed bytes of a YUY2 frame (null otherwise).
    const std::uint8_t* Yuy2Bits() const { return yuy2_ ? yuy2_->data() : nullptr; }
    // The tick a generator made the frame for; none for a device's frames. The frame-rate gate
    // measures a generated frame by it rather than by when its thread woke, which a busy machine
    // delays by a few milliseconds more or less each tick.
    const std::optional<std::chrono::steady_clock::time_point>& Due() const { return due_; }
    void SetDue(std::chrono::steady_clock::time_point due) { due_ = due; }

private:
    TImage image_;
    std::optional<std::chrono::steady_clock::time_point> due_;
    std::shared_ptr<const std::vector<std::uint8_t>> yuy2_;
    int width_ = 0;
    int height_ = 0;
};

// The other things a stream carries besides frames. Start, stop and format travel down the chain
// with the frames; start, stop and pump also travel up it as requests from a consumer to its
// source (a pump asks a source to produce).
enum class TStreamOperationKind { Start, Stop, Format, Pump };

struct TStreamOperation
{
    TStreamOperationKind Kind = TStreamOperationKind::Stop;
    // Start and format: the frame size; start: the frame period in units of 100 ns.
    int Width = 0;
    int Height = 0;
    std::int64_t Period = 0;
};

class TVideoOutputPin;

class TVideoInputPin
{
public:
    using THandler = std::function<void(const TVideoFrame&)>;
    using TOperationHandler = std::function<void(const TStreamOperation&)>;

    // operations receives what the source sends besides frames; without one they are ignored.
    explicit TVideoInputPin(THandler handler, TOperationHandler operations = {})
        : handler_(std::move(handler)), operations_(std::move(operations))
    {
    }
    ~TVideoInputPin() { Disconnect(); }
    TVideoInputPin(const TVideoInputPin&) = delete;
    TVideoInputPin& operator=(const TVideoInputPin&) = delete;

    // Joins this input to the output, leaving any output it listened to before.
    void Connect(TVideoOutputPin& source);
    void Disconnect();
    bool IsConnected() const;
    bool IsConnectedTo(const TVideoOutputPin& source) const;
    // Passes a request up to the source this input listens to; false when it listens to none or
    // the source takes no requests. The request runs on the calling thread without the pin's
    // lock, so its handler may send on the pins it owns; requests come from the thread that
    // wires the chain, which does not take it apart meanwhile.
    bool Request(const TStreamOperation& operation);

private:
    friend class TVideoOutputPin;
    THandler handler_;
    TOperationHandler operations_;
    std::atomic<TVideoOutputPin*> source_{nullptr};  // written under the source's lock
};

class TVideoOutputPin
{
public:
    using TRequestHandler = std::function<void(const TStreamOperation&)>;

    // requests receives what consumers ask of this pin's owner (see TVideoInputPin::Request).
    explicit TVideoOutputPin(TRequestHandler requests = {}) : requests_(std::move(requests)) {}
    ~TVideoOutputPin();
    TVideoOutputPin(const TVideoOutputPin&) = delete;
    TVideoOutputPin& operator=(const TVideoOutputPin&) = delete;

    bool IsConnected() const;
    // Hands the frame to every connected input, in the order they were connected.
    void Send(const TVideoFrame& frame);
    // Hands a start, stop, format or pump to every connected input, in the same order.
    void SendOperation(const TStreamOperation& operation);

private:
    friend class TVideoInputPin;
    const TRequestHandler requests_;
    mutable std::shared_mutex lock_;
    std::vector<TVideoInputPin*> sinks_;
};
