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

// The bytes of 32 BGR pixels (96) as three registers whose 128-bit halves hold 48 bytes of 16 whole
// pixels: the low halves pixels 0 to 15, the high halves 16 to 31. Each register's half holds 16
// of a half's 48 bytes: the first register bytes 0 to 15, the second 16 to 31, the third 32 to 47.
// For the pixels 0 to 7 of a half (bytes 0 to 23) and 8 to 15 (bytes 24 to 47), a pair of bytes
// per pixel is picked in 16-bit lanes, (blue, green) or (red, green): the byte shuffle of each of
// the two registers the eight pixels span gives the bytes it holds, the other lanes empty (0x80).
struct TPairMasks
{
    // [pixels 0-7 or 8-15][(blue, green) or (red, green)][the first or second register spanned]
    alignas(32) std::uint8_t bytes[2][2][2][32];
};

constexpr TPairMasks MakePairMasks()
{
    TPairMasks m{};
    for (int group = 0; group < 2; ++group)
        for (int pair = 0; pair < 2; ++pair)
            for (int part = 0; part < 2; ++part)
                for (int lane = 0; lane < 32; ++lane) {
                    const int pixel = 8 * group + lane % 16 / 2;
                    // Blue or red first, green second.
                    const int channel = lane % 2 == 1 ? 1 : pair == 0 ? 0 : 2;
                    const int offset = 3 * pixel + channel;
                    // The first register spanned: bytes 0-15 for pixels 0-7, 16-31 for 8-15.
                    const int from = 16 * (group + part);
                    m.bytes[group][pair][part][lane] =
                        offset >= from && offset < from + 16 ? static_cast<std::uint8_t>(offset - from) : 0x80;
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
    __m256i masks[2][2][2];
    __m256i blueHigh, blueLow, redHigh, redLow;
};

__attribute__((target("avx2"))) inline TGrayWeights LoadGrayWeights()
{
    TGrayWeights w;
    for (int group = 0; group < 2; ++group)
        for (int pair = 0; pair < 2; ++pair)
            for (int part = 0; part < 2; ++part)
                w.masks[group][pair][part] =
                    _mm256_load_si256(reinterpret_cast<const __m256i*>(PairMasks.bytes[group][pair][part]));
    // The weights of GrayOf split into high and low bytes, w = 256 x high + low, with both bytes
    // in the signed range and green's shared between the two pairs: 7471 = 256 x 29 + 47,
    // 38470 = 256 x (99 + 51) + (35 + 35), 19595 = 256 x 77 - 117.
    w.blueHigh = _mm256_set1_epi16(PairWeights(29, 99));
    w.blueLow = _mm256_set1_epi16(PairWeights(47, 35));
    w.redHigh = _mm256_set1_epi16(PairWeights(77, 51));
    w.redLow = _mm256_set1_epi16(PairWeights(-117, 35));
    return w;
}

// The gray of the eight pixels of each half that a and b span, in 16-bit lanes. No pair
// saturates: the high pairs are at most 255 x 128, the low ones between 255 x -117 and 255 x 82.
// H = the high sums (at most 65280) and M = the low sums + 32768 (between 2933 and 62603, never
// negative); the gray is (H + M / 256) / 256, floor((256 x H + M) / 65536) taken in two steps of
// 256, which floor division allows.
__attribute__((target("avx2"), always_inline)) inline __m256i GrayOfEightPairs(__m256i a, __m256i b,
                                                                               const __m256i (&masks)[2][2],
                                                                               const TGrayWeights& w)
{
    const __m256i blue = _mm256_or_si256(_mm256_shuffle_epi8(a, masks[0][0]), _mm256_shuffle_epi8(b, masks[0][1]));
    const __m256i red = _mm256_or_si256(_mm256_shuffle_epi8(a, masks[1][0]), _mm256_shuffle_epi8(b, masks[1][1]));
    const __m256i h = _mm256_add_epi16(_mm256_maddubs_epi16(blue, w.blueHigh), _mm256_maddubs_epi16(red, w.redHigh));
    const __m256i m = _mm256_add_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(blue, w.blueLow),
                                                        _mm256_maddubs_epi16(red, w.redLow)),
                                       _mm256_set1_epi16(-32768));
    return _mm256_srli_epi16(_mm256_add_epi16(h, _mm256_srli_epi16(m, 8)), 8);
}

// 16 bytes from low and 16 from high as the two halves of a register.
__attribute__((target("avx2"), always_inline)) inline __m256i Halves(const std::uint8_t* low, const std::uint8_t* high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// The gray of 32 BGR pixels (96 bytes) in order.
__attribute__((target("avx2"), always_inline)) inline __m256i GrayOfBgr(const std::uint8_t* bgr, const TGrayWeights& w)
{
    const __m256i x = Halves(bgr, bgr + 48), y = Halves(bgr + 16, bgr + 64), z = Halves(bgr + 32, bgr + 80);
    // Pixels 0-7 and 8-15 of each half, packed back in order.
    return _mm256_packus_epi16(GrayOfEightPairs(x, y, w.masks[0], w), GrayOfEightPairs(y, z, w.masks[1], w));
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
