/*
 * Converts packed pixel rows to BGR or gray, counts per column how often gray moved from the
 * previous frame, and reduces those counts to cell values; a noise filter over a sliding window
 * stands beside that. GrayDiffCountRows raises byte counters, the summing functions add them up
 * over neighbouring cells, and CellValues or NarrowCellValues scales the sums and returns the
 * largest value above its threshold. LayNarrowCells has to fill a TNarrowCells before the narrow
 * variants can use it. The shared mutable state is the kernel limit, read whenever a function
 * chooses between a vector kernel and its plain loop.
 */
#include "video/image_primitives.h"
#include "video/frame_planes.h"

#include "video/image_primitives_avx2.h"
#include "video/image_primitives_avx512.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
// Wider vector clones picked at load time. ThreadSanitizer cannot run the loader's resolver
// functions, so its builds keep the plain loop.
#if defined(__SANITIZE_THREAD__)
#define QV_WIDE_CLONES
#else
#define QV_WIDE_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
#endif

// The count is in pixels: 3 x count bytes are read and count bytes written. The buffers must not
// overlap, since __restrict lets the compiler load several pixels before it stores any.
void BgrToGray(const std::uint8_t* __restrict bgr, std::uint8_t* __restrict gray, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        gray[i] = GrayOf(bgr[3 * i], bgr[3 * i + 1], bgr[3 * i + 2]);
}

