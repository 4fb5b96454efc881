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
// Column counters are bytes; a cell taller than this is summed in pieces.
constexpr int MaxCountedRows = 255;

} // namespace

void CellSpans(int length, int count, std::vector<int>& spans)
{
    spans.resize(static_cast<std::size_t>(std::max(count, 0)));
    // std::rint under the default rounding mode rounds halves to even; nothing here changes it.
    double used = 0;
    for (int i = 0; i < count; ++i) {
        const int span = static_cast<int>(std::rint((length - used) / (count - i)));
        spans[static_cast<std::size_t>(i)] = span;
        used += span;
    }
}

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
    std::lock_guard lock(valuesMutex_);
    if (column < 0 || row < 0 || static_cast<std::uint32_t>(column) >= valueCols_ ||
        static_cast<std::uint32_t>(row) >= valueRows_)
        return 0;
    return cellValues_[static_cast<std::size_t>(column) + static_cast<std::size_t>(row) * valueCols_];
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
    } else {
        image = frame.Image();
    }
    if (noiseReduction_->Enabled())
        image = RemoveNoise(image);
    Analyse(image);
}

void TVLMotionDetect::Analyse(const TImage& image)
{
    const int width = image.Width();
    const int height = image.Height();
    const int channels = image.Channels();
    if (currentGray_.Width() != width || currentGray_.Height() != height)
        currentGray_ = TImage(width, height, TPixelFormat::Gray8);
    std::uint8_t* gray = currentGray_.MutableBits();
    const std::size_t graySize = static_cast<std::size_t>(width) * height;

    // A frame of another size than the stored one is never compared with it: it primes again.
    if (!primed_ || previousImage_.Width() != width || previousImage_.Height() != height) {
        if (channels == 3)
            BgrToGray(image.Bits(), gray, graySize);
        else
            std::memcpy(gray, image.Bits(), graySize);
        std::swap(previousImage_, currentGray_);
        primed_ = true;
        return;
    }

    std::uint32_t cols, rows;
    {
        std::shared_lock lock(*lock_);
        cols = thresholdCols_;
        rows = thresholdRows_;
        // The thresholds are copied only when the grid changed since the last frame.
        if (activeGeneration_ != thresholdGeneration_) {
            activeThresholds_ = cellThresholds_;
            activeGeneration_ = thresholdGeneration_;
        }
    }
    const bool absolute = countMode_ == cmAbsolute;
    // The cell layout is worked out again only when the frame or grid size changed.
    if (spanWidth_ != width || spanHeight_ != height || spanCols_ != cols || spanRows_ != rows) {
        CellSpans(width, static_cast<int>(cols), columnSpans_);
        CellSpans(height, static_cast<int>(rows), rowSpans_);
        spanWidth_ = width;
        spanHeight_ = height;
        spanCols_ = cols;
        spanRows_ = rows;
    }
    // Every value is written below, and the counters are left empty by every pass.
    values_.resize(static_cast<std::size_t>(cols) * rows);
    if (columnCounts_.size() != static_cast<std::size_t>(width))
        columnCounts_.assign(static_cast<std::size_t>(width), 0);
    cellCounts_.resize(cols);

    TImage difference;
    std::uint8_t* diffBits = nullptr;
    if (motionOutputPin_->IsConnected()) {
        difference = TImage(width, height, TPixelFormat::Gray8);
        diffBits = difference.MutableBits();
    }
    const std::uint8_t* source = image.Bits();
    const std::uint8_t* previous = previousImage_.Bits();
    const std::size_t sourceStride = image.Stride();
    const std::size_t grayStride = static_cast<std::size_t>(width);

    // Adds the column counters into the cells of one grid row and clears them.
    const auto collect = [&] {
        AddSpanSums(columnCounts_.data(), columnSpans_.data(), cols, cellCounts_.data());
        std::fill(columnCounts_.begin(), columnCounts_.end(), std::uint8_t(0));
    };
    const auto passRows = [&](int from, int count) {
        for (int k = 0; k < count; ++k) {
            const std::size_t y = static_cast<std::size_t>(from + k);
            GrayDiffCountRow(source + sourceStride * y, channels, previous + grayStride * y, gray + grayStride * y,
                             diffBits ? diffBits + grayStride * y : nullptr, columnCounts_.data(), width, LowerBound);
            if ((k + 1) % MaxCountedRows == 0)
                collect();
        }
    };

    int y = 0;
    for (std::uint32_t r = 0; r < rows; ++r) {
        const int h = rowSpans_[r];
        std::fill(cellCounts_.begin(), cellCounts_.end(), 0u);
        passRows(y, h);
        collect();
        for (std::uint32_t c = 0; c < cols; ++c) {
            const std::uint32_t area = static_cast<std::uint32_t>(columnSpans_[c]) * static_cast<std::uint32_t>(h);
            const std::uint32_t count = cellCounts_[c];
            std::int32_t value = 0;
            if (absolute && area >= 200)
                value = static_cast<std::int32_t>(std::min<std::uint32_t>(count, 2147483647u));
            else if (area > 0)
                // count <= area, so the quotient is 0 to 100; in doubles it is exact after flooring
                // (a whole quotient divides exactly, any other lies well inside its unit interval)
                // and far cheaper than an integer division per cell.
                value = static_cast<std::int32_t>(static_cast<double>(count) * 100.0 / area);
            values_[c + static_cast<std::size_t>(r) * cols] = value;
        }
        y += h;
    }
    // With no grid rows the pass still makes the gray image the next frame is compared with.
    if (y < height) {
        passRows(y, height - y);
        std::fill(columnCounts_.begin(), columnCounts_.end(), std::uint8_t(0));
    }
    std::swap(previousImage_, currentGray_);

    {
        std::lock_guard lock(valuesMutex_);
        cellValues_.swap(values_);
        valueCols_ = cols;
        valueRows_ = rows;
    }
    if (diffBits)
        motionOutputPin_->Send(TVideoFrame(difference));

    // The first cell in row-major order wins a tie; a value equal to its threshold is no motion.
    std::int32_t maxValue = 0;
    std::size_t index = 0;
    {
        std::lock_guard lock(valuesMutex_);
        for (std::size_t i = 0; i < cellValues_.size() && i < activeThresholds_.size(); ++i) {
            const std::int32_t value = cellValues_[i];
            if (static_cast<std::uint32_t>(value) > activeThresholds_[i] && value > maxValue) {
                maxValue = value;
                index = i;
            }
        }
    }
    if (maxValue > 0) {
        outputPin_->Send(currentCopy_);
        if (OnMotionDetect)
            OnMotionDetect(this, maxValue,
                           TVLPoint{static_cast<int>(index % cols), static_cast<int>(index / cols)});
    }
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
