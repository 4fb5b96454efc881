// The motion detector's kernels for processors with AVX-512 (x86-64 with GCC or Clang only).
// image_primitives.cpp picks them when the processor has the instructions; each computes exactly
// what its plain loop there computes.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#define QV_HAVE_AVX512_KERNELS 1

namespace avx512 {

// AVX-512 F, BW and VL.
bool HasBw();
// AVX-512 F, BW, VBMI and VNNI.
bool HasVbmi();

// GrayDiffCountRows for BGR sources over whole steps of 64 pixels of each row; returns the
// number of columns done in every row (the caller finishes the rest).
int FusedRowsVbmi(const std::uint8_t* source, std::size_t sourceStride, const std::uint8_t* previous,
                  std::uint8_t* gray, std::uint8_t* difference, std::size_t grayStride, std::uint8_t* counts,
                  int width, int rows, std::uint8_t lower, bool restart);
void AddSpanSums(const std::uint8_t* counts, const int* spans, std::size_t spanCount, std::uint32_t* sums);
void ColumnPrefixSums(std::uint8_t* counts, int width, std::uint16_t* prefix);
// AddNarrowCellSums over `groups` groups of eight cells (the last `count` % 8 short), their
// windows, lanes and picks as TNarrowCells holds them; the counters are not emptied.
void NarrowCellSums(const std::uint8_t* counts, const std::int32_t* windows, const std::uint64_t* lanes,
                    const std::uint8_t* picks, std::size_t count, std::uint32_t* sums);
void AddCellSums(const std::uint16_t* prefix, const std::int32_t* ends, std::size_t count, std::uint32_t* sums);

std::int32_t CellValues(std::uint32_t* counts, const double* scales, const std::uint32_t* thresholds, std::size_t count,
                        std::int32_t* values);
// NarrowCellValues over the cells as NarrowCellSums takes them.
std::int32_t NarrowCellValues(const std::uint8_t* counts, const std::int32_t* windows, const std::uint64_t* lanes,
                              const std::uint8_t* picks, std::size_t count, const std::uint32_t* carried,
                              const double* scales, const std::uint32_t* thresholds, std::int32_t* values);

} // namespace avx512
#endif
