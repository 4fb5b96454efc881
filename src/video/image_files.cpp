#include "video/image_files.h"

#include "platform/exception.h"

#include <turbojpeg.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Files larger than the largest image we accept plus headroom are refused before reading.
constexpr std::uint64_t MaxImageFileBytes = std::uint64_t(MaxImageSide) * MaxImageSide * 4 + (1u << 20);

struct TjDeleter
{
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

// TurboJPEG handles are not thread-safe but cheap to keep: one of each kind per thread.
tjhandle Compressor()
{
    thread_local TjHandle handle(tjInitCompress());
    if (!handle)
        throw Exception("Unable to start the JPEG encoder");
    return handle.get();
}

tjhandle Decompressor()
{
    thread_local TjHandle handle(tjInitDecompress());
    if (!handle)
        throw Exception("Unable to start the JPEG decoder");
    return handle.get();
}

void CheckSize(int width, int height)
{
    if (width <= 0 || height <= 0 || width > MaxImageSide || height > MaxImageSide)
        throw Exception("Image size " + std::to_string(width) + " x " + std::to_string(height) +
                        " is outside the limit of " + std::to_string(MaxImageSide) + " x " +
                        std::to_string(MaxImageSide));
}

// libjpeg only warns about a stream that stops early and fills the rest with gray. A complete
// image ends its last scan with an EOI marker; neither marker can occur inside entropy-coded
// data (0xFF is stuffed there), so an EOI after the last SOS means the stream is whole.
bool HasEndAfterLastScan(const std::uint8_t* data, std::size_t size)
{
    std::size_t lastScan = 0;
    bool sawScan = false;
    bool endAfterScan = false;
    for (std::size_t i = 0; i + 1 < size; ++i) {
        if (data[i] != 0xFF)
            continue;
        if (data[i + 1] == 0xDA) {
            lastScan = i;
            sawScan = true;
            endAfterScan = false;
        } else if (data[i + 1] == 0xD9 && sawScan && i > lastScan) {
            endAfterScan = true;
        }
    }
    return endAfterScan;
}

std::uint16_t Get16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
void Put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

constexpr std::size_t BmpFileHeaderSize = 14;
constexpr std::size_t BmpInfoHeaderSize = 40;

std::vector<std::uint8_t> ReadWholeFile(const std::string& path)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        throw Exception("Unable to open image file " + path + ": " + std::strerror(errno));
    std::vector<std::uint8_t> data;
    std::uint8_t chunk[65536];
    for (;;) {
        std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        if (got > 0) {
            if (data.size() + got > MaxImageFileBytes)
                throw Exception("Image file " + path + " is too large");
            data.insert(data.end(), chunk, chunk + got);
        }
        if (got < sizeof chunk) {
            if (std::ferror(file.get()))
                throw Exception("Unable to read image file " + path + ": " + std::strerror(errno));
            break;
        }
    }
    return data;
}

void WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& data)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw Exception("Unable to create image file " + path + ": " + std::strerror(errno));
    bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    int savedErrno = errno;
    ok = (std::fclose(file) == 0) && ok;
    if (!ok) {
        if (errno == 0)
            errno = savedErrno;
        std::string reason = std::strerror(errno);
        std::remove(path.c_str()); // never leave a half-written image behind
        throw Exception("Unable to write image file " + path + ": " + reason);
    }
}

} // namespace

std::vector<std::uint8_t> EncodeJpeg(const TImage& image, int quality)
{
    if (image.Empty())
        throw Exception("Cannot encode an empty image as JPEG");
    if (quality < 1 || quality > 100)
        throw Exception("JPEG quality must lie between 1 and 100");
    const bool gray = image.Format() == TPixelFormat::Gray8;
    const int subsampling = gray ? TJSAMP_GRAY : TJSAMP_420;
    unsigned long capacity = tjBufSize(image.Width(), image.Height(), subsampling);
    if (capacity == static_cast<unsigned long>(-1))
        throw Exception("Image too large to encode as JPEG");
    // Encoding straight into our own buffer saves a copy of every saved frame.
    std::vector<std::uint8_t> out(capacity);
    unsigned char* buffer = out.data();
    unsigned long size = capacity;
    tjhandle handle = Compressor();
    if (tjCompress2(handle, image.Bits(), image.Width(), static_cast<int>(image.Stride()), image.Height(),
                    gray ? TJPF_GRAY : TJPF_BGR, &buffer, &size, subsampling, quality, TJFLAG_NOREALLOC) != 0)
        throw Exception(std::string("Unable to encode JPEG image: ") + tjGetErrorStr2(handle));
    out.resize(size);
    return out;
}

TImage DecodeJpeg(const std::uint8_t* data, std::size_t size)
{
    if (!data || size == 0)
        throw Exception("JPEG image is empty");
    tjhandle handle = Decompressor();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle, data, size, &width, &height, &subsampling, &colourspace) != 0)
        throw Exception(std::string("Not a readable JPEG image: ") + tjGetErrorStr2(handle));
    if (width <= 0 || height <= 0)
        throw Exception("Not a readable JPEG image: no frame header");
    CheckSize(width, height);
    TImage image(width, height, TPixelFormat::Bgr24);
    if (tjDecompress2(handle, data, size, image.MutableBits(), width, static_cast<int>(image.Stride()), height,
                      TJPF_BGR, 0) != 0) {
        if (tjGetErrorCode(handle) != TJERR_WARNING)
            throw Exception(std::string("Unable to decode JPEG image: ") + tjGetErrorStr2(handle));
        // Cameras often send streams with small faults libjpeg mends; a cut-off one is not kept.
        if (!HasEndAfterLastScan(data, size))
            throw Exception("JPEG image is truncated");
    }
    return image;
}

