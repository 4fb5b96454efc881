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

// Pixels ahead of the current step whose bytes are fetched early.
constexpr std::size_t PrefetchAhead = 256;

// A group of eight BGR pixels (24 bytes) is gathered into (blue, green) and (red, green) byte
// pairs, one pixel a 16-bit lane, with two byte shuffles: one takes pixels 0-3 from the 16 bytes
// at the group's start, the other pixels 4-7 from the 16 bytes 8 on (their bytes 12-23 sit at 4-15),
// each putting the (blue, green) pairs in its low 8 bytes and the (red, green) pairs in its high 8;
// unpacking the two's low and high halves gives the eight pairs of each kind in order. Only two of
// the processor's vector ports shuffle bytes and the multiplies share one of them, while unpacks
// and the dword blends that join two loads into a register's halves run on any: a third fewer
// shuffles than picking each kind of pair from the three registers a group spans.
struct TPairMasks
{
    // [pixels 0-3 from the group's start, or 4-7 from 8 bytes on]
    alignas(16) std::uint8_t bytes[2][16];
};

constexpr TPairMasks MakePairMasks()
{
    TPairMasks m{};
    for (int half = 0; half < 2; ++half)
        for (int j = 0; j < 4; ++j) {
            // Pixel 4 x half + j starts at byte 3 x j of the 16 bytes, 4 on for the later four.
            const int first = 4 * half + 3 * j;
            m.bytes[half][2 * j] = static_cast<std::uint8_t>(first);
            m.bytes[half][2 * j + 1] = static_cast<std::uint8_t>(first + 1);
            m.bytes[half][8 + 2 * j] = static_cast<std::uint8_t>(first + 2);
            m.bytes[half][8 + 2 * j + 1] = static_cast<std::uint8_t>(first + 1);
        }
    return m;
}

constexpr TPairMasks PairMasks = MakePairMasks();

// Signed byte weights of a pair of bytes for the byte multiply-add, which sums the pair.
constexpr short PairWeights(int first, int second)
{
    return static_cast<short>(static_cast<std::uint16_t>(static_cast<std::uint8_t>(first) |
                                                         static_cast<std::uint8_t>(second) << 8));
}

struct TGrayWeights
{
    __m256i masks[2];
    __m256i blueHigh, blueLow, redHigh, redLow, half;
};

__attribute__((target("avx2"))) inline TGrayWeights LoadGrayWeights()
{
    TGrayWeights w;
    for (int i = 0; i < 2; ++i)
        w.masks[i] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(PairMasks.bytes[i])));
    // The weights of GrayOf split into high and low bytes, w = 256 x high + low, with both bytes
    // in the signed range and green's shared between the two pairs: 7471 = 256 x 29 + 47,
    // 38470 = 256 x (99 + 51) + (35 + 35), 19595 = 256 x 77 - 117.
    w.blueHigh = _mm256_set1_epi16(PairWeights(29, 99));
    w.blueLow = _mm256_set1_epi16(PairWeights(47, 35));
    w.redHigh = _mm256_set1_epi16(PairWeights(77, 51));
    w.redLow = _mm256_set1_epi16(PairWeights(-117, 35));
    w.half = _mm256_set1_epi16(-32768);
    return w;
}

__attribute__((target("avx2"), always_inline)) inline __m256i Load32(const std::uint8_t* at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// The gray of the group of eight pixels at bgr (low half) and the one 48 bytes on (high half), in
// 16-bit lanes. No pair saturates: the high pairs are at most 255 x 128, the low ones between
// 255 x -117 and 255 x 82. H = the high sums (at most 65280) and M = the low sums + 32768 (between
// 2933 and 62603, never negative); the gray is (H + M / 256) / 256, floor((256 x H + M) / 65536)
// taken in two steps of 256, which floor division allows. Reads bytes 0 to 71.
__attribute__((target("avx2"), always_inline)) inline __m256i GrayOfGroups(const std::uint8_t* bgr,
                                                                           const TGrayWeights& w)
{
    // The halves of each register: bytes 0-15 and 48-63, and 8-23 and 56-71.
    const __m256i early = _mm256_blend_epi32(Load32(bgr), Load32(bgr + 32), 0xF0);
    const __m256i late = _mm256_blend_epi32(Load32(bgr + 8), Load32(bgr + 40), 0xF0);
    const __m256i first = _mm256_shuffle_epi8(early, w.masks[0]);
    const __m256i second = _mm256_shuffle_epi8(late, w.masks[1]);
    const __m256i blue = _mm256_unpacklo_epi64(first, second);
    const __m256i red = _mm256_unpackhi_epi64(first, second);
    const __m256i h = _mm256_add_epi16(_mm256_maddubs_epi16(blue, w.blueHigh), _mm256_maddubs_epi16(red, w.redHigh));
    const __m256i m = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_maddubs_epi16(blue, w.blueLow), _mm256_maddubs_epi16(red, w.redLow)), w.half);
    return _mm256_srli_epi16(_mm256_add_epi16(h, _mm256_srli_epi16(m, 8)), 8);
}

