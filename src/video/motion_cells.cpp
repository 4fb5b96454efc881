#include "video/motion_cells.h"

#include "video/image_primitives.h"

#include <algorithm>
#include <cmath>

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

void TMotionCells::SetLayout(int width, int height, std::uint32_t cols, std::uint32_t rows)
{
    if (width == width_ && height == height_ && cols == cols_ && rows == rows_)
        return;
    std::vector<int> columnSpans;
    CellSpans(width, static_cast<int>(cols), columnSpans);
    CellSpans(height, static_cast<int>(rows), rowSpans_);
    ends_.resize(cols);
    int x = 0, widest = 1;
    for (std::uint32_t c = 0; c < cols; ++c) {
        x += columnSpans[c];
        ends_[c] = x;
        widest = std::max(widest, columnSpans[c]);
    }
    const std::size_t cells = static_cast<std::size_t>(cols) * rows;
    for (auto& scales : scales_)
        scales.resize(cells);
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < cols; ++c) {
            const std::uint64_t area = std::uint64_t(columnSpans[c]) * std::uint64_t(rowSpans_[r]);
            const std::size_t cell = c + static_cast<std::size_t>(r) * cols;
            scales_[0][cell] = area > 0 ? 1.0 / static_cast<double>(area) : 0.0;
            scales_[1][cell] = area >= AbsoluteArea ? 0.01 : scales_[0][cell];
        }
    // Narrow cells are summed straight from the byte counters, so only those limit the band.
    narrow_ = cols > 0 && LayNarrowCells(ends_.data(), cols, narrowCells_);
    pieceRows_ = narrow_ ? 255 : std::max(1, std::min(255, 65535 / widest));
    // The counters start at a 64-byte boundary, so the wide kernels' 64-counter loads and stores
    // each stay within one cache line.
    countStore_.assign(static_cast<std::size_t>(std::max(width, 0)) + 128 + 64, 0);
    countOffset_ = (64 - reinterpret_cast<std::uintptr_t>(countStore_.data()) % 64) % 64;
    prefix_.assign(static_cast<std::size_t>(std::max(width, 0)) + 2, 0);
    cellCounts_.assign(cols, 0);
    width_ = width;
    height_ = height;
    cols_ = cols;
    rows_ = rows;
}

TMotionPeak TMotionCells::Analyse(const std::uint8_t* source, std::size_t sourceStride, int channels,
                                  const std::uint8_t* previous, std::uint8_t* gray, std::uint8_t* difference,
                                  bool absolute, const std::uint32_t* thresholds, std::size_t thresholdCount,
                                  std::int32_t* values)
{
    const std::size_t stride = static_cast<std::size_t>(width_);
    std::uint8_t* const columnCounts = countStore_.data() + countOffset_;
    // Runs the pixel pass over rows [from, from + count) into the column counters, which start
    // from 0 (so nothing has to empty them between bands).
    const auto pass = [&](int from, int count) {
        const std::size_t y = static_cast<std::size_t>(from);
        GrayDiffCountRows(source + sourceStride * y, sourceStride, channels, previous + stride * y,
                          gray ? gray + stride * y : nullptr,
                          difference ? difference + stride * y : nullptr, stride, columnCounts, width_, count,
                          LowerBound, true);
    };
    // Adds the counters into the cells of the grid row.
    const auto collect = [&] {
        if (narrow_) {
            AddNarrowCellSums(columnCounts, width_, narrowCells_, cellCounts_.data());
        } else if (cols_ > 0) {
            ColumnPrefixSums(columnCounts, width_, prefix_.data());
            AddCellSums(prefix_.data(), ends_.data(), cols_, cellCounts_.data());
        }
    };

    // Cells without a threshold (a grid that changed size since the thresholds were taken)
    // are never motion.
    const std::size_t cells = static_cast<std::size_t>(cols_) * rows_;
    const std::uint32_t* rowThresholds = thresholds;
    if (thresholdCount < cells) {
        paddedThresholds_.assign(thresholds, thresholds + thresholdCount);
        paddedThresholds_.resize(cells, ~std::uint32_t(0));
        rowThresholds = paddedThresholds_.data();
    }

    const double* const scales = scales_[absolute ? 1 : 0].data();
    TMotionPeak peak;
    int y = 0;
    for (std::uint32_t r = 0; r < rows_; ++r) {
        // The cell counts start empty: SetLayout makes them so, and the values empty them.
        const int h = rowSpans_[r];
        // Narrow cells take their last band straight from the counters into the values.
        const bool fused = narrow_ && h > 0;
        bool carried = false;
        for (int done = 0; done < h;) {
            const int n = std::min(pieceRows_, h - done);
            pass(y + done, n);
            done += n;
            if (!fused || done < h) {
                collect();
                carried = true;
            }
        }
        // Values and the largest one above its threshold in the same walk over the cells; the
        // first cell with that value is looked up only when it beats the rows before.
        const std::size_t base = static_cast<std::size_t>(r) * cols_;
        std::int32_t best;
        if (fused) {
            best = NarrowCellValues(columnCounts, narrowCells_, carried ? cellCounts_.data() : nullptr, scales + base,
                                    rowThresholds + base, values + base);
            if (carried)
                std::fill(cellCounts_.begin(), cellCounts_.end(), 0u);
        } else {
            best = CellValues(cellCounts_.data(), scales + base, rowThresholds + base, cols_, values + base);
        }
        if (best > peak.Value) {
            std::size_t c = 0;
            while (values[base + c] != best || static_cast<std::uint32_t>(best) <= rowThresholds[base + c])
                ++c;
            peak = {best, base + c};
        }
        y += h;
    }
    // With no grid rows the pass still makes the gray image the next frame is compared with.
    while (y < height_) {
        const int n = std::min(255, height_ - y);
        pass(y, n);
        y += n;
    }
    return peak;
}
