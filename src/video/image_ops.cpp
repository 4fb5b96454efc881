#include "video/image_ops.h"

#include "video/image_ops_avx512.h"

#include "platform/exception.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Fixed-point weights with 8 fractional bits: exact enough for 8-bit samples and far cheaper
// than floating point per sample.
constexpr int FracBits = 8;
constexpr int One = 1 << FracBits;

struct TTap
{
    int first;  // index of the left (upper) source sample
    int second; // index of the right (lower) source sample
    int weight; // weight of the second sample, 0..One
};

// Source taps for each destination index along one axis.
std::vector<TTap> Taps(int source, int destination)
{
    std::vector<TTap> taps(static_cast<std::size_t>(destination));
    for (int i = 0; i < destination; ++i) {
        // Position of the destination pixel centre in source coordinates, in fixed point.
        long long pos = ((2LL * i + 1) * source * One) / (2LL * destination) - One / 2;
        pos = std::clamp(pos, 0LL, static_cast<long long>(source - 1) * One);
        TTap& t = taps[static_cast<std::size_t>(i)];
        t.first = static_cast<int>(pos >> FracBits);
        t.weight = static_cast<int>(pos & (One - 1));
        t.second = std::min(t.first + 1, source - 1);
    }
    return taps;
}

} // namespace

TImage ScaleBilinear(const TImage& image, int width, int height)
{
    if (image.Empty())
        throw Exception("Cannot scale an empty image");
    if (width <= 0 || height <= 0)
        throw Exception("Invalid size for scaling: " + std::to_string(width) + " x " + std::to_string(height));
    if (width == image.Width() && height == image.Height())
        return image;
    const int channels = image.Channels();
    const std::vector<TTap> xs = Taps(image.Width(), width);
    const std::vector<TTap> ys = Taps(image.Height(), height);
    TImage result(width, height, image.Format());
    std::uint8_t* out = result.MutableBits();
    for (int y = 0; y < height; ++y) {
        const TTap& ty = ys[static_cast<std::size_t>(y)];
        const std::uint8_t* r0 = image.Row(ty.first);
        const std::uint8_t* r1 = image.Row(ty.second);
        std::uint8_t* dst = out + result.Stride() * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x) {
            const TTap& tx = xs[static_cast<std::size_t>(x)];
            const int a = tx.first * channels;
            const int b = tx.second * channels;
            for (int c = 0; c < channels; ++c) {
                const int top = r0[a + c] * (One - tx.weight) + r0[b + c] * tx.weight;
                const int bottom = r1[a + c] * (One - tx.weight) + r1[b + c] * tx.weight;
                const int value = top * (One - ty.weight) + bottom * ty.weight;
                *dst++ = static_cast<std::uint8_t>((value + (1 << (2 * FracBits - 1))) >> (2 * FracBits));
            }
        }
    }
    return result;
}

