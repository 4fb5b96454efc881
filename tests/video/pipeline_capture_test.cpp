// The capture source against a recorded device: what it lists, how it agrees a format with the
// device, and the frames it makes of the device's buffers. No camera is needed.
#include "video/image_files.h"
#include "video/vl_ds_capture.h"
#include "frame_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <linux/videodev2.h>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// One discrete frame size in pixels, as a node offers it through VIDIOC_ENUM_FRAMESIZES.
struct TSize
{
    int width;
    int height;
};

// What one device node answers when the capture asks about it. TRecordedDevice reads these values
// for its ioctl replies, so a test shapes a camera by filling this in rather than by changing the
// device.
struct TNodeSpec
{
    // The key that Open looks up; the first node with an equal path wins.
    std::string path;
    std::string card;
    // Reported as both the capabilities and the device capabilities. A node without
    // V4L2_CAP_VIDEO_CAPTURE, such as a metadata node, must not be listed as a camera.
    std::uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    std::vector<std::pair<std::uint32_t, std::vector<TSize>>> formats;  // fourcc and its sizes
    // When false, Open fails with EBUSY, although NodePaths still lists the path.
    bool opens = true;
};

// A YUYV picture of w x h whose luma counts up pixel by pixel; chroma neutral, so BGR = luma.
std::vector<std::uint8_t> RecordedYuyv(int width, int height)
{
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < width * height; ++i) {
        // The cast wraps at 256: pixel 79 gets 253 and pixel 80 gets 0. Each pixel takes two
        // bytes, luma first, so the luma of pixel i is at byte 2 * i, which the tests rely on when
        // they compare frames with the recording.
        bytes.push_back(static_cast<std::uint8_t>(16 + i * 3));
        bytes.push_back(128);
    }
    return bytes;
}

// A device that answers like a V4L2 driver from a list of nodes, and delivers a set number of
// recorded frames once streaming.
class TRecordedDevice : public TV4l2Device
{
public:
    explicit TRecordedDevice(std::vector<TNodeSpec> nodes) : nodes_(std::move(nodes)) {}

