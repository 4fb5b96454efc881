#include "video/image_primitives_avx2.h"

#ifdef QV_HAVE_AVX2_KERNELS
#include <immintrin.h>

#include <cstring>

namespace avx2 {

bool Has()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

namespace {

// A group of eight BGR pixels (24 bytes) is laid out as four bytes a pixel, (blue, red, green,
// red), with one 32-byte load and one byte shuffle: loaded 4 bytes before the group, the low half
// holds pixels 0-3 at bytes 4-15 and the high half pixels 4-7 at bytes 0-11. The first group of a
// row would read before the row and the last one past it: those take their halves with two
// 16-byte loads instead (pixels 0-3 at byte 0 of the first's low half, 4-7 at byte 4 of the last's
// high half). The processor is busy with the arithmetic, not with memory, so every vector
// instruction saved counts: one load a group, and no blends.
struct TQuadMasks
{
    // [4 bytes before the group, the row's first group, the row's last group]
    alignas(32) std::uint8_t bytes[3][32];
};

constexpr TQuadMasks MakeQuadMasks()
{
    TQuadMasks m{};
    // Where pixel 0 (low half) and pixel 4 (high half) start in each half.
    constexpr int starts[3][2] = {{4, 0}, {0, 0}, {0, 4}};
    for (int kind = 0; kind < 3; ++kind)
        for (int half = 0; half < 2; ++half)
            for (int j = 0; j < 4; ++j) {
                const int first = starts[kind][half] + 3 * j;
                std::uint8_t* const q = m.bytes[kind] + 16 * half + 4 * j;
                q[0] = static_cast<std::uint8_t>(first);
                q[1] = static_cast<std::uint8_t>(first + 2);
                q[2] = static_cast<std::uint8_t>(first + 1);
                q[3] = static_cast<std::uint8_t>(first + 2);
            }
    return m;
}

constexpr TQuadMasks QuadMasks = MakeQuadMasks();

// The byte multiply-add's signed weights of a pixel's (blue, red, green, red).
constexpr int QuadWeights(int blue, int red, int green, int red2)
{
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint8_t>(blue)) |
                            static_cast<std::uint32_t>(static_cast<std::uint8_t>(red)) << 8 |
                            static_cast<std::uint32_t>(static_cast<std::uint8_t>(green)) << 16 |
                            static_cast<std::uint32_t>(static_cast<std::uint8_t>(red2)) << 24);
}

struct TGrayWeights
{
    __m256i inside, first, last;
    __m256i bytes, words, offset, third, order;
};

__attribute__((target("avx2"))) inline TGrayWeights LoadGrayWeights()
{
    TGrayWeights w;
    w.inside = _mm256_load_si256(reinterpret_cast<const __m256i*>(QuadMasks.bytes[0]));
    w.first = _mm256_load_si256(reinterpret_cast<const __m256i*>(QuadMasks.bytes[1]));
    w.last = _mm256_load_si256(reinterpret_cast<const __m256i*>(QuadMasks.bytes[2]));
    // GrayOf's sum S = 7471 b + 38470 g + 19595 r, times 24, in two multiply-adds: the bytes give
    // P = 24 b - 125 r and Q = 48 g + 73 r (P between -31875 and 6120, Q at most 30855: neither
    // saturates), and 7471 P + 19235 Q = 24 S (7471 x 24 blue, 19235 x 48 = 24 x 38470 green,
    // 7471 x -125 + 19235 x 73 = 24 x 19595 red), at most 401080320.
    w.bytes = _mm256_set1_epi32(QuadWeights(24, -125, 48, 73));
    w.words = _mm256_set1_epi32(7471 | 19235 << 16);
    // The gray floor((S + 32768) / 65536) is floor((X + 12) / 24) with X = floor(24 S / 65536), at
    // most 6120; x times 2731 = (65536 + 8) / 24 over 65536 is floor(x / 24) for every x below
    // 6144, the excess x x 8 / (24 x 65536) staying under 1 / 24.
    w.offset = _mm256_set1_epi16(12);
    w.third = _mm256_set1_epi16(2731);
    // The packed grays hold pixels 0-3, 8-11, 16-19, 24-27 in the low half and 4-7, 12-15, ... in
    // the high one; four-pixel quarters back in order.
    w.order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    return w;
}

