// Memory for whole frames. A camera's frames come and go ten or more times a second, and an
// alert holds a few dozen of them at once; the heap hands such a peak out as fresh pages that
// the system maps one by one as the decoder first writes them, a trap per 4 KB page. Blocks from
// here are mapped with their pages in place, and a released block is kept for the next frame of
// its size.
//
// A block is followed by a tail pad: vector readers (libswscale's, the detector's) load whole
// registers and may read up to a register past the last pixel. A frame whose size is a whole
// number of pages (640x480 and 1280x720 in 24 bits are) would otherwise end at an unmapped page.
#pragma once

#include <cstddef>

namespace FrameMemory {

// Blocks of at least this many bytes come from here; smaller ones are left to the heap.
inline constexpr std::size_t MinBytes = 128 * 1024;
// Released blocks kept for reuse, at most this many bytes in all; beyond it they are unmapped.
inline constexpr std::size_t MaxKeptBytes = 256u * 1024u * 1024u;
// Readable bytes past the end of every block: the widest vector load, 64 bytes.
inline constexpr std::size_t TailPad = 64;

// A block of at least bytes bytes and the tail pad, zero-filled when new; throws std::bad_alloc when none can be had.
void* Allocate(std::size_t bytes);
// Keeps at least count released blocks for frames of bytes bytes, mapping new ones and writing
// each of their pages now (within MaxKeptBytes); returns how many such blocks are kept. On a
// virtual machine the first write to a fresh page traps to the host, about 2 ms per 640x480
// frame: readied ahead, the blocks an alert holds do not cost that while the camera waits.
std::size_t Reserve(std::size_t bytes, std::size_t count);
// Gives back a block from Allocate with the same byte count; never throws.
void Release(void* block, std::size_t bytes) noexcept;
// The bytes of released blocks kept now.
std::size_t KeptBytes();

} // namespace FrameMemory
