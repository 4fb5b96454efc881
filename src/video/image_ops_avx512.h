// The colour quarter turn for processors with AVX-512 VBMI (x86-64 with GCC or Clang only).
// image_ops.cpp picks it when the processor has the instructions and finishes the edges.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#define QV_HAVE_AVX512_TURNS 1

namespace avx512 {

// AVX-512 F, BW and VBMI.
bool HasTurnShuffles();

// Turns the whole blocks of 16 x 16 pixels of a colour frame of w x h pixels a quarter turn:
// clockwise (x, y) -> (h-1-y, x), otherwise (x, y) -> (y, w-1-x). Returns the columns done
// (w rounded down to 16); the rows done are h rounded down to 16.
int QuarterTurnColourBlocks(const std::uint8_t* from, std::uint8_t* to, int w, int h, bool clockwise);

// The half turn of a colour frame of the given number of pixels, 21 pixels (63 bytes) a step:
// fills the turned frame from its start and returns the pixels done, a multiple of 21 (the
// caller turns the rest, the first pixels of the frame, into the end of the turned one).
std::size_t HalfTurnColourRun(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels);

} // namespace avx512
#endif