    // Lists nodes that will refuse to open as well, so the capture learns that only from a failed
    // Open. The list of nodes never changes after construction, so no lock is taken.
    std::vector<std::string> NodePaths() override
    {
        std::vector<std::string> paths;
        for (const TNodeSpec& node : nodes_)
            paths.push_back(node.path);
        return paths;
    }
    // Gives each successful open a new number, so two opens of the same node are counted apart and
    // a handle left open shows in OpenCount. A failure returns -1 with errno set, as open() does.
    int Open(const std::string& path) override
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < nodes_.size(); ++i)
            if (nodes_[i].path == path) {
                if (!nodes_[i].opens)
                    return Fail(EBUSY);
                const int fd = nextFd_++;
                open_[fd] = i;
                return fd;
            }
        return Fail(ENOENT);
    }
    // Erasing a descriptor that is not open does nothing, so a second close goes unnoticed here.
    void Close(int fd) override
    {
        std::lock_guard lock(mutex_);
        open_.erase(fd);
    }
    // Answers each request as the kernel would: 0 with the argument filled in, or -1 with errno
    // set by Fail. The lock is held for the whole call, because the capture thread calls this
    // while the test changes the same state.
    int Ioctl(int fd, unsigned long request, void* argument) override
    {
        std::lock_guard lock(mutex_);
        const auto found = open_.find(fd);
        // A descriptor that was closed, or never opened, fails here before any request is looked
        // at.
        if (found == open_.end())
            return Fail(EBADF);
        const TNodeSpec& node = nodes_[found->second];
        switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* cap = static_cast<v4l2_capability*>(argument);
            *cap = {};
            // The structure has just been zeroed and one byte is left out of the copy, so a name
            // too long for the field is cut but still ends in a zero.
            std::strncpy(reinterpret_cast<char*>(cap->card), node.card.c_str(), sizeof cap->card - 1);
            std::strncpy(reinterpret_cast<char*>(cap->driver), "recorded", sizeof cap->driver - 1);
            // V4L2_CAP_DEVICE_CAPS tells the reader that device_caps is filled in and describes
            // this node in particular.
            cap->capabilities = node.caps | V4L2_CAP_DEVICE_CAPS;
            cap->device_caps = node.caps;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* description = static_cast<v4l2_fmtdesc*>(argument);
            // Enumeration has no count: the caller raises the index from 0 until EINVAL, which
            // marks the end of the list.
            if (description->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || description->index >= node.formats.size())
                return Fail(EINVAL);
            const std::uint32_t fourcc = node.formats[description->index].first;
            description->pixelformat = fourcc;
            description->flags = fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_H264 ? V4L2_FMT_FLAG_COMPRESSED : 0;
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* size = static_cast<v4l2_frmsizeenum*>(argument);
            // The index counts within one pixel format, so each format's sizes are enumerated from
            // 0. An index past the last size, or a format the node lacks, ends in EINVAL.
            for (const auto& format : node.formats)
                if (format.first == size->pixel_format && size->index < format.second.size()) {
                    size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
                    size->discrete.width = static_cast<std::uint32_t>(format.second[size->index].width);
                    size->discrete.height = static_cast<std::uint32_t>(format.second[size->index].height);
                    return 0;
                }
            return Fail(EINVAL);
        }
        case VIDIOC_G_FMT:
            *static_cast<v4l2_format*>(argument) = current_;
            return 0;
        case VIDIOC_TRY_FMT:
        // Both requests work out the same answer, changing the caller's structure to what the
        // device can do instead of refusing it. Only VIDIOC_S_FMT also stores the result in
        // current_.
        case VIDIOC_S_FMT: {
            auto* format = static_cast<v4l2_format*>(argument);
            if (format->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || node.formats.empty())
                return Fail(EINVAL);
            auto chosen = std::find_if(node.formats.begin(), node.formats.end(),
                                       [&](const auto& f) { return f.first == format->fmt.pix.pixelformat; });
            // A pixel format the node lacks is answered with its first one, so the caller has to
            // read back what it was given instead of assuming its wish was met.
            if (chosen == node.formats.end())
                chosen = node.formats.begin();
            // The device's own size nearest to the one asked for.
            TSize best = chosen->second.front();
            // Distance is the difference in width plus the difference in height. Asked for 32x16
            // with 16x8 and 32x16 on offer, the distances are 16 + 8 = 24 and 0, so 32x16 wins. On
            // a tie the earlier size stays, as the comparison is strict.
            for (const TSize& size : chosen->second)
                if (std::abs(size.width - static_cast<int>(format->fmt.pix.width)) +
                        std::abs(size.height - static_cast<int>(format->fmt.pix.height)) <
                    std::abs(best.width - static_cast<int>(format->fmt.pix.width)) +
                        std::abs(best.height - static_cast<int>(format->fmt.pix.height)))
                    best = size;
            format->fmt.pix.pixelformat = chosen->first;
            format->fmt.pix.width = static_cast<std::uint32_t>(best.width);
            format->fmt.pix.height = static_cast<std::uint32_t>(best.height);
            format->fmt.pix.field = V4L2_FIELD_NONE;
            const std::uint32_t bytes = chosen->first == V4L2_PIX_FMT_YUYV ? 2 : 3;
            // Lines carry no padding: YUYV at 16x8 gives 32 bytes a line and an image of 256
            // bytes, which is also the size VIDIOC_REQBUFS gives each buffer.
            format->fmt.pix.bytesperline = format->fmt.pix.width * bytes;
            format->fmt.pix.sizeimage = format->fmt.pix.bytesperline * format->fmt.pix.height;
            if (request == VIDIOC_S_FMT)
                current_ = *format;
            return 0;
        }
        case VIDIOC_G_PARM: {
            auto* parameters = static_cast<v4l2_streamparm*>(argument);
            parameters->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
            parameters->parm.capture.timeperframe = timePerFrame_;
            return 0;
        }
        // Takes any interval as it is, so TimePerFrame shows exactly the fraction the capture
        // asked for.
        case VIDIOC_S_PARM:
            timePerFrame_ = static_cast<v4l2_streamparm*>(argument)->parm.capture.timeperframe;
            return 0;
        case VIDIOC_REQBUFS: {
            auto* request = static_cast<v4l2_requestbuffers*>(argument);
            // Grants at most three buffers, so a caller that asks for more must go by the count
            // written back. A count of 0 frees them all.
            request->count = std::min<std::uint32_t>(request->count, 3);
            // The buffers get the size agreed by the last VIDIOC_S_FMT, so the format has to be
            // set before buffers are requested.
            buffers_.assign(request->count, std::vector<std::uint8_t>(current_.fmt.pix.sizeimage));
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(argument);
            if (buffer->index >= buffers_.size())
                return Fail(EINVAL);
            buffer->length = static_cast<std::uint32_t>(buffers_[buffer->index].size());
            // The offset is only a token for Map, which divides it by the same 0x10000 to find the
            // buffer again: buffer 2 gets 0x20000, and 0x20000 / 0x10000 is 2.
            buffer->m.offset = buffer->index * 0x10000;
            return 0;
        }
        case VIDIOC_QBUF:
            // Buffers are filled in the order they were queued, since VIDIOC_DQBUF takes from the
            // front.
            queued_.push_back(static_cast<v4l2_buffer*>(argument)->index);
            return 0;
        case VIDIOC_DQBUF: {
            // Counted before the checks, so attempts that fail count too; that is how a test sees
            // whether the capture spins on empty polls.
            ++dequeues_;
            // EAGAIN is the answer of a non-blocking device with nothing ready. With emptyPolls_
            // set it comes even though WaitReadable has just reported the device readable.
            if (queued_.empty() || framesLeft_ == 0 || emptyPolls_)
                return Fail(EAGAIN);
            auto* buffer = static_cast<v4l2_buffer*>(argument);
            // Only the flag marks the buffer as broken. It is still filled and counted as
            // delivered, so the capture has to look at the flag to reject it.
            if (brokenBuffers_)
                buffer->flags |= V4L2_BUF_FLAG_ERROR;
            buffer->index = queued_.front();
            queued_.erase(queued_.begin());
            auto& memory = buffers_[buffer->index];
            // Copies no more than the buffer holds, and bytesused then tells how much was written.
            // A recording shorter than the buffer leaves the bytes after it as they were.
            std::copy_n(recording_.begin(), std::min(recording_.size(), memory.size()), memory.begin());
            buffer->bytesused = static_cast<std::uint32_t>(std::min(recording_.size(), memory.size()));
            --framesLeft_;
            return 0;
        }
        case VIDIOC_STREAMON:
            // Until this is set WaitReadable reports nothing, however many frames Deliver has
            // provided.
            streaming_ = true;
            return 0;
        case VIDIOC_STREAMOFF:
            streaming_ = false;
            return 0;
        case VIDIOC_QUERYCTRL: {
            auto* query = static_cast<v4l2_queryctrl*>(argument);
            // With V4L2_CTRL_FLAG_NEXT_CTRL the caller asks for the first control whose id is
            // greater than the one given; without it, for exactly that id. The first match is
            // returned, so Controls must list its ids in ascending order.
            const std::uint32_t after = query->id & ~V4L2_CTRL_FLAG_NEXT_CTRL;
            for (const v4l2_queryctrl& control : Controls())
                if ((query->id & V4L2_CTRL_FLAG_NEXT_CTRL) ? control.id > after : control.id == after) {
                    *query = control;
                    return 0;
                }
            return Fail(EINVAL);
        }
        case VIDIOC_G_CTRL: {
            auto* control = static_cast<v4l2_control*>(argument);
            // A control that was never set reads as 0, because the map creates the missing entry.
            control->value = values_[control->id];
            return 0;
        }
        case VIDIOC_S_CTRL: {
            auto* control = static_cast<v4l2_control*>(argument);
            values_[control->id] = control->value;
            return 0;
        }
        default:
            // ENOTTY is what the kernel returns for a request a device does not support.
            return Fail(ENOTTY);
        }
    }
    // Stands in for mmap: hands out the buffer's own memory, so what VIDIOC_DQBUF copies in is
    // visible to the capture at once. The pointer holds only until the next VIDIOC_REQBUFS
    // replaces the buffers.
    void* Map(int, std::size_t length, std::int64_t offset) override
    {
        std::lock_guard lock(mutex_);
        const std::size_t index = static_cast<std::size_t>(offset / 0x10000);
        // The length must be exactly the one VIDIOC_QUERYBUF reported; any other length, or an
        // offset of no buffer, maps nothing and is not counted.
        if (index >= buffers_.size() || buffers_[index].size() != length)
            return nullptr;
        ++mapped_;
        return buffers_[index].data();
    }
    // Frees nothing, as the memory belongs to buffers_. It only balances the count, so a test that
    // finds Mapped at 0 knows each mapping was given back.
    void Unmap(void*, std::size_t) override
    {
        std::lock_guard lock(mutex_);
        --mapped_;
    }
    // Returns 1 when a buffer can be taken, 0 on timeout and -1 with errno set on failure, like
    // poll.
    int WaitReadable(int, int timeoutMs) override
    {
        std::unique_lock lock(mutex_);
        // Checked first, so an unplugged device fails even while frames are still waiting.
        if (unplugged_)
            return Fail(ENODEV);
        if (streaming_ && ((framesLeft_ > 0 && !queued_.empty()) || emptyPolls_))
            return 1;
        // The wait releases the mutex, so the test can change the device meanwhile. It is capped
        // at 20 ms, so a change is seen at the next call soon after, however long a timeout the
        // capture passed.
        changed_.wait_for(lock, std::chrono::milliseconds(std::min(timeoutMs, 20)));
        return 0;
    }

    // ---- The test's side ----
    void Deliver(int frames, std::vector<std::uint8_t> recording)
    {
        std::lock_guard lock(mutex_);
        // Sets the number of frames still to come, replacing what was left rather than adding to
        // it. Once it reaches 0 the device stays connected but silent.
        framesLeft_ = frames;
        recording_ = std::move(recording);
    }
    // From now on every buffer comes back flagged as broken (brokenBuffers), or every poll wakes
    // with no buffer to take (emptyPolls).
    void Misbehave(bool brokenBuffers, bool emptyPolls)
    {
        std::lock_guard lock(mutex_);
        brokenBuffers_ = brokenBuffers;
        emptyPolls_ = emptyPolls;
    }
    int Dequeues()
    {
        std::lock_guard lock(mutex_);
        return dequeues_;
    }
    void Unplug()
    {
        // Takes effect at the next WaitReadable. Ioctl and Close keep working, so the capture can
        // still stop the stream and let go of the device.
        std::lock_guard lock(mutex_);
        unplugged_ = true;
    }
    // Descriptors opened and not yet closed; the tests expect 0 once the capture has finished with
    // the device.
    std::size_t OpenCount()
    {
        std::lock_guard lock(mutex_);
        return open_.size();
    }
    // Maps minus unmaps: above 0 is a mapping left behind, below 0 one given back twice.
    int Mapped()
    {
        std::lock_guard lock(mutex_);
        return mapped_;
    }
    v4l2_fract TimePerFrame()
    {
        std::lock_guard lock(mutex_);
        return timePerFrame_;
    }
    int Value(std::uint32_t id)
    {
        std::lock_guard lock(mutex_);
        return values_[id];
    }

