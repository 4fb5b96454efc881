#include "video/image_files.h"
#include "video/frame_planes.h"
#include "video/picture_file.h"

#include "platform/atomic_file.h"
#include "platform/exception.h"
#include "video/image_primitives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// BMP files hold at most four bytes a pixel (row padding included) plus headers.
constexpr std::uint64_t MaxBmpFileBytes = std::uint64_t(MaxImagePixels) * 4 + (1u << 20);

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

// The encoder's output room of this thread, at least bytes long. Room grown past KeptEncoderRoom
// for a picture far larger than a camera's is given back at the next smaller call.
unsigned char* EncoderRoom(unsigned long bytes)
{
    constexpr unsigned long KeptEncoderRoom = 16ul << 20;
    thread_local std::unique_ptr<unsigned char[]> room;
    thread_local unsigned long roomBytes = 0;
    if (bytes > roomBytes || (roomBytes > KeptEncoderRoom && bytes <= KeptEncoderRoom)) {
        room.reset();
        roomBytes = 0;
        room.reset(new unsigned char[bytes]);
        roomBytes = bytes;
    }
    return room.get();
}

thread_local TjHandle decompressor;

tjhandle Decompressor()
{
    if (!decompressor)
        decompressor.reset(tjInitDecompress());
    if (!decompressor)
        throw Exception("Unable to start the JPEG decoder");
    return decompressor.get();
}

// A decode that stopped half-way can leave the handle inside the old stream (the next header
// read then finds "two SOI markers"): a failed handle is replaced.
void DropDecompressor() { decompressor.reset(); }

void CheckSize(int width, int height)
{
    if (width <= 0 || height <= 0 || width > MaxImageSide || height > MaxImageSide ||
        std::int64_t(width) * height > MaxImagePixels)
        throw Exception("Image size " + std::to_string(width) + " x " + std::to_string(height) +
                        " is outside the limit of " + std::to_string(MaxImageSide) + " pixels a side and " +
                        std::to_string(MaxImagePixels) + " pixels");
}

// Walks the markers of a JPEG stream the way libjpeg finds them, so nothing it reads past can end
// the walk early: stray bytes before a marker, fill bytes and stuffed zeros are skipped (the
// entropy-coded data after a scan header with them), and the markers without a length (TEM, RST0
// to RST7) take two bytes. visit(marker, at, length) sees every other marker, at pointing at the
// segment's length bytes (length 0 for SOI and EOI, which have none), and returns whether to go
// on. The walk ends at the end of the data, after EOI, and at a length that does not fit.
template <class Visit>
void WalkJpegMarkers(const std::uint8_t* data, std::size_t size, Visit&& visit)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return;
    std::size_t at = 2;
    for (;;) {
        // The scans' data is most of the stream and walked for every camera picture: the next
        // 0xFF is found many bytes at a time.
        const void* next = at < size ? std::memchr(data + at, 0xFF, size - at) : nullptr;
        at = next ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - data) : size;
        while (at < size && data[at] == 0xFF)
            ++at;
        if (at >= size)
            return;
        const std::uint8_t marker = data[at++];
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD8 || marker == 0xD9) {
            visit(marker, at, std::size_t(0));
            return;
        }
        if (at + 2 > size)
            return;
        const std::size_t length = std::size_t(data[at]) << 8 | data[at + 1];
        if (length < 2 || at + length > size || !visit(marker, at, length))
            return;
        at += length;
    }
}

