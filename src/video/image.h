// The program's one image type: width, height and pixels in top-down rows without padding.
// Colour images are 24-bit with the bytes of a pixel in the order blue, green, red (the order of
// capture devices and BMP files); the motion detector also uses 8-bit gray images.
// Pixel memory is shared between copies and never changed while shared: copying an image, or a
// list of images, copies a pointer. Writing through MutableBits() first takes a private copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

enum class TPixelFormat : std::uint8_t { Gray8 = 1, Bgr24 = 3 };

class TImage
{
public:
    TImage() = default;
    // A zero-filled image; an image with a zero or negative side is empty.
    TImage(int width, int height, TPixelFormat format = TPixelFormat::Bgr24);
    // Takes the pixel bytes; their size must be width * height * channels.
    TImage(int width, int height, TPixelFormat format, std::vector<std::uint8_t> pixels);

    bool Empty() const { return !pixels_ || width_ <= 0 || height_ <= 0; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    TPixelFormat Format() const { return format_; }
    int Channels() const { return static_cast<int>(format_); }
    std::size_t Stride() const { return static_cast<std::size_t>(width_) * Channels(); }
    std::size_t ByteSize() const { return Stride() * static_cast<std::size_t>(height_); }

    const std::uint8_t* Bits() const { return pixels_ ? pixels_->data() : nullptr; }
    const std::uint8_t* Row(int y) const { return Bits() + Stride() * static_cast<std::size_t>(y); }

    // Writable pixels; takes a private copy first when the pixels are shared.
    std::uint8_t* MutableBits();
    std::uint8_t* MutableRow(int y) { return MutableBits() + Stride() * static_cast<std::size_t>(y); }

    bool SharesPixelsWith(const TImage& other) const { return pixels_ && pixels_ == other.pixels_; }
    bool SameSize(const TImage& other) const
    {
        return width_ == other.width_ && height_ == other.height_ && format_ == other.format_;
    }

private:
    int width_ = 0;
    int height_ = 0;
    TPixelFormat format_ = TPixelFormat::Bgr24;
    std::shared_ptr<std::vector<std::uint8_t>> pixels_;
};
