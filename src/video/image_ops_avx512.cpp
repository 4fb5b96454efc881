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

// Byte orders of two-register byte permutes (bit 6 of an entry picks the second register). The
// first step interleaves two rows of 16 pixels (48 bytes each) into 32-bit lanes, as widening each
// pixel to a lane and interleaving the lanes would: [0] the first two pixels of each group of
// four, [1] the last two. The last step takes the 128-bit blocks that make a column and narrows
// its 16 lanes back to 48 bytes, in turned order for a clockwise turn: [clockwise][0] blocks 0 and
// 2 of each register, [clockwise][1] blocks 1 and 3.
struct TTurnTables
{
    alignas(64) std::uint8_t interleave[2][64];
    alignas(64) std::uint8_t gather[2][2][64];
    // 21 pixels (bytes 0 to 62 of a register) back to front.
    alignas(64) std::uint8_t reverse[64];
};

constexpr TTurnTables MakeTurnTables()
{
    TTurnTables t{};
    for (int half = 0; half < 2; ++half)
        for (int lane = 0; lane < 16; ++lane) {
            // Lane q of block k: pixel 4k + 2 x half + q / 2 of the first row (q even) or the second.
            const int pixel = 4 * (lane / 4) + 2 * half + (lane % 4) / 2;
            const int second = (lane % 4) % 2 ? 64 : 0;
            for (int j = 0; j < 3; ++j)
                t.interleave[half][4 * lane + j] = static_cast<std::uint8_t>(second + 3 * pixel + j);
        }
    for (int clockwise = 0; clockwise < 2; ++clockwise)
        for (int odd = 0; odd < 2; ++odd)
            for (int i = 0; i < 16; ++i) {
                // Lane L of the column: block L / 4 of the pair (blocks 0 and 1 from the first
                // register, 2 and 3 from the second), taken from block 2 x (L / 4 % 2) + odd there.
                const int lane = clockwise ? 15 - i : i;
                const int block = lane / 4;
                const int from = (block >= 2 ? 64 : 0) + 16 * (2 * (block % 2) + odd) + 4 * (lane % 4);
                for (int j = 0; j < 3; ++j)
                    t.gather[clockwise][odd][3 * i + j] = static_cast<std::uint8_t>(from + j);
            }
    for (int p = 0; p < 21; ++p)
        for (int j = 0; j < 3; ++j)
            t.reverse[3 * p + j] = static_cast<std::uint8_t>(3 * (20 - p) + j);
    return t;
}

constexpr TTurnTables TurnTables = MakeTurnTables();

// Exactly the 48 bytes of 16 pixels are read and written; the masked-off bytes are not touched.
constexpr __mmask64 RowBytes = 0xFFFF'FFFF'FFFFull;

// The 16 x 16 pixels at src, rows inStride apart, transposed as 16 x 16 32-bit lanes (every loop
// unrolled, so that the 32 registers hold the block and nothing goes through the stack): the
// first and last of the four steps are byte permutes that also widen the rows' pixels to lanes
// and narrow the columns back, so that each step is one shuffle a row. Each column is stored as
// a row of the turned frame.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void TurnBlock(const std::uint8_t* src,
                                                                           std::size_t inStride,
                                                                           std::uint8_t* const dst[16],
                                                                           const __m512i interleave[2],
                                                                           const __m512i gather[2])
{
    __m512i r[16], t[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i)
        r[i] = _mm512_maskz_loadu_epi8(RowBytes, src + i * inStride);
#pragma GCC unroll 16
    for (int i = 0; i < 16; i += 2) {
        t[i] = _mm512_permutex2var_epi8(r[i], interleave[0], r[i + 1]);
        t[i + 1] = _mm512_permutex2var_epi8(r[i], interleave[1], r[i + 1]);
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
    // Column i is blocks 0 and 2 of t[i] and t[i + 8], column i + 8 their blocks 1 and 3.
#pragma GCC unroll 16
    for (int i = 0; i < 8; ++i) {
        _mm512_mask_storeu_epi8(dst[i], RowBytes, _mm512_permutex2var_epi8(t[i], gather[0], t[i + 8]));
        _mm512_mask_storeu_epi8(dst[i + 8], RowBytes, _mm512_permutex2var_epi8(t[i], gather[1], t[i + 8]));
    }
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
    const __m512i interleave[2] = {_mm512_load_si512(TurnTables.interleave[0]),
                                   _mm512_load_si512(TurnTables.interleave[1])};
    const __m512i gather[2] = {_mm512_load_si512(TurnTables.gather[clockwise ? 1 : 0][0]),
                               _mm512_load_si512(TurnTables.gather[clockwise ? 1 : 0][1])};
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
                          dst, interleave, gather);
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
