#include "video/avi_blocks.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

std::atomic<TMsVideo1Kernel> widestKernel{TMsVideo1Kernel::Avx2};

void Prefetch(const std::uint8_t* address)
{
#if defined(__SSE2__)
    _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_T0);
#else
    __builtin_prefetch(address);
#endif
}

bool Allowed(TMsVideo1Kernel kernel)
{
    return kernel <= widestKernel.load(std::memory_order_relaxed) && MsVideo1KernelRuns(kernel);
}

#if defined(__x86_64__)
// Eight blocks (96 bytes of each row) at once. Only whether a block's error passes the limit
// counts, and one difference of more than 24 levels passes it alone (25 squared is 625), so each
// difference is capped at 25: the verdict stays the same, and the squares fit bytes and their sums
// 16-bit lanes (48 x 625 = 30000), which multiply-add four bytes at a time. The rows' sums come
// out as 32-bit sums of 4 bytes, three per block, regrouped so that each lane holds four whole
// blocks. Returns bit i set for block i past the limit.
__attribute__((target("avx2"))) unsigned ChangedEightAvx2(const std::uint8_t* const rows[4],
                                                          const std::uint8_t* const shown[4], std::size_t offset)
{
    const __m256i cap = _mm256_set1_epi8(25);
    __m256i sums[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 3; ++k) {
            const __m256i picture = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[row] + offset + 32 * k));
            const __m256i seen = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shown[row] + offset + 32 * k));
            const __m256i difference = _mm256_min_epu8(
                _mm256_sub_epi8(_mm256_max_epu8(picture, seen), _mm256_min_epu8(picture, seen)), cap);
            sums[k] = _mm256_add_epi16(sums[k], _mm256_maddubs_epi16(difference, difference));
        }
    // Sums of 4 bytes: bytes 0-31, 32-63 and 64-95 of the rows.
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i y0 = _mm256_madd_epi16(sums[0], ones);
    const __m256i y1 = _mm256_madd_epi16(sums[1], ones);
    const __m256i y2 = _mm256_madd_epi16(sums[2], ones);
    // Blocks 0-3 lie in bytes 0-47, blocks 4-7 in bytes 48-95: each lane takes one half, as
    // three vectors of its bytes 0-15, 16-31 and 32-47.
    const __m256i x0 = _mm256_blend_epi32(y0, y1, 0xf0);
    const __m256i x1 = _mm256_permute2x128_si256(y0, y2, 0x21);
    const __m256i x2 = _mm256_blend_epi32(y1, y2, 0xf0);
    // Block 0 is x0's sums 0-2, block 1 x0's 3 and x1's 0-1, block 2 x1's 2-3 and x2's 0, block 3
    // x2's 1-3: three vectors each give one sum of every block.
    const __m256i first = _mm256_shuffle_epi32(_mm256_blend_epi32(_mm256_blend_epi32(x0, x1, 0x44), x2, 0x22),
                                               _MM_SHUFFLE(1, 2, 3, 0));
    const __m256i second = _mm256_shuffle_epi32(_mm256_blend_epi32(_mm256_blend_epi32(x1, x0, 0x22), x2, 0x44),
                                                _MM_SHUFFLE(2, 3, 0, 1));
    const __m256i third = _mm256_shuffle_epi32(_mm256_blend_epi32(_mm256_blend_epi32(x2, x1, 0x22), x0, 0x44),
                                               _MM_SHUFFLE(3, 0, 1, 2));
    const __m256i errors = _mm256_add_epi32(_mm256_add_epi32(first, second), third);
    const __m256i past = _mm256_cmpgt_epi32(errors, _mm256_set1_epi32(MsVideo1SkipLimit));
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(past)));
}

// Eight blocks at once: the bytes' differences of every row are gathered into one 32-bit lane a
// block (a luma row's 4 bytes are a lane, a half-width chroma row's 2 bytes are widened to one),
// and a lane left zero is a block that did not move. Returns bit i set for block i moved.
__attribute__((target("avx2"))) inline __m256i DifferingAvx2(const std::uint8_t* now, const std::uint8_t* before,
                                                              std::size_t offset)
{
    return _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(now + offset)),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(before + offset)));
}

__attribute__((target("avx2"))) unsigned MovedEightAvx2(const TMsVideo1PlaneRows& rows, std::size_t block)
{
    __m256i differ = _mm256_setzero_si256();
    for (int row = 0; row < rows.Count[0]; ++row)
        differ = _mm256_or_si256(differ, DifferingAvx2(rows.Now[0][row], rows.Before[0][row], block * 4));
    for (int c = 1; c < 3; ++c)
        for (int row = 0; row < rows.Count[c]; ++row) {
            if (rows.ChromaShiftX == 0) {
                differ = _mm256_or_si256(differ, DifferingAvx2(rows.Now[c][row], rows.Before[c][row], block * 4));
                continue;
            }
            const __m128i half =
                _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.Now[c][row] + block * 2)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.Before[c][row] + block * 2)));
            differ = _mm256_or_si256(differ, _mm256_cvtepu16_epi32(half));
        }
    const __m256i same = _mm256_cmpeq_epi32(differ, _mm256_setzero_si256());
    return ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(same))) & 0xffu;
}
#endif

