/*
 * Captures video from a V4L2 device and sends it down the chain as frames. Enumeration picks a
 * node, Start negotiates format, rate and mapped buffers into one stream object, and a capture
 * thread then takes filled buffers, converts them, sends them on the output pin and queues them
 * back. The thread uses the stream without a lock: Start fills it in before the thread exists, and
 * Stop takes it away only after joining. A mutex covers the selection, the last error and the
 * stream mode, which other threads may read. Enumeration, mode listing and control access each
 * open the node on a descriptor of their own and close it again.
 */
#include "video/vl_ds_capture.h"

#include "video/image_files.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSlider>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <chrono>
#include <thread>
#include <linux/videodev2.h>

extern "C" {
#include <libv4l-plugin.h>
#include <libv4lconvert.h>
}

namespace {

// This is the number asked for; the driver may grant another, so Start maps as many as the request
// returns.
constexpr int BufferCount = 4;
// How often the capture thread looks at the stop request while it waits for a frame.
constexpr int StopPollMs = 100;
// The pause after a poll that woke with no buffer to take.
constexpr int EmptyPollPauseMs = 10;

// Reads errno, so it must run straight after the failed call, before anything else can overwrite
// it.
std::string ErrnoText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// libv4lconvert's calls to the device go through the injected device, so a recorded device
// drives the same negotiation as a real one.
int OpsIoctl(void* priv, int fd, unsigned long request, void* argument)
{
    // priv is the device pointer that TConverter gave to libv4lconvert, handed back unchanged.
    return static_cast<TV4l2Device*>(priv)->Ioctl(fd, request, argument);
}
// Frames come through mapped buffers, so reading and writing through the converter are refused
// with EINVAL.
ssize_t OpsRead(void*, int, void*, size_t)
{
    errno = EINVAL;
    return -1;
}
ssize_t OpsWrite(void*, int, const void*, size_t)
{
    errno = EINVAL;
    return -1;
}
// Does nothing because the descriptor belongs to whoever opened it; TStream closes it itself.
void OpsClose(void*) {}

libv4l_dev_ops MakeDeviceOps()
{
    // Value-initialised, so any callback not assigned below stays null instead of holding garbage.
    libv4l_dev_ops ops{};
    ops.close = OpsClose;
    ops.ioctl = OpsIoctl;
    ops.read = OpsRead;
    ops.write = OpsWrite;
    return ops;
}
const libv4l_dev_ops DeviceOps = MakeDeviceOps();

// A capture device with no formats and no controls: conversion of a recorded buffer needs no
// real one, but libv4lconvert asks what the device is when it is set up.
class TNoDevice : public TV4l2Device
{
public:
    std::vector<std::string> NodePaths() override { return {}; }
    int Open(const std::string&) override { return Fail(); }
    void Close(int) override {}
    int Ioctl(int, unsigned long request, void* argument) override
    {
        if (request != VIDIOC_QUERYCAP)
            return Fail();
        // Answers as a streaming capture device, which is enough for the converter to be set up;
        // every other request fails with EINVAL, so enumerations end at once with nothing found.
        auto* capability = static_cast<v4l2_capability*>(argument);
        *capability = {};
        capability->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        return 0;
    }
    void* Map(int, std::size_t, std::int64_t) override { return nullptr; }
    void Unmap(void*, std::size_t) override {}
    int WaitReadable(int, int) override { return Fail(); }

private:
    static int Fail()
    {
        errno = EINVAL;
        return -1;
    }
};

// Owns one libv4lconvert handle. Data is null when creation failed, which Start and Convert both
// check. It cannot be copied, since two owners would destroy the same handle twice.
struct TConverter
{
    v4lconvert_data* Data = nullptr;
    // The device parameter has the base type, so the void pointer made from it here is exactly
    // what OpsIoctl casts back, even when a derived device is passed in.
    TConverter(int fd, TV4l2Device* device) : Data(v4lconvert_create_with_dev_ops(fd, device, &DeviceOps)) {}
    ~TConverter()
    {
        if (Data)
            v4lconvert_destroy(Data);
    }
    TConverter(const TConverter&) = delete;
    TConverter& operator=(const TConverter&) = delete;
};

// Builds a single-plane capture format. Zero for the line and image sizes leaves them for the
// driver or the converter to fill in, and V4L2_FIELD_ANY leaves the field order to the driver.
v4l2_format CaptureFormat(int width, int height, std::uint32_t pixelFormat, std::uint32_t bytesPerLine = 0,
                          std::uint32_t sizeImage = 0)
{
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = static_cast<std::uint32_t>(width);
    format.fmt.pix.height = static_cast<std::uint32_t>(height);
    format.fmt.pix.pixelformat = pixelFormat;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    format.fmt.pix.bytesperline = bytesPerLine;
    format.fmt.pix.sizeimage = sizeImage;
    return format;
}

// A YUYV frame: its luma is the device's Y samples, which the motion detector reads as they
// came, and its BGR pixels are those libv4lconvert made of it, as for every other format of the
// device (the converter belongs to the capture thread, so the colour is made there).
class TYuyvPixels final : public TPixelSource
{
public:
    // The frame's colour, and its Y samples from the rows of the device's buffer, which start
    // bytesPerLine apart; the caller has checked that they all lie within the buffer.
    TYuyvPixels(TImage bgr, const std::uint8_t* bytes, std::size_t bytesPerLine)
        : bgr_(std::move(bgr)), luma_(TImage::ForOverwrite(bgr_.Width(), bgr_.Height(), TPixelFormat::Gray8))
    {
        // The luma is copied out because the device's buffer is queued back after the conversion
        // and will be overwritten. With an odd width of 5, x runs to 4 and reads byte 8 of a
        // 12-byte row, so the loop stays inside the last whole pair.
        const int width = bgr_.Width();
        for (int y = 0; y < bgr_.Height(); ++y) {
            const std::uint8_t* row = bytes + bytesPerLine * static_cast<std::size_t>(y);
            std::uint8_t* lumaRow = luma_.MutableRow(y);
            // Y U Y V: the even bytes are the luma.
            for (int x = 0; x < width; ++x)
                lumaRow[x] = row[2 * x];
        }
    }

