// The comparison the AVI writer's Microsoft Video 1 encoder makes between key frames: whether a
// 4 x 4 block of a BGR picture still looks as the player shows it, for a whole row of blocks at
// once.
#pragma once

#include <cstddef>
#include <cstdint>

// A block is shown anew once its squared errors against what the player shows, summed over its
// 16 pixels and 3 channels, pass this.
inline constexpr int MsVideo1SkipLimit = 16 * 3 * 12;

// The summed squared error of one block: the 12 bytes from offset of each of the four rows
// against the 12 bytes from offset of the matching shown row.
int MsVideo1BlockError(const std::uint8_t* const rows[4], const std::uint8_t* const shown[4], std::size_t offset);

// The widest code the row comparison may use (tests compare them); the processor's widest by default.
enum class TMsVideo1Kernel { Plain, Avx2 };
void LimitMsVideo1Kernel(TMsVideo1Kernel widest);
bool MsVideo1KernelRuns(TMsVideo1Kernel kernel);

// The frames of an alert were decoded seconds ago and have left the caches, and four short rows
// walked upwards are more streams than the processor fetches ahead: the next row of blocks (its
// four picture rows and four shown rows) is asked for while this one is worked on. Asks for bytes
// [fetched, upTo) of each of the eight rows, a cache line at a time, and moves fetched on; nothing
// when next is null.
void MsVideo1FetchAhead(const std::uint8_t* const next[8], std::size_t& fetched, std::size_t upTo);

// For count blocks side by side from the rows' first bytes (4 rows of 12 x count bytes, and the
// shown rows alike): sets bit i % 64 of changed[i / 64] when block i's error passes
// MsVideo1SkipLimit and clears it otherwise. changed holds (count + 63) / 64 words. The next row
// of blocks is fetched ahead as the comparison goes (see MsVideo1FetchAhead).
void MsVideo1ChangedBlocks(const std::uint8_t* const rows[4], const std::uint8_t* const shown[4], int count,
                           std::uint64_t* changed, const std::uint8_t* const next[8]);

// The rows of a camera's frame's planes (luma, Cb, Cr) that one row of blocks lies in, in this
// frame and in the one before, each row once: a block whose bytes are the same in all of them
// looks as it did.
struct TMsVideo1PlaneRows
{
    const std::uint8_t* Now[3][4] = {};
    const std::uint8_t* Before[3][4] = {};
    int Count[3] = {};  // the rows of each plane
    int ChromaShiftX = 0;  // 1 where a chroma sample spans two columns, 0 where it spans one
};

// For count blocks side by side from the rows' first bytes (4 luma bytes of each row a block, and
// 4 >> ChromaShiftX of each chroma row): sets bit i % 64 of moved[i / 64] when a byte of block i
// differs between now and before and clears it otherwise; returns how many blocks moved. moved
// holds (count + 63) / 64 words. Each byte is read once.
int MsVideo1MovedBlocks(const TMsVideo1PlaneRows& rows, int count, std::uint64_t* moved);
