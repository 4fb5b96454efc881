// The pixel operations of the motion detector: plain loops over rows of bytes, written so that
// the compiler vectorises them, and kernels for processors with AVX2 (image_primitives_avx2.cpp)
// and AVX-512 (image_primitives_avx512.cpp) where they pay. Every result is exact and the same on every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Luma with the weights 0.114 blue, 0.587 green, 0.299 red, in 16-bit fixed point (the weights
// add up to 65536, so white stays 255).
inline std::uint8_t GrayOf(unsigned blue, unsigned green, unsigned red)
{
    return static_cast<std::uint8_t>((blue * 7471u + green * 38470u + red * 19595u + 32768u) >> 16);
}

// Gray of `count` BGR pixels.
void BgrToGray(const std::uint8_t* bgr, std::uint8_t* gray, std::size_t count);
// |a - b| byte by byte.
void AbsDiff(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t count);
// Number of bytes with lower <= value <= upper.
std::size_t CountInRange(const std::uint8_t* data, std::size_t count, std::uint8_t lower, std::uint8_t upper);
void FillBytes(std::uint8_t* data, std::size_t count, std::uint8_t value);
// One row of YUY2 (Y0 U Y1 V per pair of pixels) to `width` BGR pixels.
void Yuy2RowToBgr(const std::uint8_t* yuy2, std::uint8_t* bgr, int width);
// One row of `width` 32-bit pixels (blue, green, red, a fourth byte) to BGR, the fourth byte dropped.
void BgrxRowToBgr(const std::uint8_t* bgrx, std::uint8_t* bgr, int width);

// The detector's pass over one row: the gray of each source pixel (BGR when channels is 3, gray
// when 1) goes to `gray` when that is not null; its difference with `previous` goes to
// `difference` when that is not null; counts[x] grows by one where the difference is at least `lower` (the caller empties the
// counters before they reach 255). `previous` and `gray` are the same row (this frame's gray
// replaces the previous one, which keeps one buffer fewer in the cache) or do not overlap.
void GrayDiffCountRow(const std::uint8_t* source, int channels, const std::uint8_t* previous,
                      std::uint8_t* gray, std::uint8_t* difference, std::uint8_t* counts, int width,
                      std::uint8_t lower);
// The same in plain loops only, whatever the processor offers; the fast path must agree with it.
void GrayDiffCountRowPortable(const std::uint8_t* source, int channels, const std::uint8_t* previous,
                              std::uint8_t* gray, std::uint8_t* difference, std::uint8_t* counts, int width,
                              std::uint8_t lower);

// The same over a band of `rows` rows, each `sourceStride` bytes of source and `grayStride`
// bytes of previous, gray and difference after the last: counts[x] grows by the changed pixels of
// column x in the band, so a band is at most 255 rows (fewer when counters already hold some).
// With restart the counters start from 0 whatever they held, so nothing has to empty them.
void GrayDiffCountRows(const std::uint8_t* source, std::size_t sourceStride, int channels,
                       const std::uint8_t* previous, std::uint8_t* gray, std::uint8_t* difference,
                       std::size_t grayStride, std::uint8_t* counts, int width, int rows, std::uint8_t lower,
                       bool restart = false);

// prefix[0] = 0 and prefix[x + 1] = prefix[x] + counts[x] modulo 65536, for x below width; the
// counters are emptied on the way. prefix has room for width + 2 entries (AddCellSums reads the
// one after its last index).
void ColumnPrefixSums(std::uint8_t* counts, int width, std::uint16_t* prefix);
// Cells side by side from column 0, cell i ending before column ends[i] (ends rising):
// sums[i] += prefix[ends[i]] - prefix[ends[i - 1]] modulo 65536 (ends[-1] being 0), the sum of the
// cell's counters, exact while that sum stays below 65536.
void AddCellSums(const std::uint16_t* prefix, const std::int32_t* ends, std::size_t count, std::uint32_t* sums);

