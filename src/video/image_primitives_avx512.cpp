#include "video/image_primitives_avx512.h"

#ifdef QV_HAVE_AVX512_KERNELS
#include <immintrin.h>

#include <algorithm>

namespace avx512 {

bool HasBw()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl");
    return has;
}

bool HasVbmi()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vnni");
    return has;
}

namespace {

// Bytes of source ahead of the current step that are fetched early (about five steps).
constexpr int PrefetchAhead = 1024;

// Row k lets every lane of an odd block of 4 << k lanes take the last lane of the block before
// it (the even blocks are masked off where it is used): with the sums inside blocks of 4 made,
// three such steps give the sums inside the whole register.
struct TShiftTable
{
    alignas(64) std::uint16_t index[3][32];
};

constexpr TShiftTable MakeShiftTable()
{
    TShiftTable table{};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 32; ++i) {
            const int block = 4 << k;
            table.index[k][i] = static_cast<std::uint16_t>((i / block) % 2 ? (i / block) * block - 1 : 0);
        }
    return table;
}

constexpr TShiftTable ShiftTable = MakeShiftTable();

// Signed byte weights of a (blue, green, red, green) lane for the byte dot product.
constexpr int LaneWeights(int blue, int green, int red)
{
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint8_t>(blue)) |
                            static_cast<std::uint32_t>(static_cast<std::uint8_t>(green)) << 8 |
                            static_cast<std::uint32_t>(static_cast<std::uint8_t>(red)) << 16 |
                            static_cast<std::uint32_t>(static_cast<std::uint8_t>(green)) << 24);
}

} // namespace

// Processors with byte permutes and dot products (AVX-512 VBMI and VNNI): 64 pixels per step.
// Each group of 16 pixels is loaded once and permuted into 32-bit lanes of (blue, green, red,
// green) bytes, one lane a pixel. The weights of GrayOf split into high and low bytes, w = 256 x
// high + low with both in the signed byte range and green's shared between its two bytes:
// 7471 = 256 x 29 + 47, 38470 = 2 x (256 x 75 + 35), 19595 = 256 x 77 - 117. One dot product
// gives low + 32768 (between 2933 and 62603, never negative), a second adds the high products to
// that shifted right by 8 (at most 65524), and the second byte of the result is the gray value:
// floor((256 x high + low + 32768) / 65536) taken in two steps of 256, which floor division allows.
// One permute a group instead of two (a pair of 16-bit lanes a pixel) frees the shuffle port.
// The rows of a band go in one call, so the constants stay in registers from row to row.
// previous and gray may be the same rows: each step loads the previous gray before it stores.
__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vnni"))) int FusedRowsVbmi(
    const std::uint8_t* __restrict source, std::size_t sourceStride, const std::uint8_t* previous, std::uint8_t* gray, std::uint8_t* __restrict difference, std::size_t grayStride,
    std::uint8_t* __restrict counts, int width, int rows, std::uint8_t lower, bool restart)
{
    alignas(64) static const std::uint8_t bgrg[64] = {
        0,  1,  2,  1,  3,  4,  5,  4,  6,  7,  8,  7,  9,  10, 11, 10, 12, 13, 14, 13, 15, 16, 17, 16,
        18, 19, 20, 19, 21, 22, 23, 22, 24, 25, 26, 25, 27, 28, 29, 28, 30, 31, 32, 31, 33, 34, 35, 34,
        36, 37, 38, 37, 39, 40, 41, 40, 42, 43, 44, 43, 45, 46, 47, 46};
    // Second byte of each 32-bit lane of two registers: out byte k < 32 from lane k of the pair.
    alignas(64) static const std::uint8_t secondBytes[64] = {
        1,   5,   9,   13,  17,  21,  25,  29,  33,  37,  41,  45,  49,  53,  57,  61,
        65,  69,  73,  77,  81,  85,  89,  93,  97,  101, 105, 109, 113, 117, 121, 125,
        1,   5,   9,   13,  17,  21,  25,  29,  33,  37,  41,  45,  49,  53,  57,  61,
        65,  69,  73,  77,  81,  85,  89,  93,  97,  101, 105, 109, 113, 117, 121, 125};
    const __mmask64 group = 0x0000FFFFFFFFFFFFull;
    const __mmask64 upperHalf = 0xFFFFFFFF00000000ull;
    const __m512i quadIndex = _mm512_load_si512(bgrg);
    const __m512i packIndex = _mm512_load_si512(secondBytes);
    const __m512i highWeights = _mm512_set1_epi32(LaneWeights(29, 75, 77));
    const __m512i lowWeights = _mm512_set1_epi32(LaneWeights(47, 35, -117));
    const __m512i half = _mm512_set1_epi32(32768);
    const __m512i bound = _mm512_set1_epi8(static_cast<char>(lower));
    const __m512i one = _mm512_set1_epi8(1);
    for (int row = 0; row < rows; ++row) {
        // A restarted band's first row sets the counters: no load of what the last band left.
        const bool setCounts = restart && row == 0;
        for (int x = 0; x + 64 <= width; x += 64) {
            // The arithmetic alone would keep up with a copy of the frame; what holds it back is
            // waiting for memory, so the lines a few steps ahead are asked for now. A prefetch past
            // the end of the buffer is harmless.
            _mm_prefetch(reinterpret_cast<const char*>(source + 3 * x + PrefetchAhead), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(source + 3 * x + PrefetchAhead + 64), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(source + 3 * x + PrefetchAhead + 128), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(previous + x + PrefetchAhead / 3), _MM_HINT_T0);
            const __m512i p = _mm512_loadu_si512(previous + x);
            const __m512i c = setCounts ? _mm512_setzero_si512() : _mm512_loadu_si512(counts + x);
            __m512i sums[4];
            // Unrolled, the four sums stay in registers instead of a round trip through the stack.
    #pragma GCC unroll 4
            for (int q = 0; q < 4; ++q) {
                const __m512i pixels = _mm512_maskz_loadu_epi8(group, source + 3 * (x + 16 * q));
                // Zero-masked forms: this compiler's plain ones trip a false uninitialised-value warning.
                const __m512i quads = _mm512_maskz_permutexvar_epi8(~0ull, quadIndex, pixels);
                const __m512i lowSums = _mm512_dpbusd_epi32(half, quads, lowWeights);
                sums[q] = _mm512_dpbusd_epi32(_mm512_maskz_srli_epi32(0xFFFF, lowSums, 8), quads, highWeights);
            }
            const __m512i low = _mm512_permutex2var_epi8(sums[0], packIndex, sums[1]);
            const __m512i high = _mm512_permutex2var_epi8(sums[2], packIndex, sums[3]);
            const __m512i y = _mm512_mask_blend_epi8(upperHalf, low, high);
            _mm512_storeu_si512(gray + x, y);
            const __m512i d = _mm512_sub_epi8(_mm512_max_epu8(y, p), _mm512_min_epu8(y, p));
            if (difference)
                _mm512_storeu_si512(difference + x, d);
            const __mmask64 changed = _mm512_cmpge_epu8_mask(d, bound);
            _mm512_storeu_si512(counts + x, _mm512_mask_add_epi8(c, changed, c, one));
        }
        source += sourceStride;
        previous += grayStride;
        gray += grayStride;
        if (difference)
            difference += grayStride;
    }
    return width - width % 64;
}

