// Reading and writing images as JPEG (through libjpeg-turbo) and as BMP files.
// Everything that comes from outside (camera answers, stored files) is checked before it is
// trusted: a broken, truncated or absurdly large image is refused with an Exception, never
// half-read. Decoded images are always 24-bit BGR; gray images are written as such.
#pragma once

#include "video/image.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Quality of every JPEG the program writes.
inline constexpr int DefaultJpegQuality = 90;
// Neither side of an image read from outside may exceed this many pixels.
inline constexpr int MaxImageSide = 16384;
// Nor may it hold more pixels than this: 40 million, above the 33.2 million of 8K video
// (7680 x 4320), the largest frame a camera sends. Decoded, that is 120 MB.
inline constexpr std::int64_t MaxImagePixels = 40'000'000;
// JPEG files larger than this are refused before they are read: an 8K frame at the best quality
// stays well below it.
inline constexpr std::uint64_t MaxJpegFileBytes = std::uint64_t(64) << 20;

// Baseline JPEG of the image (4:2:0 colour, or gray for a gray image). A camera's frame that still
// carries its planes (DecodeJpegToPlanes, pixels not written since) is encoded from them at their
// own subsampling, without making its colour.
std::vector<std::uint8_t> EncodeJpeg(const TImage& image, int quality = DefaultJpegQuality);
TImage DecodeJpeg(const std::uint8_t* data, std::size_t size);
inline TImage DecodeJpeg(const std::vector<std::uint8_t>& data) { return DecodeJpeg(data.data(), data.size()); }
// A camera's frame: the JPEG decoded once to its YCbCr planes (no colour conversion, no chroma
// upsampling). The image's Luma() is the luma plane; its BGR pixels are made from the planes the
// first time they are read, and differ from DecodeJpeg's by the chroma upsampling only. A JPEG
// that is not YCbCr or gray is decoded as DecodeJpeg does. Refused as DecodeJpeg refuses.
TImage DecodeJpegToPlanes(const std::uint8_t* data, std::size_t size);
// Decodes a width x height JPEG as 32-bit pixels 0xffRRGGBB (the pixels DecodeJpeg gives, made
// opaque) straight into bits, its rows stride bytes apart: into a window's image, without a
// picture in between. Refused as DecodeJpeg refuses, and when the image has another size.
// The picture decoded scaled down as it is decoded (libjpeg's n/8 factors), as small as it can be
// while it still covers width x height; whole when it is no larger. For a picture that is shown
// smaller than it is: a 6000 x 6000 one costs a sixty-fourth of the memory and the time.
TImage DecodeJpegToCover(const std::uint8_t* data, std::size_t size, int width, int height);
void DecodeJpegInto32(const std::uint8_t* data, std::size_t size, std::uint8_t* bits, std::ptrdiff_t stride,
                      int width, int height);

// Uncompressed 24-bit BMP, rows bottom-up as the format requires.
std::vector<std::uint8_t> EncodeBmp(const TImage& image);
// Reads uncompressed 24- and 32-bit BMP images, bottom-up or top-down.
TImage DecodeBmp(const std::uint8_t* data, std::size_t size);
inline TImage DecodeBmp(const std::vector<std::uint8_t>& data) { return DecodeBmp(data.data(), data.size()); }

TImage ReadJpegFile(const std::string& path);
void WriteJpegFile(const std::string& path, const TImage& image, int quality = DefaultJpegQuality);
TImage ReadBmpFile(const std::string& path);
void WriteBmpFile(const std::string& path, const TImage& image);

// A stored picture, JPEG when jpeg is true and BMP otherwise, read with one open, one read of the
// size the file gives and one close. A JPEG is decoded to its planes, as DecodeJpegToPlanes does:
// the motion search reads its luma alone. Its colour, made only when it is shown, is DecodeJpeg's. Empty when there is no regular file under the name (nothing,
// a folder, a FIFO, a device: never waited for); a file that is there but does not read is
// refused with an Exception naming it, as ReadJpegFile and ReadBmpFile refuse it.
TImage ReadStoredImageFile(const std::string& path, bool jpeg);

// A stored picture's file bytes with the picture they decode to.
struct TStoredPicture
{
    std::shared_ptr<const std::vector<std::uint8_t>> Data;
    TImage Picture;
};
// ReadStoredImageFile keeping the bytes read; empty (no Data) when that gives no picture.
TStoredPicture ReadStoredPicture(const std::string& path, bool jpeg);
// ReadStoredImageFile, except that a file found holding exactly the bytes of known is not
// decoded again: known's picture is its picture.
TImage ReadStoredImageFile(const std::string& path, bool jpeg, const TStoredPicture& known);

// A stored JPEG file's bytes, not yet decoded, with the size its frame header gives.
struct TStoredJpeg
{
    std::shared_ptr<const std::vector<std::uint8_t>> Data;
    int Width = 0;
    int Height = 0;
    // When set, the picture DecodeJpegInto32 makes of Data, rows 4 x Width bytes apart: already
    // decoded, so it is known to decode.
    std::shared_ptr<const std::uint8_t[]> Pixels32;
    bool Empty() const { return !Data; }
};
// Reads a stored JPEG as ReadStoredImageFile does, checked as far as it can be without decoding
// it (its kind, its header, its size): empty when there is no regular file under the name,
// refused as ReadStoredImageFile refuses otherwise. Decoding it may still fail.
TStoredJpeg ReadStoredJpegFile(const std::string& path);
// ReadStoredJpegFile, except that a file found holding exactly the bytes of known, decoded
// (Pixels32 set), gives known.
TStoredJpeg ReadStoredJpegFile(const std::string& path, const TStoredJpeg& known);
// ReadStoredJpegFile with its pixels decoded (Pixels32 set); empty when there is no regular file
// under the name, refused as ReadStoredImageFile refuses otherwise.
TStoredJpeg ReadStoredJpegDecoded(const std::string& path);
// The complaint ReadStoredImageFile raises for a stored file that does not decode.
std::string StoredImageFault(const std::string& path, bool jpeg, const std::string& message);
