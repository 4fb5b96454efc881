#include "video/image.h"

#include <stdexcept>

TImage::TImage(int width, int height, TPixelFormat format) : format_(format)
{
    if (width <= 0 || height <= 0)
        return;
    width_ = width;
    height_ = height;
    pixels_ = std::make_shared<TPixels>(ByteSize(), std::uint8_t(0));
}

TImage TImage::ForOverwrite(int width, int height, TPixelFormat format)
{
    TImage image;
    image.format_ = format;
    if (width <= 0 || height <= 0)
        return image;
    image.width_ = width;
    image.height_ = height;
    image.pixels_ = std::make_shared<TPixels>(image.ByteSize());
    return image;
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
    pixels_ = std::make_shared<TPixels>(pixels.begin(), pixels.end());
}

std::uint8_t* TImage::MutableBits()
{
    if (!pixels_)
        return nullptr;
    if (pixels_.use_count() > 1)
        pixels_ = std::make_shared<TPixels>(*pixels_);
    return pixels_->data();
}