    // The destination must have room for the whole picture, as the pixels are copied in one block.
    void Fill(std::uint8_t* bgr) const override { std::memcpy(bgr, bgr_.Bits(), bgr_.ByteSize()); }

    const TImage& Luma() const override { return luma_; }

    std::vector<std::size_t> BlockBytes() const override { return {bgr_.ByteSize(), luma_.ByteSize()}; }

private:
    // Must stay declared before luma_: members are initialised in declaration order, and luma_
    // takes its size from this one.
    TImage bgr_;
    TImage luma_;
};

// The bytes of a line's pixels in one of the raw formats the capture asks for; 0 for any other.
std::size_t RawRowBytes(std::uint32_t fourcc, int width)
{
    // For 640 pixels a line is 1280 bytes in YUYV, 640 in gray and 1920 in the 24-bit formats. A
    // YUYV width of 5 gives 12 bytes, since the last pair is whole.
    const std::size_t pixels = static_cast<std::size_t>(width);
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
        return TVideoFrame::Yuy2Stride(width);
    case V4L2_PIX_FMT_GREY:
        return pixels;
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24:
        return pixels * 3;
    default:
        // Zero also switches off the length check in Convert, because the size of a compressed or
        // unlisted format cannot be worked out from its width.
        return 0;
    }
}

