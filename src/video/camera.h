// TCamera: The camera module: which capture device or network camera the program watches and how.
#pragma once

#include "runtime/corva_module.h"
#include "engine/lifetime_record.h"
#include "video/image.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class IniFile;
class TIpCamera;
class TIpCameraThread;
class TMutex;
class TQVThread;
class TUtility;

class TCamera : public TCorvaModule
{
    TLifetimeNote note_{"TCamera"};

public:
    // Settings of sections "Camera" and "Motion Grid", and the state of the camera's pipeline.
    // VideoWidth, VideoHeight, FrameInterval and NetworkMode are read by the source's thread.
    class TConfiguration
    {
    public:
        TConfiguration(TCamera* owner, TUtility* utility);
        ~TConfiguration();
        TConfiguration(const TConfiguration&) = delete;
        TConfiguration& operator=(const TConfiguration&) = delete;

        TCamera* Owner;
        TUtility* Utility;
        TImage LastNetworkImage;  // the newest still image of the network camera
        // "MTX" "Quorvane" "IpCamera_" and the process id: one per running copy.
        std::unique_ptr<TMutex> IpCameraMutex;
        // The network-camera poller (a TIpCameraThread); the main form frees it when it has ended.
        TQVThread* IpCameraThread = nullptr;
        // Sizes the user typed on the page, each width " x " height.
        std::vector<std::string> VideoSizes;
        // The network cameras, sorted by title ignoring case, each holding its position; the
        // current one's index ("IP Camera Index"), -1 when there are none.
        std::vector<std::unique_ptr<TIpCamera>> IpCameras;
        // Copies taken when the page is filled and after each write: what Cancel returns to.
        std::vector<std::unique_ptr<TIpCamera>> SavedIpCameras;
        bool Enabled = false;  // "Enable Camera": camera enabled
        bool NoiseReduction = false;  // noise filter before detection
        bool LiveVideo = false;  // show every frame, not only the analysed ones
        bool AbsoluteDetection = false;  // absolute count mode instead of proportional
        bool ShowGrid = true;
        bool HighlightMotion = true;  // outline cells with motion
        bool CompressImages = true;  // JPEG, else BMP
        bool AdjustFrameRate = true;  // the supervisor may lower the rate under load
        std::atomic<bool> NetworkMode{false};  // the device is "Network Camera"
        int IpCameraIndex = -1;
        int SavedIpCameraIndex = -1;
        int FrameNumber = 3;  // frames ...
        int FrameSeconds = 1;  // ... per this many seconds
        int NotificationDelay = 300;  // s
        int ActivationDelay = 30;  // s
        int TriggerDelay = 30;  // s
        int NumberOfMotions = 5;  // hits needed ...
        int NumberOfSeconds = 5;  // ... within this many seconds
        int ImagesBefore = 10;  // frames kept before a trigger
        int ImagesAfter = 20;  // frames kept after a trigger
        std::atomic<int> VideoHeight{240};
        std::atomic<int> VideoWidth{320};
        int VideoRotation = 0;  // degrees: 0, 90, 180 or 270
        int VideoFormat = 0;  // 0 RGB24, 1 YUY2, 2 gray scale, 3 RGB
        int MaxRotateWidth = 320;  // kept in the file only
        int MaxRotateHeight = 240;
        double NoiseThreshold = 0.0;  // 0 to 1, the Wiener filter's noise power
        std::atomic<double> FrameInterval{1000.0 / 3.0};  // ms, never below 10
        double ZoomFactor = 1.0;  // 0.2 to 8.0 in steps of 0.2
        std::string DeviceName = "None";  // "None", "Default", "Network Camera" or a device

        bool Initialise();
        bool ReadConfigurationFromPanel();
        bool WriteConfigurationToPanel();
        // The network-camera list of its page: every camera's item and the current one's
        // fields, or the empty state.
        bool WriteIpCamerasToPanel();
        // Null: the engine's configuration file.
        bool ReadFromIniFile(IniFile* ini);
        bool WriteToIniFile(IniFile* ini);

        // The video chain on the main form (camera_video.cpp).
        bool ConnectVideo();
        bool DisconnectVideo();
        bool StartStopIpCamera(bool start);
    };

    explicit TCamera(TUtility* utility);
    ~TCamera();

    bool ParseHotKeys(unsigned short& key, TShiftState shift) override;

    std::unique_ptr<TConfiguration> Configuration;
};