// Whether a byte of the block differs in any row of the planes.
bool BlockMoved(const TMsVideo1PlaneRows& rows, std::size_t block)
{
    for (int c = 0; c < 3; ++c) {
        const std::size_t width = c == 0 ? 4 : std::size_t{4} >> rows.ChromaShiftX;
        for (int row = 0; row < rows.Count[c]; ++row)
            if (std::memcmp(rows.Now[c][row] + block * width, rows.Before[c][row] + block * width, width) != 0)
                return true;
    }
    return false;
}

} // namespace

void LimitMsVideo1Kernel(TMsVideo1Kernel widest) { widestKernel.store(widest, std::memory_order_relaxed); }

bool MsVideo1KernelRuns(TMsVideo1Kernel kernel)
{
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return kernel == TMsVideo1Kernel::Plain || (kernel == TMsVideo1Kernel::Avx2 && avx2);
#else
    return kernel == TMsVideo1Kernel::Plain;
#endif
}

// Four rows of 12 bytes against the shown pixels, eight and four bytes at a time (two loads,
// nothing read past the block's last byte).
int MsVideo1BlockError(const std::uint8_t* const rows[4], const std::uint8_t* const shown[4], std::size_t offset)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const auto widened = [zero](const std::uint8_t* bytes) {
        std::uint32_t tail;
        std::memcpy(&tail, bytes + 8, sizeof tail);
        return std::pair{_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)), zero),
                         _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(tail)), zero)};
    };
    __m128i sum = zero;
    for (int row = 0; row < 4; ++row) {
        const auto [pictureHead, pictureTail] = widened(rows[row] + offset);
        const auto [shownHead, shownTail] = widened(shown[row] + offset);
        const __m128i head = _mm_sub_epi16(pictureHead, shownHead);
        const __m128i tail = _mm_sub_epi16(pictureTail, shownTail);
        sum = _mm_add_epi32(sum, _mm_add_epi32(_mm_madd_epi16(head, head), _mm_madd_epi16(tail, tail)));
    }
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(sum);
#else
    int error = 0;
    for (int row = 0; row < 4; ++row)
        for (std::size_t k = offset; k < offset + 12; ++k) {
            const int difference = rows[row][k] - shown[row][k];
            error += difference * difference;
        }
    return error;
#endif
}

void MsVideo1FetchAhead(const std::uint8_t* const next[8], std::size_t& fetched, std::size_t upTo)
{
    if (!next)
        return;
    for (; fetched < upTo; fetched += 64)
        for (int row = 0; row < 8; ++row)
            Prefetch(next[row] + fetched);
}

void MsVideo1ChangedBlocks(const std::uint8_t* const rows[4], const std::uint8_t* const shown[4], int count,
                           std::uint64_t* changed, const std::uint8_t* const next[8])
{
    std::memset(changed, 0, static_cast<std::size_t>(count + 63) / 64 * sizeof *changed);
    std::size_t fetched = 0;
    int block = 0;
#if defined(__x86_64__)
    if (Allowed(TMsVideo1Kernel::Avx2))
        for (; block + 8 <= count; block += 8) {
            const std::size_t offset = static_cast<std::size_t>(block) * 12;
            MsVideo1FetchAhead(next, fetched, offset + 96);
            changed[block / 64] |= static_cast<std::uint64_t>(ChangedEightAvx2(rows, shown, offset)) << (block % 64);
        }
#endif
    for (; block < count; ++block) {
        const std::size_t offset = static_cast<std::size_t>(block) * 12;
        MsVideo1FetchAhead(next, fetched, offset + 12);
        if (MsVideo1BlockError(rows, shown, offset) > MsVideo1SkipLimit)
            changed[block / 64] |= std::uint64_t{1} << (block % 64);
    }
}

int MsVideo1MovedBlocks(const TMsVideo1PlaneRows& rows, int count, std::uint64_t* moved)
{
    std::memset(moved, 0, static_cast<std::size_t>(count + 63) / 64 * sizeof *moved);
    int block = 0;
#if defined(__x86_64__)
    if (Allowed(TMsVideo1Kernel::Avx2))
        for (; block + 8 <= count; block += 8)
            moved[block / 64] |= static_cast<std::uint64_t>(MovedEightAvx2(rows, static_cast<std::size_t>(block)))
                                 << (block % 64);
#endif
    for (; block < count; ++block)
        if (BlockMoved(rows, static_cast<std::size_t>(block)))
            moved[block / 64] |= std::uint64_t{1} << (block % 64);
    int movedCount = 0;
    for (int word = 0; word < (count + 63) / 64; ++word)
        movedCount += std::popcount(moved[word]);
    return movedCount;
}
