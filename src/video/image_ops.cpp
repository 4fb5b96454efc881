#include "video/image_ops.h"

#include "platform/exception.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Fixed-point weights with 8 fractional bits: exact enough for 8-bit samples and far cheaper
// than floating point per sample.
constexpr int FracBits = 8;
constexpr int One = 1 << FracBits;

struct TTap
{
    int first;  // index of the left (upper) source sample
    int second; // index of the right (lower) source sample
    int weight; // weight of the second sample, 0..One
};

// Source taps for each destination index along one axis.
std::vector<TTap> Taps(int source, int destination)
{
    std::vector<TTap> taps(static_cast<std::size_t>(destination));
    for (int i = 0; i < destination; ++i) {
        // Position of the destination pixel centre in source coordinates, in fixed point.
        long long pos = ((2LL * i + 1) * source * One) / (2LL * destination) - One / 2;
        pos = std::clamp(pos, 0LL, static_cast<long long>(source - 1) * One);
        TTap& t = taps[static_cast<std::size_t>(i)];
        t.first = static_cast<int>(pos >> FracBits);
        t.weight = static_cast<int>(pos & (One - 1));
        t.second = std::min(t.first + 1, source - 1);
    }
    return taps;
}

} // namespace

TImage ScaleBilinear(const TImage& image, int width, int height)
{
    if (image.Empty())
        throw Exception("Cannot scale an empty image");
    if (width <= 0 || height <= 0)
        throw Exception("Invalid size for scaling: " + std::to_string(width) + " x " + std::to_string(height));
    if (width == image.Width() && height == image.Height())
        return image;
    const int channels = image.Channels();
    const std::vector<TTap> xs = Taps(image.Width(), width);
    const std::vector<TTap> ys = Taps(image.Height(), height);
    TImage result(width, height, image.Format());
    std::uint8_t* out = result.MutableBits();
    for (int y = 0; y < height; ++y) {
        const TTap& ty = ys[static_cast<std::size_t>(y)];
        const std::uint8_t* r0 = image.Row(ty.first);
        const std::uint8_t* r1 = image.Row(ty.second);
        std::uint8_t* dst = out + result.Stride() * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x) {
            const TTap& tx = xs[static_cast<std::size_t>(x)];
            const int a = tx.first * channels;
            const int b = tx.second * channels;
            for (int c = 0; c < channels; ++c) {
                const int top = r0[a + c] * (One - tx.weight) + r0[b + c] * tx.weight;
                const int bottom = r1[a + c] * (One - tx.weight) + r1[b + c] * tx.weight;
                const int value = top * (One - ty.weight) + bottom * ty.weight;
                *dst++ = static_cast<std::uint8_t>((value + (1 << (2 * FracBits - 1))) >> (2 * FracBits));
            }
        }
    }
    return result;
}

namespace {

// A half turn reads the pixels in reverse order: rows have no padding, so the whole frame is one
// run of pixels copied back to front.
template <std::size_t Channels>
void HalfTurn(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels)
{
    const std::uint8_t* src = from + pixels * Channels;
    for (std::size_t i = 0; i < pixels; ++i) {
        src -= Channels;
        std::memcpy(to + i * Channels, src, Channels);
    }
}

// A quarter turn reads columns and writes rows. Done a tile at a time, the tile's source rows stay
// in the cache while its columns are read, instead of every pixel of a column costing a miss.
// clockwise: (x, y) -> (h-1-y, x); otherwise (x, y) -> (y, w-1-x).
template <std::size_t Channels>
void QuarterTurn(const std::uint8_t* from, std::uint8_t* to, int w, int h, bool clockwise)
{
    constexpr int Tile = 32;
    const std::size_t inStride = static_cast<std::size_t>(w) * Channels;
    const std::size_t outStride = static_cast<std::size_t>(h) * Channels;
    for (int y0 = 0; y0 < h; y0 += Tile) {
        const int y1 = std::min(h, y0 + Tile);
        for (int x0 = 0; x0 < w; x0 += Tile) {
            const int x1 = std::min(w, x0 + Tile);
            for (int x = x0; x < x1; ++x) {
                const std::uint8_t* src =
                    from + static_cast<std::size_t>(y0) * inStride + static_cast<std::size_t>(x) * Channels;
                if (clockwise) {
                    std::uint8_t* dst = to + static_cast<std::size_t>(x) * outStride +
                                        static_cast<std::size_t>(h - 1 - y0) * Channels;
                    for (int y = y0; y < y1; ++y, src += inStride, dst -= Channels)
                        std::memcpy(dst, src, Channels);
                } else {
                    std::uint8_t* dst = to + static_cast<std::size_t>(w - 1 - x) * outStride +
                                        static_cast<std::size_t>(y0) * Channels;
                    for (int y = y0; y < y1; ++y, src += inStride, dst += Channels)
                        std::memcpy(dst, src, Channels);
                }
            }
        }
    }
}

template <std::size_t Channels>
void Turn(const TImage& image, TImage& result, int turns)
{
    if (turns == 2)
        HalfTurn<Channels>(image.Bits(), result.MutableBits(),
                           static_cast<std::size_t>(image.Width()) * static_cast<std::size_t>(image.Height()));
    else
        QuarterTurn<Channels>(image.Bits(), result.MutableBits(), image.Width(), image.Height(), turns == 1);
}

} // namespace

TImage Rotate(const TImage& image, int degrees)
{
    if (degrees % 90 != 0)
        throw Exception("Unsupported rotation angle: " + std::to_string(degrees));
    const int turns = ((degrees / 90) % 4 + 4) % 4;
    if (turns == 0 || image.Empty())
        return image;
    const int w = image.Width();
    const int h = image.Height();
    TImage result = turns == 2 ? TImage::ForOverwrite(w, h, image.Format())
                               : TImage::ForOverwrite(h, w, image.Format());
    if (image.Format() == TPixelFormat::Gray8)
        Turn<1>(image, result, turns);
    else
        Turn<3>(image, result, turns);
    return result;
}