__attribute__((target("avx2"), always_inline)) inline __m256i Load32(const std::uint8_t* at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("avx2"), always_inline)) inline __m256i LoadHalves(const std::uint8_t* low,
                                                                         const std::uint8_t* high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// X of a group's eight pixels (0-3 in the low half, 4-7 in the high), one 32-bit lane each.
__attribute__((target("avx2"), always_inline)) inline __m256i ScaledSums(__m256i quads, const TGrayWeights& w)
{
    return _mm256_srli_epi32(_mm256_madd_epi16(_mm256_maddubs_epi16(quads, w.bytes), w.words), 16);
}

// The gray of two groups' sums in 16-bit lanes: pixels 0-3 of the first group and 0-3 of the
// second in the low half, 4-7 of each in the high half.
__attribute__((target("avx2"), always_inline)) inline __m256i GrayOfSums(__m256i first, __m256i second,
                                                                         const TGrayWeights& w)
{
    return _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_packus_epi32(first, second), w.offset), w.third);
}

// The gray of 32 BGR pixels (96 bytes) in order. Inside a row the groups read the 4 bytes before
// the pixels and the 4 after them; a row's first step (RowStart) reads nothing before its pixels
// and its last (RowEnd) nothing after them.
template <bool RowStart, bool RowEnd>
__attribute__((target("avx2"), always_inline)) inline __m256i GrayOfBgr(const std::uint8_t* bgr,
                                                                        const TGrayWeights& w)
{
    const __m256i x0 = ScaledSums(RowStart ? _mm256_shuffle_epi8(LoadHalves(bgr, bgr + 12), w.first)
                                           : _mm256_shuffle_epi8(Load32(bgr - 4), w.inside),
                                  w);
    const __m256i x1 = ScaledSums(_mm256_shuffle_epi8(Load32(bgr + 20), w.inside), w);
    const __m256i x2 = ScaledSums(_mm256_shuffle_epi8(Load32(bgr + 44), w.inside), w);
    const __m256i x3 = ScaledSums(RowEnd ? _mm256_shuffle_epi8(LoadHalves(bgr + 72, bgr + 80), w.last)
                                         : _mm256_shuffle_epi8(Load32(bgr + 68), w.inside),
                                  w);
    return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(GrayOfSums(x0, x1, w), GrayOfSums(x2, x3, w)), w.order);
}

// One step of 32 pixels of one row: the gray stored where asked, the difference with the previous
// gray too, and all ones returned where the difference is at least the bound (subtracted, that
// adds one to a counter).
template <int Channels, bool WriteGray, bool WriteDifference, bool RowStart, bool RowEnd>
__attribute__((target("avx2"), always_inline)) inline __m256i Step(const std::uint8_t* source,
                                                                   const std::uint8_t* previous, std::uint8_t* gray,
                                                                   std::uint8_t* difference, std::size_t x,
                                                                   const TGrayWeights& weights, __m256i bound)
{
    __m256i y;
    if constexpr (Channels == 3)
        y = GrayOfBgr<RowStart, RowEnd>(source + 3 * x, weights);
    else
        y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + x));
    // Loaded before the gray is stored: previous and gray may be the same rows.
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(previous + x));
    if constexpr (WriteGray)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(gray + x), y);
    // Maximum less minimum: both run on any vector port, where saturating subtractions take two.
    const __m256i d = _mm256_sub_epi8(_mm256_max_epu8(y, p), _mm256_min_epu8(y, p));
    if constexpr (WriteDifference)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(difference + x), d);
    return _mm256_cmpeq_epi8(_mm256_max_epu8(d, bound), d);
}

// One row, or two rows at once so that the counters are loaded and stored once for both.
struct TRowPair
{
    const std::uint8_t* source;
    std::size_t sourceStride;
    const std::uint8_t* previous;
    std::uint8_t* gray;
    std::uint8_t* difference;
    std::size_t grayStride;
    std::uint8_t* counts;
    bool pair;
    // A restarted band's first rows set the counters: no load of what the last band left.
    bool setCounts;
};