void AbsDiff(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b, std::uint8_t* __restrict out,
             std::size_t count)
{
    // Subtracting the smaller from the larger keeps the result in 0 to 255 without a sign: 10
    // against 250 gives 240 in either order.
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint8_t>(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
}

// Both bounds are inclusive, so lower = upper counts one exact value, and lower above upper counts
// nothing.
std::size_t CountInRange(const std::uint8_t* data, std::size_t count, std::uint8_t lower, std::uint8_t upper)
{
    std::size_t total = 0;
    // Blocks of at most 255 keep the per-lane counter in one byte, which the vectoriser likes.
    while (count > 0) {
        const std::size_t block = std::min<std::size_t>(count, 255);
        // A block of 256 matching bytes would wrap this counter to 0; 255 is the longest block it
        // can hold. It is added to the wide total before the next block starts from zero.
        std::uint8_t n = 0;
        for (std::size_t i = 0; i < block; ++i)
            n = static_cast<std::uint8_t>(n + (data[i] >= lower && data[i] <= upper));
        total += n;
        data += block;
        count -= block;
    }
    return total;
}

void FillBytes(std::uint8_t* data, std::size_t count, std::uint8_t value)
{
    // With no bytes to fill, memset is not reached, so an empty buffer may come with a null
    // pointer.
    if (count)
        std::memset(data, value, count);
}

namespace {

std::uint8_t Saturate(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// BT.601 with full-range luma: R = Y + 1.140 V', G = Y - 0.394 U' - 0.581 V', B = Y + 2.032 U',
// U' and V' centred on 128; the factors in 16-bit fixed point, rounded to nearest.
void StoreYuvPixel(int y, int u, int v, std::uint8_t* bgr)
{
    // Luma in 16.16 fixed point with one half added, so the shifts below round to nearest. With y
    // = 100, u = 0 and v = 10, red is (6553600 + 32768 + 747110) >> 16 = 111.
    const int yy = y * 65536 + 32768;
    bgr[0] = Saturate((yy + 133169 * u) >> 16);
    // The sum can be negative for dark, strongly coloured pixels. The shift keeps the sign and
    // Saturate then brings the value to 0; a cast to a byte without it would wrap to a bright one.
    bgr[1] = Saturate((yy - 25821 * u - 38076 * v) >> 16);
    bgr[2] = Saturate((yy + 74711 * v) >> 16);
}

// Exact form of GrayOf in 16-bit lanes: the weights split into high and low bytes
// (7471 = 29 x 256 + 47, ...), so that no product or sum leaves 16 bits.
inline std::uint8_t GrayOf16(std::uint16_t b, std::uint16_t g, std::uint16_t r)
{
    // The weights add up to 255 here and to 256 in the low part, so the largest sums are 255 x 255
    // = 65025 and 255 x 256 = 65280, both within 16 bits.
    const auto high = static_cast<std::uint16_t>(b * 29 + g * 150 + r * 76);
    const auto low = static_cast<std::uint16_t>(b * 47 + g * 70 + r * 139);
    // Adding 128 rounds to nearest. For white this is 65025 + 255 + 128 = 65408, still within 16
    // bits, and 65408 >> 8 gives 255. The low byte dropped from the low sum cannot change the
    // result, as it is worth less than one unit of the high sum.
    return static_cast<std::uint8_t>(static_cast<std::uint16_t>(high + (low >> 8) + 128) >> 8);
}

// In place, the previous frame's gray is read from `gray` just before this frame's replaces it
// (and `previous` is not used), so that the compiler may still take the rows as separate arrays.
template <int Channels, bool WriteGray, bool WriteDifference, bool InPlace>
void FusedRow(const std::uint8_t* __restrict source, const std::uint8_t* __restrict previous,
              std::uint8_t* __restrict gray, std::uint8_t* __restrict difference, std::uint8_t* __restrict counts,
              int width, std::uint8_t lower)
{
    // In-place work takes the previous gray from the buffer it overwrites, so a row that writes no
    // gray cannot be in place.
    static_assert(WriteGray || !InPlace);
    for (int x = 0; x < width; ++x) {
        std::uint8_t g;
        if constexpr (Channels == 3)
            g = GrayOf16(source[3 * x], source[3 * x + 1], source[3 * x + 2]);
        else
            g = source[x];
        // This read has to stay ahead of the store to gray[x]: in place, the store destroys the
        // previous value, and the difference would then come out as 0 everywhere.
        const std::uint8_t p = InPlace ? gray[x] : previous[x];
        if constexpr (WriteGray)
            gray[x] = g;
        const std::uint8_t d = static_cast<std::uint8_t>(g > p ? g - p : p - g);
        if constexpr (WriteDifference)
            difference[x] = d;
        // The difference counts when it reaches lower, so lower = 0 counts every pixel. The
        // counter is one byte and wraps after 255, which limits how many rows may be gathered
        // before the counters are cleared.
        counts[x] = static_cast<std::uint8_t>(counts[x] + (d >= lower ? 1 : 0));
    }
}

} // namespace

// Four bytes in, three out: the fourth byte of each source pixel is dropped.
void BgrxRowToBgr(const std::uint8_t* bgrx, std::uint8_t* bgr, int width)
{
    for (int x = 0; x < width; ++x) {
        bgr[3 * x] = bgrx[4 * x];
        bgr[3 * x + 1] = bgrx[4 * x + 1];
        bgr[3 * x + 2] = bgrx[4 * x + 2];
    }
}

void Yuy2RowToBgr(const std::uint8_t* yuy2, std::uint8_t* bgr, int width)
{
    // Two pixels share four bytes: luma, U, luma, V. With an odd width the last pair is still read
    // up to its V byte, so a row of 5 pixels needs 12 source bytes, while the second pixel of that
    // pair is not written.
    for (int x = 0; x < width; x += 2) {
        const std::uint8_t* q = yuy2 + 2 * x;
        const int u = q[1] - 128;
        const int v = q[3] - 128;
        StoreYuvPixel(q[0], u, v, bgr + 3 * x);
        if (x + 1 < width)
            StoreYuvPixel(q[2], u, v, bgr + 3 * (x + 1));
    }
}

namespace {

// Atomic so that the limit can be changed while other threads run kernels. The initial value is
// the widest, which leaves the choice to the processor checks.
std::atomic<TKernelWidth> widestKernels{TKernelWidth::Avx512};

// Compares enumerators, so TKernelWidth has to stay ordered from narrowest to widest. Relaxed
// order is enough because no other data is published through the limit.
bool Allowed(TKernelWidth width) { return width <= widestKernels.load(std::memory_order_relaxed); }

#ifdef QV_HAVE_AVX512_KERNELS
// VBMI and BW are tested separately because some kernels need only one of them; the narrow cell
// functions ask for both.
bool UseVbmi() { return Allowed(TKernelWidth::Avx512) && avx512::HasVbmi(); }
bool UseBw() { return Allowed(TKernelWidth::Avx512) && avx512::HasBw(); }
#endif
#ifdef QV_HAVE_AVX2_KERNELS
bool UseAvx2() { return Allowed(TKernelWidth::Avx2) && avx2::Has(); }
#endif

} // namespace

// The limit is read again on every dispatch, so it applies from the next call on; a call that has
// already chosen its kernel finishes with it.
void LimitProcessorKernels(TKernelWidth widest) { widestKernels = widest; }

// Reports what the processor and the build offer, regardless of the limit set by
// LimitProcessorKernels. WidestProcessorKernels inherits this, so it can name a width that the
// limit currently forbids.
bool ProcessorKernelsRun(TKernelWidth width)
{
    switch (width) {
    case TKernelWidth::Plain:
        return true;
#ifdef QV_HAVE_AVX2_KERNELS
    case TKernelWidth::Avx2:
        return avx2::Has();
#endif
#ifdef QV_HAVE_AVX512_KERNELS
    case TKernelWidth::Avx512:
        // Some of the detector's AVX-512 kernels need only BW; any of them makes a road of its own.
        return avx512::HasBw() || avx512::HasVbmi();
#endif
    // Reached by the widths whose kernels are not compiled in, as their cases vanish with the
    // macros.
    default:
        return false;
    }
}

TKernelWidth WidestProcessorKernels()
{
    for (const TKernelWidth width : {TKernelWidth::Avx512, TKernelWidth::Avx2})
        if (ProcessorKernelsRun(width))
            return width;
    return TKernelWidth::Plain;
}

// Converts columns begin to end - 1. All pointers refer to column 0 of the row, bgr included, so a
// row can be converted in pieces without moving them. A chromaShift of 1 lets two columns share a
// chroma sample, 0 gives each its own.
void YCbCrRowToBgr(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr, int chromaShift,
                   int begin, int end, std::uint8_t* bgr)
{
    int x = begin;
#ifdef QV_HAVE_AVX2_KERNELS
    if (UseAvx2()) {
        // The kernel's steps start on a chroma sample's first column.
        if (chromaShift == 1 && (x & 1) && x < end) {
            // An odd first column is the second half of a chroma pair and is done alone. With
            // begin = 5 it takes cb[2] and cr[2], and the kernel starts at column 6 with sample 3.
            StoreYCbCrPixel(luma[x], cb[x >> 1], cr[x >> 1], bgr + 3 * static_cast<std::size_t>(x));
            ++x;
        }
        // The kernel returns the first column it has not converted, and the plain loop below
        // carries on from there.
        x = avx2::YCbCrRowToBgr(luma, cb, cr, chromaShift, x, end, bgr);
    }
#endif
    for (; x < end; ++x)
        StoreYCbCrPixel(luma[x], cb[x >> chromaShift], cr[x >> chromaShift], bgr + 3 * static_cast<std::size_t>(x));
}

void GrayDiffCountRow(const std::uint8_t* source, int channels, const std::uint8_t* previous, std::uint8_t* gray,
                      std::uint8_t* difference, std::uint8_t* counts, int width, std::uint8_t lower)
{
    // The strides are 0 because a single row never steps to another one. The restart argument is
    // left at its default.
    GrayDiffCountRows(source, 0, channels, previous, gray, difference, 0, counts, width, 1, lower);
}

void GrayDiffCountRows(const std::uint8_t* source, std::size_t sourceStride, int channels,
                       const std::uint8_t* previous, std::uint8_t* gray, std::uint8_t* difference,
                       std::size_t grayStride, std::uint8_t* counts, int width, int rows, std::uint8_t lower,
                       bool restart)
{
    // Number of leading columns finished in all rows. A kernel that does nothing leaves it at 0,
    // which lets the next narrower one try.
    int done = 0;
#ifdef QV_HAVE_AVX512_KERNELS
    // This kernel is used only for three-channel input with a gray output; one-channel rows and
    // calls without gray go on to the AVX2 kernel or the plain loop.
    if (channels == 3 && gray && UseVbmi())
        done = avx512::FusedRowsVbmi(source, sourceStride, previous, gray, difference, grayStride, counts, width,
                                     rows, lower, restart);
#endif
#ifdef QV_HAVE_AVX2_KERNELS
    if (done == 0 && UseAvx2())
        done = avx2::FusedRows(source, sourceStride, channels, previous, gray, difference, grayStride, counts, width,
                               rows, lower, restart);
#endif
    // The tail of each row, or whole rows where there is no kernel for this processor.
    if (done >= width)
        return;
    // Tail example: with width 100 and 96 columns done, columns 96 to 99 of each row are left,
    // starting 288 bytes into a three-channel source row.
    const std::size_t skip = static_cast<std::size_t>(done);
    // Clears only the counters of the tail. Those before it already hold the kernel's counts, and
    // clearing them here would lose that work. It happens once before the rows, because all rows
    // add to the same counters.
    if (restart && rows > 0)
        std::memset(counts + skip, 0, static_cast<std::size_t>(width - done));
    for (int y = 0; y < rows; ++y) {
        const std::size_t row = static_cast<std::size_t>(y);
        // The previous, gray and difference planes share grayStride. Null outputs must stay null
        // and not be offset, since the row function tells by the null pointer what to leave out.
        GrayDiffCountRowPortable(source + sourceStride * row + skip * static_cast<std::size_t>(channels), channels,
                                 previous + grayStride * row + skip, gray ? gray + grayStride * row + skip : nullptr,
                                 difference ? difference + grayStride * row + skip : nullptr, counts + skip,
                                 width - done, lower);
    }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// Wider vectors where the processor has them; the loops are the same.
QV_WIDE_CLONES
#endif
void GrayDiffCountRowPortable(const std::uint8_t* source, int channels, const std::uint8_t* previous,
                              std::uint8_t* gray, std::uint8_t* difference, std::uint8_t* counts, int width,
                              std::uint8_t lower)
{
    using TRow = void (*)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::uint8_t*, std::uint8_t*,
                          int, std::uint8_t);
    // By channels, difference written and where the gray goes: nowhere, over the previous or
    // elsewhere.
    static constexpr TRow rows[2][2][3] = {
        {{FusedRow<1, false, false, false>, FusedRow<1, true, false, true>, FusedRow<1, true, false, false>},
         {FusedRow<1, false, true, false>, FusedRow<1, true, true, true>, FusedRow<1, true, true, false>}},
        {{FusedRow<3, false, false, false>, FusedRow<3, true, false, true>, FusedRow<3, true, false, false>},
         {FusedRow<3, false, true, false>, FusedRow<3, true, true, true>, FusedRow<3, true, true, false>}}};
    // Only an identical pointer counts as in place. Buffers that overlap partly would break the
    // __restrict promise of the row functions.
    const int target = gray == nullptr ? 0 : previous == gray ? 1 : 2;
    // The first index is 1 for three channels and 0 for any other count, which is then read as one
    // byte a pixel. In place, null is passed for previous so that the same memory is not handed
    // over under two restricted names.
    rows[channels == 3][difference != nullptr][target](source, target == 1 ? nullptr : previous, gray, difference,
                                                       counts, width, lower);
}

void AddSpanSums(const std::uint8_t* counts, const int* spans, std::size_t spanCount, std::uint32_t* sums)
{
#ifdef QV_HAVE_AVX512_KERNELS
    if (UseBw()) {
        avx512::AddSpanSums(counts, spans, spanCount, sums);
        return;
    }
#endif
    // Spans lie one after the other from counts[0]. A zero or negative span adds nothing and does
    // not move the position. The sums are added to, not replaced, so the caller clears them when a
    // new total begins.
    for (std::size_t i = 0; i < spanCount; ++i) {
        std::uint32_t total = 0;
        for (int k = 0; k < spans[i]; ++k)
            total += counts[k];
        counts += std::max(spans[i], 0);
        sums[i] += total;
    }
}

// Writes width + 1 entries: prefix[x] is the sum of the counters before column x, so columns a to
// b - 1 sum to prefix[b] - prefix[a]. The counters read by the loop are zeroed for the next round.
void ColumnPrefixSums(std::uint8_t* counts, int width, std::uint16_t* prefix)
{
#ifdef QV_HAVE_AVX512_KERNELS
    if (UseBw()) {
        avx512::ColumnPrefixSums(counts, width, prefix);
        return;
    }
#endif
    prefix[0] = 0;
    int done = 0;
#ifdef QV_HAVE_AVX2_KERNELS
    if (UseAvx2())
        done = avx2::ColumnPrefixSums(counts, width, prefix);
#endif
    // Continues from the running total the kernel left at its last column, or from the 0 above if
    // no kernel ran. The total may wrap at 65536; AddCellSums allows for that.
    std::uint16_t run = prefix[done];
    for (int x = done; x < width; ++x) {
        run = static_cast<std::uint16_t>(run + counts[x]);
        prefix[x + 1] = run;
        counts[x] = 0;
    }
}

void AddCellSums(const std::uint16_t* prefix, const std::int32_t* ends, std::size_t count, std::uint32_t* sums)
{
#ifdef QV_HAVE_AVX512_KERNELS
    if (UseBw()) {
        avx512::AddCellSums(prefix, ends, count, sums);
        return;
    }
#endif
    // Cells are adjacent: each begins where the one before ended, and the first at prefix[0].
    std::uint16_t before = prefix[0];
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t end = prefix[ends[i]];
        // The cast undoes a wrap of the prefix: from 65500 to 100 the difference is 136. This
        // holds while one cell's sum stays below 65536, which 257 columns of 255 just meet.
        sums[i] += static_cast<std::uint16_t>(end - before);
        before = end;
    }
}

bool LayNarrowCells(const std::int32_t* ends, std::size_t count, TNarrowCells& cells)
{
    // Emptied first, so that a refusal leaves no old layout behind. The new one is built aside and
    // moved in only when every cell has fitted.
    cells = {};
    const std::size_t groups = (count + 7) / 8;
    TNarrowCells laid;
    laid.ends.assign(ends, ends + count);
    laid.windows.resize(groups);
    laid.lanes.assign(groups, 0);
    laid.picks.assign(64 * groups, 0);
    laid.masks.assign(8 * groups, 0);
    for (std::size_t g = 0; g < groups; ++g) {
        // A group of eight cells starts where the last cell of the group before it ended.
        const std::int32_t first = g == 0 ? 0 : ends[8 * g - 1];
        // The window starts at the 64-counter block holding the group's first column; eight cells
        // of at most eight columns end inside the block after it.
        const std::int32_t window = first - first % 64;
        laid.windows[g] = window;
        for (std::size_t k = 0; k < 8 && 8 * g + k < count; ++k) {
            const std::size_t cell = 8 * g + k;
            const std::int32_t start = cell == 0 ? 0 : ends[cell - 1];
            const std::int32_t width = ends[cell] - start;
            // Refuses ends that run backwards and cells too wide for their eight byte lanes.
            if (width < 0 || width > NarrowCellWidth)
                return false;
            // One 0xFF byte per column, from the lowest: width 3 gives ~0 >> 40 = 0xFFFFFF. Width
            // 0 is handled apart because a shift by 64 is undefined.
            laid.masks[cell] = width == 0 ? 0 : ~std::uint64_t(0) >> (64 - 8 * width);
            for (std::int32_t j = 0; j < width; ++j) {
                // Pick positions are relative to the window. If the group's window is 64 and its
                // cell 2 covers columns 70 to 72, picks 16 to 18 become 6, 7 and 8, and lane bits
                // 16 to 18 are set. The largest possible offset is 63 + 63 = 126, within two
                // blocks of 64.
                laid.picks[64 * g + 8 * k + static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(start - window + j);
                laid.lanes[g] |= std::uint64_t(1) << (8 * k + static_cast<std::size_t>(j));
            }
        }
    }
    cells = std::move(laid);
    return true;
}

void AddNarrowCellSums(std::uint8_t* counts, int width, const TNarrowCells& cells, std::uint32_t* sums)
{
    const std::size_t count = cells.ends.size();
#ifdef QV_HAVE_AVX512_KERNELS
    if (UseVbmi() && UseBw()) {
        avx512::NarrowCellSums(counts, cells.windows.data(), cells.lanes.data(), cells.picks.data(), count, sums);
        // Clears the whole row, including columns past the last cell. A negative width is taken as
        // 0, as it would otherwise become a huge size.
        std::memset(counts, 0, static_cast<std::size_t>(std::max(width, 0)));
        return;
    }
#endif
    std::int32_t start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t total = 0;
        for (std::int32_t x = start; x < cells.ends[i]; ++x)
            total += counts[x];
        sums[i] += total;
        start = cells.ends[i];
    }
    std::memset(counts, 0, static_cast<std::size_t>(std::max(width, 0)));
}

namespace {

inline std::int32_t CellValue(std::uint32_t count, double scale)
{
    // The cast cuts off the fraction: a count of 3 with scale 0.125 gives 300.5 x 0.125 = 37.56,
    // so 37. The half is added before scaling, so this is not rounding to nearest; it keeps a
    // whole result from dropping by one when the scale is slightly inexact.
    return static_cast<std::int32_t>((count * 100.0 + 0.5) * scale);
}

} // namespace

std::int32_t CellValues(std::uint32_t* counts, const double* scales, const std::uint32_t* thresholds, std::size_t count,
                        std::int32_t* values)
{
#ifdef QV_HAVE_AVX512_KERNELS
    if (UseBw())
        return avx512::CellValues(counts, scales, thresholds, count, values);
#endif
    std::int32_t best = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t value = CellValue(counts[i], scales[i]);
        values[i] = value;
        // The counts are consumed: they are zeroed here so that the next frame's sums start
        // afresh.
        counts[i] = 0;
        // Strictly above the threshold: a value of 37 with threshold 37 is stored but does not
        // compete for the result. If no cell passes, 0 is returned.
        if (static_cast<std::uint32_t>(value) > thresholds[i])
            best = std::max(best, value);
    }
    return best;
}