// Turns one device buffer into a frame of the size given in source. Each failure gives an empty
// frame, which Run drops without ending the capture. The bytes are only needed during the call for
// raw formats, as the pixels and luma are written to memory of their own.
TVideoFrame Convert(v4lconvert_data* data, const v4l2_format& source, const std::uint8_t* bytes, std::size_t size)
{
    const int width = static_cast<int>(source.fmt.pix.width), height = static_cast<int>(source.fmt.pix.height);
    // Besides rejecting nonsense, the height test keeps height - 1 below from wrapping to a huge
    // unsigned number.
    if (!data || width <= 0 || height <= 0 || size == 0)
        return {};
    const std::uint32_t fourcc = source.fmt.pix.pixelformat;
    if (fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_JPEG) {
        // Our own decoder, for the rule of the network camera's pictures: a frame cut off in the
        // device's buffer is dropped, where libv4lconvert would make up the rest of its pixels.
        try {
            TImage image = DecodeJpegToPlanes(bytes, size);
            // A picture of another size than the negotiated one is dropped, because the start
            // operation has already announced that size to the consumers.
            if (image.Width() != width || image.Height() != height)
                return {};
            return TVideoFrame(std::move(image));
        } catch (...) {
            // A decoder exception must end here: if it left the capture thread's function, the
            // whole program would be terminated.
            return {};
        }
    }
    // A buffer of raw pixels holds every line it says, up to the last one's pixels: the converter
    // reads every line before it compares the size with the unpadded frame's, so nothing short
    // reaches it.
    const std::size_t rowBytes = RawRowBytes(fourcc, width);
    const std::size_t bytesPerLine = std::max<std::size_t>(source.fmt.pix.bytesperline, rowBytes);
    if (rowBytes > 0 && size < bytesPerLine * static_cast<std::size_t>(height - 1) + rowBytes)
        return {};
    TImage image(width, height, TPixelFormat::Bgr24);
    v4l2_format destination = CaptureFormat(width, height, V4L2_PIX_FMT_BGR24, static_cast<std::uint32_t>(width) * 3,
                                            static_cast<std::uint32_t>(image.ByteSize()));
    destination.fmt.pix.field = source.fmt.pix.field;
    v4l2_format from = source;
    const int written =
        v4lconvert_convert(data, &from, &destination, const_cast<unsigned char*>(bytes), static_cast<int>(size),
                           image.MutableBits(), static_cast<int>(image.ByteSize()));
    // The converter returns the number of bytes written, or -1 on error, so this one test catches
    // both a failure and a partly filled picture.
    if (written < static_cast<int>(image.ByteSize()))
        return {};
    if (fourcc == V4L2_PIX_FMT_YUYV) {
        // The detector reads the device's own luma rather than the gray of the converted colour.
        return TVideoFrame(
            TImage::FromSource(width, height, std::make_shared<TYuyvPixels>(std::move(image), bytes, bytesPerLine)));
    }
    return TVideoFrame(std::move(image));
}

// The order is the order of preference: Start takes the first entry that the device offers. The
// two RGB settings differ only in which byte order they try first.
std::vector<std::uint32_t> PreferredFormats(TVLVideoFormat format)
{
    switch (format) {
    case vfYUY2:
        return {V4L2_PIX_FMT_YUYV};
    case vfGrayScale:
        return {V4L2_PIX_FMT_GREY};
    case vfRGB:
        return {V4L2_PIX_FMT_RGB24, V4L2_PIX_FMT_BGR24};
    case vfRGB24:
    default:
        return {V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_RGB24};
    }
}

std::vector<std::uint32_t> DeviceFormats(TV4l2Device& device, int fd)
{
    std::vector<std::uint32_t> formats;
    // The driver ends the list by failing the call for an index past its last format. The limit of
    // 64 ends the loop for a device that never fails it.
    for (std::uint32_t index = 0; index < 64; ++index) {
        v4l2_fmtdesc description{};
        description.index = index;
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (device.Ioctl(fd, VIDIOC_ENUM_FMT, &description) != 0)
            break;
        formats.push_back(description.pixelformat);
    }
    return formats;
}

} // namespace

// One open device with its buffers, owned by the capture thread while it runs.
struct TVLDSCapture::TStream
{
    TV4l2Device* Device = nullptr;
    int Fd = -1;
    v4l2_format Source{};
    std::unique_ptr<TConverter> Converter;
    struct TBuffer
    {
        void* Address = nullptr;
        std::size_t Length = 0;
    };
    std::vector<TBuffer> Buffers;
    // Set only once VIDIOC_STREAMON has succeeded, so the destructor does not stop a stream that
    // was never started.
    bool Streaming = false;