std::vector<std::uint8_t> EncodeBmp(const TImage& image)
{
    if (image.Empty())
        throw Exception("Cannot encode an empty image as BMP");
    const std::size_t width = static_cast<std::size_t>(image.Width());
    const std::size_t rowBytes = (width * 3 + 3) & ~std::size_t(3);
    const std::size_t pixelBytes = rowBytes * static_cast<std::size_t>(image.Height());
    const std::size_t offset = BmpFileHeaderSize + BmpInfoHeaderSize;
    if (offset + pixelBytes > 0xFFFFFFFFu)
        throw Exception("Image too large to encode as BMP");
    std::vector<std::uint8_t> out(offset + pixelBytes, 0);
    std::uint8_t* h = out.data();
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, std::uint32_t(out.size()));
    Put32(h + 10, std::uint32_t(offset));
    std::uint8_t* info = h + BmpFileHeaderSize;
    Put32(info + 0, std::uint32_t(BmpInfoHeaderSize));
    Put32(info + 4, std::uint32_t(image.Width()));
    Put32(info + 8, std::uint32_t(image.Height())); // positive: rows stored bottom-up
    Put16(info + 12, 1);                             // planes
    Put16(info + 14, 24);                            // bits per pixel
    Put32(info + 16, 0);                             // BI_RGB
    Put32(info + 20, std::uint32_t(pixelBytes));
    Put32(info + 24, 2835); // 72 dots per inch
    Put32(info + 28, 2835);
    const bool gray = image.Format() == TPixelFormat::Gray8;
    for (int y = 0; y < image.Height(); ++y) {
        std::uint8_t* dst = h + offset + rowBytes * static_cast<std::size_t>(image.Height() - 1 - y);
        const std::uint8_t* src = image.Row(y);
        if (!gray) {
            std::memcpy(dst, src, width * 3);
        } else {
            for (std::size_t x = 0; x < width; ++x)
                dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = src[x];
        }
    }
    return out;
}

TImage DecodeBmp(const std::uint8_t* data, std::size_t size)
{
    if (!data || size == 0)
        throw Exception("BMP image is empty");
    if (size < BmpFileHeaderSize + BmpInfoHeaderSize || data[0] != 'B' || data[1] != 'M')
        throw Exception("Not a BMP image");
    const std::uint8_t* info = data + BmpFileHeaderSize;
    const std::uint32_t offset = Get32(data + 10);
    const std::uint32_t infoSize = Get32(info);
    const std::int32_t width = static_cast<std::int32_t>(Get32(info + 4));
    const std::int32_t rawHeight = static_cast<std::int32_t>(Get32(info + 8));
    const int bits = Get16(info + 14);
    const std::uint32_t compression = Get32(info + 16);
    if (infoSize < BmpInfoHeaderSize || Get16(info + 12) != 1)
        throw Exception("Unsupported BMP header");
    if ((bits != 24 && bits != 32) || compression != 0)
        throw Exception("Unsupported BMP format: only uncompressed 24- and 32-bit images are read");
    if (rawHeight == INT32_MIN)
        throw Exception("Invalid BMP image size");
    const bool topDown = rawHeight < 0;
    const int height = topDown ? -rawHeight : rawHeight;
    CheckSize(width, height);
    const std::size_t bytesPerPixel = static_cast<std::size_t>(bits / 8);
    const std::uint64_t rowBytes = (std::uint64_t(width) * bytesPerPixel + 3) & ~std::uint64_t(3);
    if (offset < BmpFileHeaderSize + infoSize || std::uint64_t(offset) + rowBytes * std::uint64_t(height) > size)
        throw Exception("BMP image is truncated");
    TImage image(width, height, TPixelFormat::Bgr24);
    std::uint8_t* out = image.MutableBits();
    for (int y = 0; y < height; ++y) {
        const int fileRow = topDown ? y : height - 1 - y;
        const std::uint8_t* src = data + offset + rowBytes * static_cast<std::uint64_t>(fileRow);
        std::uint8_t* dst = out + image.Stride() * static_cast<std::size_t>(y);
        if (bytesPerPixel == 3) {
            std::memcpy(dst, src, image.Stride());
        } else {
            for (int x = 0; x < width; ++x) {
                dst[3 * x] = src[4 * x];
                dst[3 * x + 1] = src[4 * x + 1];
                dst[3 * x + 2] = src[4 * x + 2];
            }
        }
    }
    return image;
}

TImage ReadJpegFile(const std::string& path)
{
    std::vector<std::uint8_t> data = ReadWholeFile(path);
    try {
        return DecodeJpeg(data);
    } catch (const Exception& e) {
        throw Exception("Unable to read JPEG file " + path + ": " + e.Message());
    }
}

void WriteJpegFile(const std::string& path, const TImage& image, int quality)
{
    WriteWholeFile(path, EncodeJpeg(image, quality));
}

TImage ReadBmpFile(const std::string& path)
{
    std::vector<std::uint8_t> data = ReadWholeFile(path);
    try {
        return DecodeBmp(data);
    } catch (const Exception& e) {
        throw Exception("Unable to read BMP file " + path + ": " + e.Message());
    }
}

void WriteBmpFile(const std::string& path, const TImage& image)
{
    WriteWholeFile(path, EncodeBmp(image));
}