// Does the summing of AddNarrowCellSums and the scaling of CellValues in one pass. Unlike those
// two it leaves counts and carried unchanged, so the caller has to clear them.
std::int32_t NarrowCellValues(const std::uint8_t* counts, const TNarrowCells& cells, const std::uint32_t* carried,
                              const double* scales, const std::uint32_t* thresholds, std::int32_t* values)
{
    const std::size_t count = cells.ends.size();
#ifdef QV_HAVE_AVX512_KERNELS
    if (UseVbmi() && UseBw())
        return avx512::NarrowCellValues(counts, cells.windows.data(), cells.lanes.data(), cells.picks.data(), count,
                                        carried, scales, thresholds, values);
#endif
#ifdef QV_HAVE_AVX2_KERNELS
    if (UseAvx2())
        return avx2::NarrowCellValues(counts, cells.ends.data(), cells.masks.data(), count, carried, scales,
                                      thresholds, values);
#endif
    std::int32_t best = 0;
    std::int32_t start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Sums carried over from earlier counter rounds; null means there are none and the total
        // starts at 0.
        std::uint32_t total = carried ? carried[i] : 0;
        for (std::int32_t x = start; x < cells.ends[i]; ++x)
            total += counts[x];
        start = cells.ends[i];
        const std::int32_t value = CellValue(total, scales[i]);
        values[i] = value;
        if (static_cast<std::uint32_t>(value) > thresholds[i])
            best = std::max(best, value);
    }
    return best;
}