// Steps [from, to) of the rows; the branches on the template's flags go away.
template <int Channels, bool WriteGray, bool WriteDifference, bool RowStart, bool RowEnd>
__attribute__((target("avx2"), always_inline)) inline void RowSteps(const TRowPair& r, int from, int to,
                                                                    const TGrayWeights& weights, __m256i bound)
{
    for (int s = from; s < to; ++s) {
        const std::size_t x = 32 * static_cast<std::size_t>(s);
        __m256i c = r.setCounts ? _mm256_setzero_si256()
                                : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.counts + x));
        c = _mm256_sub_epi8(c, Step<Channels, WriteGray, WriteDifference, RowStart, RowEnd>(
                                   r.source, r.previous, r.gray, r.difference, x, weights, bound));
        if (r.pair)
            c = _mm256_sub_epi8(c, Step<Channels, WriteGray, WriteDifference, RowStart, RowEnd>(
                                       r.source + r.sourceStride, r.previous + r.grayStride,
                                       WriteGray ? r.gray + r.grayStride : nullptr,
                                       WriteDifference ? r.difference + r.grayStride : nullptr, x, weights, bound));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.counts + x), c);
    }
}

// The row loop for one kind of source and output. A BGR row's first and last steps take their
// edge groups apart; a gray row's steps are all alike.
template <int Channels, bool WriteGray, bool WriteDifference>
__attribute__((target("avx2"))) void Rows(const std::uint8_t* source, std::size_t sourceStride,
                                          const std::uint8_t* previous, std::uint8_t* gray,
                                          std::uint8_t* difference, std::size_t grayStride, std::uint8_t* counts,
                                          int steps, int rows, std::uint8_t lower, bool restart)
{
    const TGrayWeights weights = LoadGrayWeights();
    const __m256i bound = _mm256_set1_epi8(static_cast<char>(lower));
    for (int row = 0; row < rows; row += 2) {
        const std::size_t y = static_cast<std::size_t>(row);
        const TRowPair r{source + sourceStride * y,
                         sourceStride,
                         previous + grayStride * y,
                         WriteGray ? gray + grayStride * y : nullptr,
                         WriteDifference ? difference + grayStride * y : nullptr,
                         grayStride,
                         counts,
                         row + 1 < rows,
                         restart && row == 0};
        if (Channels == 1) {
            RowSteps<Channels, WriteGray, WriteDifference, false, false>(r, 0, steps, weights, bound);
        } else if (steps == 1) {
            RowSteps<Channels, WriteGray, WriteDifference, true, true>(r, 0, 1, weights, bound);
        } else {
            RowSteps<Channels, WriteGray, WriteDifference, true, false>(r, 0, 1, weights, bound);
            RowSteps<Channels, WriteGray, WriteDifference, false, false>(r, 1, steps - 1, weights, bound);
            RowSteps<Channels, WriteGray, WriteDifference, false, true>(r, steps - 1, steps, weights, bound);
        }
    }
}

} // namespace

int FusedRows(const std::uint8_t* source, std::size_t sourceStride, int channels, const std::uint8_t* previous,
              std::uint8_t* gray, std::uint8_t* difference, std::size_t grayStride, std::uint8_t* counts, int width,
              int rows, std::uint8_t lower, bool restart)
{
    using TRows = void (*)(const std::uint8_t*, std::size_t, const std::uint8_t*, std::uint8_t*, std::uint8_t*,
                           std::size_t, std::uint8_t*, int, int, std::uint8_t, bool);
    // By channels, gray written and difference written.
    static constexpr TRows kinds[2][2][2] = {
        {{Rows<1, false, false>, Rows<1, false, true>}, {Rows<1, true, false>, Rows<1, true, true>}},
        {{Rows<3, false, false>, Rows<3, false, true>}, {Rows<3, true, false>, Rows<3, true, true>}}};
    const int steps = width / 32;
    if (steps > 0)
        kinds[channels == 3][gray != nullptr][difference != nullptr](source, sourceStride, previous, gray, difference,
                                                                     grayStride, counts, steps, rows, lower, restart);
    return 32 * steps;
}

// Prefix sums in 16-bit lanes, 16 counters a step: three shifts inside each half give the sums
// inside the halves, the low half's last is added to the high half, and the step's last lane
// carries into the next. The counters are emptied on the way.
__attribute__((target("avx2"))) int ColumnPrefixSums(std::uint8_t* counts, int width, std::uint16_t* prefix)
{
    // Lane 7 of each half into every lane of that half.
    const __m256i lastOfHalf = _mm256_set1_epi16(0x0F0E);
    __m256i carry = _mm256_setzero_si256();
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i* const at = reinterpret_cast<__m128i*>(counts + x);
        __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(at));
        _mm_storeu_si128(at, _mm_setzero_si128());
        v = _mm256_add_epi16(v, _mm256_slli_si256(v, 2));
        v = _mm256_add_epi16(v, _mm256_slli_si256(v, 4));
        v = _mm256_add_epi16(v, _mm256_slli_si256(v, 8));
        const __m256i halfTotals = _mm256_shuffle_epi8(v, lastOfHalf);
        // The low half's total into the high half, zeros into the low one.
        v = _mm256_add_epi16(_mm256_add_epi16(v, _mm256_permute2x128_si256(halfTotals, halfTotals, 0x08)), carry);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(prefix + 1 + x), v);
        const __m256i totals = _mm256_shuffle_epi8(v, lastOfHalf);
        carry = _mm256_permute2x128_si256(totals, totals, 0x11);
    }
    return x;
}