namespace {

// A half turn reads the pixels in reverse order: rows have no padding, so the whole frame is one
// run of pixels copied back to front.
template <std::size_t Channels>
void HalfTurn(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels)
{
    const std::uint8_t* src = from + pixels * Channels;
    for (std::size_t i = 0; i < pixels; ++i) {
        src -= Channels;
        std::memcpy(to + i * Channels, src, Channels);
    }
}

// A quarter turn of the pixels in columns [xa, xb) and rows [ya, yb), a pixel at a time. Done a
// tile at a time, the tile's source rows stay in the cache while its columns are read, instead of
// every pixel of a column costing a miss.
// clockwise: (x, y) -> (h-1-y, x); otherwise (x, y) -> (y, w-1-x).
template <std::size_t Channels>
void QuarterTurnPixels(const std::uint8_t* from, std::uint8_t* to, int w, int h, bool clockwise, int xa, int xb,
                       int ya, int yb)
{
    constexpr int Tile = 32;
    const std::size_t inStride = static_cast<std::size_t>(w) * Channels;
    const std::size_t outStride = static_cast<std::size_t>(h) * Channels;
    for (int y0 = ya; y0 < yb; y0 += Tile) {
        const int y1 = std::min(yb, y0 + Tile);
        for (int x0 = xa; x0 < xb; x0 += Tile) {
            const int x1 = std::min(xb, x0 + Tile);
            for (int x = x0; x < x1; ++x) {
                const std::uint8_t* src =
                    from + static_cast<std::size_t>(y0) * inStride + static_cast<std::size_t>(x) * Channels;
                if (clockwise) {
                    std::uint8_t* dst = to + static_cast<std::size_t>(x) * outStride +
                                        static_cast<std::size_t>(h - 1 - y0) * Channels;
                    for (int y = y0; y < y1; ++y, src += inStride, dst -= Channels)
                        std::memcpy(dst, src, Channels);
                } else {
                    std::uint8_t* dst = to + static_cast<std::size_t>(w - 1 - x) * outStride +
                                        static_cast<std::size_t>(y0) * Channels;
                    for (int y = y0; y < y1; ++y, src += inStride, dst += Channels)
                        std::memcpy(dst, src, Channels);
                }
            }
        }
    }
}

#if defined(__x86_64__)

// The byte masks of a colour half turn: 16 pixels (three registers) come out back to front.
// Output register r takes from input register s the bytes this mask names (0x80: none).
struct THalfTurnMasks
{
    alignas(16) std::uint8_t bytes[3][3][16];
};

constexpr THalfTurnMasks MakeHalfTurnMasks()
{
    THalfTurnMasks m{};
    for (int r = 0; r < 3; ++r)
        for (int s = 0; s < 3; ++s)
            for (int i = 0; i < 16; ++i) {
                const int out = r * 16 + i;
                const int source = (15 - out / 3) * 3 + out % 3;
                m.bytes[r][s][i] = source / 16 == s ? static_cast<std::uint8_t>(source % 16) : 0x80;
            }
    return m;
}

constexpr THalfTurnMasks HalfTurnMasks = MakeHalfTurnMasks();

__attribute__((target("ssse3"))) void HalfTurnColourSsse3(const std::uint8_t* from, std::uint8_t* to,
                                                          std::size_t pixels)
{
    __m128i masks[3][3];
    for (int r = 0; r < 3; ++r)
        for (int s = 0; s < 3; ++s)
            masks[r][s] = _mm_load_si128(reinterpret_cast<const __m128i*>(HalfTurnMasks.bytes[r][s]));
    const std::size_t blocks = pixels / 16;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::uint8_t* src = from + (pixels - (b + 1) * 16) * 3;
        const __m128i in[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32))};
        std::uint8_t* dst = to + b * 16 * 3;
        for (int r = 0; r < 3; ++r) {
            const __m128i out = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(in[0], masks[r][0]),
                                                          _mm_shuffle_epi8(in[1], masks[r][1])),
                                             _mm_shuffle_epi8(in[2], masks[r][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + r * 16), out);
        }
    }
    // The first pixels of the frame, fewer than a block, end the turned frame.
    HalfTurn<3>(from, to + blocks * 16 * 3, pixels - blocks * 16);
}

// Exactly 12 bytes, four colour pixels, into the low three quarters of a register and back: the
// loads and stores never touch a byte past the pixels.
__attribute__((target("ssse3"))) inline __m128i LoadFourPixels(const std::uint8_t* p)
{
    std::uint32_t last;
    std::memcpy(&last, p + 8, 4);
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_cvtsi32_si128(static_cast<int>(last)));
}

__attribute__((target("ssse3"))) inline void StoreFourPixels(std::uint8_t* p, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    const std::uint32_t last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
    std::memcpy(p + 8, &last, 4);
}