std::size_t WienerWorkSize(int regionWidth, int regionHeight, int maskWidth, int maskHeight, int channels)
{
    // A result of 0 marks sizes that cannot be filtered, and WienerFilter relies on it to turn
    // them away. Otherwise the size is in bytes: region width 100, mask width 5 and 3 channels
    // need 2 x 104 x 3 x 8 = 4992.
    if (regionWidth <= 0 || regionHeight <= 0 || maskWidth <= 0 || maskHeight <= 0 || channels <= 0)
        return 0;
    // Running column sums and sums of squares of the window rows, one pair per channel and column.
    return 2 * static_cast<std::size_t>(regionWidth + maskWidth - 1) * static_cast<std::size_t>(channels) *
           sizeof(std::int64_t);
}

namespace {

// Calls visit(i, j, c, mean, variance) for every region pixel (i, j) and channel c, from box sums
// kept in the work buffer: column sums over the window's rows, then a window sliding along the row.
template <class Visit>
void ForEachWindow(const std::uint8_t* source, int imageWidth, int channels, int regionWidth, int regionHeight,
                   int maskWidth, int maskHeight, std::int64_t* work, Visit&& visit)
{
    // The source points at the top left pixel of the first window, not of the region. Reading
    // covers regionWidth + maskWidth - 1 columns and regionHeight + maskHeight - 1 rows from
    // there.
    const std::size_t stride = static_cast<std::size_t>(imageWidth) * channels;
    const std::size_t columns = static_cast<std::size_t>(regionWidth + maskWidth - 1) * channels;
    std::int64_t* sums = work;
    std::int64_t* squares = work + columns;
    std::fill(sums, sums + 2 * columns, 0);
    // Adds a row to the column sums or, with sign -1, takes it out again. The sums are integers,
    // so repeated adding and removing builds up no rounding error.
    const auto addRow = [&](int row, int sign) {
        const std::uint8_t* p = source + stride * static_cast<std::size_t>(row);
        for (std::size_t k = 0; k < columns; ++k) {
            const std::int64_t v = p[k];
            sums[k] += sign * v;
            squares[k] += sign * v * v;
        }
    };
    for (int r = 0; r < maskHeight; ++r)
        addRow(r, 1);
    const double n = static_cast<double>(maskWidth) * maskHeight;
    for (int j = 0; j < regionHeight; ++j) {
        if (j > 0) {
            // Moves the window down a row: for j = 1 and a mask height of 5, row 0 leaves and row
            // 5 enters.
            addRow(j - 1, -1);
            addRow(j + maskHeight - 1, 1);
        }
        for (int c = 0; c < channels; ++c) {
            std::int64_t s = 0, q = 0;
            for (int k = 0; k < maskWidth; ++k) {
                s += sums[static_cast<std::size_t>(k) * channels + c];
                q += squares[static_cast<std::size_t>(k) * channels + c];
            }
            for (int i = 0; i < regionWidth; ++i) {
                const double mean = static_cast<double>(s) / n;
                // Mean of squares minus square of the mean. In flat areas rounding can push this
                // slightly below zero, hence the floor.
                const double variance = std::max(static_cast<double>(q) / n - mean * mean, 0.0);
                visit(i, j, c, mean, variance);
                // After the last pixel there is no column left to enter; the index would run past
                // the column sums into the squares.
                if (i + 1 < regionWidth) {
                    const std::size_t in = static_cast<std::size_t>(i + maskWidth) * channels + c;
                    const std::size_t out = static_cast<std::size_t>(i) * channels + c;
                    s += sums[in] - sums[out];
                    q += squares[in] - squares[out];
                }
            }
        }
    }
}

} // namespace

