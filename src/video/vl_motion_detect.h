// The motion detector: compares each frame with the previous one pixel by pixel, counts the
// changed pixels in each cell of its grid and reports the cell whose change is largest above that
// cell's threshold. Frames enter through InputPin; a frame with motion goes out on OutputPin as
// it arrived, and the difference image of every compared frame goes out on MotionOutputPin when
// something listens there.
#pragma once

#include "platform/guard.h"
#include "video/image.h"
#include "video/motion_cells.h"
#include "video/video_pin.h"
#include "video/vl_motion_grid.h"
#include "video/vl_noise_reduction.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

class QObject;

enum TVLMotionCountMode : int { cmProportional = 0, cmAbsolute = 1 };
enum TSLSynchronizeType : int { stNone = 0, stSingleBuffer = 1, stQueue = 2 };

class TVLMotionDetect
{
public:
    using TMotionDetectEvent = std::function<void(TVLMotionDetect* sender, int maxValue, TVLPoint cell)>;

    static constexpr std::uint8_t LowerBound = TMotionCells::LowerBound;
    // Frames waiting for the user-interface thread in stQueue mode before the producer waits.
    static constexpr std::size_t MaxQueued = 400;

    // report receives failures of handlers run from the frame hand-over (nothing may escape there).
    explicit TVLMotionDetect(TReportFn report = {});
    ~TVLMotionDetect();
    TVLMotionDetect(const TVLMotionDetect&) = delete;
    TVLMotionDetect& operator=(const TVLMotionDetect&) = delete;

    TVideoInputPin& InputPin() { return *inputPin_; }
    TVideoOutputPin& OutputPin() { return *outputPin_; }
    TVideoOutputPin& MotionOutputPin() { return *motionOutputPin_; }

    TVLMotionGrid& MotionGrid() { return *motionGrid_; }
    void SetMotionGrid(const TVLMotionGrid& grid) { motionGrid_->Assign(grid); }
    TVLNoiseReduction& NoiseReduction() { return *noiseReduction_; }
    void SetNoiseReduction(const TVLNoiseReduction& settings) { noiseReduction_->Assign(settings); }

    TVLMotionCountMode CountMode() const { return countMode_; }
    void SetCountMode(TVLMotionCountMode mode) { countMode_ = mode; }
    TSLSynchronizeType SynchronizeType() const { return synchronizeType_; }
    void SetSynchronizeType(TSLSynchronizeType type);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    // Set before frames flow; runs on the thread that analyses.
    TMotionDetectEvent OnMotionDetect;

    // The value of a cell in the last analysed frame; 0 outside the grid of that analysis. For
    // the thread that analyses (the motion handler asks right after a report): the values are
    // double-buffered without a lock, so the next frame but one writes over what it reads.
    int GetItem(int column, int row) const;

    void ProcessImage(const TVideoFrame& frame);
    // The frame with its noise filtered away, or the frame itself while the filter's work buffer
    // is (re)made: the first frame at every new size and mask is not filtered.
    TImage RemoveNoise(const TImage& frame);
    // Recomputes the cell thresholds from the grid.
    void OnConfigChanged();
    // Frees the noise filter's work buffer.
    void Stop();

    std::size_t NoiseBufferSize() const;

private:
    void SinkDispatch(const TVideoFrame& frame);
    // A start, stop or format from upstream goes on down, the difference image's pin first.
    void PassOn(const TStreamOperation& operation);
    // A request arriving at either output pin from downstream.
    void SourceDispatch(const TStreamOperation& operation);
    void SyncBuffer();
    // keep: the image is gray and its pixels stay as they are (a frame's, not the noise
    // filter's buffer), so it is kept as the one the next frame is compared with, not copied.
    void Analyse(const TImage& image, bool keep);
    // Stores the gray of the frame as the one the next frame is compared with.
    void Prime(const TImage& image, bool keep);
    // Copies the thresholds when the grid changed since the last frame; the grid's size.
    void TakeThresholds(std::uint32_t& cols, std::uint32_t& rows);
    void Report(const TMotionPeak& peak, std::uint32_t cols);
    void PostSync();

    TReportFn report_;
    std::shared_ptr<std::shared_mutex> lock_;
    std::atomic<bool> enabled_{true};
    std::atomic<TVLMotionCountMode> countMode_{cmProportional};
    std::atomic<TSLSynchronizeType> synchronizeType_{stNone};
    std::unique_ptr<TVLMotionGrid> motionGrid_;
    std::unique_ptr<TVLNoiseReduction> noiseReduction_;

    // Thresholds with the grid size they were computed for; under lock_.
    std::vector<std::uint32_t> cellThresholds_;
    std::uint32_t thresholdCols_ = 0;
    std::uint32_t thresholdRows_ = 0;
    std::uint64_t thresholdGeneration_ = 0;

    // Values of the last two analyses, read by GetItem: the one published and the one being
    // written.
    struct TValues
    {
        std::vector<std::int32_t> values;
        std::uint32_t cols = 0;
        std::uint32_t rows = 0;
    };
    TValues values_[2];
    std::atomic<int> publishedValues_{-1};

    // State of the analysis, touched only by the one frame being analysed.
    std::atomic<bool> busy_{false};
    // Also cleared by a frame nested inside an analysis, hence atomic.
    std::atomic<bool> primed_{false};
    // The gray of the last frame, replaced by each analysed frame's; a gray frame's own pixels
    // where it was kept.
    TImage previousImage_;
    TVideoFrame currentCopy_;
    TImage yuy2Image_;
    std::vector<std::uint32_t> activeThresholds_;
    // Generation of the thresholds copied into activeThresholds_; none before the first frame.
    std::uint64_t activeGeneration_ = ~std::uint64_t(0);
    TMotionCells cells_;

    // Noise filter work buffer; Stop may come from another thread.
    mutable std::mutex noiseMutex_;
    std::vector<std::int64_t> noiseBuffer_;
    std::size_t noiseBufferSize_ = 0;
    int noiseShape_[4] = {0, 0, 0, 0};
    TImage noiseImage_;

    // Hand-over to the user-interface thread.
    std::mutex queueMutex_;
    std::condition_variable queueSpace_;
    std::deque<TVideoFrame> queue_;
    bool stopping_ = false;
    std::unique_ptr<QObject> syncContext_;

    std::unique_ptr<TVideoOutputPin> outputPin_;
    std::unique_ptr<TVideoOutputPin> motionOutputPin_;
    std::unique_ptr<TVideoInputPin> inputPin_;
};
