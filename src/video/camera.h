// TCamera: The camera module: which capture device or network camera the program watches and how.
#pragma once

#include "runtime/corva_module.h"
#include "runtime/lifetime_record.h"
#include "video/image.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class IniFile;
class TIpCamera;
class TIpCameraThread;
class TMutex;
class TQVThread;
class TUtility;
class TVLMotionGrid;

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
        // The factor as the user set it (file, page, zoom buttons). The window grows ZoomFactor
        // for a picture smaller than its least size, and starts from this one again when the
        // picture's real size becomes known.
        double ChosenZoomFactor = 1.0;
        std::string DeviceName = "None";  // "None", "Default", "Network Camera" or a device

        bool Initialise();
        // warn: the boxes about short delays and high frame rates, for the user who saves the
        // page; a camera start that re-reads the page for a new image size shows none, as
        // nobody may be there to answer them and the start would wait.
        bool ReadConfigurationFromPanel(bool warn = true);
        bool WriteConfigurationToPanel();
        // The network-camera list of its page: every camera's item and the current one's
        // fields, or the empty state.
        bool WriteIpCamerasToPanel();
        // Null: the engine's configuration file.
        bool ReadFromIniFile(IniFile* ini);
        bool WriteToIniFile(IniFile* ini);

        // The section "Motion Grid" of the file into the live detector's grid and the grids shown.
        void ReadMotionGrid(const IniFile::Snapshot& ini);

        // The video chain on the main form (camera_video.cpp).
        bool ConnectVideo();
        bool DisconnectVideo();
        bool StartStopIpCamera(bool start);
        // Cancel's return of the network cameras (with the selected one) to the copies taken when
        // the pane opened or the settings were last read or written.
        void SaveIpCameras();
        void RestoreIpCameras();

    private:
        // The camera's first image at its start, fetched by the poller while this thread waits
        // (pumping) for at most the camera's time-out; null when none came. Raises when the camera
        // did not answer in time; the poller is then left idle.
        std::shared_ptr<const TImage> FirstNetworkImage(TIpCameraThread& poller);
        // The capture source: its device names, the modes (width, height) of the selected device,
        // the device selection (false when the source then has no device) and the settings of
        // size and format; the frame generator's rate and size.
        std::vector<std::string> CaptureDeviceNames() const;
        std::vector<std::pair<int, int>> CaptureModes() const;
        bool SelectCaptureDevice(const std::string& name);
        void ApplyCaptureSettings();
        void ApplyGeneratorRate();

        void ReadVideoSizeFromPanel();
        // Sorts the network cameras by title; IpCameraIndex follows the selected one.
        void SortIpCameras();
        TIpCamera* SelectedIpCamera() const;
        std::string PollerImageUrl() const;
    };

    explicit TCamera(TUtility* utility);
    ~TCamera();

    bool ParseHotKeys(unsigned short& key, TShiftState shift) override;

    std::unique_ptr<TConfiguration> Configuration;
};

// ---- Rules of the camera settings, each testable alone ----

// The frame rate "number frames every seconds" into the frame interval in ms. With
// reduceToWholeSeconds (the page) a rate that divides evenly becomes frames per 1 second
// (12 every 4: 3 every 1). Seconds of 0 count as 1; fewer than 1 frame falls back to 3 every 1.
// The interval is never below 10 ms.
double ApplyFrameRate(int& frameNumber, int& frameSeconds, bool reduceToWholeSeconds);
// The frame generator's rate for an interval: 1000 / interval rounded half up, at least 1.
int GeneratorFrameRate(double frameInterval);
// Images kept before and after a trigger: no fewer than 0, no more than 2 and 5 minutes of frames.
void CapBufferedImages(int& imagesBefore, int& imagesAfter, double frameInterval);
// The first two runs of digits of a size text ("800x600", "640 x 480"); false without both or
// when either side is 0 or does not fit.
bool ParseVideoSize(const std::string& text, int& width, int& height);
std::string VideoSizeText(int width, int height);  // "640 x 480"
// Rows and columns of the motion grid: below 1 is 10, above 100 is 100.
int ClampGridSize(int value);
// The zoom combo's items are 20% to 800% in steps of 20%.
int ZoomItemIndex(double zoomFactor);
// A zoom factor kept to one decimal and within 0.2 to 8.0 (1.0 for none): steps of 0.2 in binary
// drift past both ends.
double RoundZoom(double zoomFactor);
double ZoomFromItemIndex(int index);  // 1.0 for no selection
// The format combo lists "vfRGB", "vfRGB24", "vfYUY2"; the setting is the format's ordinal.
int VideoFormatItemIndex(int videoFormat);
int VideoFormatFromItemIndex(int index);
// The rotation combo lists "0", "90", "180", "270".
int VideoRotationItemIndex(int rotation);
// The turn from one rotation to another in degrees, in (-180, 180]: 0 to 270 is -90.
int RotationTurn(int fromDegrees, int toDegrees);
// Turns the cell values with the picture: a half turn keeps the size, a quarter turn (90
// clockwise, -90 counter-clockwise) swaps rows and columns.
void TurnGrid(TVLMotionGrid& grid, int turnDegrees);
// Reals of the file and the page: "." and up to 15 significant digits (0.57 stays "0.57").
std::string ConfigurationRealText(double value);
// The noise track bar's position for a threshold of 0 to 1, rounded so that a saved value reads
// back to the same position.
int NoiseThresholdPosition(double threshold);
// "333.0": the interval rounded half up to whole ms, with one decimal.
std::string FrameIntervalText(double frameInterval);
// "3 fps", "2.9 fps": the frame rate rounded half up to one decimal.
std::string FrameRateText(double frameInterval);