private:
    // One control of each sort the capture must tell apart: a slider, a disabled slider, a menu
    // and a switch. The ids ascend, as the search in VIDIOC_QUERYCTRL needs.
    static std::vector<v4l2_queryctrl> Controls()
    {
        const auto make = [](std::uint32_t id, const char* name, std::uint32_t type, int min, int max, int def,
                             std::uint32_t flags) {
            v4l2_queryctrl control{};
            control.id = id;
            std::strncpy(reinterpret_cast<char*>(control.name), name, sizeof control.name - 1);
            control.type = type;
            control.minimum = min;
            control.maximum = max;
            control.step = 1;
            control.default_value = def;
            control.flags = flags;
            return control;
        };
        return {make(V4L2_CID_BRIGHTNESS, "Brightness", V4L2_CTRL_TYPE_INTEGER, 0, 255, 128, 0),
                make(V4L2_CID_CONTRAST, "Contrast", V4L2_CTRL_TYPE_INTEGER, 0, 100, 50, V4L2_CTRL_FLAG_DISABLED),
                make(V4L2_CID_POWER_LINE_FREQUENCY, "Power Line Frequency", V4L2_CTRL_TYPE_MENU, 0, 2, 1, 0),
                make(V4L2_CID_BACKLIGHT_COMPENSATION, "Backlight Compensation", V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 0, 0)};
    }
    // Lets a method report an error in one return statement in the way a system call does, with
    // errno set and -1 returned.
    static int Fail(int code)
    {
        errno = code;
        return -1;
    }

    // Guards the changing state below, which the capture thread and the test's thread both use.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TNodeSpec> nodes_;
    // From open descriptor to the index of its node in nodes_.
    std::map<int, std::size_t> open_;
    int nextFd_ = 100;
    // The format last set, shared by all nodes and descriptors; the buffer sizes come from it.
    v4l2_format current_{};
    v4l2_fract timePerFrame_{1, 30};
    std::vector<std::vector<std::uint8_t>> buffers_;
    // Indices of the buffers handed to the device and not yet taken back, oldest first.
    std::vector<std::uint32_t> queued_;
    std::vector<std::uint8_t> recording_;
    int framesLeft_ = 0;
    int mapped_ = 0;
    bool streaming_ = false;
    bool unplugged_ = false;
    bool brokenBuffers_ = false;
    bool emptyPolls_ = false;
    int dequeues_ = 0;
    // Brightness starts at 140 while its default is 128, so a test can tell the current value from
    // the default.
    std::map<std::uint32_t, int> values_{{V4L2_CID_BRIGHTNESS, 140}};
};

