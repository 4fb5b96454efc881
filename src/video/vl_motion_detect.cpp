#include "video/vl_motion_detect.h"

#include "video/image_primitives.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr std::uint32_t NeverThreshold = 2147483647u;

} // namespace

TVLMotionDetect::TVLMotionDetect(TReportFn report)
    : report_(std::move(report)), lock_(std::make_shared<std::shared_mutex>()),
      motionGrid_(std::make_unique<TVLMotionGrid>(lock_, [this] { OnConfigChanged(); })),
      noiseReduction_(std::make_unique<TVLNoiseReduction>()), syncContext_(std::make_unique<QObject>()),
      outputPin_(std::make_unique<TVideoOutputPin>([this](const TStreamOperation& op) { SourceDispatch(op); })),
      motionOutputPin_(std::make_unique<TVideoOutputPin>([this](const TStreamOperation& op) { SourceDispatch(op); })),
      inputPin_(std::make_unique<TVideoInputPin>([this](const TVideoFrame& frame) { SinkDispatch(frame); },
                                                 [this](const TStreamOperation& op) { PassOn(op); }))
{
    OnConfigChanged();
}

TVLMotionDetect::~TVLMotionDetect()
{
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    queueSpace_.notify_all();
    Stop();
    inputPin_->Disconnect();
    // Queued hand-overs die with their context object.
    syncContext_.reset();
}

void TVLMotionDetect::SetSynchronizeType(TSLSynchronizeType type)
{
    std::unique_lock lock(*lock_);
    synchronizeType_ = type;
}

void TVLMotionDetect::SetEnabled(bool enabled)
{
    std::unique_lock lock(*lock_);
    enabled_ = enabled;
}

int TVLMotionDetect::GetItem(int column, int row) const
{
    const int published = publishedValues_.load(std::memory_order_acquire);
    if (published < 0)
        return 0;
    const TValues& last = values_[published];
    if (column < 0 || row < 0 || static_cast<std::uint32_t>(column) >= last.cols ||
        static_cast<std::uint32_t>(row) >= last.rows)
        return 0;
    return last.values[static_cast<std::size_t>(column) + static_cast<std::size_t>(row) * last.cols];
}

void TVLMotionDetect::OnConfigChanged()
{
    std::uint32_t cols = 0, rows = 0;
    const std::vector<std::uint8_t> cells = motionGrid_->Cells(&cols, &rows);
    std::unique_lock lock(*lock_);
    cellThresholds_.resize(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i)
        // A sensitivity above 9 gives a negative product, which as an unsigned number is never reached.
        cellThresholds_[i] = cells[i] == 0 ? NeverThreshold : static_cast<std::uint32_t>((9 - int(cells[i])) * 12);
    thresholdCols_ = cols;
    thresholdRows_ = rows;
    ++thresholdGeneration_;
}

void TVLMotionDetect::Stop()
{
    std::lock_guard lock(noiseMutex_);
    std::vector<std::int64_t>().swap(noiseBuffer_);
    noiseBufferSize_ = 0;
}

std::size_t TVLMotionDetect::NoiseBufferSize() const
{
    std::lock_guard lock(noiseMutex_);
    return noiseBufferSize_;
}

void TVLMotionDetect::SinkDispatch(const TVideoFrame& frame)
{
    const TSLSynchronizeType type = synchronizeType_;
    if (type == stNone) {
        Guarded("TVLMotionDetect::ProcessImage", report_, [&] { ProcessImage(frame); });
        return;
    }
    {
        std::unique_lock lock(queueMutex_);
        if (type == stSingleBuffer) {
            // One frame waits at most; a newer one is dropped rather than queued.
            if (!queue_.empty())
                return;
        } else if (queue_.size() >= MaxQueued) {
            // The user-interface thread cannot wait for itself to make room.
            if (!syncContext_ || QThread::currentThread() == syncContext_->thread())
                return;
            queueSpace_.wait(lock, [this] { return stopping_ || queue_.size() < MaxQueued; });
        }
        if (stopping_)
            return;
        queue_.push_back(frame);
    }
    PostSync();
}

void TVLMotionDetect::PassOn(const TStreamOperation& operation)
{
    motionOutputPin_->SendOperation(operation);
    outputPin_->SendOperation(operation);
}

