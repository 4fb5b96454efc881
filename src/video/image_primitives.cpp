#include "video/image_primitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

// Wider vector clones picked at load time. ThreadSanitizer cannot run the loader's resolver
// functions, so its builds keep the plain loop.
#if defined(__SANITIZE_THREAD__)
#define QV_WIDE_CLONES
#else
#define QV_WIDE_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
#endif

void BgrToGray(const std::uint8_t* __restrict bgr, std::uint8_t* __restrict gray, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        gray[i] = GrayOf(bgr[3 * i], bgr[3 * i + 1], bgr[3 * i + 2]);
}

void AbsDiff(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b, std::uint8_t* __restrict out,
             std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint8_t>(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
}

std::size_t CountInRange(const std::uint8_t* data, std::size_t count, std::uint8_t lower, std::uint8_t upper)
{
    std::size_t total = 0;
    // Blocks of at most 255 keep the per-lane counter in one byte, which the vectoriser likes.
    while (count > 0) {
        const std::size_t block = std::min<std::size_t>(count, 255);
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
    if (count)
        std::memset(data, value, count);
}

namespace {

std::uint8_t Saturate(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// BT.601 with full-range luma: R = Y + 1.140 V', G = Y - 0.394 U' - 0.581 V', B = Y + 2.032 U',
// U' and V' centred on 128; the factors in 16-bit fixed point, rounded to nearest.
void StoreYuvPixel(int y, int u, int v, std::uint8_t* bgr)
{
    const int yy = y * 65536 + 32768;
    bgr[0] = Saturate((yy + 133169 * u) >> 16);
    bgr[1] = Saturate((yy - 25821 * u - 38076 * v) >> 16);
    bgr[2] = Saturate((yy + 74711 * v) >> 16);
}

// Exact form of GrayOf in 16-bit lanes: the weights split into high and low bytes
// (7471 = 29 x 256 + 47, ...), so that no product or sum leaves 16 bits.
inline std::uint8_t GrayOf16(std::uint16_t b, std::uint16_t g, std::uint16_t r)
{
    const auto high = static_cast<std::uint16_t>(b * 29 + g * 150 + r * 76);
    const auto low = static_cast<std::uint16_t>(b * 47 + g * 70 + r * 139);
    return static_cast<std::uint8_t>(static_cast<std::uint16_t>(high + (low >> 8) + 128) >> 8);
}

template <int Channels, bool WriteDifference>
void FusedRow(const std::uint8_t* __restrict source, const std::uint8_t* __restrict previous,
              std::uint8_t* __restrict gray, std::uint8_t* __restrict difference, std::uint8_t* __restrict counts,
              int width, std::uint8_t lower)
{
    for (int x = 0; x < width; ++x) {
        std::uint8_t g;
        if constexpr (Channels == 3)
            g = GrayOf16(source[3 * x], source[3 * x + 1], source[3 * x + 2]);
        else
            g = source[x];
        gray[x] = g;
        const std::uint8_t p = previous[x];
        const std::uint8_t d = static_cast<std::uint8_t>(g > p ? g - p : p - g);
        if constexpr (WriteDifference)
            difference[x] = d;
        counts[x] = static_cast<std::uint8_t>(counts[x] + (d >= lower ? 1 : 0));
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define QV_HAVE_VBMI_PATH 1
// Bytes of source ahead of the current step that are fetched early (about five steps).
constexpr int PrefetchAhead = 1024;

// Processors with byte permutes and dot products (AVX-512 VBMI and VNNI): 64 pixels per step.
// Each group of 16 pixels is loaded once and permuted into 32-bit lanes holding (blue, green)
// and (red, green) word pairs; two dot products with the weights (7471, 19235) and
// (19595, 19235) on top of the rounding half give the exact sum of GrayOf (19235 + 19235 =
// 38470), whose third byte is the gray value.
__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vnni"))) int FusedRowsVbmi(
    const std::uint8_t* __restrict source, const std::uint8_t* __restrict previous, std::uint8_t* __restrict gray,
    std::uint8_t* __restrict difference, std::uint8_t* __restrict counts, int width, std::uint8_t lower)
{
    alignas(64) static const std::uint8_t blueGreen[64] = {
        0,  0, 1,  0, 3,  0, 4,  0, 6,  0, 7,  0, 9,  0, 10, 0, 12, 0, 13, 0, 15, 0, 16, 0,
        18, 0, 19, 0, 21, 0, 22, 0, 24, 0, 25, 0, 27, 0, 28, 0, 30, 0, 31, 0, 33, 0, 34, 0,
        36, 0, 37, 0, 39, 0, 40, 0, 42, 0, 43, 0, 45, 0, 46, 0};
    alignas(64) static const std::uint8_t redGreen[64] = {
        2,  0, 1,  0, 5,  0, 4,  0, 8,  0, 7,  0, 11, 0, 10, 0, 14, 0, 13, 0, 17, 0, 16, 0,
        20, 0, 19, 0, 23, 0, 22, 0, 26, 0, 25, 0, 29, 0, 28, 0, 32, 0, 31, 0, 35, 0, 34, 0,
        38, 0, 37, 0, 41, 0, 40, 0, 44, 0, 43, 0, 47, 0, 46, 0};
    // Third byte of each 32-bit lane of two registers: out byte k < 32 from lane k of the pair.
    alignas(64) static const std::uint8_t thirdBytes[64] = {
        2,   6,   10,  14,  18,  22,  26,  30,  34,  38,  42,  46,  50,  54,  58,  62,
        66,  70,  74,  78,  82,  86,  90,  94,  98,  102, 106, 110, 114, 118, 122, 126,
        2,   6,   10,  14,  18,  22,  26,  30,  34,  38,  42,  46,  50,  54,  58,  62,
        66,  70,  74,  78,  82,  86,  90,  94,  98,  102, 106, 110, 114, 118, 122, 126};
    const __mmask64 wordLow = 0x5555555555555555ull;
    const __mmask64 group = 0x0000FFFFFFFFFFFFull;
    const __mmask64 upperHalf = 0xFFFFFFFF00000000ull;
    const __m512i bgIndex = _mm512_load_si512(blueGreen);
    const __m512i rgIndex = _mm512_load_si512(redGreen);
    const __m512i packIndex = _mm512_load_si512(thirdBytes);
    const __m512i bgWeights = _mm512_set1_epi32(7471 | (19235 << 16));
    const __m512i rgWeights = _mm512_set1_epi32(19595 | (19235 << 16));
    const __m512i half = _mm512_set1_epi32(32768);
    const __m512i bound = _mm512_set1_epi8(static_cast<char>(lower));
    const __m512i one = _mm512_set1_epi8(1);
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        // The arithmetic alone would keep up with a copy of the frame; what holds it back is
        // waiting for memory, so the lines a few steps ahead are asked for now. A prefetch past
        // the end of the buffer is harmless.
        _mm_prefetch(reinterpret_cast<const char*>(source + 3 * x + PrefetchAhead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(source + 3 * x + PrefetchAhead + 64), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(source + 3 * x + PrefetchAhead + 128), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(previous + x + PrefetchAhead / 3), _MM_HINT_T0);
        const __m512i p = _mm512_loadu_si512(previous + x);
        const __m512i c = _mm512_loadu_si512(counts + x);
        __m512i sums[4];
        // Unrolled, the four sums stay in registers instead of a round trip through the stack.
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            const __m512i pixels = _mm512_maskz_loadu_epi8(group, source + 3 * (x + 16 * q));
            const __m512i bg = _mm512_maskz_permutexvar_epi8(wordLow, bgIndex, pixels);
            const __m512i rg = _mm512_maskz_permutexvar_epi8(wordLow, rgIndex, pixels);
            sums[q] = _mm512_dpwssd_epi32(_mm512_dpwssd_epi32(half, bg, bgWeights), rg, rgWeights);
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
    return x;
}

// Byte sums over spans: one masked load and sum of absolute differences against zero per 64
// counters, so a short span costs no more than a long one and takes no data-dependent branch.
__attribute__((target("avx512f,avx512bw"))) void AddSpanSumsWide(const std::uint8_t* counts, const int* spans,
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

bool HasAvx512Bw()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return has;
}

bool HasVbmi()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vnni");
    return has;
}
#endif

} // namespace

void Yuy2RowToBgr(const std::uint8_t* yuy2, std::uint8_t* bgr, int width)
{
    for (int x = 0; x < width; x += 2) {
        const std::uint8_t* q = yuy2 + 2 * x;
        const int u = q[1] - 128;
        const int v = q[3] - 128;
        StoreYuvPixel(q[0], u, v, bgr + 3 * x);
        if (x + 1 < width)
            StoreYuvPixel(q[2], u, v, bgr + 3 * (x + 1));
    }
}

void GrayDiffCountRow(const std::uint8_t* source, int channels, const std::uint8_t* previous, std::uint8_t* gray,
                      std::uint8_t* difference, std::uint8_t* counts, int width, std::uint8_t lower)
{
#ifdef QV_HAVE_VBMI_PATH
    if (channels == 3 && HasVbmi()) {
        const int done = FusedRowsVbmi(source, previous, gray, difference, counts, width, lower);
        source += 3 * done;
        previous += done;
        gray += done;
        if (difference)
            difference += done;
        counts += done;
        width -= done;
    }
#endif
    GrayDiffCountRowPortable(source, channels, previous, gray, difference, counts, width, lower);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// Wider vectors where the processor has them; the loops are the same.
QV_WIDE_CLONES
#endif
void GrayDiffCountRowPortable(const std::uint8_t* source, int channels, const std::uint8_t* previous,
                              std::uint8_t* gray, std::uint8_t* difference, std::uint8_t* counts, int width,
                              std::uint8_t lower)
{
    if (channels == 3) {
        if (difference)
            FusedRow<3, true>(source, previous, gray, difference, counts, width, lower);
        else
            FusedRow<3, false>(source, previous, gray, difference, counts, width, lower);
    } else {
        if (difference)
            FusedRow<1, true>(source, previous, gray, difference, counts, width, lower);
        else
            FusedRow<1, false>(source, previous, gray, difference, counts, width, lower);
    }
}

void AddSpanSums(const std::uint8_t* counts, const int* spans, std::size_t spanCount, std::uint32_t* sums)
{
#ifdef QV_HAVE_VBMI_PATH
    if (HasAvx512Bw()) {
        AddSpanSumsWide(counts, spans, spanCount, sums);
        return;
    }
#endif
    for (std::size_t i = 0; i < spanCount; ++i) {
        std::uint32_t total = 0;
        for (int k = 0; k < spans[i]; ++k)
            total += counts[k];
        counts += std::max(spans[i], 0);
        sums[i] += total;
    }
}

std::size_t WienerWorkSize(int regionWidth, int regionHeight, int maskWidth, int maskHeight, int channels)
{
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
    const std::size_t stride = static_cast<std::size_t>(imageWidth) * channels;
    const std::size_t columns = static_cast<std::size_t>(regionWidth + maskWidth - 1) * channels;
    std::int64_t* sums = work;
    std::int64_t* squares = work + columns;
    std::fill(sums, sums + 2 * columns, 0);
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
                const double variance = std::max(static_cast<double>(q) / n - mean * mean, 0.0);
                visit(i, j, c, mean, variance);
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

void WienerFilter(const std::uint8_t* source, std::uint8_t* target, int imageWidth, int channels, int regionWidth,
                  int regionHeight, int maskWidth, int maskHeight, const double* noise, void* work,
                  std::size_t workSize)
{
    if (workSize < WienerWorkSize(regionWidth, regionHeight, maskWidth, maskHeight, channels) || !work ||
        WienerWorkSize(regionWidth, regionHeight, maskWidth, maskHeight, channels) == 0)
        return;
    auto* sums = static_cast<std::int64_t*>(work);
    double power[3] = {0, 0, 0};
    bool estimate = false;
    for (int c = 0; c < channels; ++c) {
        power[c] = noise[c];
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
    const std::size_t originRow = static_cast<std::size_t>(maskHeight / 2);
    const std::size_t originColumn = static_cast<std::size_t>(maskWidth / 2);
    ForEachWindow(source, imageWidth, channels, regionWidth, regionHeight, maskWidth, maskHeight, sums,
                  [&](int i, int j, int c, double mean, double variance) {
                      const std::size_t at =
                          (originRow + j) * stride + (originColumn + static_cast<std::size_t>(i)) * channels + c;
                      const double denominator = std::max(variance, power[c]);
                      double value = mean;
                      if (denominator > 0)
                          value += std::max(variance - power[c], 0.0) / denominator * (source[at] - mean);
                      target[at] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
                  });
}
