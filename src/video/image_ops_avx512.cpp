#include "video/image_ops_avx512.h"

#ifdef QV_HAVE_AVX512_TURNS
#include <immintrin.h>

#include <algorithm>
#include <cstddef>

// GCC 12's headers hand an undefined register to these intrinsics as the merge source they never
// use, and then warn of it once the calls are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace avx512 {

bool HasTurnShuffles()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has;
}

namespace {

// Byte orders that widen the 16 pixels of a row (48 bytes) to one 32-bit lane each, and narrow
// a column's 16 lanes back to 48 bytes, in turned order for a clockwise turn.
struct TTurnTables
{
    alignas(64) std::uint8_t widen[64];
    alignas(64) std::uint8_t narrow[2][64]; // [clockwise]
    // 21 pixels (bytes 0 to 62 of a register) back to front.
    alignas(64) std::uint8_t reverse[64];
};

constexpr TTurnTables MakeTurnTables()
{
    TTurnTables t{};
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 4; ++j)
            t.widen[4 * i + j] = static_cast<std::uint8_t>(j < 3 ? 3 * i + j : 0);
    for (int clockwise = 0; clockwise < 2; ++clockwise)
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 3; ++j)
                t.narrow[clockwise][3 * i + j] = static_cast<std::uint8_t>(4 * (clockwise ? 15 - i : i) + j);
    for (int p = 0; p < 21; ++p)
        for (int j = 0; j < 3; ++j)
            t.reverse[3 * p + j] = static_cast<std::uint8_t>(3 * (20 - p) + j);
    return t;
}

constexpr TTurnTables TurnTables = MakeTurnTables();

// Exactly the 48 bytes of 16 pixels are read and written; the masked-off bytes are not touched.
constexpr __mmask64 RowBytes = 0xFFFF'FFFF'FFFFull;

// The 16 x 16 pixels at src, rows inStride apart: each row widened, the 16 x 16 lanes transposed
// (every loop unrolled, so that the 32 registers hold the block and nothing goes through the
// stack), each column narrowed and stored as a row of the turned frame.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void TurnBlock(const std::uint8_t* src,
                                                                           std::size_t inStride,
                                                                           std::uint8_t* const dst[16],
                                                                           __m512i widen, __m512i narrow)
{
    __m512i r[16], t[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i)
        r[i] = _mm512_permutexvar_epi8(widen, _mm512_maskz_loadu_epi8(RowBytes, src + i * inStride));
#pragma GCC unroll 16
    for (int i = 0; i < 16; i += 2) {
        t[i] = _mm512_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm512_unpackhi_epi32(r[i], r[i + 1]);
    }
#pragma GCC unroll 16
    for (int i = 0; i < 16; i += 4) {
        r[i] = _mm512_unpacklo_epi64(t[i], t[i + 2]);
        r[i + 1] = _mm512_unpackhi_epi64(t[i], t[i + 2]);
        r[i + 2] = _mm512_unpacklo_epi64(t[i + 1], t[i + 3]);
        r[i + 3] = _mm512_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
#pragma GCC unroll 16
    for (int g = 0; g < 16; g += 8)
#pragma GCC unroll 16
        for (int i = 0; i < 4; ++i) {
            t[g + i] = _mm512_shuffle_i32x4(r[g + i], r[g + i + 4], 0x88);
            t[g + i + 4] = _mm512_shuffle_i32x4(r[g + i], r[g + i + 4], 0xdd);
        }
#pragma GCC unroll 16
    for (int i = 0; i < 8; ++i) {
        r[i] = _mm512_shuffle_i32x4(t[i], t[i + 8], 0x88);
        r[i + 8] = _mm512_shuffle_i32x4(t[i], t[i + 8], 0xdd);
    }
    // r[c] now holds pixel c of rows 0 to 15.
#pragma GCC unroll 16
    for (int c = 0; c < 16; ++c)
        _mm512_mask_storeu_epi8(dst[c], RowBytes, _mm512_permutexvar_epi8(narrow, r[c]));
}

} // namespace

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int QuarterTurnColourBlocks(const std::uint8_t* from,
                                                                                 std::uint8_t* to, int w, int h,
                                                                                 bool clockwise)
{
    // A strip of 64 source rows at a time, column block by column block: the 16 turned rows a
    // column block writes take whole cache lines before the next block's, and the strip's source
    // rows stay in the cache while they are read across.
    constexpr int StripRows = 64;
    const int w16 = w & ~15;
    const int h16 = h & ~15;
    const std::size_t inStride = static_cast<std::size_t>(w) * 3;
    const std::size_t outStride = static_cast<std::size_t>(h) * 3;
    const __m512i widen = _mm512_load_si512(TurnTables.widen);
    const __m512i narrow = _mm512_load_si512(TurnTables.narrow[clockwise ? 1 : 0]);
    for (int y0 = 0; y0 < h16; y0 += StripRows) {
        const int y1 = std::min(h16, y0 + StripRows);
        for (int x = 0; x < w16; x += 16)
            for (int y = y0; y < y1; y += 16) {
                std::uint8_t* dst[16];
                for (int c = 0; c < 16; ++c)
                    dst[c] = clockwise ? to + static_cast<std::size_t>(x + c) * outStride +
                                             static_cast<std::size_t>(h - 16 - y) * 3
                                       : to + static_cast<std::size_t>(w - 1 - x - c) * outStride +
                                             static_cast<std::size_t>(y) * 3;
                TurnBlock(from + static_cast<std::size_t>(y) * inStride + static_cast<std::size_t>(x) * 3, inStride,
                          dst, widen, narrow);
            }
    }
    // Left dirty, the upper halves of the registers would cost every later SSE instruction of the
    // thread a transition penalty.
    _mm256_zeroupper();
    return w16;
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t HalfTurnColourRun(const std::uint8_t* from,
                                                                                    std::uint8_t* to,
                                                                                    std::size_t pixels)
{
    constexpr std::size_t Step = 21;
    const __m512i reverse = _mm512_load_si512(TurnTables.reverse);
    // Exactly a step's 63 bytes are read and written.
    constexpr __mmask64 StepBytes = ~__mmask64{0} >> 1;
    std::size_t done = 0;
    for (; done + Step <= pixels; done += Step) {
        const __m512i in = _mm512_maskz_loadu_epi8(StepBytes, from + (pixels - done - Step) * 3);
        _mm512_mask_storeu_epi8(to + done * 3, StepBytes, _mm512_permutexvar_epi8(reverse, in));
    }
    _mm256_zeroupper();
    return done;
}

} // namespace avx512

#pragma GCC diagnostic pop
#endif