// A node that opens and can capture. Unless a test gives other formats it offers YUYV at 8x4 and
// 16x8.
TNodeSpec Camera(std::string path, std::string card,
                 std::vector<std::pair<std::uint32_t, std::vector<TSize>>> formats = {
                     {V4L2_PIX_FMT_YUYV, {{8, 4}, {16, 8}}}})
{
    TNodeSpec node;
    node.path = std::move(path);
    node.card = std::move(card);
    node.formats = std::move(formats);
    return node;
}

using TSink = qvtest::TFrameSink;

// Polls every millisecond for up to 20 seconds. If the condition never comes true it returns
// false, so the test fails at its assertion instead of hanging.
bool WaitFor(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The first character is in the lowest byte: V4L2_PIX_FMT_YUYV is 0x56595559, whose bytes from the
// lowest up are 'Y', 'U', 'Y', 'V'. Comparing these strings makes a failure readable.
std::string FourCC(std::uint32_t code)
{
    return {char(code & 0xFF), char((code >> 8) & 0xFF), char((code >> 16) & 0xFF), char((code >> 24) & 0xFF)};
}

} // namespace

TEST(VLDSCapture, ListsCaptureNodesByCardNameEachNameOnce)
{
    // It shares its card name with a real camera. If it were listed, the name would be numbered
    // once more and the third node would no longer be "USB Camera (2)".
    TNodeSpec metadata = Camera("/dev/video1", "USB Camera");
    metadata.caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    TNodeSpec busy = Camera("/dev/video3", "Capture Card");
    busy.opens = false;
    auto device = std::make_shared<TRecordedDevice>(std::vector<TNodeSpec>{
        Camera("/dev/video0", "USB Camera"), metadata,
        Camera("/dev/video2", "USB Camera", {{V4L2_PIX_FMT_YUYV, {{32, 24}}}}), busy});
    TVLDSCapture capture(device);
    EXPECT_EQ(capture.DeviceNames(), (std::vector<std::string>{"USB Camera", "USB Camera (2)"}));

    // The second camera alone offers a width of 32, so the width shows that "USB Camera (2)" leads
    // to the node /dev/video2 and not just to a name.
    struct TCase
    {
        const char* asked;
        const char* selected;
        int firstModeWidth;  // 0: no modes
    } cases[] = {
        {"Default", "USB Camera", 8},
        {"USB Camera (2)", "USB Camera (2)", 32},
        {"USB Camera", "USB Camera", 8},
        {"None", "", 0},
        {"", "", 0},
        {"Unplugged Camera", "", 0},
    };
    // All cases run on one capture, so "None" and the unknown name also show that an earlier
    // selection does not linger.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.asked);
        capture.SetDeviceName(c.asked);
        EXPECT_EQ(capture.DeviceName(), c.selected);
        const std::vector<TVLVideoMode> modes = capture.VideoModes();
        EXPECT_EQ(modes.empty() ? 0 : modes.front().Width, c.firstModeWidth);
    }
    // Listing names and modes opens the nodes for a moment; none may stay open afterwards.
    EXPECT_EQ(device->OpenCount(), 0u);

    TRecordedDevice empty({});
    // The device lives on the stack, so the shared pointer gets a deleter that does nothing. It is
    // declared before the capture and therefore outlives it.
    TVLDSCapture none(std::shared_ptr<TV4l2Device>(&empty, [](TV4l2Device*) {}));
    EXPECT_TRUE(none.DeviceNames().empty());
    none.SetDeviceName("Default");
    EXPECT_EQ(none.DeviceName(), "");
}

TEST(VLDSCapture, ModesAreEachSizeOnceAcrossTheDeviceFormats)
{
    auto device = std::make_shared<TRecordedDevice>(std::vector<TNodeSpec>{Camera(
        "/dev/video0", "Cam",
        {{V4L2_PIX_FMT_YUYV, {{640, 480}, {320, 240}}}, {V4L2_PIX_FMT_MJPEG, {{1280, 720}, {640, 480}}}})});
    TVLDSCapture capture(device);
    capture.SetDeviceName("Cam");
    const std::vector<TVLVideoMode> modes = capture.VideoModes();
    // 640x480 is offered in both formats but appears once, under the format listed first, which
    // leaves three modes of the four sizes.
    ASSERT_EQ(modes.size(), 3u);
    EXPECT_EQ(modes[0], (TVLVideoMode{640, 480, V4L2_PIX_FMT_YUYV}));
    EXPECT_EQ(modes[1], (TVLVideoMode{320, 240, V4L2_PIX_FMT_YUYV}));
    EXPECT_EQ(modes[2], (TVLVideoMode{1280, 720, V4L2_PIX_FMT_MJPEG}));
}