// Byte sums over spans: one masked load and sum of absolute differences against zero per 64
// counters, so a short span costs no more than a long one and takes no data-dependent branch.
__attribute__((target("avx512f,avx512bw"))) void AddSpanSums(const std::uint8_t* counts, const int* spans,
                                                                  std::size_t spanCount, std::uint32_t* sums)
{
    const __m512i zero = _mm512_setzero_si512();
    for (std::size_t i = 0; i < spanCount; ++i) {
        int n = spans[i];
        __m512i total = zero;
        for (; n > 64; n -= 64, counts += 64)
            total = _mm512_add_epi64(total, _mm512_sad_epu8(_mm512_loadu_si512(counts), zero));
        const __mmask64 rest = n > 0 ? ~0ull >> (64 - n) : 0;
        total = _mm512_add_epi64(total, _mm512_sad_epu8(_mm512_maskz_loadu_epi8(rest, counts), zero));
        counts += std::max(n, 0);
        // Added up through memory: this compiler's lane-folding intrinsics trip a false
        // uninitialised-value warning.
        alignas(64) std::uint64_t lanes[8];
        _mm512_store_si512(lanes, total);
        std::uint64_t sum = 0;
        for (const std::uint64_t lane : lanes)
            sum += lane;
        sums[i] += static_cast<std::uint32_t>(sum);
    }
}

