// A camera's frame as its JPEG holds it, YCbCr planes, and their colour made a row at a time:
// for a reader that needs the colour of a few blocks of a frame rather than the whole picture.
#pragma once

#include "video/image.h"

#include <cstddef>
#include <cstdint>

// A JPEG's full-range YCbCr (JFIF) as BGR: R = Y + 1.402 Cr', G = Y - 0.34414 Cb' - 0.71414 Cr',
// B = Y + 1.772 Cb', Cb' and Cr' centred on 128, each term rounded on its own in 13-bit fixed point
// (the form the kernels compute exactly) and the sums held to 0-255.
inline void StoreYCbCrPixel(int y, int cb, int cr, std::uint8_t* bgr)
{
    const int blue = cb - 128, red = cr - 128;
    const auto clamped = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    bgr[0] = clamped(y + ((blue * 14516 + 4096) >> 13));
    bgr[1] = clamped(y + ((blue * -2819 + 4096) >> 13) + ((red * -5850 + 4096) >> 13));
    bgr[2] = clamped(y + ((red * 11485 + 4096) >> 13));
}
// Pixels [begin, end) of a row of planes to BGR at bgr + 3 x begin: pixel x takes luma[x] and the
// chroma samples cb[x >> chromaShift] and cr[x >> chromaShift] (chromaShift 1 where a chroma sample
// spans two columns, 0 where it spans one).
void YCbCrRowToBgr(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr, int chromaShift,
                   int begin, int end, std::uint8_t* bgr);

// The YCbCr planes of a camera's frame (DecodeJpegToPlanes in image_files.h, pixels not written
// since), as its JPEG holds them: a chroma sample spans 1 << ChromaShiftX columns and
// 1 << ChromaShiftY rows.
struct TFramePlanes
{
    const std::uint8_t* Plane[3] = {};  // luma, Cb, Cr
    std::size_t Stride[3] = {};
    int ChromaShiftX = 0;
    int ChromaShiftY = 0;
    // Pixels [begin, end) of row y as BGR at bgr + 3 x begin (YCbCrRowToBgr: each pixel takes the
    // chroma sample it lies in, without the decoder's smoothing between samples).
    void RowToBgr(int y, int begin, int end, std::uint8_t* bgr) const;
};
// Sets planes to the image's; false for any other image and for a gray picture or chroma that
// spans more than two columns or rows. Valid while the image lives.
bool FramePlanesOf(const TImage& image, TFramePlanes& planes);