TEST(VLDSCapture, AgreesTheFormatAskedForOrOneThatConvertsToBgr)
{
    // Where the device offers two formats, the expected one comes second, so a capture that simply
    // took the first would fail these cases.
    struct TCase
    {
        const char* why;
        std::vector<std::uint32_t> offered;
        TVLVideoFormat asked;
        std::uint32_t expected;  // 0: the start fails
    } cases[] = {
        {"the device has BGR", {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_BGR24}, vfRGB24, V4L2_PIX_FMT_BGR24},
        {"YUY2 asked and offered", {V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_YUYV}, vfYUY2, V4L2_PIX_FMT_YUYV},
        {"RGB asked, only YUYV offered: converted", {V4L2_PIX_FMT_YUYV}, vfRGB, V4L2_PIX_FMT_YUYV},
        {"gray asked and offered", {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_GREY}, vfGrayScale, V4L2_PIX_FMT_GREY},
        {"nothing convertible", {V4L2_PIX_FMT_H264}, vfRGB24, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::pair<std::uint32_t, std::vector<TSize>>> formats;
        for (const std::uint32_t fourcc : c.offered)
            formats.push_back({fourcc, {{16, 8}, {32, 16}}});
        auto device = std::make_shared<TRecordedDevice>(std::vector<TNodeSpec>{Camera("/dev/video0", "Cam", formats)});
        TVLDSCapture capture(device);
        capture.SetDeviceName("Default");
        capture.SetVideoSize(32, 16);
        capture.SetVideoFormat(c.asked);
        const bool started = capture.Start();
        EXPECT_EQ(started, c.expected != 0) << capture.LastError();
        if (started) {
            EXPECT_EQ(FourCC(capture.StreamMode().PixelFormat), FourCC(c.expected));
            EXPECT_EQ(capture.StreamMode().Width, 32);
            EXPECT_EQ(capture.StreamMode().Height, 16);
        } else {
            EXPECT_FALSE(capture.LastError().empty());
        }
        // Also called after a failed start, which must leave no descriptor open and no buffer
        // mapped either.
        capture.Stop();
        EXPECT_EQ(device->OpenCount(), 0u);
        EXPECT_EQ(device->Mapped(), 0);
    }
}

TEST(VLDSCapture, DeliversTheDeviceBuffersAsBgrFramesBetweenStartAndStop)
{
    auto device = std::make_shared<TRecordedDevice>(std::vector<TNodeSpec>{Camera("/dev/video0", "Cam")});
    TVLDSCapture capture(device);
    TSink sink;
    // Connected before the start, since the sink has to see the Start operation that precedes the
    // first frame.
    sink.pin.Connect(capture.OutputPin());
    capture.SetDeviceName("Cam");
    capture.SetVideoSize(16, 8);
    capture.SetVideoFormat(vfYUY2);
    capture.SetFrameRate(2.5);
    const std::vector<std::uint8_t> recording = RecordedYuyv(16, 8);
    // Given before the start, so the stream holds exactly three frames from the beginning.
    device->Deliver(3, recording);
    ASSERT_TRUE(capture.Start()) << capture.LastError();
    EXPECT_TRUE(capture.Connected());
    ASSERT_TRUE(WaitFor([&] { return sink.FrameCount() == 3; }));
    // Stopped before the sink's lists are read, so that the Stop operation is in them too.
    capture.Stop();
    EXPECT_FALSE(capture.Running());
    // The rate is scaled by 1000 to keep its fraction: 2.5 frames a second becomes 1000/2500,
    // which is 0.4 s a frame.
    EXPECT_EQ(device->TimePerFrame().numerator, 1000u);
    EXPECT_EQ(device->TimePerFrame().denominator, 2500u);

    ASSERT_EQ(sink.operations.size(), 2u);
    EXPECT_EQ(sink.operations[0].Kind, TStreamOperationKind::Start);
    EXPECT_EQ(sink.operations[0].Width, 16);
    EXPECT_EQ(sink.operations[0].Height, 8);
    // The same 0.4 s in units of 100 ns: 0.4 * 10,000,000 = 4,000,000.
    EXPECT_EQ(sink.operations[0].Period, 4000000);
    EXPECT_EQ(sink.operations[1].Kind, TStreamOperationKind::Stop);
    for (const TVideoFrame& frame : sink.frames) {
        ASSERT_EQ(frame.Image().Format(), TPixelFormat::Bgr24);
        ASSERT_EQ(frame.Width(), 16);
        ASSERT_EQ(frame.Height(), 8);
        // The detector's gray is the luma the device recorded.
        const TImage luma = frame.Image().Luma();
        ASSERT_FALSE(luma.Empty());
        for (int i = 0; i < 16 * 8; ++i)
            ASSERT_EQ(luma.Bits()[i], recording[static_cast<std::size_t>(i) * 2]) << i;
        // Neutral chroma: every channel is the luma the device recorded for that pixel.
        for (int i = 0; i < 16 * 8; ++i)
            for (int channel = 0; channel < 3; ++channel)
                ASSERT_EQ(frame.Image().Bits()[i * 3 + channel], recording[static_cast<std::size_t>(i) * 2]) << i;
    }
    EXPECT_EQ(device->OpenCount(), 0u);
    EXPECT_EQ(device->Mapped(), 0);
}

TEST(VLDSCapture, AnUnpluggedDeviceIsReportedAndNoLongerConnected)
{
    auto device = std::make_shared<TRecordedDevice>(std::vector<TNodeSpec>{Camera("/dev/video0", "Cam")});
    // The report callback runs on the capture thread, so the list is guarded. Both are declared
    // before the capture and so outlive it.
    std::mutex mutex;
    std::vector<std::string> reports;
    TVLDSCapture capture(device, [&](const std::string& where, const std::string& message) {
        std::lock_guard lock(mutex);
        reports.push_back(where + ": " + message);
    });
    std::atomic<int> lost{0};
    capture.OnLost = [&] { ++lost; };
    capture.SetDeviceName("Cam");
    // A stop asked for is no loss.
    ASSERT_TRUE(capture.Start()) << capture.LastError();
    capture.Stop();
    EXPECT_EQ(lost, 0);
    ASSERT_TRUE(capture.Start()) << capture.LastError();
    // The next WaitReadable fails with ENODEV, which the capture must take as the end of the
    // device and not as a timeout.
    device->Unplug();
    ASSERT_TRUE(WaitFor([&] { return !capture.Connected(); }));
    ASSERT_TRUE(WaitFor([&] { return !capture.Running(); }));
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(reports.size(), 1u);
        // rfind with position 0 matches only at the start of the string, so this checks the
        // beginning of the report and leaves the rest open.
        EXPECT_EQ(reports[0].rfind("TVLDSCapture::Capture: The capture device failed", 0), 0u) << reports[0];
    }
    // Waited for separately, because the loss may be announced only after Running has turned
    // false.
    ASSERT_TRUE(WaitFor([&] { return lost == 1; }));
    capture.Stop();
    // Stopping after the loss must not announce it a second time.
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(device->OpenCount(), 0u);
}