// The fewest bytes of compressed data an image of this frame header can be decoded from without
// warnings: with Huffman coding every block of every component gets at least one bit of DC data
// in some scan, so the component
// with the fewest 8 x 8 blocks gives a floor. Zero when the header cannot be found (the decoder
// then says what is wrong). A hostile camera declares a huge image in a few hundred bytes to make
// us allocate and decode it; this refuses it before anything is allocated.
std::uint64_t LeastJpegDataBytes(const std::uint8_t* data, std::size_t size)
{
    std::uint64_t least = 0;
    WalkJpegMarkers(data, size, [&](std::uint8_t marker, std::size_t at, std::size_t length) {
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA)
            return false;  // no frame header before the data: the decoder refuses the stream itself
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (!frame)
            return true;
        // Arithmetic coding can store a flat block in less than a bit: no floor for it (the pixel
        // cap still holds), and no camera sends it.
        if (marker >= 0xC9 || length < 8)
            return false;
        const std::uint8_t* f = data + at + 2;
        const std::uint64_t height = std::uint64_t(f[1]) << 8 | f[2];
        const std::uint64_t width = std::uint64_t(f[3]) << 8 | f[4];
        const int components = f[5];
        if (components < 1 || length < 8 + 3 * std::size_t(components))
            return false;
        int hMax = 1, vMax = 1;
        for (int c = 0; c < components; ++c) {
            hMax = std::max(hMax, f[6 + 3 * c + 1] >> 4);
            vMax = std::max(vMax, f[6 + 3 * c + 1] & 15);
        }
        std::uint64_t fewest = ~std::uint64_t(0);
        for (int c = 0; c < components; ++c) {
            const std::uint64_t h = std::max(f[6 + 3 * c + 1] >> 4, 1), v = std::max(f[6 + 3 * c + 1] & 15, 1);
            const std::uint64_t columns = ((width * h + hMax - 1) / hMax + 7) / 8;
            const std::uint64_t rows = ((height * v + vMax - 1) / vMax + 7) / 8;
            fewest = std::min(fewest, columns * rows);
        }
        least = fewest / 8;
        return false;
    });
    return least;
}

// The scans the decoder will run through, up to the end marker.
std::uint64_t JpegScanCount(const std::uint8_t* data, std::size_t size)
{
    std::uint64_t scans = 0;
    WalkJpegMarkers(data, size, [&](std::uint8_t marker, std::size_t, std::size_t) {
        scans += marker == 0xDA;
        return true;
    });
    return scans;
}

// Every scan passes over all blocks of its components, so a stream that repeats its scans costs
// their number times its pixels: 490 scans of 16384 x 2440 pixels in 121 KB took 8 s to decode,
// in every frame. Encoders use about ten scans; this leaves twice that at the largest size.
constexpr std::uint64_t MaxJpegScanPixels = std::uint64_t(MaxImagePixels) * 20;