// The gray of 32 BGR pixels (96 bytes, none read past them) in order: the packing puts the groups
// of the first call (pixels 0-7, 16-23) and of the second (8-15, 24-31) side by side in each half.
__attribute__((target("avx2"), always_inline)) inline __m256i GrayOfBgr(const std::uint8_t* bgr, const TGrayWeights& w)
{
    return _mm256_packus_epi16(GrayOfGroups(bgr, w), GrayOfGroups(bgr + 24, w));
}

// One step of 32 pixels of one row: the gray stored where asked, the difference with the previous
// gray too, and all ones returned where the difference is at least the bound (subtracted, that
// adds one to a counter).
template <int Channels, bool WriteGray, bool WriteDifference>
__attribute__((target("avx2"), always_inline)) inline __m256i Step(const std::uint8_t* source,
                                                                   const std::uint8_t* previous, std::uint8_t* gray,
                                                                   std::uint8_t* difference, std::size_t x,
                                                                   const TGrayWeights& weights, __m256i bound)
{
    __m256i y;
    if constexpr (Channels == 3)
        y = GrayOfBgr(source + 3 * x, weights);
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

// The row loop for one kind of source and output; the branches on the template's flags go away.
// Rows go two at a time, so that the counters are loaded and stored once for both.
template <int Channels, bool WriteGray, bool WriteDifference>
__attribute__((target("avx2"))) void Rows(const std::uint8_t* source, std::size_t sourceStride,
                                          const std::uint8_t* previous, std::uint8_t* gray,
                                          std::uint8_t* difference, std::size_t grayStride, std::uint8_t* counts,
                                          int steps, int rows, std::uint8_t lower, bool restart)
{
    const TGrayWeights weights = LoadGrayWeights();
    const __m256i bound = _mm256_set1_epi8(static_cast<char>(lower));
    for (int row = 0; row < rows; row += 2) {
        // A restarted band's first rows set the counters: no load of what the last band left.
        const bool setCounts = restart && row == 0;
        const bool pair = row + 1 < rows;
        const std::size_t y = static_cast<std::size_t>(row);
        const std::uint8_t* const source0 = source + sourceStride * y;
        const std::uint8_t* const previous0 = previous + grayStride * y;
        std::uint8_t* const gray0 = WriteGray ? gray + grayStride * y : nullptr;
        std::uint8_t* const difference0 = WriteDifference ? difference + grayStride * y : nullptr;
        for (int s = 0; s < steps; ++s) {
            const std::size_t x = 32 * static_cast<std::size_t>(s);
            // The lines a few steps ahead are asked for now: the frames are larger than this
            // core's cache, and waiting for them is what holds the pass back.
            _mm_prefetch(reinterpret_cast<const char*>(source0 + Channels * (x + PrefetchAhead)), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(previous0 + x + PrefetchAhead), _MM_HINT_T0);
            if (pair) {
                _mm_prefetch(reinterpret_cast<const char*>(source0 + sourceStride + Channels * (x + PrefetchAhead)),
                             _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(previous0 + grayStride + x + PrefetchAhead), _MM_HINT_T0);
            }
            __m256i c = setCounts ? _mm256_setzero_si256()
                                  : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(counts + x));
            c = _mm256_sub_epi8(c, Step<Channels, WriteGray, WriteDifference>(source0, previous0, gray0, difference0, x,
                                                                              weights, bound));
            if (pair)
                c = _mm256_sub_epi8(c, Step<Channels, WriteGray, WriteDifference>(
                                           source0 + sourceStride, previous0 + grayStride,
                                           WriteGray ? gray0 + grayStride : nullptr,
                                           WriteDifference ? difference0 + grayStride : nullptr, x, weights,
                                           bound));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(counts + x), c);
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

} // namespace avx2
#endif
