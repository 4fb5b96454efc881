/*
 * Sets up a camera's settings and lets a hot key start or stop monitoring. Constructing a TCamera
 * builds its TConfiguration, which creates the network polling thread first and then calls
 * Initialise to load the defaults and hand that thread its interval. Initialise also empties the
 * camera lists and the last network image, so calling it again discards the current settings.
 */
#include "video/camera.h"

#include "runtime/settings_file.h"
#include "video/ip_camera.h"
#include "video/ip_camera_thread.h"
#include "runtime/engine_link.h"
#include "runtime/shared/mutex.h"
#include "runtime/utility.h"
#include "toolkit/virtual_keys.h"

#include <unistd.h>

// The process id in the mutex name gives each running copy its own name, so copies do not contend
// for one lock.
TCamera::TConfiguration::TConfiguration(TCamera* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
    , IpCameraMutex(std::make_unique<TMutex>(utility, TUtility::MutexName("IpCamera_" + std::to_string(::getpid()))))
{
    DeviceName.clear();
    // Held until the network camera starts.
    IpCameraThread = new TThread<TIpCameraThread>(true, MainWindowHandle(utility));
    // Must follow the thread's creation, because Initialise writes the polling interval into it.
    Initialise();
}

TCamera::TConfiguration::~TConfiguration()
{
    IpCameras.clear();
    SavedIpCameras.clear();
    // Stops and joins the poller before it goes.
    delete IpCameraThread;
    IpCameraThread = nullptr;
}

bool TCamera::TConfiguration::Initialise()
{
    return GuardedBy(Utility, "TCamera::TConfiguration::Initialise", [&] {
        LastNetworkImage = TImage();
        VideoSizes.clear();
        IpCameras.clear();
        SavedIpCameras.clear();
        Enabled = false;
        NoiseReduction = false;
        LiveVideo = false;
        AbsoluteDetection = false;
        ShowGrid = true;
        HighlightMotion = true;
        CompressImages = true;
        AdjustFrameRate = true;
        NetworkMode = false;
        IpCameraIndex = -1;
        SavedIpCameraIndex = -1;
        FrameNumber = 3;
        FrameSeconds = 1;
        NotificationDelay = 300;
        ActivationDelay = 30;
        TriggerDelay = 30;
        NumberOfMotions = 5;
        NumberOfSeconds = 5;
        ImagesBefore = 10;
        ImagesAfter = 20;
        VideoHeight = 240;
        VideoWidth = 320;
        VideoRotation = 0;
        VideoFormat = 0;
        MaxRotateWidth = 320;
        MaxRotateHeight = 240;
        NoiseThreshold = 0.0;
        // Milliseconds per frame, matching FrameSeconds 1 and FrameNumber 3 above: 1000.0 * 1 / 3
        // is about 333.33. The literals are repeated here, so change them together.
        FrameInterval = 1000.0 * 1 / 3;
        ZoomFactor = 1.0;
        ChosenZoomFactor = 1.0;
        DeviceName = "None";
        // The cast yields null for a null pointer or another thread type, and the interval is then
        // left alone. The cast to int drops the fraction, so the poller gets 333.
        if (auto* poller = dynamic_cast<TIpCameraThread*>(IpCameraThread)) {
            poller->Suspend();
            poller->Interval = static_cast<int>(FrameInterval);
            poller->Resume();
        }
    });
}

TCamera::TCamera(TUtility* utility)
    : TCorvaModule(utility)
    , Configuration(std::make_unique<TConfiguration>(this, utility))
{
}

TCamera::~TCamera() = default;

bool TCamera::ParseHotKeys(unsigned short& key, TShiftState)
{
    // F10 starts or stops every running copy. The answer is always false: the key changes no
    // setting, so the camera section is not written for it.
    if (key != vk::F1 + 9 || !Utility || !Utility->Engine)
        return false;
    // The target state is the opposite of this copy's own, so one value goes out for all copies.
    Utility->Engine->StartStopAllCopies(!Utility->Engine->Running());
    return false;
}