void TVLMotionDetect::SourceDispatch(const TStreamOperation& operation)
{
    if (inputPin_->IsConnected()) {
        inputPin_->Request(operation);
        return;
    }
    // With no source upstream the detector answers itself: a start asks the consumers to pump,
    // a stop frees the noise filter's buffer; both then go down the chain as from upstream.
    switch (operation.Kind) {
    case TStreamOperationKind::Start: {
        const TStreamOperation pump{TStreamOperationKind::Pump};
        motionOutputPin_->SendOperation(pump);
        outputPin_->SendOperation(pump);
        break;
    }
    case TStreamOperationKind::Stop:
        Stop();
        break;
    default:
        return;
    }
    PassOn(operation);
}

void TVLMotionDetect::PostSync()
{
    QMetaObject::invokeMethod(syncContext_.get(), [this] { SyncBuffer(); }, Qt::QueuedConnection);
}

void TVLMotionDetect::SyncBuffer()
{
    TVideoFrame frame;
    {
        std::lock_guard lock(queueMutex_);
        if (queue_.empty())
            return;
        frame = std::move(queue_.front());
        queue_.pop_front();
    }
    queueSpace_.notify_one();
    Guarded("TVLMotionDetect::ProcessImage", report_, [&] { ProcessImage(frame); });
}

void TVLMotionDetect::ProcessImage(const TVideoFrame& frame)
{
    // A frame that finds the detector switched off unprimes it, also when it comes from a
    // nested event loop inside a report: the alert decision switches the detector off and on
    // there, and the frame after the alert must not be compared with the one before it.
    if (!enabled_) {
        primed_ = false;
        return;
    }
    // Any other frame handed over by a nested event loop that runs inside this analysis (the
    // alert decision waits that way) is dropped: the state below belongs to the frame on the stack.
    if (busy_.exchange(true))
        return;
    struct TRelease
    {
        std::atomic<bool>& busy;
        ~TRelease() { busy = false; }
    } release{busy_};
    if (frame.Empty())
        return;
    currentCopy_ = frame;

    TImage image;
    if (frame.IsYuy2()) {
        const int width = frame.Width(), height = frame.Height();
        if (yuy2Image_.Width() != width || yuy2Image_.Height() != height)
            yuy2Image_ = TImage(width, height, TPixelFormat::Bgr24);
        std::uint8_t* bgr = yuy2Image_.MutableBits();
        const std::size_t stride = TVideoFrame::Yuy2Stride(width);
        for (int y = 0; y < height; ++y)
            Yuy2RowToBgr(frame.Yuy2Bits() + stride * y, bgr + yuy2Image_.Stride() * y, width);
        image = yuy2Image_;
    } else if (TImage luma = frame.Image().Luma(); !luma.Empty() && !noiseReduction_->Enabled()) {
        // A camera's JPEG frame or a capture device's YUYV frame: its luma is the frame's gray
        // (JFIF's luma has the detector's own weights, taken on the camera's pixels; a device's
        // Y samples are its own), and its colour is never made here.
        image = std::move(luma);
    } else {
        image = frame.Image();
    }
    // The noise filter's output is its own buffer, written again by the next frame, so only an
    // unfiltered gray frame may be kept as the one the next frame is compared with.
    const bool filtered = noiseReduction_->Enabled();
    if (filtered)
        image = RemoveNoise(image);
    Analyse(image, !filtered && image.Channels() == 1);
}

void TVLMotionDetect::Analyse(const TImage& image, bool keep)
{
    const int width = image.Width();
    const int height = image.Height();
    // A frame of another size than the stored one is never compared with it: it primes again.
    if (!primed_ || previousImage_.Width() != width || previousImage_.Height() != height) {
        Prime(image, keep);
        return;
    }

    std::uint32_t cols, rows;
    TakeThresholds(cols, rows);
    cells_.SetLayout(width, height, cols, rows);
    TImage difference;
    if (motionOutputPin_->IsConnected())
        difference = TImage(width, height, TPixelFormat::Gray8);
    // The values go to the buffer GetItem is not reading, which is then published.
    const int back = publishedValues_.load(std::memory_order_relaxed) == 0 ? 1 : 0;
    TValues& values = values_[back];
    values.values.resize(static_cast<std::size_t>(cols) * rows);
    values.cols = cols;
    values.rows = rows;

    // A kept gray frame is itself the gray the next frame is compared with, and is only read.
    // Otherwise this frame's gray replaces the previous one as the two are compared: one buffer
    // fewer to keep in the cache than writing it elsewhere.
    std::uint8_t* gray = keep ? nullptr : previousImage_.MutableBits();
    const TMotionPeak peak =
        cells_.Analyse(image.Bits(), image.Stride(), image.Channels(), keep ? previousImage_.Bits() : gray, gray,
                       difference.Empty() ? nullptr : difference.MutableBits(), countMode_ == cmAbsolute,
                       activeThresholds_.data(), activeThresholds_.size(), values.values.data());
    if (keep)
        previousImage_ = image;
    publishedValues_.store(back, std::memory_order_release);

    if (!difference.Empty())
        motionOutputPin_->Send(TVideoFrame(difference));
    if (peak.Value > 0)
        Report(peak, cols);
}