    // Also cleans up a stream that Start abandoned halfway, so each step checks whether its part
    // was reached. The order matters: streaming stops before the buffers it fills are unmapped,
    // and the converter, which was made on the descriptor, goes before the descriptor is closed.
    ~TStream()
    {
        if (Streaming) {
            int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            Device->Ioctl(Fd, VIDIOC_STREAMOFF, &type);
        }
        for (const TBuffer& buffer : Buffers)
            if (buffer.Address)
                Device->Unmap(buffer.Address, buffer.Length);
        Converter.reset();
        if (Fd >= 0)
            Device->Close(Fd);
    }
};

TVLDSCapture::TVLDSCapture(std::shared_ptr<TV4l2Device> device, TReportFn report)
    : device_(std::move(device)), report_(std::move(report)), outputPin_(std::make_unique<TVideoOutputPin>())
{
}

// Joins the capture thread, since destroying a joinable std::thread terminates the program.
TVLDSCapture::~TVLDSCapture() { Stop(); }

// ---- Devices ----

std::vector<TVLDSCapture::TNode> TVLDSCapture::Enumerate()
{
    std::vector<TNode> nodes;
    for (const std::string& path : device_->NodePaths()) {
        // A node that cannot be opened or queried is passed over, so one busy or forbidden device
        // does not hide the others.
        const int fd = device_->Open(path);
        if (fd < 0)
            continue;
        v4l2_capability capability{};
        const bool queried = device_->Ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
        device_->Close(fd);
        if (!queried)
            continue;
        // A driver with several nodes reports the capabilities of the whole device in one field
        // and those of the opened node in device_caps. The node's own are used when present;
        // otherwise a metadata node could pass for a capture node.
        const std::uint32_t caps =
            (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
            continue;
        const char* card = reinterpret_cast<const char*>(capability.card);
        // The card name is a fixed array that need not end in a zero byte, so the length is
        // limited to the array.
        std::string name(card, strnlen(card, sizeof capability.card));
        if (name.empty())
            name = path;
        // Names must be unique because SetDeviceName selects by name. Three devices called Cam are
        // listed as Cam, Cam (2) and Cam (3); the suffix is always added to the base name, so
        // suffixes do not pile up.
        const std::string base = name;
        for (int repeat = 2; std::any_of(nodes.begin(), nodes.end(), [&](const TNode& n) { return n.Name == name; });
             ++repeat)
            name = base + " (" + std::to_string(repeat) + ")";
        nodes.push_back({path, name});
    }
    return nodes;
}

std::vector<std::string> TVLDSCapture::DeviceNames()
{
    std::vector<std::string> names;
    for (const TNode& node : Enumerate())
        names.push_back(node.Name);
    return names;
}

// Default selects the first device listed. An empty name, None or a name that is not found clears
// the selection, after which OpenSelected fails. A running capture keeps the device it opened; the
// choice takes effect at the next Start.
void TVLDSCapture::SetDeviceName(const std::string& name)
{
    std::string path, chosen;
    if (!name.empty() && name != "None") {
        const std::vector<TNode> nodes = Enumerate();
        for (const TNode& node : nodes)
            if (node.Name == name || (name == "Default" && &node == &nodes.front())) {
                path = node.Path;
                chosen = node.Name;
                break;
            }
    }
    // Locked only now, so that opening and querying devices in Enumerate does not hold up readers
    // of the name or the last error.
    std::lock_guard lock(mutex_);
    selectedName_ = chosen;
    selectedPath_ = path;
}

std::string TVLDSCapture::DeviceName() const
{
    std::lock_guard lock(mutex_);
    return selectedName_;
}

std::vector<TVLVideoMode> TVLDSCapture::VideoModes()
{
    int fd = -1;
    std::string failure;
    if (!OpenSelected(fd, failure))
        return {};
    std::vector<TVLVideoMode> modes;
    const auto add = [&](int width, int height, std::uint32_t format) {
        if (width <= 0 || height <= 0)
            return;
        // Sizes are listed once, whichever formats offer them. If 640x480 comes first under YUYV
        // and again under MJPEG, only the YUYV entry is kept.
        if (std::none_of(modes.begin(), modes.end(),
                         [&](const TVLVideoMode& m) { return m.Width == width && m.Height == height; }))
            modes.push_back({width, height, format});
    };
    for (const std::uint32_t format : DeviceFormats(*device_, fd)) {
        for (std::uint32_t index = 0; index < 256; ++index) {
            v4l2_frmsizeenum size{};
            size.index = index;
            size.pixel_format = format;
            if (device_->Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0)
                break;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                add(static_cast<int>(size.discrete.width), static_cast<int>(size.discrete.height), format);
                continue;
            }
            // A range: its smallest and largest sizes stand for it.
            add(static_cast<int>(size.stepwise.min_width), static_cast<int>(size.stepwise.min_height), format);
            add(static_cast<int>(size.stepwise.max_width), static_cast<int>(size.stepwise.max_height), format);
            // A stepwise or continuous range is described by a single entry, so asking for further
            // indexes would bring nothing new.
            break;
        }
    }
    device_->Close(fd);
    return modes;
}