// A colour quarter turn four by four pixels: each row of four widened to 32-bit lanes, the 4 x 4
// block transposed in registers, each column narrowed back (reversed for a clockwise turn) and
// stored as a row of the turned frame. The edges that are no multiple of four go a pixel at a time.
__attribute__((target("ssse3"))) void QuarterTurnColourSsse3(const std::uint8_t* from, std::uint8_t* to, int w,
                                                             int h, bool clockwise)
{
    constexpr int Tile = 32;
    const int w4 = w & ~3;
    const int h4 = h & ~3;
    const std::size_t inStride = static_cast<std::size_t>(w) * 3;
    const std::size_t outStride = static_cast<std::size_t>(h) * 3;
    const __m128i widen = _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    const __m128i narrow = clockwise ? _mm_setr_epi8(12, 13, 14, 8, 9, 10, 4, 5, 6, 0, 1, 2, -128, -128, -128, -128)
                                     : _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
    for (int y0 = 0; y0 < h4; y0 += Tile) {
        const int y1 = std::min(h4, y0 + Tile);
        for (int x0 = 0; x0 < w4; x0 += Tile) {
            const int x1 = std::min(w4, x0 + Tile);
            for (int y = y0; y < y1; y += 4) {
                const std::uint8_t* row = from + static_cast<std::size_t>(y) * inStride;
                for (int x = x0; x < x1; x += 4) {
                    const std::uint8_t* src = row + static_cast<std::size_t>(x) * 3;
                    const __m128i r0 = _mm_shuffle_epi8(LoadFourPixels(src), widen);
                    const __m128i r1 = _mm_shuffle_epi8(LoadFourPixels(src + inStride), widen);
                    const __m128i r2 = _mm_shuffle_epi8(LoadFourPixels(src + 2 * inStride), widen);
                    const __m128i r3 = _mm_shuffle_epi8(LoadFourPixels(src + 3 * inStride), widen);
                    const __m128i t0 = _mm_unpacklo_epi32(r0, r1);
                    const __m128i t1 = _mm_unpacklo_epi32(r2, r3);
                    const __m128i t2 = _mm_unpackhi_epi32(r0, r1);
                    const __m128i t3 = _mm_unpackhi_epi32(r2, r3);
                    // Column k holds the pixels (x + k, y .. y + 3).
                    const __m128i columns[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                                                _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)};
#pragma GCC unroll 4
                    for (int k = 0; k < 4; ++k) {
                        std::uint8_t* dst =
                            clockwise ? to + static_cast<std::size_t>(x + k) * outStride +
                                            static_cast<std::size_t>(h - 4 - y) * 3
                                      : to + static_cast<std::size_t>(w - 1 - x - k) * outStride +
                                            static_cast<std::size_t>(y) * 3;
                        StoreFourPixels(dst, _mm_shuffle_epi8(columns[k], narrow));
                    }
                }
            }
        }
    }
    QuarterTurnPixels<3>(from, to, w, h, clockwise, w4, w, 0, h);
    QuarterTurnPixels<3>(from, to, w, h, clockwise, 0, w4, h4, h);
}

// One block of eight rows by four columns from src (its first row's first pixel) to the turned
// frame: column k of the block is stored from column + k x columnStep (the turned row's pixel of
// the block's first row anticlockwise, of its last row clockwise). Wide is false only in the
// frame's last rows, where wideLoads and wideStores say what may go wide.
template <bool Clockwise, bool Wide>
__attribute__((target("avx2"), always_inline)) inline void QuarterTurnBlockAvx2(const std::uint8_t* src,
                                                                               std::size_t inStride,
                                                                               std::uint8_t* column,
                                                                               std::ptrdiff_t columnStep,
                                                                               bool wideLoads, bool wideStores,
                                                                               __m256i widen, __m256i narrow)
{
    __m256i r[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t* p = src + static_cast<std::size_t>(i) * inStride;
        const std::uint8_t* q = p + 4 * inStride;
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i high =
            Wide || wideLoads ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)) : LoadFourPixels(q);
        r[i] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), widen);
    }
    // Lane l of each half of r[i] holds pixel (x + l, y + i) (low) and (x + l, y + 4 + i) (high);
    // after the transpose lane i of c[k]'s halves holds pixel (x + k, y + i) and (x + k, y + 4 + i).
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
    const __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
    const __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i c[4] = {_mm256_unpacklo_epi64(t0, t2), _mm256_unpackhi_epi64(t0, t2), _mm256_unpacklo_epi64(t1, t3),
                          _mm256_unpackhi_epi64(t1, t3)};
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        const __m256i turned = _mm256_shuffle_epi8(c[k], narrow);
        const __m128i early = _mm256_castsi256_si128(turned);
        const __m128i late = _mm256_extracti128_si256(turned, 1);
        std::uint8_t* const dst = column + k * columnStep;
        if constexpr (Clockwise) {
            if (Wide || wideStores) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), early);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst - 4), late);
            } else {
                StoreFourPixels(dst + 12, _mm_srli_si128(early, 4));
                StoreFourPixels(dst, _mm_srli_si128(late, 4));
            }
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), early);
            if (Wide || wideStores)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 12), late);
            else
                StoreFourPixels(dst + 12, late);
        }
    }
}

