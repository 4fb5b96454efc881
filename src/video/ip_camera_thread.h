// TIpCameraThread: polls the selected network camera for still JPEG images over HTTP, sends the
// pan, tilt and zoom requests the user queued before each image, filters out images whose size
// jumps away from the recent sizes and hands each accepted image to the main form.
//
// Messages to the main form (WParam the thread, each waiting for the acknowledgement but the
// image's; none for the image asked at the camera's start):
//   WM_CAMERAMOVE     LParam 1 before a run of queued requests, 0 after the image that follows
//   WM_IMAGERECEIVED  an image was accepted; the payload is the decoded TImage. LParam
//                     ImagePosted: posted without waiting for an answer, and none is given; at
//                     most one waits in the form's queue, a newer image finds it there and is
//                     not posted (the form's next frame takes the newest either way). None is
//                     posted while TakenByTicks is set.
//   WM_ACTIONERROR    a failed image fetch, with its text
//   WM_THREADDONE     posted when Execute ends
//
// Sharing. The owner changes the URLs, time-outs, steps, request queue and the HTTP client of the
// own hub only while it holds the thread (Suspend ... Resume) or before the thread starts; a fetch
// in flight is abandoned when a hold is asked for, so a hold never waits for a slow camera, and it
// is fetched again after the Resume. Polling may be switched without a hold. The last accepted
// image is a shared pointer swapped under a lock: LastImage() needs no hold.
#pragma once

#include "runtime/threads/qv_thread.h"
#include "video/image.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class TMutex;
class TUtility;

// Codes of the queued camera requests.
enum TCameraRequest : int {
    crPanLeft = 1,
    crPanRight = 2,
    crTiltUp = 3,
    crTiltDown = 4,
    crZoomIn = 5,
    crZoomOut = 6,
};

class TIpCameraThread : public TQVThread
{
public:
    // Made as TThread<TIpCameraThread>. Builds the own hub and runs Initialise.
    TIpCameraThread(bool createSuspended, AppReceiverId windowHandle);
    ~TIpCameraThread() override;

    // The base's set-up, then every setting at its default and fresh size statistics. Runs at
    // construction, not at each start.
    bool Initialise() override;
    // Forgets the recent image sizes; true.
    bool ResetFrameStats();
    // Sends the queued requests, fetches one image and accepts or rejects it; true when an image
    // was accepted. Called by the polling loop and, while the thread is held or not yet started,
    // by its owner on the user-interface thread (no message is sent then).
    bool FetchImage();

    // ---- The camera's start ----
    // Asks the running thread for one image outside the polling, fetched like any other but
    // reported to no one: the asker waits for FirstImageDone and takes the image with LastImage.
    // The window never fetches itself, so a stalled camera cannot freeze it. Call while held or
    // before the thread runs.
    void AskFirstImage();
    // The asker stopped waiting: a fetch of the asked image in flight ends at once.
    void WithdrawFirstImage();
    // The camera was stopped while its start waits for the image (the window closed, Stop was
    // clicked): the wait ends now, with FirstImageStopped set. Call while held.
    void StopFirstImage();
    std::atomic<bool> FirstImageDone{false};
    std::atomic<bool> FirstImageAccepted{false};
    // No answer at all within Timeout.
    std::atomic<bool> FirstImageStalled{false};
    std::atomic<bool> FirstImageStopped{false};

    // Adds a request code unless MaxQueuedRequests are already waiting; false when it was not
    // queued. Call while the thread is held.
    bool QueueRequest(int code);
    static constexpr std::size_t MaxQueuedRequests = 64;

    // The last accepted image; null before the first.
    std::shared_ptr<const TImage> LastImage() const;

    // WM_IMAGERECEIVED's LParam for an image posted without waiting for an answer.
    static constexpr std::intptr_t ImagePosted = 1;

    // The name the running thread carries in the system's thread lists (at most 15 bytes).
    static constexpr const char* CameraThreadName = "qv-camera";

    // The time from then to now on a 32-bit millisecond tick counter that wraps.
    static std::uint32_t ElapsedTicks(std::uint32_t then, std::uint32_t now) { return now - then; }

    // ---- Set by the owner (see Sharing above) ----
    std::atomic<bool> Polling{false};
    // The owner's frame ticks take each accepted image with LastImage: no image message is
    // posted, so a frame wakes the owner's thread once, for its tick, rather than twice.
    std::atomic<bool> TakenByTicks{false};
    int Interval = 0;           // ms from the start of one image request to the start of the next
    int Timeout = 5000;         // ms, image request
    int CommandTimeout = 1000;  // ms, pan, tilt or zoom request
    // Appended to the pan, tilt and zoom request URLs.
    std::string PanStep;
    std::string TiltStep;
    std::string ZoomStep;
    // The selected camera's URLs, with scheme.
    std::string ImageUrl;
    std::string ZoomInUrl;
    std::string ZoomOutUrl;
    std::string PanLeftUrl;
    std::string PanRightUrl;
    std::string TiltUpUrl;
    std::string TiltDownUrl;
    // Queued request codes, oldest first; a code outside TCameraRequest is dropped unsent.
    std::deque<int> Requests;

    // ---- Size statistics: written by the fetch; read while held ----
    int SampleCount = 0;   // sizes taken into the mean, 0 to 4
    int RingPosition = 0;  // slot of SizeRing that takes the next size
    double MeanSize = 0;   // running mean of the recent image sizes in bytes
    std::array<int, 4> SizeRing{};

    // The thread's own hub: its HTTP client sends every request (credentials, proxy and CA file
    // are set on it by the camera record).
    std::unique_ptr<TUtility> Utility;
    // "MTXQuorvaneIpCamera_<pid>", kept for the other copies of the design; never acquired.
    std::unique_ptr<TMutex> Mutex;

    // The millisecond tick counter of the polling loop; tests set their own before the start.
    std::function<std::uint32_t()> TickCount;

protected:
    void Execute() override;

private:
    // One GET through the own hub; false when it failed. `abandoned` tells a request this thread
    // cut short for a hold or a stop.
    bool Get(const std::string& url, int timeout, bool& abandoned);
    bool Accept(const std::string& body);
    void ReportFetchFailure();
    bool HoldAsked() const;
    // A request of this thread gives way: a stop, a hold, or the asked image withdrawn.
    bool CutShort() const;
    void FetchFirstImage();

    mutable std::mutex imageLock_;
    std::shared_ptr<const TImage> image_;
    // The answer of the last image request, for the loop's error report.
    int lastStatus_ = 200;
    std::string lastReason_ = "OK";
    bool abandoned_ = false;  // the last fetch was cut short by a hold or a stop
    std::atomic<bool> firstAsked_{false};
    bool quiet_ = false;  // fetching the asked image: no messages
    // An image message waits in the form's queue; shared with the message, which may outlive
    // the thread.
    std::shared_ptr<std::atomic<bool>> imageWaiting_ = std::make_shared<std::atomic<bool>>(false);
};
