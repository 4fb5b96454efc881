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

TImage Rotate(const TImage& image, int degrees)
{
    if (degrees % 90 != 0)
        throw Exception("Unsupported rotation angle: " + std::to_string(degrees));
    const int turns = ((degrees / 90) % 4 + 4) % 4;
    if (turns == 0 || image.Empty())
        return image;
    const int w = image.Width();
    const int h = image.Height();
    const std::size_t channels = static_cast<std::size_t>(image.Channels());
    TImage result = turns == 2 ? TImage(w, h, image.Format()) : TImage(h, w, image.Format());
    std::uint8_t* out = result.MutableBits();
    const std::size_t outStride = result.Stride();
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = image.Row(y);
        for (int x = 0; x < w; ++x, src += channels) {
            int dx, dy;
            switch (turns) {
            case 1: // clockwise: the left column becomes the top row
                dx = h - 1 - y;
                dy = x;
                break;
            case 2:
                dx = w - 1 - x;
                dy = h - 1 - y;
                break;
            default: // anticlockwise: the top row becomes the left column
                dx = y;
                dy = w - 1 - x;
                break;
            }
            std::memcpy(out + outStride * static_cast<std::size_t>(dy) + channels * static_cast<std::size_t>(dx), src,
                        channels);
        }
    }
    return result;
}