// A device that only hands back broken buffers, or whose poll wakes with nothing to take, once
// kept the capture thread busy for ever without a word.
TEST(VLDSCapture, ADeviceThatFillsNoBufferIsReportedAsDeliveringNoFrames)
{
    for (const bool broken : {true, false}) {
        SCOPED_TRACE(broken ? "broken buffers" : "empty polls");
        auto device = std::make_shared<TRecordedDevice>(std::vector<TNodeSpec>{Camera("/dev/video0", "Cam")});
        std::mutex mutex;
        std::vector<std::string> reports;
        TVLDSCapture capture(device, [&](const std::string& where, const std::string& message) {
            std::lock_guard lock(mutex);
            reports.push_back(where + ": " + message);
        });
        capture.NoFrameLimitMs = 300;  // 10 s in the program
        TSink sink;
        sink.pin.Connect(capture.OutputPin());
        capture.SetDeviceName("Cam");
        // Exactly one fault is on in each round.
        device->Misbehave(broken, !broken);
        // So many frames that the supply cannot run out within the limit; only the fault keeps
        // them from the sink.
        device->Deliver(1000000, RecordedYuyv(8, 4));
        ASSERT_TRUE(capture.Start()) << capture.LastError();
        ASSERT_TRUE(WaitFor([&] { return !capture.Running(); }));
        EXPECT_FALSE(capture.Connected());
        {
            std::lock_guard lock(mutex);
            // Compares the whole list, so a report for each bad buffer would fail as well as none
            // at all.
            EXPECT_EQ(reports, (std::vector<std::string>{"TVLDSCapture::Capture: The capture device delivers no frames"}));
        }
        EXPECT_EQ(sink.FrameCount(), 0u);
        // Each empty poll returns at once and the dequeue fails with EAGAIN. A loop without a
        // pause would go far past 1000 attempts in 300 ms, so a smaller count shows that it
        // waited.
        if (!broken) {
            EXPECT_LT(device->Dequeues(), 1000);  // it waited between the empty polls
        }
        capture.Stop();
    }
}

// The frame-rate gate is asked before a frame is converted: a frame it does not want costs no
// conversion and is never sent.
TEST(VLDSCapture, OnlyFramesTheGateWantsAreConvertedAndSent)
{
    auto device = std::make_shared<TRecordedDevice>(std::vector<TNodeSpec>{Camera("/dev/video0", "Cam")});
    TVLDSCapture capture(device);
    TSink sink;
    sink.pin.Connect(capture.OutputPin());
    capture.SetDeviceName("Cam");
    capture.SetVideoSize(16, 8);
    std::atomic<int> asked{0};
    // Of nine frames the calls numbered 3, 6 and 9 return true, so three frames pass.
    capture.FrameWanted = [&] { return ++asked % 3 == 0; };  // every third
    device->Deliver(9, RecordedYuyv(16, 8));
    ASSERT_TRUE(capture.Start()) << capture.LastError();
    ASSERT_TRUE(WaitFor([&] { return asked == 9; }));
    // The count reaches 9 when the gate is asked about the last frame, which is before that frame
    // is converted and sent, so the sink needs a wait of its own.
    ASSERT_TRUE(WaitFor([&] { return sink.FrameCount() == 3; }));
    capture.Stop();
    EXPECT_EQ(sink.FrameCount(), 3u);
}