void TVLMotionDetect::Prime(const TImage& image, bool keep)
{
    if (keep) {
        previousImage_ = image;
        primed_ = true;
        return;
    }
    if (previousImage_.Width() != image.Width() || previousImage_.Height() != image.Height())
        previousImage_ = TImage(image.Width(), image.Height(), TPixelFormat::Gray8);
    const std::size_t pixels = static_cast<std::size_t>(image.Width()) * image.Height();
    if (image.Channels() == 3)
        BgrToGray(image.Bits(), previousImage_.MutableBits(), pixels);
    else
        std::memcpy(previousImage_.MutableBits(), image.Bits(), pixels);
    primed_ = true;
}

void TVLMotionDetect::TakeThresholds(std::uint32_t& cols, std::uint32_t& rows)
{
    std::shared_lock lock(*lock_);
    cols = thresholdCols_;
    rows = thresholdRows_;
    if (activeGeneration_ != thresholdGeneration_) {
        activeThresholds_ = cellThresholds_;
        activeGeneration_ = thresholdGeneration_;
    }
}

void TVLMotionDetect::Report(const TMotionPeak& peak, std::uint32_t cols)
{
    outputPin_->Send(currentCopy_);
    if (OnMotionDetect)
        OnMotionDetect(this, peak.Value,
                       TVLPoint{static_cast<int>(peak.Index % cols), static_cast<int>(peak.Index / cols)});
}

TImage TVLMotionDetect::RemoveNoise(const TImage& frame)
{
    const TVLMaskSize mask = noiseReduction_->MaskSize();
    const int maskWidth = mask.Width, maskHeight = mask.Height;
    const int regionWidth = frame.Width() - maskWidth;
    const int regionHeight = frame.Height() - maskHeight;
    // A mask as large as the frame leaves nothing to filter.
    if (frame.Empty() || maskWidth < 1 || maskHeight < 1 || regionWidth <= 0 || regionHeight <= 0)
        return frame;

    std::lock_guard lock(noiseMutex_);
    const std::size_t size = WienerWorkSize(regionWidth, regionHeight, maskWidth, maskHeight, 3);
    const int shape[4] = {regionWidth, regionHeight, maskWidth, maskHeight};
    if (size != noiseBufferSize_ || !std::equal(shape, shape + 4, noiseShape_)) {
        noiseBuffer_.assign((size + sizeof(std::int64_t) - 1) / sizeof(std::int64_t), 0);
        noiseBufferSize_ = size;
        std::copy(shape, shape + 4, noiseShape_);
        return frame;
    }

    if (!noiseImage_.SameSize(frame))
        noiseImage_ = TImage(frame.Width(), frame.Height(), frame.Format());
    std::uint8_t* target = noiseImage_.MutableBits();
    std::memcpy(target, frame.Bits(), frame.ByteSize());
    // The levels are fractions of the intensity range's variance: a level L stands for a noise
    // variance of L x 255 x 255, and 0 lets the filter take the mean of the local variances.
    const TVLWienerNoiseLevels& levels = noiseReduction_->NoiseLevels();
    const double full = 255.0 * 255.0;
    const double noise[3] = {levels.GetBlue() * full, levels.GetGreen() * full, levels.GetRed() * full};
    WienerFilter(frame.Bits(), target, frame.Width(), frame.Channels(), regionWidth, regionHeight, maskWidth,
                 maskHeight, noise, noiseBuffer_.data(), noiseBufferSize_);
    return noiseImage_;
}