// Opens the selected node; on success the caller owns fd and must close it. The path and name are
// copied under the lock and the device is opened outside it, as opening may be slow. With no
// selection fd is left as it was.
bool TVLDSCapture::OpenSelected(int& fd, std::string& failure)
{
    std::string path, name;
    {
        std::lock_guard lock(mutex_);
        path = selectedPath_;
        name = selectedName_;
    }
    if (path.empty()) {
        failure = "No capture device is selected";
        return false;
    }
    fd = device_->Open(path);
    if (fd < 0) {
        failure = ErrnoText(("Unable to open " + name).c_str());
        return false;
    }
    return true;
}

// ---- Stream settings ----

void TVLDSCapture::SetVideoSize(int width, int height)
{
    // A value that is not positive leaves the earlier one in place, and each dimension is judged
    // separately. A running stream keeps its size until it is started again.
    if (width > 0)
        videoWidth_ = width;
    if (height > 0)
        videoHeight_ = height;
}

void TVLDSCapture::SetFrameRate(double rate)
{
    // NaN fails the comparison and infinity the second test, so frameRate_ is kept fit for the
    // division in Start that gives the frame period.
    if (rate > 0 && std::isfinite(rate))
        frameRate_ = rate;
}

std::string TVLDSCapture::LastError() const
{
    std::lock_guard lock(mutex_);
    return lastError_;
}

TVLVideoMode TVLDSCapture::StreamMode() const
{
    std::lock_guard lock(mutex_);
    return streamMode_;
}

// ---- Streaming ----

