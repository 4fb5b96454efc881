// The program's one image type: width, height and pixels in top-down rows without padding.
// Colour images are 24-bit with the bytes of a pixel in the order blue, green, red (the order of
// capture devices and BMP files); the motion detector also uses 8-bit gray images.
// Pixel memory is shared between copies and never changed while shared: copying an image, or a
// list of images, copies a pointer. Writing through MutableBits() first takes a private copy.
#pragma once

#include "video/frame_memory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

enum class TPixelFormat : std::uint8_t { Gray8 = 1, Bgr24 = 3 };

class TImage;

// Where the BGR pixels of a colour image come from when they are made only once something reads
// them: a camera's JPEG decoded to its YCbCr planes carries those, and most frames are only
// compared by the motion detector, which reads the luma plane alone.
class TPixelSource
{
public:
    virtual ~TPixelSource() = default;
    // Writes the image's BGR pixels, rows without padding.
    virtual void Fill(std::uint8_t* bgr) const = 0;
    // The image's luma as a gray image of its size.
    virtual const TImage& Luma() const = 0;
    // The byte counts of the pixel blocks the source holds (its planes), one a block.
    virtual std::vector<std::size_t> BlockBytes() const = 0;
};

class TImage
{
public:
    TImage() = default;
    // A zero-filled image; an image with a zero or negative side is empty.
    TImage(int width, int height, TPixelFormat format = TPixelFormat::Bgr24);
    // Takes the pixel bytes; their size must be width * height * channels.
    TImage(int width, int height, TPixelFormat format, std::vector<std::uint8_t> pixels);
    // An image whose pixels are not filled, for a caller that writes every one of them (a
    // decoder): a frame's worth of zeros costs more than it seems, ten or more times a second.
    static TImage ForOverwrite(int width, int height, TPixelFormat format = TPixelFormat::Bgr24);
    // A BGR image whose pixels the source makes the first time any copy of it reads them (Bits,
    // Row, MutableBits), once, whichever thread reads first.
    static TImage FromSource(int width, int height, std::shared_ptr<const TPixelSource> source);

    bool Empty() const { return (!pixels_ && !made_) || width_ <= 0 || height_ <= 0; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    TPixelFormat Format() const { return format_; }
    int Channels() const { return static_cast<int>(format_); }
    std::size_t Stride() const { return static_cast<std::size_t>(width_) * Channels(); }
    std::size_t ByteSize() const { return Stride() * static_cast<std::size_t>(height_); }

    const std::uint8_t* Bits() const { return pixels_ ? pixels_->data() : MadeBits(); }
    const std::uint8_t* Row(int y) const { return Bits() + Stride() * static_cast<std::size_t>(y); }

    // Writable pixels; takes a private copy first when the pixels are shared.
    std::uint8_t* MutableBits();
    std::uint8_t* MutableRow(int y) { return MutableBits() + Stride() * static_cast<std::size_t>(y); }

    bool SharesPixelsWith(const TImage& other) const
    {
        return (pixels_ && pixels_ == other.pixels_) || (made_ && made_ == other.made_);
    }
    // The gray of an image that came with its luma (a camera's JPEG decoded to planes), sharing
    // its pixels; empty for any other image.
    TImage Luma() const;
    // The source the BGR pixels are made from, while nothing has written the image (a reader that
    // can use the source itself, as the JPEG encoder uses a camera's planes); null for any other
    // image. Valid while the image lives.
    const TPixelSource* Source() const { return made_ ? made_->Source.get() : nullptr; }
    // Whether the BGR pixels exist: false for an image of a source that nothing has read yet.
    bool HasPixels() const;
    // The byte counts of the pixel blocks a frame like this one takes as it comes: its pixels',
    // or its source's (a camera's frame holds its planes, not its BGR pixels, until they are made).
    std::vector<std::size_t> BlockBytes() const;
    bool SameSize(const TImage& other) const
    {
        return width_ == other.width_ && height_ == other.height_ && format_ == other.format_;
    }

private:
    // Bytes that a resize leaves as they come rather than setting them to zero; a frame's worth
    // comes from the frame memory, whose blocks the address checker watches as it watches the
    // heap's. The thread checker's build keeps every block on the heap.
    template <class T>
    struct TUnfilled : std::allocator<T>
    {
#if !defined(__SANITIZE_THREAD__)
        T* allocate(std::size_t count)
        {
            if (count * sizeof(T) >= FrameMemory::MinBytes)
                return static_cast<T*>(FrameMemory::Allocate(count * sizeof(T)));
            return std::allocator<T>::allocate(count);
        }
        void deallocate(T* block, std::size_t count) noexcept
        {
            if (count * sizeof(T) >= FrameMemory::MinBytes)
                FrameMemory::Release(block, count * sizeof(T));
            else
                std::allocator<T>::deallocate(block, count);
        }
#endif
        template <class U>
        struct rebind
        {
            using other = TUnfilled<U>;
        };
        TUnfilled() = default;
        template <class U>
        TUnfilled(const TUnfilled<U>&) noexcept
        {
        }
        template <class U>
        void construct(U* at) noexcept
        {
            ::new (static_cast<void*>(at)) U;
        }
        template <class U, class... A>
        void construct(U* at, A&&... values)
        {
            ::new (static_cast<void*>(at)) U(std::forward<A>(values)...);
        }
    };
    using TPixels = std::vector<std::uint8_t, TUnfilled<std::uint8_t>>;

    // The pixels of a source, made once for every copy of the image.
    struct TMadePixels
    {
        std::shared_ptr<const TPixelSource> Source;
        std::once_flag Once;
        std::shared_ptr<TPixels> Pixels;
        std::atomic<bool> Made{false};  // Pixels is set
    };
    const std::uint8_t* MadeBits() const;

    int width_ = 0;
    int height_ = 0;
    TPixelFormat format_ = TPixelFormat::Bgr24;
    std::shared_ptr<TPixels> pixels_;
    std::shared_ptr<TMadePixels> made_;
};
