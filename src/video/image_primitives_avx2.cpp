#include "video/image_primitives_avx2.h"

#ifdef QV_HAVE_AVX2_KERNELS
#include <immintrin.h>

namespace avx2 {

bool Has()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

namespace {

// Pixels ahead of the current step whose bytes are fetched early.
constexpr std::size_t PrefetchAhead = 256;

// A (blue, green, red, green) lane of four bytes a pixel, the pixels of 24 bytes of BGR loaded as
// bytes 0 to 15 in the low half and bytes 8 to 23 in the high half (so that no byte past the 24 is
// read). Each half of a byte shuffle picks from its own 16 bytes only.
alignas(32) constexpr std::uint8_t Quads[32] = {0, 1, 2,  1,  3, 4, 5,  4,  6,  7,  8,  7,  9,  10, 11, 10,
                                                4, 5, 6,  5,  7, 8, 9,  8,  10, 11, 12, 11, 13, 14, 15, 14};

// Signed byte weights of a (blue, green, red, green) lane for the byte multiply-add, which sums
// pairs: (blue, green) and (red, green).
constexpr int LaneWeights(int blue, int green1, int red, int green2)
{
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint8_t>(blue)) |
                            static_cast<std::uint32_t>(static_cast<std::uint8_t>(green1)) << 8 |
                            static_cast<std::uint32_t>(static_cast<std::uint8_t>(red)) << 16 |
                            static_cast<std::uint32_t>(static_cast<std::uint8_t>(green2)) << 24);
}

// The gray of eight BGR pixels (24 bytes) in the low 16 bits of each 32-bit lane, the high bits
// left as they come. The weights of GrayOf split into high and low bytes, w = 256 x high + low,
// with both bytes in the signed range and green's shared between the two pairs of the lane:
// 7471 = 256 x 29 + 47, 38470 = 256 x (99 + 51) + (35 + 35), 19595 = 256 x 77 - 117. No pair
// saturates: the high pairs are at most 255 x 128, the low ones between 255 x -117 and 255 x 82.
// In 16-bit lanes, H = the high sum (at most 65280) and M = the low sum + 32768 (between 2933 and
// 62603, never negative); the gray is (H + M / 256) / 256, floor((256 x H + M) / 65536) taken
// in two steps of 256, which floor division allows.
__attribute__((target("avx2"), always_inline)) inline __m256i GrayOfEight(const std::uint8_t* bgr, __m256i quads,
                                                                          __m256i highWeights, __m256i lowWeights)
{
    const __m256i pixels = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 8)), 1);
    const __m256i lanes = _mm256_shuffle_epi8(pixels, quads);
    const __m256i high = _mm256_maddubs_epi16(lanes, highWeights);
    const __m256i low = _mm256_maddubs_epi16(lanes, lowWeights);
    // Each pair added in the low 16 bits of its lane.
    const __m256i h = _mm256_add_epi16(high, _mm256_srli_epi32(high, 16));
    const __m256i m = _mm256_add_epi16(_mm256_add_epi16(low, _mm256_srli_epi32(low, 16)), _mm256_set1_epi16(-32768));
    return _mm256_srli_epi16(_mm256_add_epi16(h, _mm256_srli_epi16(m, 8)), 8);
}

// The gray of 32 BGR pixels (96 bytes) in order.
__attribute__((target("avx2"), always_inline)) inline __m256i GrayOfBgr(const std::uint8_t* bgr, __m256i quads,
                                                                       __m256i highWeights, __m256i lowWeights)
{
    const __m256i zero = _mm256_setzero_si256();
    // The high halves of the lanes emptied, so that the packs below do not saturate.
    const __m256i a = _mm256_blend_epi16(GrayOfEight(bgr, quads, highWeights, lowWeights), zero, 0xAA);
    const __m256i b = _mm256_blend_epi16(GrayOfEight(bgr + 24, quads, highWeights, lowWeights), zero, 0xAA);
    const __m256i c = _mm256_blend_epi16(GrayOfEight(bgr + 48, quads, highWeights, lowWeights), zero, 0xAA);
    const __m256i d = _mm256_blend_epi16(GrayOfEight(bgr + 72, quads, highWeights, lowWeights), zero, 0xAA);
    // The packs work in 128-bit halves: pixels 0-3, 8-11, 16-19, 24-27 | 4-7, 12-15, 20-23, 28-31
    // come out, put in order by one permute of groups of four.
    const __m256i words = _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d));
    return _mm256_permutevar8x32_epi32(words, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// One step of 32 pixels of one row: the gray stored where asked, the difference with the previous
// gray too, and all ones returned where the difference is at least the bound (subtracted, that
// adds one to a counter).
template <int Channels, bool WriteGray, bool WriteDifference>
__attribute__((target("avx2"), always_inline)) inline __m256i Step(const std::uint8_t* source,
                                                                   const std::uint8_t* previous, std::uint8_t* gray,
                                                                   std::uint8_t* difference, std::size_t x,
                                                                   __m256i quads, __m256i highWeights,
                                                                   __m256i lowWeights, __m256i bound)
{
    __m256i y;
    if constexpr (Channels == 3)
        y = GrayOfBgr(source + 3 * x, quads, highWeights, lowWeights);
    else
        y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + x));
    // Loaded before the gray is stored: previous and gray may be the same rows.
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(previous + x));
    if constexpr (WriteGray)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(gray + x), y);
    const __m256i d = _mm256_or_si256(_mm256_subs_epu8(y, p), _mm256_subs_epu8(p, y));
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
    const __m256i quads = _mm256_load_si256(reinterpret_cast<const __m256i*>(Quads));
    const __m256i highWeights = _mm256_set1_epi32(LaneWeights(29, 99, 77, 51));
    const __m256i lowWeights = _mm256_set1_epi32(LaneWeights(47, 35, -117, 35));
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
                                                                              quads, highWeights, lowWeights, bound));
            if (pair)
                c = _mm256_sub_epi8(c, Step<Channels, WriteGray, WriteDifference>(
                                           source0 + sourceStride, previous0 + grayStride,
                                           WriteGray ? gray0 + grayStride : nullptr,
                                           WriteDifference ? difference0 + grayStride : nullptr, x, quads,
                                           highWeights, lowWeights, bound));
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