bool TVLDSCapture::Start()
{
    if (running_)
        return true;
    if (thread_.joinable())
        thread_.join();  // a capture that failed on its own
    // Everything acquired from here on hangs on this local object, so any early return releases it
    // through the destructor. It becomes stream_ only when the device is streaming.
    auto stream = std::make_unique<TStream>();
    stream->Device = device_.get();
    std::string failure;
    // Always returns false, so a failing step can record its message and leave Start in one
    // statement. ErrnoText is evaluated before the stream is torn down, while errno still belongs
    // to the failed call.
    const auto fail = [&](const std::string& message) {
        std::lock_guard lock(mutex_);
        lastError_ = message;
        return false;
    };
    if (!OpenSelected(stream->Fd, failure))
        return fail(failure);
    const int fd = stream->Fd;
    stream->Converter = std::make_unique<TConverter>(fd, device_.get());
    if (!stream->Converter->Data)
        return fail("Unable to set up the conversion of the device's frames");

    // The size: the configured one, or what the device is set to now.
    int width = videoWidth_, height = videoHeight_;
    v4l2_format current = CaptureFormat(0, 0, 0);
    // If the device cannot tell its current format, the configured size from above stays in use.
    if (!useConfiguredSize_ && device_->Ioctl(fd, VIDIOC_G_FMT, &current) == 0) {
        width = static_cast<int>(current.fmt.pix.width);
        height = static_cast<int>(current.fmt.pix.height);
    }
    // The format: the one asked for when the device has it, else one libv4lconvert turns into BGR24.
    const std::vector<std::uint32_t> offered = DeviceFormats(*device_, fd);
    // Stays 0 when the device offers none of the preferred formats; the converter then picks the
    // source format below.
    std::uint32_t pixelFormat = 0;
    for (const std::uint32_t wanted : PreferredFormats(videoFormat_))
        if (std::find(offered.begin(), offered.end(), wanted) != offered.end()) {
            pixelFormat = wanted;
            break;
        }
    v4l2_format source = CaptureFormat(width, height, pixelFormat);
    if (!pixelFormat) {
        v4l2_format destination = CaptureFormat(width, height, V4L2_PIX_FMT_BGR24);
        if (v4lconvert_try_format(stream->Converter->Data, &destination, &source) != 0 ||
            destination.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24)
            return fail("The device offers no format that can be converted");
    }
    // The driver may change the size, line length and even the pixel format, and writes what it
    // chose back into source. Everything after this call must use source, not the width and height
    // asked for.
    if (device_->Ioctl(fd, VIDIOC_S_FMT, &source) != 0)
        return fail(ErrnoText("The device refused the video format"));
    stream->Source = source;
    if (source.fmt.pix.width == 0 || source.fmt.pix.height == 0)
        return fail("The device reported an empty frame size");

    // The frame rate, where the device lets it be set.
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (device_->Ioctl(fd, VIDIOC_G_PARM, &parameters) == 0 &&
        (parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) {
        parameters.parm.capture.timeperframe.numerator = 1000;
        // The period is a fraction of a second with a numerator of 1000, which keeps three
        // decimals of the rate: 29.97 becomes 1000/29970. The lower bound of 1 prevents a zero
        // denominator for rates that round to nothing. The result of setting it is ignored, so a
        // device that refuses the rate still streams.
        parameters.parm.capture.timeperframe.denominator =
            static_cast<std::uint32_t>(std::max(1.0, std::round(frameRate_ * 1000)));
        device_->Ioctl(fd, VIDIOC_S_PARM, &parameters);
    }

    v4l2_requestbuffers request{};
    request.count = BufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (device_->Ioctl(fd, VIDIOC_REQBUFS, &request) != 0 || request.count == 0)
        return fail(ErrnoText("The device gave no capture buffers"));
    for (std::uint32_t index = 0; index < request.count; ++index) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = index;
        if (device_->Ioctl(fd, VIDIOC_QUERYBUF, &buffer) != 0)
            return fail(ErrnoText("The device gave no capture buffers"));
        void* address = device_->Map(fd, buffer.length, buffer.m.offset);
        if (!address)
            return fail(ErrnoText("Unable to map a capture buffer"));
        // Recorded before the buffer is queued, so that it is unmapped even if queueing fails.
        stream->Buffers.push_back({address, buffer.length});
        if (device_->Ioctl(fd, VIDIOC_QBUF, &buffer) != 0)
            return fail(ErrnoText("Unable to queue a capture buffer"));
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (device_->Ioctl(fd, VIDIOC_STREAMON, &type) != 0)
        return fail(ErrnoText("The device did not start streaming"));
    stream->Streaming = true;

    {
        std::lock_guard lock(mutex_);
        lastError_.clear();
        streamMode_ = {static_cast<int>(source.fmt.pix.width), static_cast<int>(source.fmt.pix.height),
                       source.fmt.pix.pixelformat};
        stream_ = std::move(stream);
    }
    TStreamOperation start;
    start.Kind = TStreamOperationKind::Start;
    start.Width = static_cast<int>(source.fmt.pix.width);
    start.Height = static_cast<int>(source.fmt.pix.height);
    // In units of 100 ns: 25 frames a second give 400000. The lower bound keeps the period from
    // becoming 0 at extreme rates.
    start.Period = std::max<std::int64_t>(1, std::llround(1e7 / frameRate_));
    // Sent before the thread is created, so consumers learn the size and period before the first
    // frame reaches them.
    outputPin_->SendOperation(start);
    stopRequested_ = false;
    connected_ = true;
    // The flags are set before the thread starts, because the thread clears running_ and
    // connected_ itself when the device fails; setting them afterwards could overwrite that.
    running_ = true;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void TVLDSCapture::Stop()
{
    // The thread sees this between frames or after at most one wait of StopPollMs, so the join
    // also waits for a frame being delivered. Stop must therefore not be called from the capture
    // thread, including from a pin handler or OnLost.
    stopRequested_ = true;
    if (thread_.joinable())
        thread_.join();
    std::unique_ptr<TStream> stream;
    {
        std::lock_guard lock(mutex_);
        stream = std::move(stream_);
    }
    connected_ = false;
    // After the device failed, running_ is already false but the stream is still held, so
    // consumers still get their stop. A second Stop finds neither and sends nothing. The device
    // itself is released when the local stream goes out of scope, after the operation is sent.
    if (running_.exchange(false) || stream)
        outputPin_->SendOperation(TStreamOperation{TStreamOperationKind::Stop});
}

// Called on the capture thread. It records and reports the error but does not end the loop; the
// caller must break out, and Run then clears running_.
void TVLDSCapture::Fail(const std::string& message)
{
    connected_ = false;
    {
        std::lock_guard lock(mutex_);
        lastError_ = message;
    }
    guard_detail::Report("TVLDSCapture::Capture", report_, message);
}

void TVLDSCapture::Run()
{
    using Clock = std::chrono::steady_clock;
    TStream& stream = *stream_;
    // Only a buffer the device filled counts as a frame: a poll that wakes with nothing to take
    // and a buffer flagged as broken do not, so a device that gives nothing else is reported
    // instead of keeping this thread busy.
    auto lastFrame = Clock::now();
    const auto starved = [&] {
        return Clock::now() - lastFrame >= std::chrono::milliseconds(NoFrameLimitMs.load());
    };
    while (!stopRequested_) {
        // Tested at the top because timeouts, empty wakes and broken buffers all come back here.
        // The report can lag the limit by about one wait of StopPollMs.
        if (starved()) {
            Fail("The capture device delivers no frames");
            break;
        }
        const int ready = device_->WaitReadable(stream.Fd, StopPollMs);
        if (ready < 0) {
            Fail(ErrnoText("The capture device failed"));
            break;
        }
        if (ready == 0)
            continue;
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (device_->Ioctl(stream.Fd, VIDIOC_DQBUF, &buffer) != 0) {
            if (errno != EAGAIN) {
                Fail(ErrnoText("The capture device failed"));
                break;
            }
            // Readable with nothing to take: wait a slice rather than ask again at once.
            std::this_thread::sleep_for(std::chrono::milliseconds(EmptyPollPauseMs));
            continue;
        }
        // A buffer that fails this test is skipped but still queued back below; keeping it would
        // leave the driver with one fewer each time until it had none to fill.
        if (buffer.index < stream.Buffers.size() && !(buffer.flags & V4L2_BUF_FLAG_ERROR)) {
            // Reset before the gate and the conversion, so a working device whose frames are all
            // unwanted or undecodable is not reported as silent.
            lastFrame = Clock::now();
            // The gate decides before the conversion, so a frame it drops costs nothing more.
            if (!FrameWanted || FrameWanted()) {
                const auto& mapped = stream.Buffers[buffer.index];
                // The driver's byte count is limited to the mapped length, so the conversion
                // cannot read past the mapping.
                const std::size_t used = std::min<std::size_t>(buffer.bytesused, mapped.Length);
                const TVideoFrame frame = Convert(stream.Converter->Data, stream.Source,
                                                  static_cast<const std::uint8_t*>(mapped.Address), used);
                if (!frame.Empty())
                    outputPin_->Send(frame);
            }
        }
        // Must follow the conversion, which reads the mapped memory: once queued, the device may
        // overwrite the buffer at any moment.
        if (device_->Ioctl(stream.Fd, VIDIOC_QBUF, &buffer) != 0) {
            Fail(ErrnoText("The capture device failed"));
            break;
        }
    }
    // Tells a loss from a requested stop. running_ is cleared before OnLost is called, so a
    // restart it sets off on another thread is not turned away as already running.
    const bool lost = !stopRequested_;
    running_ = false;
    if (lost && OnLost)
        OnLost();
}

TVideoFrame TVLDSCapture::ConvertBuffer(const TVLVideoMode& mode, std::uint32_t bytesPerLine, const std::uint8_t* data,
                                        std::size_t size)
{
    // Declared before the converter, so it is destroyed after it and the converter's device
    // pointer stays valid throughout.
    TNoDevice none;
    TConverter converter(-1, &none);
    const v4l2_format source =
        CaptureFormat(mode.Width, mode.Height, mode.PixelFormat, bytesPerLine, static_cast<std::uint32_t>(size));
    return Convert(converter.Data, source, data, size);
}

// ---- Device settings ----

std::vector<TVLCaptureControl> TVLDSCapture::Controls()
{
    int fd = -1;
    std::string failure;
    if (!OpenSelected(fd, failure))
        return {};
    std::vector<TVLCaptureControl> controls;
    v4l2_queryctrl query{};
    // With this flag the driver returns the first control whose id is above the one given, and
    // writes the real id back. The flag is therefore added again at the end of each pass, also for
    // skipped controls; without it the same control would be queried forever.
    query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (device_->Ioctl(fd, VIDIOC_QUERYCTRL, &query) == 0) {
        const bool usable = !(query.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY)) &&
                            (query.type == V4L2_CTRL_TYPE_INTEGER || query.type == V4L2_CTRL_TYPE_BOOLEAN);
        if (usable) {
            TVLCaptureControl control;
            control.Id = query.id;
            const char* name = reinterpret_cast<const char*>(query.name);
            control.Name.assign(name, strnlen(name, sizeof query.name));
            control.Minimum = query.minimum;
            control.Maximum = query.maximum;
            // A step of 0 would leave the slider without a usable increment, so it is raised to 1.
            control.Step = std::max(1, query.step);
            control.Default = query.default_value;
            control.Boolean = query.type == V4L2_CTRL_TYPE_BOOLEAN;
            v4l2_control value{};
            value.id = query.id;
            // If the current value cannot be read, the default is shown instead.
            control.Value = device_->Ioctl(fd, VIDIOC_G_CTRL, &value) == 0 ? value.value : query.default_value;
            controls.push_back(std::move(control));
        }
        query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    device_->Close(fd);
    return controls;
}

bool TVLDSCapture::SetControl(std::uint32_t id, int value)
{
    int fd = -1;
    std::string failure;
    if (!OpenSelected(fd, failure))
        return false;
    v4l2_control control{};
    control.id = id;
    control.value = value;
    const bool done = device_->Ioctl(fd, VIDIOC_S_CTRL, &control) == 0;
    device_->Close(fd);
    return done;
}

// Shows a modal dialog with a check box or slider for each usable control. Changes go to the
// device as they are made, so closing the dialog does not undo them. The widgets belong to the
// dialog and are destroyed with it.
void TVLDSCapture::ShowPropertyDialog(QWidget* parent)
{
    const std::vector<TVLCaptureControl> controls = Controls();
    QDialog dialog(parent);
    dialog.setWindowTitle(QString::fromStdString(DeviceName()));
    auto* layout = new QFormLayout(&dialog);
    for (const TVLCaptureControl& control : controls) {
        const QString label = QString::fromStdString(control.Name);
        const std::uint32_t id = control.Id;
        if (control.Boolean) {
            auto* box = new QCheckBox(&dialog);
            // The state is set before the signal is connected, so opening the dialog does not
            // write to the device. The slider below follows the same order.
            box->setChecked(control.Value != 0);
            QObject::connect(box, &QCheckBox::toggled, &dialog, [this, id](bool on) { SetControl(id, on ? 1 : 0); });
            layout->addRow(label, box);
        } else {
            auto* slider = new QSlider(Qt::Horizontal, &dialog);
            // The range must come before the value, because QSlider limits a value to its current
            // range, 0 to 99 at first: 128 set too early would become 99.
            slider->setRange(control.Minimum, control.Maximum);
            slider->setSingleStep(control.Step);
            slider->setPageStep(control.Step);
            slider->setValue(control.Value);
            slider->setMinimumWidth(240);
            QObject::connect(slider, &QSlider::valueChanged, &dialog, [this, id](int value) { SetControl(id, value); });
            layout->addRow(label, slider);
        }
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // The Close button has the reject role, so it raises rejected and not accepted.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addRow(buttons);
    dialog.exec();
}