// The same quarter turn in blocks of eight rows by four columns with AVX2: a register holds four
// pixels of a row in its low half and of the row four below in its high half, each pixel widened
// to a 32-bit lane, so that one in-half 4 x 4 transpose gives each column's eight pixels in order
// (rows 0-3 low, 4-7 high), narrowed back in place and stored as the 24 bytes of a row of the
// turned frame. Most moves stay within a half: a third fewer shuffles than an 8 x 8 transpose
// across halves.
//
// The loads take 16 bytes for a row's 12 and the stores write 16 bytes for each half's 12: the
// four extra bytes fall on pixels that a later block or the edge pass writes. Only where they would
// fall outside the frame or on pixels already written (the last rows, the frame's last bytes) do the
// exact 12-byte loads and stores go instead; the blocks of the other rows go without asking, and
// their addresses step along, since the few vector moves of a block leave no room for more.
template <bool Clockwise>
__attribute__((target("avx2"))) void QuarterTurnColourAvx2(const std::uint8_t* from, std::uint8_t* to, int w,
                                                           int h)
{
    // A band of columns at a time, from the frame's top row to its bottom: each row of the turned
    // frame is then written from its start to its end while its lines stay in the cache, and each
    // source row's share of the band is a few whole lines. Tiles of 32 x 32 left each turned row's
    // lines a third written until the next band of rows came back to them, long after they had
    // left this core's first cache: a quarter turn cost 15 % more.
    constexpr int Band = 128;
    const int w4 = w & ~3;
    const int h8 = h & ~7;
    const std::size_t inStride = static_cast<std::size_t>(w) * 3;
    const std::size_t outStride = static_cast<std::size_t>(h) * 3;
    const std::ptrdiff_t columnStep =
        Clockwise ? static_cast<std::ptrdiff_t>(outStride) : -static_cast<std::ptrdiff_t>(outStride);
    const __m256i widen = _mm256_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128, 0, 1, 2,
                                           -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    // Anticlockwise a half's four pixels keep their order in its bytes 0-11, stored at the column's
    // start (low half) and 12 bytes on (high half). Clockwise they are reversed into bytes 4-15,
    // the high half (later rows) stored first, 4 bytes before the column's start, the low half 8
    // bytes on, each store's first 4 bytes empty.
    const __m256i narrow =
        Clockwise ? _mm256_setr_epi8(-128, -128, -128, -128, 12, 13, 14, 8, 9, 10, 4, 5, 6, 0, 1, 2, -128, -128, -128,
                                     -128, 12, 13, 14, 8, 9, 10, 4, 5, 6, 0, 1, 2)
                  : _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128, 0, 1, 2, 4, 5, 6,
                                     8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
    for (int x0 = 0; x0 < w4; x0 += Band) {
        const int x1 = std::min(w4, x0 + Band);
        for (int y = 0; y < h8; y += 8) {
            const std::uint8_t* src = from + static_cast<std::size_t>(y) * inStride + static_cast<std::size_t>(x0) * 3;
            std::uint8_t* column = Clockwise ? to + static_cast<std::size_t>(x0) * outStride +
                                                   static_cast<std::size_t>(h - 8 - y) * 3
                                             : to + static_cast<std::size_t>(w - 1 - x0) * outStride +
                                                   static_cast<std::size_t>(y) * 3;
            // The wide stores' extra bytes land on the next two rows' pixels of the column,
            // which must exist and not yet be written (the band goes down its rows in order); a
            // wide load of the frame's last row near its end would read past the frame.
            if (h - y - 8 >= 2) {
                for (int x = x0; x < x1; x += 4, src += 12, column += 4 * columnStep)
                    QuarterTurnBlockAvx2<Clockwise, true>(src, inStride, column, columnStep, true, true, widen,
                                                          narrow);
            } else {
                for (int x = x0; x < x1; x += 4, src += 12, column += 4 * columnStep)
                    QuarterTurnBlockAvx2<Clockwise, false>(src, inStride, column, columnStep, y + 8 < h || w - x > 5,
                                                           false, widen, narrow);
            }
        }
    }
    // GCC leaves the upper halves of the registers dirty here; until they are cleared every
    // SSE instruction the thread runs afterwards (the half turn, the decoders) pays a penalty:
    // a half turn after a quarter turn took three times as long.
    _mm256_zeroupper();
    QuarterTurnPixels<3>(from, to, w, h, Clockwise, w4, w, 0, h);
    QuarterTurnPixels<3>(from, to, w, h, Clockwise, 0, w4, h8, h);
}