// Pulls each pixel towards the mean of its window, more strongly where the local variance is close
// to the noise. Source and target must be separate buffers: rows already written would otherwise
// be subtracted from the sums with changed values. At most three channels fit the noise arrays.
void WienerFilter(const std::uint8_t* source, std::uint8_t* target, int imageWidth, int channels, int regionWidth,
                  int regionHeight, int maskWidth, int maskHeight, const double* noise, void* work,
                  std::size_t workSize)
{
    // A missing or short work buffer and unusable sizes end the call with the target untouched.
    if (workSize < WienerWorkSize(regionWidth, regionHeight, maskWidth, maskHeight, channels) || !work ||
        WienerWorkSize(regionWidth, regionHeight, maskWidth, maskHeight, channels) == 0)
        return;
    // The buffer is used as 64-bit integers and must be aligned for them.
    auto* sums = static_cast<std::int64_t*>(work);
    double power[3] = {0, 0, 0};
    bool estimate = false;
    for (int c = 0; c < channels; ++c) {
        power[c] = noise[c];
        // A single channel with noise of 0 or less starts the estimating pass; channels with a
        // positive value keep it.
        estimate = estimate || noise[c] <= 0;
    }
    if (estimate) {
        // Unknown noise: take the mean local variance of the region.
        double total[3] = {0, 0, 0};
        ForEachWindow(source, imageWidth, channels, regionWidth, regionHeight, maskWidth, maskHeight, sums,
                      [&](int, int, int c, double, double variance) { total[c] += variance; });
        const double pixels = static_cast<double>(regionWidth) * regionHeight;
        for (int c = 0; c < channels; ++c)
            if (noise[c] <= 0)
                power[c] = total[c] / pixels;
    }
    const std::size_t stride = static_cast<std::size_t>(imageWidth) * channels;
    // Region pixel (0, 0) lies at the mask's centre, so with a 5 x 5 mask the first pixel written
    // is (2, 2) of both images. Pixels outside the region are not written.
    const std::size_t originRow = static_cast<std::size_t>(maskHeight / 2);
    const std::size_t originColumn = static_cast<std::size_t>(maskWidth / 2);
    ForEachWindow(source, imageWidth, channels, regionWidth, regionHeight, maskWidth, maskHeight, sums,
                  [&](int i, int j, int c, double mean, double variance) {
                      const std::size_t at =
                          (originRow + j) * stride + (originColumn + static_cast<std::size_t>(i)) * channels + c;
                      const double denominator = std::max(variance, power[c]);
                      double value = mean;
                      // With mean 100, pixel 120, variance 400 and noise 100 the gain is 300 /
                      // 400, giving 115. A variance at or below the noise gives the plain mean.
                      // When both are zero the division is skipped and the mean stands.
                      if (denominator > 0)
                          value += std::max(variance - power[c], 0.0) / denominator * (source[at] - mean);
                      target[at] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
                  });
}