// Cells of at most eight columns, laid out once per layout by LayNarrowCells: their ends as for
// AddCellSums, and for the kernels each group of eight cells as a 128-counter window and the byte
// of that window every lane of eight per cell takes (lanes past a cell's width take nothing), and
// each cell's eight counters from its first as a mask of the bytes it takes (zero masks after the
// last cell up to a multiple of eight).
struct TNarrowCells
{
    std::vector<std::int32_t> ends;
    std::vector<std::int32_t> windows;
    std::vector<std::uint64_t> lanes;
    std::vector<std::uint8_t> picks;
    std::vector<std::uint64_t> masks;
};
constexpr int NarrowCellWidth = 8;
// Lays out cells side by side from column 0, cell i ending before column ends[i] (ends rising);
// false, leaving `cells` empty, when a cell is wider than NarrowCellWidth.
bool LayNarrowCells(const std::int32_t* ends, std::size_t count, TNarrowCells& cells);
// sums[i] += the counters of cell i, for every cell of `cells`; the counters of the `width`
// columns are emptied on the way. counts has room for width + 128 entries (the kernels read
// whole windows).
void AddNarrowCellSums(std::uint8_t* counts, int width, const TNarrowCells& cells, std::uint32_t* sums);

// The values of `count` cells from their counts of changed pixels: (counts[i] x 100 + 0.5) x
// scales[i], truncated. A scale of 1 / area gives the percentage floor(counts[i] x 100 / area),
// exact for areas up to 2^28; a scale of 0.01 gives the count itself, exact for counts below 2^31
// (0.01 is off in binary by far less than the 0.005 added); 0 gives 0 (a cell without pixels).
// Returns the largest value that is above its cell's threshold (both compared as unsigned
// numbers), 0 when none is. The counts are emptied on the way, ready for the next grid row.
std::int32_t CellValues(std::uint32_t* counts, const double* scales, const std::uint32_t* thresholds, std::size_t count,
                        std::int32_t* values);

// AddNarrowCellSums and CellValues in one: the value of each cell of `cells` from its counters
// plus carried[i] (the counts of the grid row's earlier bands; null for none), written to values
// as CellValues writes them, and the largest value above its threshold returned. The counters are
// left as they are (a restarted band ignores them).
std::int32_t NarrowCellValues(const std::uint8_t* counts, const TNarrowCells& cells, const std::uint32_t* carried,
                              const double* scales, const std::uint32_t* thresholds, std::int32_t* values);

// The processor-specific kernels, narrowest first. The widest the processor has is used; limited
// to Plain, every operation runs its plain loop. The tests run each width the processor can run,
// and the benchmarks measure the AVX2 road also where AVX-512 is there.
enum class TKernelWidth { Plain, Avx2, Avx512 };
void LimitProcessorKernels(TKernelWidth widest);
bool ProcessorKernelsRun(TKernelWidth width);
// The widest kernels this processor runs.
TKernelWidth WidestProcessorKernels();

// Adds the sum of each span of consecutive counters (spans[i] of them, the spans one after the
// other from counts[0]) to sums[i].
void AddSpanSums(const std::uint8_t* counts, const int* spans, std::size_t spanCount, std::uint32_t* sums);

// Local adaptive (Wiener) filter of an image of 1 or 3 interleaved channels. The region of
// regionWidth x regionHeight pixels starting at column maskWidth / 2, row maskHeight / 2 of the
// source is filtered into the same place of `target` (same size and layout; its other pixels are
// left alone). Each pixel's neighbourhood is the maskWidth x maskHeight window whose anchor is the
// mask's centre; noise[c] is channel c's noise variance in squared intensity units, and a noise of
// 0 or less stands for the mean of the channel's local variances over the region.
// The caller checks that the window always lies inside the image.
std::size_t WienerWorkSize(int regionWidth, int regionHeight, int maskWidth, int maskHeight, int channels);
void WienerFilter(const std::uint8_t* source, std::uint8_t* target, int imageWidth, int channels,
                  int regionWidth, int regionHeight, int maskWidth, int maskHeight, const double* noise,
                  void* work, std::size_t workSize);