namespace {

__attribute__((always_inline)) inline long long EightCounters(const std::uint8_t* at)
{
    long long bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return bytes;
}

// The values of four cells (the plain loop's arithmetic in the same order, so the same to the last
// bit) stored; each lane of best keeps the largest value above its threshold. f0 to f3: each
// cell's first column. The eight counters from each cell's first sit in a 64-bit lane, the bytes
// past the cell's width masked off, and one sum of absolute differences against zero adds up each
// lane. With the carried counts the sums wrap at 32 bits as the plain loop's do; a sum below 2^52
// becomes a double exactly as the low bits of 2^52's.
__attribute__((target("avx2"), always_inline)) inline void FourValues(const std::uint8_t* counts, std::int32_t f0,
                                                                      std::int32_t f1, std::int32_t f2,
                                                                      std::int32_t f3, const std::uint64_t* masks,
                                                                      const std::uint32_t* carried,
                                                                      const double* scales,
                                                                      const std::uint32_t* thresholds,
                                                                      std::int32_t* values, __m128i& best)
{
    const __m256i cells = _mm256_and_si256(
        _mm256_set_epi64x(EightCounters(counts + f3), EightCounters(counts + f2), EightCounters(counts + f1),
                          EightCounters(counts + f0)),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks)));
    __m256i sums = _mm256_sad_epu8(cells, _mm256_setzero_si256());
    if (carried)
        sums = _mm256_and_si256(
            _mm256_add_epi64(sums, _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(carried)))),
            _mm256_set1_epi64x(0xFFFFFFFF));
    const __m256d two52 = _mm256_set1_pd(4503599627370496.0);
    const __m256d counted = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(sums, _mm256_castpd_si256(two52))), two52);
    const __m128i value = _mm256_cvttpd_epi32(_mm256_mul_pd(
        _mm256_add_pd(_mm256_mul_pd(counted, _mm256_set1_pd(100.0)), _mm256_set1_pd(0.5)), _mm256_loadu_pd(scales)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values), value);
    // Above the threshold as unsigned numbers.
    const __m128i sign = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i over = _mm_cmpgt_epi32(
        _mm_xor_si128(value, sign), _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(thresholds)), sign));
    best = _mm_max_epi32(best, _mm_and_si128(value, over));
}

} // namespace

// Four cells a step, each cell's first column the end of the one before it.
__attribute__((target("avx2"))) std::int32_t NarrowCellValues(const std::uint8_t* counts, const std::int32_t* ends,
                                                              const std::uint64_t* masks, std::size_t count,
                                                              const std::uint32_t* carried, const double* scales,
                                                              const std::uint32_t* thresholds, std::int32_t* values)
{
    __m128i best = _mm_setzero_si128();
    std::size_t i = 0;
    std::int32_t first = 0;
    for (; i + 4 <= count; i += 4) {
        FourValues(counts, first, ends[i], ends[i + 1], ends[i + 2], masks + i, carried ? carried + i : nullptr,
                   scales + i, thresholds + i, values + i, best);
        first = ends[i + 3];
    }
    // The last cells through copies padded with zeros: the cells past the last start at column 0,
    // take nothing (their masks are zero), and their value 0 is above no threshold.
    if (i < count) {
        const std::size_t n = count - i;
        alignas(32) double tailScales[4] = {};
        alignas(16) std::uint32_t tailCarried[4] = {}, tailThresholds[4] = {};
        alignas(16) std::int32_t tailValues[4];
        std::int32_t tailFirsts[4] = {first, 0, 0, 0};
        for (std::size_t k = 0; k < n; ++k) {
            if (k > 0)
                tailFirsts[k] = ends[i + k - 1];
            tailScales[k] = scales[i + k];
            tailThresholds[k] = thresholds[i + k];
            tailCarried[k] = carried ? carried[i + k] : 0;
        }
        FourValues(counts, tailFirsts[0], tailFirsts[1], tailFirsts[2], tailFirsts[3], masks + i, tailCarried,
                   tailScales, tailThresholds, tailValues, best);
        for (std::size_t k = 0; k < n; ++k)
            values[i + k] = tailValues[k];
    }
    best = _mm_max_epi32(best, _mm_shuffle_epi32(best, 0x4E));
    best = _mm_max_epi32(best, _mm_shuffle_epi32(best, 0xB1));
    return _mm_cvtsi128_si32(best);
}

