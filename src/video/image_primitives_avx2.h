// The motion detector's kernels for processors with AVX2 (x86-64 with GCC or Clang only), the
// ones most machines run: image_primitives.cpp picks them when the processor has the instructions
// and AVX-512 is not there; each computes exactly what its plain loop there computes.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#define QV_HAVE_AVX2_KERNELS 1

namespace avx2 {

bool Has();

// GrayDiffCountRows for gray and BGR sources over whole steps of 32 pixels of each row; returns
// the number of columns done in every row (the caller finishes the rest).
int FusedRows(const std::uint8_t* source, std::size_t sourceStride, int channels, const std::uint8_t* previous,
              std::uint8_t* gray, std::uint8_t* difference, std::size_t grayStride, std::uint8_t* counts, int width,
              int rows, std::uint8_t lower, bool restart);

// ColumnPrefixSums over whole steps of 16 counters, prefix[0] already 0; returns the number of
// counters done (the caller goes on from prefix[done]).
int ColumnPrefixSums(std::uint8_t* counts, int width, std::uint16_t* prefix);

// NarrowCellValues over cells of at most eight columns: their ends, and the masks of the bytes
// each takes of the eight counters from its first (zero masks after the last cell up to a
// multiple of four).
std::int32_t NarrowCellValues(const std::uint8_t* counts, const std::int32_t* ends, const std::uint64_t* masks,
                              std::size_t count, const std::uint32_t* carried, const double* scales,
                              const std::uint32_t* thresholds, std::int32_t* values);

// YCbCrRowToBgr over whole steps of 16 pixels from begin (even where chromaShift is 1); returns the
// first pixel not done.
int YCbCrRowToBgr(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr, int chromaShift,
                  int begin, int end, std::uint8_t* bgr);

} // namespace avx2
#endif