std::atomic<TTurnKernel> widestTurnKernel{TTurnKernel::Avx512};

bool Allowed(TTurnKernel kernel)
{
    return kernel <= widestTurnKernel.load(std::memory_order_relaxed) && TurnKernelRuns(kernel);
}

bool Shuffles() { return Allowed(TTurnKernel::Ssse3); }

bool WideShuffles() { return Allowed(TTurnKernel::Avx2); }

#else

std::atomic<TTurnKernel> widestTurnKernel{TTurnKernel::Plain};

#endif

} // namespace

void LimitTurnKernel(TTurnKernel widest) { widestTurnKernel = widest; }

bool TurnKernelRuns(TTurnKernel kernel)
{
#if defined(__x86_64__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return kernel == TTurnKernel::Plain || (kernel == TTurnKernel::Ssse3 && ssse3) ||
           (kernel == TTurnKernel::Avx2 && avx2) || (kernel == TTurnKernel::Avx512 && avx512::HasTurnShuffles());
#else
    return kernel == TTurnKernel::Plain;
#endif
}

namespace {

template <std::size_t Channels>
void HalfTurnFrame(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels)
{
#if defined(QV_HAVE_AVX512_TURNS)
    if constexpr (Channels == 3)
        if (Allowed(TTurnKernel::Avx512)) {
            const std::size_t done = avx512::HalfTurnColourRun(from, to, pixels);
            return HalfTurn<3>(from, to + done * 3, pixels - done);
        }
#endif
#if defined(__x86_64__)
    if constexpr (Channels == 3)
        if (Shuffles())
            return HalfTurnColourSsse3(from, to, pixels);
#endif
    HalfTurn<Channels>(from, to, pixels);
}

template <std::size_t Channels>
void QuarterTurn(const std::uint8_t* from, std::uint8_t* to, int w, int h, bool clockwise)
{
#if defined(__x86_64__)
    if constexpr (Channels == 3) {
#if defined(QV_HAVE_AVX512_TURNS)
        if (Allowed(TTurnKernel::Avx512)) {
            const int done = avx512::QuarterTurnColourBlocks(from, to, w, h, clockwise);
            QuarterTurnPixels<3>(from, to, w, h, clockwise, done, w, 0, h);
            QuarterTurnPixels<3>(from, to, w, h, clockwise, 0, done, h & ~15, h);
            return;
        }
#endif
        if (WideShuffles())
            return clockwise ? QuarterTurnColourAvx2<true>(from, to, w, h) : QuarterTurnColourAvx2<false>(from, to, w, h);
        if (Shuffles())
            return QuarterTurnColourSsse3(from, to, w, h, clockwise);
    }
#endif
    QuarterTurnPixels<Channels>(from, to, w, h, clockwise, 0, w, 0, h);
}

template <std::size_t Channels>
void Turn(const TImage& image, TImage& result, int turns)
{
    if (turns == 2)
        HalfTurnFrame<Channels>(image.Bits(), result.MutableBits(),
                           static_cast<std::size_t>(image.Width()) * static_cast<std::size_t>(image.Height()));
    else
        QuarterTurn<Channels>(image.Bits(), result.MutableBits(), image.Width(), image.Height(), turns == 1);
}

} // namespace

TImage Rotate(const TImage& image, int degrees)
{
    if (degrees % 90 != 0)
        throw Exception("Unsupported rotation angle: " + std::to_string(degrees));
    const int turns = ((degrees / 90) % 4 + 4) % 4;
    if (turns == 0 || image.Empty())
        return image;
    const int w = image.Width();
    const int h = image.Height();
    TImage result = turns == 2 ? TImage::ForOverwrite(w, h, image.Format())
                               : TImage::ForOverwrite(h, w, image.Format());
    if (image.Format() == TPixelFormat::Gray8)
        Turn<1>(image, result, turns);
    else
        Turn<3>(image, result, turns);
    return result;
}
