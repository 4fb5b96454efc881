/*
 * Holds an image's pixels either directly or through a source that makes them at the first read,
 * one result serving every copy. Reading keeps the source attached; the first write moves the
 * image onto pixels of its own and drops the source, and its luma with it. An image with neither
 * is empty.
 */
#include "video/image.h"

#include <stdexcept>

TImage::TImage(int width, int height, TPixelFormat format) : format_(format)
{
    if (width <= 0 || height <= 0)
        return;
    width_ = width;
    height_ = height;
    // ByteSize() multiplies the sides, so they are set first: 640 x 480 in Bgr24 gives 921600
    // bytes.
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

TImage TImage::FromSource(int width, int height, std::shared_ptr<const TPixelSource> source)
{
    TImage image;
    if (width <= 0 || height <= 0 || !source)
        return image;
    image.width_ = width;
    image.height_ = height;
    image.made_ = std::make_shared<TMadePixels>();
    image.made_->Source = std::move(source);
    return image;
}

const std::uint8_t* TImage::MadeBits() const
{
    if (!made_)
        return nullptr;
    // If the allocation or Fill throws, the flag stays unset and the next reader tries again.
    std::call_once(made_->Once, [this] {
        auto pixels = std::make_shared<TPixels>(ByteSize());
        made_->Source->Fill(pixels->data());
        made_->Pixels = std::move(pixels);
        made_->Made.store(true, std::memory_order_release);
    });
    return made_->Pixels->data();
}

TImage TImage::Luma() const
{
    return made_ ? made_->Source->Luma() : TImage();
}

std::vector<std::size_t> TImage::BlockBytes() const
{
    if (Empty())
        return {};
    // Reading does not change this answer: made pixels stay in made_, and only a write sets
    // pixels_.
    if (!pixels_ && made_)
        return made_->Source->BlockBytes();
    return {ByteSize()};
}

bool TImage::HasPixels() const
{
    return pixels_ || (made_ && made_->Made.load(std::memory_order_acquire));
}

std::uint8_t* TImage::MutableBits()
{
    if (!pixels_ && made_) {
        MadeBits();
        pixels_ = made_->Pixels;
        // Dropping made_ before the count below lets the last holder keep the buffer uncopied;
        // while another copy holds made_, its reference makes the count 2 and forces a private
        // copy.
        made_.reset();
    }
    if (!pixels_)
        return nullptr;
    if (pixels_.use_count() > 1)
        pixels_ = std::make_shared<TPixels>(*pixels_);
    return pixels_->data();
}