// A webcam's MJPEG frame cut off in its buffer is dropped, as a network camera's cut picture is:
// converted, up to three quarters of its pixels were made up.
TEST(VLDSCapture, MjpegFramesCutOffInTheBufferAreDropped)
{
    TImage picture(64, 48);
    for (std::size_t i = 0; i < picture.ByteSize(); ++i)
        picture.MutableBits()[i] = static_cast<std::uint8_t>(i * 7 + i / 97);
    const std::vector<std::uint8_t> whole = EncodeJpeg(picture);
    std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 4));
    std::vector<std::uint8_t> cutWithEnd = cut;
    // 0xFF 0xD9 is the JPEG end-of-image marker. With it a cut picture ends like a whole one, so
    // looking at the last two bytes alone would not reveal the cut.
    cutWithEnd.insert(cutWithEnd.end(), {0xFF, 0xD9});
    // A buffer longer than its picture (the driver's sizeimage) still holds a whole frame.
    std::vector<std::uint8_t> padded = whole;
    // Here the last bytes are zeros, so a check that wants the marker at the very end of the
    // buffer would wrongly drop this picture.
    padded.resize(whole.size() + 500, 0);
    struct TCase
    {
        const char* why;
        const std::vector<std::uint8_t>* bytes;
        bool kept;
    } cases[] = {
        {"whole", &whole, true},
        {"whole, zeros after it", &padded, true},
        {"cut", &cut, false},
        {"cut, end marker after the cut", &cutWithEnd, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.why);
        for (const std::uint32_t fourcc : {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_JPEG}) {
            // The line length is passed as 0, since compressed data has no lines of fixed length.
            const TVideoFrame frame = TVLDSCapture::ConvertBuffer({64, 48, fourcc}, 0, c.bytes->data(), c.bytes->size());
            EXPECT_EQ(!frame.Empty(), c.kept) << FourCC(fourcc);
            if (c.kept && !frame.Empty()) {
                EXPECT_EQ(frame.Image().Format(), TPixelFormat::Bgr24);
            }
        }
    }
}

TEST(VLDSCapture, ConvertsRecordedBuffersAndRefusesShortOnes)
{
    const std::vector<std::uint8_t> yuyv = RecordedYuyv(8, 4);
    // 16 is the length of a line in bytes: 8 pixels of 2 bytes each.
    const TVideoFrame frame = TVLDSCapture::ConvertBuffer({8, 4, V4L2_PIX_FMT_YUYV}, 16, yuyv.data(), yuyv.size());
    ASSERT_EQ(frame.Width(), 8);
    ASSERT_EQ(frame.Height(), 4);
    // The green byte of pixel 5 in the first line, which neutral chroma makes equal to its luma at
    // byte 10: 16 + 5 * 3 = 31.
    EXPECT_EQ(frame.Image().Bits()[5 * 3 + 1], yuyv[10]);

    // RGB comes out with its bytes swapped into BGR.
    std::vector<std::uint8_t> rgb(8 * 4 * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 200;
        rgb[i + 1] = 100;
        rgb[i + 2] = 50;
    }
    const TVideoFrame swapped = TVLDSCapture::ConvertBuffer({8, 4, V4L2_PIX_FMT_RGB24}, 24, rgb.data(), rgb.size());
    ASSERT_FALSE(swapped.Empty());
    // The first output byte is blue, which was the third byte of the RGB pixel.
    EXPECT_EQ(swapped.Image().Bits()[0], 50);
    EXPECT_EQ(swapped.Image().Bits()[2], 200);

    // Ten bytes of the 64 that 8x4 YUYV needs.
    EXPECT_TRUE(TVLDSCapture::ConvertBuffer({8, 4, V4L2_PIX_FMT_YUYV}, 16, yuyv.data(), 10).Empty());
    // A width of 0 is refused even though the buffer holds plenty of data.
    EXPECT_TRUE(TVLDSCapture::ConvertBuffer({0, 4, V4L2_PIX_FMT_YUYV}, 16, yuyv.data(), yuyv.size()).Empty());
}

