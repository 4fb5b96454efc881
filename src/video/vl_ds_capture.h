// The capture source: frames of a V4L2 device (a webcam, a capture card) as 24-bit BGR images on
// its output pin. The device's own pixel format is converted by libv4lconvert, the conversion
// library of libv4l2, so any format it knows (YUYV, Bayer, ...) gives the same frames. A YUYV
// frame also carries the device's Y samples as its luma, which the motion detector reads as they
// came. An MJPEG or JPEG frame is decoded to its planes instead: the detector reads its luma plane
// and its BGR pixels are made when something first reads them.
//
// Devices are named by the card name VIDIOC_QUERYCAP reports; a name that several devices share
// gets " (2)", " (3)", ... in node order, so each name picks one device. Nodes that cannot
// capture video (metadata nodes of UVC cameras, output devices) are not listed.
#pragma once

#include "platform/guard.h"
#include "toolkit/control.h"
#include "video/v4l2_device.h"
#include "video/video_pin.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QWidget;

// The format a capture source asks of its device first; each is delivered as BGR24.
//   vfRGB24, vfRGB  the device's 24-bit RGB or BGR when it offers one
//   vfYUY2          its packed YUYV
//   vfGrayScale     its 8-bit gray
// When the device offers none of these, it keeps a format libv4lconvert can convert.
enum TVLVideoFormat : int { vfRGB24 = 0, vfYUY2 = 1, vfGrayScale = 2, vfRGB = 3 };

// One frame size of a device, with the device's pixel format that offers it (a fourcc).
struct TVLVideoMode
{
    int Width = 0;
    int Height = 0;
    std::uint32_t PixelFormat = 0;
    bool operator==(const TVLVideoMode&) const = default;
};

// An adjustable setting of a device (brightness, contrast, ...), from VIDIOC_QUERYCTRL.
struct TVLCaptureControl
{
    std::uint32_t Id = 0;
    std::string Name;
    int Minimum = 0;
    int Maximum = 0;
    int Step = 1;
    int Default = 0;
    int Value = 0;
    bool Boolean = false;
};

class TVLDSCapture : public TObject
{
public:
    // report receives failures of the capture thread under "TVLDSCapture::Capture".
    explicit TVLDSCapture(std::shared_ptr<TV4l2Device> device = SystemV4l2Device(), TReportFn report = {});
    ~TVLDSCapture() override;
    TVLDSCapture(const TVLDSCapture&) = delete;
    TVLDSCapture& operator=(const TVLDSCapture&) = delete;

    TVideoOutputPin& OutputPin() { return *outputPin_; }

    // ---- Devices ----
    // The names of the machine's capture devices, looked up afresh.
    std::vector<std::string> DeviceNames();
    // Selects a device by name: "Default" the first one; "None", "" or an unknown name none.
    void SetDeviceName(const std::string& name);
    // The selected device's name; "" when none is selected.
    std::string DeviceName() const;
    // The selected device's frame sizes, each once, in the order the device lists them (its
    // discrete sizes, or the steps of a range); empty when none is selected.
    std::vector<TVLVideoMode> VideoModes();

    // ---- Stream settings, taken at the next start ----
    int VideoWidth() const { return videoWidth_; }
    int VideoHeight() const { return videoHeight_; }
    // A side of 0 or less is ignored.
    void SetVideoSize(int width, int height);
    // true: the start asks the device for VideoWidth x VideoHeight; false: it keeps the device's
    // current size.
    bool UseConfiguredSize() const { return useConfiguredSize_; }
    void SetUseConfiguredSize(bool use) { useConfiguredSize_ = use; }
    TVLVideoFormat VideoFormat() const { return videoFormat_; }
    void SetVideoFormat(TVLVideoFormat format) { videoFormat_ = format; }
    // Frames per second asked of the device when it takes a frame interval; above 0.
    double FrameRate() const { return frameRate_; }
    void SetFrameRate(double rate);
    // Asked on the capture thread for each frame the device fills, before it is converted; a
    // frame is converted and sent only when it answers true (null: every frame). Set before Start.
    std::function<bool()> FrameWanted;
    // Called on the capture thread when the capture ended by itself (the device gone, failed or
    // delivering no frames), after the failure was reported; never after Stop. Set before Start.
    std::function<void()> OnLost;
    // A device that fills no buffer for this long while streaming (nothing, or only buffers
    // flagged as broken) is reported as delivering no frames and the capture ends.
    std::atomic<int> NoFrameLimitMs{10000};

    // ---- Streaming ----
    // Opens the selected device, negotiates the format, sends a start with the size the device
    // agreed to and captures on a thread of its own. False (with the reason in LastError) when
    // no device is selected or it refuses; true when already running.
    bool Start();
    // Ends the capture, waiting for a frame being delivered, and sends a stop.
    void Stop();
    bool Running() const { return running_; }
    // The device is open and streaming; false once it has gone (unplugged) or failed.
    bool Connected() const { return connected_; }
    std::string LastError() const;
    // The size and device format the last start agreed with the device.
    TVLVideoMode StreamMode() const;

    // ---- Device settings ----
    // The selected device's controls with their current values (the device opened briefly when
    // it is not streaming); empty when none is selected.
    std::vector<TVLCaptureControl> Controls();
    bool SetControl(std::uint32_t id, int value);
    // A modal dialog of one slider (or check box) per control; changes apply at once.
    void ShowPropertyDialog(QWidget* parent = nullptr);

    // Converts one buffer the device delivered in mode to a BGR24 frame as the capture thread
    // does (public for recorded buffers); an empty frame when it cannot, as for a buffer too
    // short for its rows.
    static TVideoFrame ConvertBuffer(const TVLVideoMode& mode, std::uint32_t bytesPerLine, const std::uint8_t* data,
                                     std::size_t size);

private:
    struct TStream;
    struct TNode
    {
        std::string Path;
        std::string Name;
    };
    std::vector<TNode> Enumerate();
    bool OpenSelected(int& fd, std::string& failure);
    void Run();
    void Fail(const std::string& message);

    std::shared_ptr<TV4l2Device> device_;
    TReportFn report_;
    mutable std::mutex mutex_;  // selection, stream mode and the last error
    std::string selectedName_;
    std::string selectedPath_;
    std::string lastError_;
    TVLVideoMode streamMode_;
    std::atomic<int> videoWidth_{640};
    std::atomic<int> videoHeight_{480};
    std::atomic<bool> useConfiguredSize_{true};
    std::atomic<TVLVideoFormat> videoFormat_{vfRGB24};
    std::atomic<double> frameRate_{1.0};
    std::atomic<bool> running_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> stopRequested_{false};
    std::unique_ptr<TStream> stream_;
    std::thread thread_;
    std::unique_ptr<TVideoOutputPin> outputPin_;
};