// Prefix sums in 16-bit lanes, 32 counters a step: two shifts inside 64-bit lanes (no permute)
// give the sums inside blocks of 4, three block steps those inside the register, and the last
// lane carries into the next step. The counters are emptied on the way.
__attribute__((target("avx512f,avx512bw,avx512vl"))) void ColumnPrefixSums(std::uint8_t* counts, int width,
                                                                           std::uint16_t* prefix)
{
    __m512i index[3];
    for (int k = 0; k < 3; ++k)
        index[k] = _mm512_load_si512(ShiftTable.index[k]);
    const __mmask32 oddBlocks[3] = {0xF0F0F0F0u, 0xFF00FF00u, 0xFFFF0000u};
    const __m512i last = _mm512_set1_epi16(31);
    const __m256i zero = _mm256_setzero_si256();
    __m512i carry = _mm512_setzero_si512();
    prefix[0] = 0;
    for (int x = 0; x < width; x += 32) {
        const int n = std::min(32, width - x);
        const bool whole = n == 32;
        const __mmask32 lanes = whole ? ~0u : (1u << n) - 1;
        // Plain loads and stores where the step is whole: the counters were just written by the
        // pixel pass, and a masked load cannot take its bytes straight from those stores.
        const __m256i counted = whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(counts + x))
                                      : _mm256_maskz_loadu_epi8(lanes, counts + x);
        __m512i v = _mm512_cvtepu8_epi16(counted);
        if (whole)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(counts + x), zero);
        else
            _mm256_mask_storeu_epi8(counts + x, lanes, zero);
        // Zero-masked forms throughout: this compiler's plain ones trip a false
        // uninitialised-value warning.
        v = _mm512_add_epi16(v, _mm512_maskz_slli_epi64(0xFF, v, 16));
        v = _mm512_add_epi16(v, _mm512_maskz_slli_epi64(0xFF, v, 32));
        for (int k = 0; k < 3; ++k)
            v = _mm512_add_epi16(v, _mm512_maskz_permutexvar_epi16(oddBlocks[k], index[k], v));
        v = _mm512_add_epi16(v, carry);
        if (whole)
            _mm512_storeu_si512(prefix + 1 + x, v);
        else
            _mm512_mask_storeu_epi16(prefix + 1 + x, lanes, v);
        carry = _mm512_permutexvar_epi16(last, v);
    }
}

// Sixteen cells a step: their ends gathered from the prefix sums (a 32-bit gather at a 16-bit
// entry reads the entry after it too, which the caller provides), each start the end before it.
// Differences are kept to 16 bits.
__attribute__((target("avx512f,avx512bw"))) void AddCellSums(const std::uint16_t* prefix, const std::int32_t* ends,
                                                              std::size_t count, std::uint32_t* sums)
{
    const __m512i low = _mm512_set1_epi32(0xFFFF);
    const __m512i previous = _mm512_set_epi32(14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 31);
    // Lane 15 holds the end before this step's first cell: column 0 at first.
    __m512i before = _mm512_setzero_si512();
    for (std::size_t i = 0; i < count; i += 16) {
        const std::size_t n = std::min<std::size_t>(16, count - i);
        const __mmask16 lanes = n == 16 ? 0xFFFF : static_cast<__mmask16>((1u << n) - 1);
        const __m512i to = _mm512_maskz_loadu_epi32(lanes, ends + i);
        const __m512i b = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes, to, prefix, 2);
        const __m512i a = _mm512_permutex2var_epi32(b, previous, before);
        const __m512i span = _mm512_and_si512(_mm512_sub_epi32(b, a), low);
        const __m512i total = _mm512_add_epi32(_mm512_maskz_loadu_epi32(lanes, sums + i), span);
        _mm512_mask_storeu_epi32(sums + i, lanes, total);
        before = _mm512_maskz_permutexvar_epi32(0xFFFF, _mm512_set1_epi32(15), b);
    }
}

// Eight cells a step: their window of two aligned 64-counter blocks (the same blocks the pixel
// pass stored, so the loads take their bytes straight from those stores), one byte permute that
// puts each cell's counters in its own 8-byte lane with zeros after them, and one sum of absolute
// differences against zero that adds up each lane.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) void NarrowCellSums(
    const std::uint8_t* counts, const std::int32_t* windows, const std::uint64_t* lanes, const std::uint8_t* picks,
    std::size_t count, std::uint32_t* sums)
{
    const __m512i zero = _mm512_setzero_si512();
    for (std::size_t i = 0, g = 0; i < count; i += 8, ++g) {
        const std::uint8_t* window = counts + windows[g];
        const __m512i cells = _mm512_maskz_permutex2var_epi8(lanes[g], _mm512_loadu_si512(window),
                                                             _mm512_loadu_si512(picks + 64 * g),
                                                             _mm512_loadu_si512(window + 64));
        const __m256i total = _mm512_maskz_cvtepi64_epi32(0xFF, _mm512_sad_epu8(cells, zero));
        const std::size_t n = std::min<std::size_t>(8, count - i);
        const __mmask8 used = static_cast<__mmask8>(n == 8 ? 0xFF : (1u << n) - 1);
        _mm256_mask_storeu_epi32(sums + i, used, _mm256_add_epi32(_mm256_maskz_loadu_epi32(used, sums + i), total));
    }
}