namespace {

// The values of four cells (the plain loop's arithmetic in the same order, so the same to the last
// bit) stored; each lane of best keeps the largest value above its threshold. firsts: each cell's
// first column.
__attribute__((target("avx2"), always_inline)) inline void FourValues(const std::uint8_t* counts,
                                                                      const std::int32_t* firsts,
                                                                      const std::uint64_t* masks,
                                                                      const std::uint32_t* carried,
                                                                      const double* scales,
                                                                      const std::uint32_t* thresholds,
                                                                      std::int32_t* values, __m128i& best)
{
    const __m128i sign = _mm_set1_epi32(static_cast<int>(0x80000000u));
    __m128i eight[4];
    for (int k = 0; k < 4; ++k)
        eight[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(counts + firsts[k]));
    const __m256i cells = _mm256_and_si256(
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(eight[0], eight[1])),
                                _mm_unpacklo_epi64(eight[2], eight[3]), 1),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks)));
    const __m128i sums = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(_mm256_sad_epu8(cells, _mm256_setzero_si256()), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
    const __m128i total = carried ? _mm_add_epi32(sums, _mm_loadu_si128(reinterpret_cast<const __m128i*>(carried))) : sums;
    // As unsigned numbers.
    const __m256d counted =
        _mm256_add_pd(_mm256_cvtepi32_pd(_mm_xor_si128(total, sign)), _mm256_set1_pd(2147483648.0));
    const __m128i value = _mm256_cvttpd_epi32(_mm256_mul_pd(
        _mm256_add_pd(_mm256_mul_pd(counted, _mm256_set1_pd(100.0)), _mm256_set1_pd(0.5)), _mm256_loadu_pd(scales)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values), value);
    // Above the threshold as unsigned numbers.
    const __m128i over = _mm_cmpgt_epi32(
        _mm_xor_si128(value, sign), _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(thresholds)), sign));
    best = _mm_max_epi32(best, _mm_and_si128(value, over));
}

} // namespace

// Four cells a step: the eight counters from each cell's first in its own 64-bit lane, the bytes
// past the cell's width masked off, and one sum of absolute differences against zero that adds up
// each lane. The sums and carried counts add up in 32-bit lanes (wrapping as the plain loop's
// do) and become doubles as unsigned numbers. Two steps go at a time: the long chain of each
// step's arithmetic overlaps the other's.
__attribute__((target("avx2"))) std::int32_t NarrowCellValues(const std::uint8_t* counts, const std::int32_t* ends,
                                                              const std::uint64_t* masks, std::size_t count,
                                                              const std::uint32_t* carried, const double* scales,
                                                              const std::uint32_t* thresholds, std::int32_t* values)
{
    __m128i best = _mm_setzero_si128();
    std::size_t i = 0;
    // Each cell's first column is the end of the one before it.
    std::int32_t firsts[8];
    for (; i + 8 <= count; i += 8) {
        firsts[0] = i == 0 ? 0 : ends[i - 1];
        for (int k = 1; k < 8; ++k)
            firsts[k] = ends[i + static_cast<std::size_t>(k) - 1];
        FourValues(counts, firsts, masks + i, carried ? carried + i : nullptr, scales + i, thresholds + i,
                   values + i, best);
        FourValues(counts, firsts + 4, masks + i + 4, carried ? carried + i + 4 : nullptr, scales + i + 4,
                   thresholds + i + 4, values + i + 4, best);
    }
    // The last cells through copies padded with zeros: the cells past the last start at column 0,
    // take nothing (their masks are zero), and their value 0 is above no threshold.
    for (; i < count; i += 4) {
        const std::size_t n = count - i < 4 ? count - i : 4;
        alignas(32) double tailScales[4] = {};
        alignas(16) std::uint32_t tailCarried[4] = {}, tailThresholds[4] = {};
        alignas(16) std::int32_t tailValues[4];
        std::int32_t tailFirsts[4] = {};
        for (std::size_t k = 0; k < n; ++k) {
            tailFirsts[k] = i + k == 0 ? 0 : ends[i + k - 1];
            tailScales[k] = scales[i + k];
            tailThresholds[k] = thresholds[i + k];
            tailCarried[k] = carried ? carried[i + k] : 0;
        }
        FourValues(counts, tailFirsts, masks + i, tailCarried, tailScales, tailThresholds, tailValues, best);
        for (std::size_t k = 0; k < n; ++k)
            values[i + k] = tailValues[k];
    }
    best = _mm_max_epi32(best, _mm_shuffle_epi32(best, 0x4E));
    best = _mm_max_epi32(best, _mm_shuffle_epi32(best, 0xB1));
    return _mm_cvtsi128_si32(best);
}

} // namespace avx2
#endif