// libjpeg's warnings for data that ends early ("premature end of data segment", "premature end
// of JPEG file"): the rest of the image is made up.
bool IsPrematureEnd(const char* message)
{
    const std::string text = message ? message : "";
    for (const char* word : {"Premature end", "premature end"})
        if (text.find(word) != std::string::npos)
            return true;
    return false;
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

// Reads a file of at most limit bytes; a larger one is refused by its size before it is read,
// or, when it has none (a device, a pipe), as soon as it passes the limit. looksRight, when
// given, sees the first chunk read and may refuse the file at once.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::uint64_t limit,
                                        bool (*looksRight)(const std::uint8_t*, std::size_t) = nullptr)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        throw Exception("Unable to open image file " + path + ": " + std::strerror(errno));
    struct stat info;
    if (fstat(fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode) && std::uint64_t(info.st_size) > limit)
        throw Exception("Image file " + path + " is too large");
    std::vector<std::uint8_t> data;
    std::uint8_t chunk[65536];
    for (;;) {
        std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        if (got > 0) {
            if (data.size() + got > limit)
                throw Exception("Image file " + path + " is too large");
            if (data.empty() && looksRight && !looksRight(chunk, got))
                throw Exception("Image file " + path + " is not of its kind");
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

// The bytes of the regular file at fd, read into this thread's room (kept from call to call: a
// stored picture is read ten or more times a second while a recording plays); size is set to
// their count. A file above limit is refused by its size before it is read, or when it grows
// past it.
const std::uint8_t* ReadIntoRoom(int fd, const std::string& path, std::uint64_t size, std::uint64_t limit,
                                 std::size_t& got)
{
    constexpr std::size_t KeptReadRoom = 16u << 20;
    thread_local std::unique_ptr<char[]> room;
    thread_local std::size_t roomBytes = 0;
    const auto grow = [](std::size_t want, std::size_t kept) {
        if (want > roomBytes || (roomBytes > KeptReadRoom && want <= KeptReadRoom)) {
            std::unique_ptr<char[]> grown(new char[want]);
            std::copy(room.get(), room.get() + kept, grown.get());
            room = std::move(grown);
            roomBytes = want;
        }
        return std::span<char>(room.get(), roomBytes);
    };
    int error = 0;
    switch (ReadOpenFile(fd, size, limit, grow, got, error)) {
    case TOpenFileRead::Whole:
        return reinterpret_cast<const std::uint8_t*>(room.get());
    case TOpenFileRead::TooLarge:
        throw Exception("Image file " + path + " is too large");
    case TOpenFileRead::Failed:
        break;
    }
    throw Exception("Unable to read image file " + path + ": " + std::strerror(error));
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

namespace {

// The frame size of a JPEG stream, after every check that can be made before decoding it; its
// chroma subsampling and colour space when asked for.
void CheckJpegHeader(tjhandle handle, const std::uint8_t* data, std::size_t size, int& width, int& height,
                     int* subsamplingOut = nullptr, int* colourspaceOut = nullptr)
{
    if (!data || size == 0)
        throw Exception("JPEG image is empty");
    int subsampling = 0, colourspace = 0;
    width = 0;
    height = 0;
    if (tjDecompressHeader3(handle, data, size, &width, &height, &subsampling, &colourspace) != 0) {
        const std::string message = tjGetErrorStr2(handle);
        DropDecompressor();
        throw Exception("Not a readable JPEG image: " + message);
    }
    if (width <= 0 || height <= 0)
        throw Exception("Not a readable JPEG image: no frame header");
    CheckSize(width, height);
    if (LeastJpegDataBytes(data, size) > size)
        throw Exception("JPEG image is truncated: " + std::to_string(size) + " bytes cannot hold " +
                        std::to_string(width) + " x " + std::to_string(height) + " pixels");
    const std::uint64_t scans = JpegScanCount(data, size);
    if (scans * std::uint64_t(width) * std::uint64_t(height) > MaxJpegScanPixels)
        throw Exception("JPEG image has too many scans: " + std::to_string(scans) + " of " + std::to_string(width) +
                        " x " + std::to_string(height) + " pixels");
    if (subsamplingOut)
        *subsamplingOut = subsampling;
    if (colourspaceOut)
        *colourspaceOut = colourspace;
}

// Runs one decode call (0 on success) of the stream with the decoder's checks of the result.
template <class Call>
void CheckedDecompress(tjhandle handle, const std::uint8_t* data, std::size_t size, Call&& call)
{
    if (call() != 0) {
        const bool warning = tjGetErrorCode(handle) == TJERR_WARNING;
        const std::string message = tjGetErrorStr2(handle);
        DropDecompressor();
        if (!warning)
            throw Exception("Unable to decode JPEG image: " + message);
        // Cameras often send streams with small faults libjpeg mends; a cut-off one is not kept,
        // also when an end marker follows the cut.
        if (IsPrematureEnd(message.c_str()) || !HasEndAfterLastScan(data, size))
            throw Exception("JPEG image is truncated");
    }
}

void DecompressJpeg(tjhandle handle, const std::uint8_t* data, std::size_t size, std::uint8_t* bits, int width,
                    int stride, int height, int pixelFormat)
{
    // LIMITSCANS refuses progressive streams of hundreds of scans, which take ages to decode.
    CheckedDecompress(handle, data, size, [&] {
        return tjDecompress2(handle, data, size, bits, width, stride, height, pixelFormat, TJFLAG_LIMITSCANS);
    });
}

// The planes of a decoded JPEG, each as large as the decoder makes it (a side padded to the
// chroma block where the picture's is not a multiple of it), and the luma at the picture's size.
class TJpegPlanes final : public TPixelSource
{
public:
    TJpegPlanes(int width, int height, int subsampling) : width_(width), height_(height), subsampling_(subsampling)
    {
        const int count = subsampling == TJSAMP_GRAY ? 1 : 3;
        for (int c = 0; c < count; ++c)
            planes_[c] = TImage::ForOverwrite(tjPlaneWidth(c, width, subsampling), tjPlaneHeight(c, height, subsampling),
                                              TPixelFormat::Gray8);
    }

    void Decode(tjhandle handle, const std::uint8_t* data, std::size_t size)
    {
        unsigned char* planes[3] = {};
        int strides[3] = {};
        for (int c = 0; c < 3 && !planes_[c].Empty(); ++c) {
            planes[c] = planes_[c].MutableBits();
            strides[c] = planes_[c].Width();
        }
        CheckedDecompress(handle, data, size, [&] {
            return tjDecompressToYUVPlanes(handle, data, size, planes, width_, strides, height_, TJFLAG_LIMITSCANS);
        });
        const TImage& y = planes_[0];
        if (y.Width() == width_ && y.Height() == height_) {
            luma_ = y;
            return;
        }
        luma_ = TImage::ForOverwrite(width_, height_, TPixelFormat::Gray8);
        for (int row = 0; row < height_; ++row)
            std::memcpy(luma_.MutableRow(row), y.Row(row), static_cast<std::size_t>(width_));
    }

    void Fill(std::uint8_t* bgr) const override
    {
        if (jpeg_) {
            // The colour the straight decode gives, with its upsampled chroma: a stored picture
            // looks the same whichever way the player reads it. It decoded whole before.
            try {
                DecompressJpeg(Decompressor(), jpeg_->data(), jpeg_->size(), bgr, width_, width_ * 3, height_, TJPF_BGR);
            } catch (const Exception&) {
                std::memset(bgr, 0, static_cast<std::size_t>(width_) * height_ * 3);
            }
            return;
        }
        const unsigned char* planes[3] = {};
        int strides[3] = {};
        PlanesOf(planes, strides);
        // The planes decoded whole, so the conversion cannot fail on them; should it, the
        // picture is black rather than undefined.
        if (tjDecodeYUVPlanes(Decompressor(), planes, strides, subsampling_, bgr, width_, width_ * 3, height_, TJPF_BGR,
                              0) != 0) {
            DropDecompressor();
            std::memset(bgr, 0, static_cast<std::size_t>(width_) * height_ * 3);
        }
    }

    const TImage& Luma() const override { return luma_; }

    std::vector<std::size_t> BlockBytes() const override
    {
        std::vector<std::size_t> blocks;
        for (const TImage& plane : planes_)
            if (!plane.Empty())
                blocks.push_back(plane.ByteSize());
        if (!luma_.Empty() && !luma_.SharesPixelsWith(planes_[0]))
            blocks.push_back(luma_.ByteSize());
        return blocks;
    }

    // The JPEG of these planes at their own subsampling, without a colour conversion, into
    // buffer of size bytes; size is set to the JPEG's. False when the encoder fails.
    bool Compress(tjhandle handle, int quality, unsigned char* buffer, unsigned long& size) const
    {
        const unsigned char* planes[3] = {};
        int strides[3] = {};
        PlanesOf(planes, strides);
        return tjCompressFromYUVPlanes(handle, planes, width_, strides, height_, subsampling_, &buffer, &size, quality,
                                       TJFLAG_NOREALLOC) == 0;
    }
    int Subsampling() const { return subsampling_; }
    const TImage& Plane(int c) const { return planes_[c]; }
    // Makes the colour from these bytes, the JPEG the planes were decoded from, rather than
    // from the planes.
    void KeepJpeg(std::shared_ptr<const std::vector<std::uint8_t>> jpeg) { jpeg_ = std::move(jpeg); }

private:
    void PlanesOf(const unsigned char* (&planes)[3], int (&strides)[3]) const
    {
        for (int c = 0; c < 3 && !planes_[c].Empty(); ++c) {
            planes[c] = planes_[c].Bits();
            strides[c] = planes_[c].Width();
        }
    }

    int width_;
    int height_;
    int subsampling_;
    TImage planes_[3];
    TImage luma_;
    std::shared_ptr<const std::vector<std::uint8_t>> jpeg_;
};

// The planes of a camera's frame that nothing has written since it was decoded; null for any
// other image (a written image has its own pixels and no luma).
const TJpegPlanes* PlanesOf(const TImage& image)
{
    return dynamic_cast<const TJpegPlanes*>(image.Source());
}

} // namespace

bool FramePlanesOf(const TImage& image, TFramePlanes& planes)
{
    const TJpegPlanes* source = PlanesOf(image);
    if (!source || source->Subsampling() == TJSAMP_GRAY)
        return false;
    const int wide = tjMCUWidth[source->Subsampling()] / 8;
    const int high = tjMCUHeight[source->Subsampling()] / 8;
    if (wide > 2 || high > 2)
        return false;
    for (int c = 0; c < 3; ++c) {
        planes.Plane[c] = source->Plane(c).Bits();
        planes.Stride[c] = source->Plane(c).Stride();
    }
    planes.ChromaShiftX = wide / 2;
    planes.ChromaShiftY = high / 2;
    return true;
}

void TFramePlanes::RowToBgr(int y, int begin, int end, std::uint8_t* bgr) const
{
    const std::size_t chromaRow = static_cast<std::size_t>(y >> ChromaShiftY);
    YCbCrRowToBgr(Plane[0] + Stride[0] * static_cast<std::size_t>(y), Plane[1] + Stride[1] * chromaRow,
                  Plane[2] + Stride[2] * chromaRow, ChromaShiftX, begin, end, bgr);
}

// The picture's JPEG: a camera's frame that still carries its planes is encoded from them at
// their subsampling (its colour need not be made, and is not converted back), any other at 4:2:0,
// or gray for a gray image.
std::vector<std::uint8_t> EncodeJpeg(const TImage& image, int quality)
{
    if (image.Empty())
        throw Exception("Cannot encode an empty image as JPEG");
    if (quality < 1 || quality > 100)
        throw Exception("JPEG quality must lie between 1 and 100");
    const TJpegPlanes* planes = PlanesOf(image);
    const bool gray = image.Format() == TPixelFormat::Gray8;
    const int subsampling = planes ? planes->Subsampling() : gray ? TJSAMP_GRAY : TJSAMP_420;
    unsigned long capacity = tjBufSize(image.Width(), image.Height(), subsampling);
    if (capacity == static_cast<unsigned long>(-1))
        throw Exception("Image too large to encode as JPEG");
    // The encoder needs room for the worst case, about twice the picture's pixels; the result is
    // a tenth of that. A buffer of that size made and zero-filled for every frame cost more than
    // a third of the encode (fresh pages, each written twice), so the room is kept per thread
    // and only the result is copied out.
    unsigned char* buffer = EncoderRoom(capacity);
    unsigned long size = capacity;
    tjhandle handle = Compressor();
    const bool encoded = planes ? planes->Compress(handle, quality, buffer, size)
                                : tjCompress2(handle, image.Bits(), image.Width(), static_cast<int>(image.Stride()),
                                              image.Height(), gray ? TJPF_GRAY : TJPF_BGR, &buffer, &size,
                                              subsampling, quality, TJFLAG_NOREALLOC) == 0;
    if (!encoded)
        throw Exception(std::string("Unable to encode JPEG image: ") + tjGetErrorStr2(handle));
    return std::vector<std::uint8_t>(buffer, buffer + size);
}

namespace {

// DecodeJpegToPlanes; a stored picture's colour, when made, is the straight decode's of its bytes.
TImage DecodePlanes(const std::uint8_t* data, std::size_t size, bool stored)
{
    tjhandle handle = Decompressor();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    CheckJpegHeader(handle, data, size, width, height, &subsampling, &colourspace);
    if ((colourspace != TJCS_YCbCr && colourspace != TJCS_GRAY) || subsampling < 0 || subsampling >= TJ_NUMSAMP)
        return DecodeJpeg(data, size);
    auto planes = std::make_shared<TJpegPlanes>(width, height, subsampling);
    planes->Decode(handle, data, size);
    if (stored)
        planes->KeepJpeg(std::make_shared<const std::vector<std::uint8_t>>(data, data + size));
    return TImage::FromSource(width, height, std::move(planes));
}

} // namespace

TImage DecodeJpegToPlanes(const std::uint8_t* data, std::size_t size)
{
    return DecodePlanes(data, size, false);
}

TImage DecodeJpeg(const std::uint8_t* data, std::size_t size)
{
    tjhandle handle = Decompressor();
    int width = 0, height = 0;
    CheckJpegHeader(handle, data, size, width, height);
    TImage image = TImage::ForOverwrite(width, height, TPixelFormat::Bgr24);
    DecompressJpeg(handle, data, size, image.MutableBits(), width, static_cast<int>(image.Stride()), height, TJPF_BGR);
    return image;
}

TImage DecodeJpegToCover(const std::uint8_t* data, std::size_t size, int width, int height)
{
    tjhandle handle = Decompressor();
    int w = 0, h = 0;
    CheckJpegHeader(handle, data, size, w, h);
    // libjpeg scales by n/8 as it decodes, at a fraction of the work and memory of the whole
    // picture: the smallest factor whose picture still covers width x height (the picture's own
    // size when it is smaller), never larger than the picture.
    const int needW = std::min(std::max(width, 1), w), needH = std::min(std::max(height, 1), h);
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    int bestW = w, bestH = h;
    for (int i = 0; factors && i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (f.num > f.denom)
            continue;
        const int sw = TJSCALED(w, f), sh = TJSCALED(h, f);
        if (sw >= needW && sh >= needH && sw < bestW) {
            bestW = sw;
            bestH = sh;
        }
    }
    TImage image = TImage::ForOverwrite(bestW, bestH, TPixelFormat::Bgr24);
    DecompressJpeg(handle, data, size, image.MutableBits(), bestW, static_cast<int>(image.Stride()), bestH, TJPF_BGR);
    return image;
}

void DecodeJpegInto32(const std::uint8_t* data, std::size_t size, std::uint8_t* bits, std::ptrdiff_t stride,
                      int width, int height)
{
    tjhandle handle = Decompressor();
    int w = 0, h = 0;
    CheckJpegHeader(handle, data, size, w, h);
    if (w != width || h != height)
        throw Exception("JPEG image is " + std::to_string(w) + " x " + std::to_string(h) + ", not " +
                        std::to_string(width) + " x " + std::to_string(height));
    // Blue, green, red and a fourth byte the decoder sets to 255: 0xffRRGGBB words on this
    // little-endian machine.
    static_assert(std::endian::native == std::endian::little);
    DecompressJpeg(handle, data, size, bits, width, static_cast<int>(stride), height, TJPF_BGRX);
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
        if (bytesPerPixel == 3)
            std::memcpy(dst, src, image.Stride());
        else
            BgrxRowToBgr(src, dst, width);
    }
    return image;
}

TImage ReadJpegFile(const std::string& path)
{
    // A JPEG starts with its start-of-image marker; anything else is refused at the first chunk.
    std::vector<std::uint8_t> data = ReadWholeFile(path, MaxJpegFileBytes, [](const std::uint8_t* head, std::size_t size) {
        return size < 2 || (head[0] == 0xFF && head[1] == 0xD8);
    });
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
    std::vector<std::uint8_t> data = ReadWholeFile(path, MaxBmpFileBytes, [](const std::uint8_t* head, std::size_t size) {
        return size < 2 || (head[0] == 'B' && head[1] == 'M');
    });
    try {
        return DecodeBmp(data);
    } catch (const Exception& e) {
        throw Exception("Unable to read BMP file " + path + ": " + e.Message());
    }
}

namespace {

// The first two bytes of a stored picture, which say what it is; raises when there are none.
std::array<unsigned char, 2> PictureHead(const std::string& path)
{
    std::array<unsigned char, 2> head{};
    struct stat status {};
    const int fd = OpenRegularFile(path, O_RDONLY, status);
    const bool read = fd >= 0 && ::read(fd, head.data(), 2) == 2;
    if (fd >= 0)
        ::close(fd);
    if (!read)
        throw Exception("Unable to read image file " + path);
    return head;
}

} // namespace

TImage ReadPictureFile(const std::string& path)
{
    const std::array<unsigned char, 2> head = PictureHead(path);
    if (head[0] == 0xFF && head[1] == 0xD8)
        return ReadJpegFile(path);
    if (head[0] == 'B' && head[1] == 'M')
        return ReadBmpFile(path);
    throw Exception("Unknown image file format " + path);
}

TImage ReadPictureFile(const std::string& path, int width, int height)
{
    const std::array<unsigned char, 2> head = PictureHead(path);
    if (head[0] == 'B' && head[1] == 'M')
        return ReadBmpFile(path);
    if (head[0] != 0xFF || head[1] != 0xD8)
        throw Exception("Unknown image file format " + path);
    std::vector<std::uint8_t> data = ReadWholeFile(path, MaxJpegFileBytes, [](const std::uint8_t* start, std::size_t size) {
        return size < 2 || (start[0] == 0xFF && start[1] == 0xD8);
    });
    try {
        return DecodeJpegToCover(data.data(), data.size(), width, height);
    } catch (const Exception& e) {
        throw Exception("Unable to read JPEG file " + path + ": " + e.Message());
    }
}

void WriteBmpFile(const std::string& path, const TImage& image)
{
    WriteWholeFile(path, EncodeBmp(image));
}

namespace {

// The bytes of a stored picture in this thread's read room, size set to their count; null when
// there is no regular file under the name.
const std::uint8_t* ReadStoredBytes(const std::string& path, bool jpeg, std::size_t& size)
{
    size = 0;
    // Not blocking: a FIFO under the name must not wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat info;
    if (fd < 0) {
        const int error = errno;
        // A file that is there but cannot be opened is refused; no file is no picture.
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return nullptr;
        throw Exception("Unable to open image file " + path + ": " + std::strerror(error));
    }
    struct TClosed
    {
        int fd;
        ~TClosed() { close(fd); }
    } closed{fd};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    const std::uint8_t* data =
        ReadIntoRoom(fd, path, static_cast<std::uint64_t>(info.st_size), jpeg ? MaxJpegFileBytes : MaxBmpFileBytes, size);
    // As the readers above: the first bytes say whether the file is of its kind.
    if (size >= 2 && (jpeg ? !(data[0] == 0xFF && data[1] == 0xD8) : !(data[0] == 'B' && data[1] == 'M')))
        throw Exception("Image file " + path + " is not of its kind");
    return data;
}

} // namespace

std::string StoredImageFault(const std::string& path, bool jpeg, const std::string& message)
{
    return std::string("Unable to read ") + (jpeg ? "JPEG" : "BMP") + " file " + path + ": " + message;
}

namespace {

bool SameBytes(const std::shared_ptr<const std::vector<std::uint8_t>>& known, const std::uint8_t* data,
               std::size_t size)
{
    return known && known->size() == size && std::memcmp(known->data(), data, size) == 0;
}

TImage DecodeStoredBytes(const std::string& path, bool jpeg, const std::uint8_t* data, std::size_t size)
{
    try {
        return jpeg ? DecodePlanes(data, size, true) : DecodeBmp(data, size);
    } catch (const Exception& e) {
        throw Exception(StoredImageFault(path, jpeg, e.Message()));
    }
}

// The stored JPEG's bytes with the size its header gives; empty when there is no file.
TStoredJpeg StoredJpegOf(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    TStoredJpeg jpeg;
    if (!data)
        return jpeg;
    try {
        CheckJpegHeader(Decompressor(), data, size, jpeg.Width, jpeg.Height);
    } catch (const Exception& e) {
        throw Exception(StoredImageFault(path, true, e.Message()));
    }
    jpeg.Data = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    return jpeg;
}

} // namespace

TImage ReadStoredImageFile(const std::string& path, bool jpeg)
{
    return ReadStoredImageFile(path, jpeg, TStoredPicture());
}

TImage ReadStoredImageFile(const std::string& path, bool jpeg, const TStoredPicture& known)
{
    std::size_t size = 0;
    const std::uint8_t* data = ReadStoredBytes(path, jpeg, size);
    if (!data)
        return TImage();
    if (SameBytes(known.Data, data, size))
        return known.Picture;
    return DecodeStoredBytes(path, jpeg, data, size);
}

TStoredPicture ReadStoredPicture(const std::string& path, bool jpeg)
{
    std::size_t size = 0;
    const std::uint8_t* data = ReadStoredBytes(path, jpeg, size);
    TStoredPicture stored;
    if (!data)
        return stored;
    stored.Picture = DecodeStoredBytes(path, jpeg, data, size);
    if (!stored.Picture.Empty())
        stored.Data = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    return stored;
}

TStoredJpeg ReadStoredJpegFile(const std::string& path)
{
    std::size_t size = 0;
    const std::uint8_t* data = ReadStoredBytes(path, true, size);
    return StoredJpegOf(path, data, size);
}

TStoredJpeg ReadStoredJpegFile(const std::string& path, const TStoredJpeg& known)
{
    std::size_t size = 0;
    const std::uint8_t* data = ReadStoredBytes(path, true, size);
    if (data && known.Pixels32 && SameBytes(known.Data, data, size))
        return known;
    return StoredJpegOf(path, data, size);
}

TStoredJpeg ReadStoredJpegDecoded(const std::string& path)
{
    TStoredJpeg jpeg = ReadStoredJpegFile(path);
    if (jpeg.Empty())
        return jpeg;
    const std::size_t rowBytes = static_cast<std::size_t>(jpeg.Width) * 4;
    auto pixels = std::make_shared_for_overwrite<std::uint8_t[]>(rowBytes * static_cast<std::size_t>(jpeg.Height));
    try {
        DecodeJpegInto32(jpeg.Data->data(), jpeg.Data->size(), pixels.get(), static_cast<std::ptrdiff_t>(rowBytes),
                         jpeg.Width, jpeg.Height);
    } catch (const Exception& e) {
        throw Exception(StoredImageFault(path, true, e.Message()));
    }
    jpeg.Pixels32 = std::move(pixels);
    return jpeg;
}
