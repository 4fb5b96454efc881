#include "video/image.h"

#include <stdexcept>

TImage::TImage(int width, int height, TPixelFormat format) : format_(format)
{
    if (width <= 0 || height <= 0)
        return;
    width_ = width;
    height_ = height;
    pixels_ = std::make_shared<std::vector<std::uint8_t>>(ByteSize(), 0);
}

TImage::TImage(int width, int height, TPixelFormat format, std::vector<std::uint8_t> pixels)
    : format_(format)
{
    if (width <= 0 || height <= 0)
        return;
    width_ = width;
    height_ = height;
    if (pixels.size() != ByteSize())
        throw std::invalid_argument("TImage: pixel buffer does not match the size");
    pixels_ = std::make_shared<std::vector<std::uint8_t>>(std::move(pixels));
}

std::uint8_t* TImage::MutableBits()
{
    if (!pixels_)
        return nullptr;
    if (pixels_.use_count() > 1)
        pixels_ = std::make_shared<std::vector<std::uint8_t>>(*pixels_);
    return pixels_->data();
}