namespace {

// The byte shuffles that lay 16 blue, 16 green and 16 red bytes out as 16 BGR pixels: [output
// register of 16 bytes][channel], lanes of another channel zeroed (top bit set).
struct TBgrMasks
{
    alignas(16) std::int8_t bytes[3][3][16];
};

constexpr TBgrMasks MakeBgrMasks()
{
    TBgrMasks m{};
    for (int part = 0; part < 3; ++part)
        for (int channel = 0; channel < 3; ++channel)
            for (int i = 0; i < 16; ++i) {
                const int k = 16 * part + i;
                m.bytes[part][channel][i] = static_cast<std::int8_t>(k % 3 == channel ? k / 3 : -128);
            }
    return m;
}

constexpr TBgrMasks BgrMasks = MakeBgrMasks();

// 16 chroma samples (centred, times 4 for the rounding multiply) of the 16 pixels from x.
__attribute__((target("avx2"), always_inline)) inline __m256i Chroma(const std::uint8_t* plane, int chromaShift, int x)
{
    __m128i samples;
    if (chromaShift == 1) {
        const __m128i half = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(plane + (x >> 1)));
        samples = _mm_unpacklo_epi8(half, half);
    } else {
        samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + x));
    }
    return _mm256_slli_epi16(_mm256_sub_epi16(_mm256_cvtepu8_epi16(samples), _mm256_set1_epi16(128)), 2);
}

// The 16 bytes of a channel's 16-bit lanes, held to 0-255.
__attribute__((target("avx2"), always_inline)) inline __m128i Bytes(__m256i lanes)
{
    return _mm_packus_epi16(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
}

} // namespace

// (4 c x f + 2^14) >> 15, the rounding multiply, is (c x f + 4096) >> 13 exactly: the plain
// loop's terms.
__attribute__((target("avx2"))) int YCbCrRowToBgr(const std::uint8_t* luma, const std::uint8_t* cb,
                                                  const std::uint8_t* cr, int chromaShift, int begin, int end,
                                                  std::uint8_t* bgr)
{
    const __m256i toBlue = _mm256_set1_epi16(14516);
    const __m256i blueToGreen = _mm256_set1_epi16(-2819);
    const __m256i redToGreen = _mm256_set1_epi16(-5850);
    const __m256i toRed = _mm256_set1_epi16(11485);
    __m128i masks[3][3];
    for (int part = 0; part < 3; ++part)
        for (int channel = 0; channel < 3; ++channel)
            masks[part][channel] = _mm_load_si128(reinterpret_cast<const __m128i*>(BgrMasks.bytes[part][channel]));
    int x = begin;
    for (; x + 16 <= end; x += 16) {
        const __m256i y = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x)));
        const __m256i blue = Chroma(cb, chromaShift, x);
        const __m256i red = Chroma(cr, chromaShift, x);
        const __m128i channels[3] = {
            Bytes(_mm256_add_epi16(y, _mm256_mulhrs_epi16(blue, toBlue))),
            Bytes(_mm256_add_epi16(_mm256_add_epi16(y, _mm256_mulhrs_epi16(blue, blueToGreen)),
                                   _mm256_mulhrs_epi16(red, redToGreen))),
            Bytes(_mm256_add_epi16(y, _mm256_mulhrs_epi16(red, toRed))),
        };
        std::uint8_t* out = bgr + 3 * static_cast<std::size_t>(x);
        for (int part = 0; part < 3; ++part) {
            const __m128i laid = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(channels[0], masks[part][0]),
                                                           _mm_shuffle_epi8(channels[1], masks[part][1])),
                                              _mm_shuffle_epi8(channels[2], masks[part][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * part), laid);
        }
    }
    return x;
}

} // namespace avx2
#endif