namespace {

// Stores the values of the lanes set; each lane of best keeps the largest value above its threshold.
__attribute__((target("avx512f,avx512vl"), always_inline)) inline void StoreValues(
    __m256i value, __mmask8 lanes, const std::uint32_t* thresholds, std::int32_t* values, __m256i& best)
{
    _mm256_mask_storeu_epi32(values, lanes, value);
    const __mmask8 over = _mm256_mask_cmpgt_epu32_mask(lanes, value, _mm256_maskz_loadu_epi32(lanes, thresholds));
    best = _mm256_mask_max_epi32(best, over, best, value);
}

// Values of up to eight cells (the lanes set) from their counts, as CellValues computes them, in
// double precision; each lane of best keeps the largest value above its threshold.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"), always_inline)) inline void EightValues(
    __m512d counted, __mmask8 lanes, const double* scales, const std::uint32_t* thresholds, std::int32_t* values,
    __m256i& best)
{
    const __m512d share = _mm512_mul_pd(_mm512_fmadd_pd(counted, _mm512_set1_pd(100.0), _mm512_set1_pd(0.5)),
                                        _mm512_maskz_loadu_pd(lanes, scales));
    // Zero-masked conversions: this compiler's plain ones trip a false uninitialised-value warning.
    StoreValues(_mm512_maskz_cvttpd_epi32(0xFF, share), lanes, thresholds, values, best);
}

// The largest lane, folded in registers: a round trip through memory stalls on loads that
// cannot take their bytes from the wide store just made.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"), always_inline)) inline std::int32_t Largest(__m256i best)
{
    __m128i folded = _mm_max_epi32(_mm256_castsi256_si128(best), _mm256_extracti128_si256(best, 1));
    folded = _mm_max_epi32(folded, _mm_shuffle_epi32(folded, 0x4E));
    folded = _mm_max_epi32(folded, _mm_shuffle_epi32(folded, 0xB1));
    return _mm_cvtsi128_si32(folded);
}

} // namespace

// Eight cells a step; the counts are emptied on the way.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) std::int32_t CellValues(
    std::uint32_t* counts, const double* scales, const std::uint32_t* thresholds, std::size_t count,
    std::int32_t* values)
{
    __m256i best = _mm256_setzero_si256();
    for (std::size_t i = 0; i < count; i += 8) {
        const std::size_t n = std::min<std::size_t>(8, count - i);
        const __mmask8 lanes = static_cast<__mmask8>(n == 8 ? 0xFF : (1u << n) - 1);
        const __m256i counted = _mm256_maskz_loadu_epi32(lanes, counts + i);
        _mm256_mask_storeu_epi32(counts + i, lanes, _mm256_setzero_si256());
        EightValues(_mm512_maskz_cvtepu32_pd(0xFF, counted), lanes, scales + i, thresholds + i, values + i, best);
    }
    return Largest(best);
}

// NarrowCellSums and CellValues in one walk: each group's sums go straight from the register
// that adds them up into the values, with no round trip through memory (a masked load cannot
// take its bytes from the masked stores just made, and waits until they reach the cache). The
// sums stay 64-bit lanes and become doubles in one step: the narrowing and widening shuffles
// that CellValues needs would queue on the one port the byte permute and the sum already use.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi"))) std::int32_t NarrowCellValues(
    const std::uint8_t* counts, const std::int32_t* windows, const std::uint64_t* lanes, const std::uint8_t* picks,
    std::size_t count, const std::uint32_t* carried, const double* scales, const std::uint32_t* thresholds,
    std::int32_t* values)
{
    const __m512i zero = _mm512_setzero_si512();
    __m256i best = _mm256_setzero_si256();
    for (std::size_t i = 0, g = 0; i < count; i += 8, ++g) {
        const std::uint8_t* window = counts + windows[g];
        const __m512i cells = _mm512_maskz_permutex2var_epi8(lanes[g], _mm512_loadu_si512(window),
                                                             _mm512_loadu_si512(picks + 64 * g),
                                                             _mm512_loadu_si512(window + 64));
        __m512i total = _mm512_sad_epu8(cells, zero);
        const std::size_t n = std::min<std::size_t>(8, count - i);
        const __mmask8 used = static_cast<__mmask8>(n == 8 ? 0xFF : (1u << n) - 1);
        if (carried)
            total = _mm512_add_epi64(total, _mm512_maskz_cvtepu32_epi64(0xFF, _mm256_maskz_loadu_epi32(used, carried + i)));
        EightValues(_mm512_maskz_cvtepi64_pd(0xFF, total), used, scales + i, thresholds + i, values + i, best);
    }
    return Largest(best);
}

} // namespace avx512
#endif