// A YUYV frame's luma is the device's Y bytes, and its colour the converter's (with neutral
// chroma, the luma in every channel). Lines may be padded past their pixels; a buffer too short
// for its last line is refused.
TEST(VLDSCapture, YuyvFramesGiveTheDevicesLumaBesideTheirColour)
{
    struct TCase
    {
        const char* why;
        int width;
        int height;
        std::uint32_t bytesPerLine;
    } cases[] = {
        {"lines of their pixels alone", 8, 4, 16},
        {"padded lines", 8, 4, 24},
        {"odd width: a whole last pair", 7, 3, 16},
    };
    // A fixed seed, so each run checks the same bytes.
    std::mt19937 random(7);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(c.bytesPerLine) * c.height);
        // Even bytes are luma and get random values; odd bytes are chroma and stay at the neutral
        // 128. Any padding is filled as well, so a converter that ran lines together would produce
        // wrong pixels rather than pass by luck.
        for (std::size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = i % 2 ? 128 : static_cast<std::uint8_t>(random());
        const TVLVideoMode mode{c.width, c.height, V4L2_PIX_FMT_YUYV};
        const TVideoFrame frame = TVLDSCapture::ConvertBuffer(mode, c.bytesPerLine, buffer.data(), buffer.size());
        ASSERT_FALSE(frame.Empty());
        ASSERT_EQ(frame.Image().Format(), TPixelFormat::Bgr24);
        ASSERT_EQ(frame.Width(), c.width);
        ASSERT_EQ(frame.Height(), c.height);

        const TImage luma = frame.Image().Luma();
        ASSERT_EQ(luma.Format(), TPixelFormat::Gray8);
        ASSERT_TRUE(luma.SameSize(TImage(c.width, c.height, TPixelFormat::Gray8)));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(luma.Row(y)[x], buffer[c.bytesPerLine * y + 2 * x]) << x << "," << y;
        // The converter's colour; what it makes of an odd width (which a YUYV device does not
        // give) is its own affair.
        for (int y = 0; y < c.height && c.width % 2 == 0; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int channel = 0; channel < 3; ++channel)
                    ASSERT_EQ(frame.Image().Row(y)[3 * x + channel], luma.Row(y)[x]) << x << "," << y;
        // Its JPEG is that of its colour.
        const TImage plain(c.width, c.height, TPixelFormat::Bgr24,
                           std::vector<std::uint8_t>(frame.Image().Bits(), frame.Image().Bits() + frame.Image().ByteSize()));
        // The plain image holds the same colour bytes but is built without the frame's luma. Equal
        // files show that the luma kept beside the colour does not alter the encoding.
        EXPECT_EQ(EncodeJpeg(frame.Image()), EncodeJpeg(plain));

        // The last line needs its pixels only, not its padding; one byte fewer is refused.
        const std::size_t least = std::size_t(c.bytesPerLine) * (c.height - 1) + TVideoFrame::Yuy2Stride(c.width);
        // For the padded case this is 24 * 3 + 16 = 88 bytes out of the 96 in the buffer. For
        // width 7 a line is rounded up to 4 pairs of pixels, 16 bytes, which gives 16 * 2 + 16 =
        // 48, the whole buffer.
        EXPECT_FALSE(TVLDSCapture::ConvertBuffer(mode, c.bytesPerLine, buffer.data(), least).Empty());
        EXPECT_TRUE(TVLDSCapture::ConvertBuffer(mode, c.bytesPerLine, buffer.data(), least - 1).Empty());
    }
}

// A buffer of raw pixels shorter than its lines say (a device's, or a damaged recording's) is refused
// before anything reads it: the converter reads every line it was told of and only then compares
// the size with the unpadded frame's. Each buffer here ends where an unreadable page begins.
TEST(VLDSCapture, AShortBufferIsRefusedWithoutAByteBeyondItRead)
{
    // Each size is one byte under the least that 4 lines of 8 pixels need: the full length of
    // three lines plus the pixels of the last. YUYV with lines of 24 bytes needs 24 * 3 + 16 = 88
    // and gets 87.
    struct TCase
    {
        const char* why;
        std::uint32_t format;
        std::uint32_t bytesPerLine;
        std::size_t size;
    } cases[] = {
        {"YUYV a byte short of its pixels", V4L2_PIX_FMT_YUYV, 16, 16 * 4 - 1},
        {"YUYV with padded lines, a byte short of the last line's pixels", V4L2_PIX_FMT_YUYV, 24, 24 * 3 + 16 - 1},
        {"grey a byte short", V4L2_PIX_FMT_GREY, 8, 8 * 4 - 1},
        {"grey with padded lines, a byte short", V4L2_PIX_FMT_GREY, 16, 16 * 3 + 8 - 1},
        {"RGB a byte short", V4L2_PIX_FMT_RGB24, 24, 24 * 4 - 1},
        {"RGB with padded lines, a byte short", V4L2_PIX_FMT_RGB24, 32, 32 * 3 + 24 - 1},
        {"BGR a byte short", V4L2_PIX_FMT_BGR24, 24, 24 * 4 - 1},
        {"BGR with padded lines, a byte short", V4L2_PIX_FMT_BGR24, 32, 32 * 3 + 24 - 1},
    };
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Memory protection works on whole pages, so two adjoining pages are mapped and the second is
    // then made unreadable.
    void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<std::uint8_t*>(pages) + page, page, PROT_NONE), 0);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Placed so that its last byte is the last byte of the readable page. With a page of 4096
        // bytes and a size of 63 it starts at offset 4033, and reading one byte too many ends the
        // test program with a memory fault.
        std::uint8_t* buffer = static_cast<std::uint8_t*>(pages) + page - c.size;
        std::memset(buffer, 128, c.size);
        EXPECT_TRUE(TVLDSCapture::ConvertBuffer({8, 4, c.format}, c.bytesPerLine, buffer, c.size).Empty());
    }
    munmap(pages, 2 * page);
}

TEST(VLDSCapture, ControlsAreTheEnabledSlidersAndSwitchesOfTheDevice)
{
    auto device = std::make_shared<TRecordedDevice>(std::vector<TNodeSpec>{Camera("/dev/video0", "Cam")});
    TVLDSCapture capture(device);
    EXPECT_TRUE(capture.Controls().empty());  // nothing selected
    capture.SetDeviceName("Cam");
    const std::vector<TVLCaptureControl> controls = capture.Controls();
    // Of the device's four controls, Contrast is disabled and Power Line Frequency is a menu, so
    // two remain, in the device's order.
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0].Name, "Brightness");
    EXPECT_EQ(controls[0].Maximum, 255);
    // The current value, not the default of 128.
    EXPECT_EQ(controls[0].Value, 140);
    EXPECT_FALSE(controls[0].Boolean);
    EXPECT_EQ(controls[1].Name, "Backlight Compensation");
    EXPECT_TRUE(controls[1].Boolean);
    // Works without a started stream. The check of OpenCount at the end shows that reading and
    // setting controls leaves no descriptor open.
    EXPECT_TRUE(capture.SetControl(V4L2_CID_BRIGHTNESS, 90));
    EXPECT_EQ(device->Value(V4L2_CID_BRIGHTNESS), 90);
    EXPECT_EQ(device->OpenCount(), 0u);
}
