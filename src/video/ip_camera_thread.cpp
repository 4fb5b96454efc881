#include "video/ip_camera_thread.h"

#include "platform/date_time.h"
#include "runtime/net/http_client.h"
#include "runtime/shared/mutex.h"
#include "runtime/utility.h"
#include "video/image_files.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

// A 32-bit millisecond counter like the system tick count: it wraps after about 49.7 days.
std::uint32_t SystemTicks()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<std::uint32_t>(ms.count());
}

// Each request code with its URL and the step text appended to it.
struct TRequestKind
{
    int Code;
    std::string TIpCameraThread::*Url;
    std::string TIpCameraThread::*Step;
};

const TRequestKind RequestKinds[] = {
    {crPanLeft, &TIpCameraThread::PanLeftUrl, &TIpCameraThread::PanStep},
    {crPanRight, &TIpCameraThread::PanRightUrl, &TIpCameraThread::PanStep},
    {crTiltUp, &TIpCameraThread::TiltUpUrl, &TIpCameraThread::TiltStep},
    {crTiltDown, &TIpCameraThread::TiltDownUrl, &TIpCameraThread::TiltStep},
    {crZoomIn, &TIpCameraThread::ZoomInUrl, &TIpCameraThread::ZoomStep},
    {crZoomOut, &TIpCameraThread::ZoomOutUrl, &TIpCameraThread::ZoomStep},
};

const TRequestKind* KindOf(int code)
{
    for (const TRequestKind& kind : RequestKinds)
        if (kind.Code == code)
            return &kind;
    return nullptr;
}

// The slice in which a request of this thread looks for a stop or a hold.
constexpr int RequestWaitMs = 30;

} // namespace

TIpCameraThread::TIpCameraThread(bool createSuspended, AppReceiverId windowHandle)
    : TQVThread(createSuspended, windowHandle)
    , Utility(std::make_unique<TUtility>())
    , Mutex(std::make_unique<TMutex>(Utility.get(), TUtility::MutexName("IpCamera_" + std::to_string(getpid()))))
    , TickCount(&SystemTicks)
{
    Kind = tkIpCamera;
    // A request in flight gives way to a stop, and on this thread to a hold, so neither waits for
    // a slow camera. The owner's own fetch (on its thread, thread held) is not cut short.
    Utility->HttpClient->CancelRequested = [this] { return CutShort(); };
    TIpCameraThread::Initialise();
}

TIpCameraThread::~TIpCameraThread() = default;

bool TIpCameraThread::Initialise()
{
    if (TQVThread::Initialise()) {
        Utility->HttpClient->Timeout = 5000;
        Polling = false;
        TakenByTicks = false;
        Interval = 0;
        Timeout = 5000;
        CommandTimeout = 1000;
        for (std::string* text : {&PanStep, &TiltStep, &ZoomStep, &ImageUrl, &ZoomInUrl, &ZoomOutUrl, &PanLeftUrl,
                                  &PanRightUrl, &TiltUpUrl, &TiltDownUrl})
            text->clear();
        ResetFrameStats();
    }
    return Initialised;
}

bool TIpCameraThread::ResetFrameStats()
{
    SampleCount = 0;
    RingPosition = 0;
    MeanSize = 0;
    SizeRing.fill(0);
    return true;
}

bool TIpCameraThread::QueueRequest(int code)
{
    if (Requests.size() >= MaxQueuedRequests)
        return false;
    Requests.push_back(code);
    return true;
}

std::shared_ptr<const TImage> TIpCameraThread::LastImage() const
{
    std::lock_guard lock(imageLock_);
    return image_;
}

bool TIpCameraThread::HoldAsked() const
{
    return Suspended();
}

bool TIpCameraThread::CutShort() const
{
    return Terminated() || (OnWorkerThread() && (HoldAsked() || (quiet_ && !firstAsked_)));
}

void TIpCameraThread::AskFirstImage()
{
    FirstImageDone = false;
    FirstImageAccepted = false;
    FirstImageStalled = false;
    FirstImageStopped = false;
    firstAsked_ = true;
}

void TIpCameraThread::WithdrawFirstImage()
{
    firstAsked_ = false;
}

void TIpCameraThread::StopFirstImage()
{
    // Also when the image came a moment ago: the start has not taken it yet and must not go on.
    firstAsked_ = false;
    FirstImageStopped = true;
    FirstImageDone = true;
}

void TIpCameraThread::FetchFirstImage()
{
    quiet_ = true;
    const bool accepted = FetchImage();
    quiet_ = false;
    if (!firstAsked_ || abandoned_)
        return;  // withdrawn, or cut short by a hold: fetched again after it
    FirstImageAccepted = accepted;
    FirstImageStalled = !accepted && lastStatus_ == 0 && Utility->HttpClient->TimedOut();
    firstAsked_ = false;
    FirstImageDone = true;
}

bool TIpCameraThread::Get(const std::string& url, int timeout, bool& abandoned)
{
    abandoned = false;
    // A URL the check refuses is not sent; the client then holds the reason.
    if (Utility->HttpGetToStream(url, nullptr, false, timeout, RequestWaitMs))
        return true;
    abandoned = Utility->HttpClient->StatusCode() == 0 && CutShort();
    return false;
}

bool TIpCameraThread::FetchImage()
{
    abandoned_ = false;
    lastStatus_ = 200;
    lastReason_ = "OK";
    const bool moving = !Requests.empty();
    bool accepted = false;
    try {
        if (moving && !quiet_)
            SendAppMessage(WM_CAMERAMOVE, 1);
        while (!Requests.empty()) {
            const TRequestKind* kind = KindOf(Requests.front());
            if (kind) {
                bool abandoned = false;
                // The answer is not looked at: many cameras answer these without a valid header.
                Get(this->*kind->Url + this->*kind->Step, CommandTimeout, abandoned);
                if (abandoned) {
                    abandoned_ = true;  // the request stays queued for after the hold
                    break;
                }
            }
            Requests.pop_front();
        }
        if (!abandoned_ && !ImageUrl.empty()) {
            bool abandoned = false;
            const bool fetched = Get(ImageUrl, Timeout, abandoned);
            const THttpClient& client = *Utility->HttpClient;
            if (abandoned) {
                abandoned_ = true;
            } else {
                lastStatus_ = client.StatusCode();
                lastReason_ = client.ReasonPhrase();
                if (fetched)
                    accepted = Accept(client.RcvdStream());
            }
        }
    } catch (...) {
        accepted = false;  // a broken frame is a rejected one
    }
    if (moving && !quiet_)
        SendAppMessage(WM_CAMERAMOVE, 0);
    return accepted;
}

bool TIpCameraThread::Accept(const std::string& body)
{
    const int size = static_cast<int>(body.size());  // the client's cap keeps it far below 2 GB
    if (size == 0)
        return false;
    // The mean of the last four sizes: built up over the first four, then the oldest replaced.
    if (SampleCount < 4) {
        MeanSize = (size + SampleCount * MeanSize) / (SampleCount + 1);
        ++SampleCount;
    } else {
        MeanSize += (size - SizeRing[RingPosition]) * 0.25;
    }
    SizeRing[RingPosition] = size;
    RingPosition = (RingPosition + 1) % 4;
    // A frame much smaller or larger than the recent ones is a broken or partial picture.
    if (std::fabs(size - MeanSize) > 0.4 * size)
        return false;
    auto image = std::make_shared<const TImage>(
        DecodeJpegToPlanes(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    {
        std::lock_guard lock(imageLock_);
        image_ = image;
    }
    // Waiting for the form's answer cost a wake-up of this thread and a hold of it on the form's
    // thread each frame; the image needs no answer, and none is posted to ticks that take it.
    if (!quiet_ && !TakenByTicks && !imageWaiting_->exchange(true) &&
        !PostUnanswered(WM_IMAGERECEIVED, ImagePosted, *image, [waiting = imageWaiting_] { *waiting = false; }))
        *imageWaiting_ = false;
    return true;
}

void TIpCameraThread::ReportFetchFailure()
{
    if (lastStatus_ == 200 || lastReason_ == "OK")
        return;  // an empty or rejected image is no error of the camera
    SendAppMessage(WM_ACTIONERROR,
                   lastReason_.empty()
                       ? FormatDateTime("", Now()) + " - TIpCameraThread::Execute - Unable to fetch camera image"
                       : "Network Camera Error - [" + lastReason_ + "]");
}

void TIpCameraThread::Execute()
{
    // Named for the system's tools (top, perf, the benchmarks' thread figures).
    pthread_setname_np(pthread_self(), CameraThreadName);
    std::uint32_t last = 0;
    bool again = false;  // a fetch cut short by a hold is made again at once
    try {
        // Each round begins at a safe point: a hold that cut a fetch short is served here.
        while (HoldPoint()) {
            if (firstAsked_) {
                FetchFirstImage();
                continue;
            }
            if (!Polling || Interval < 1) {
                if (!Polling)
                    ResetFrameStats();
                if (!Terminated())
                    Sleep(100);
                continue;
            }
            const std::uint32_t now = TickCount();
            const std::uint32_t elapsed = ElapsedTicks(last, now);
            if (Requests.empty() && !again && elapsed < static_cast<std::uint32_t>(Interval)) {
                const std::uint32_t rest = static_cast<std::uint32_t>(Interval) - elapsed;
                // A short rest is not slept: the loop checks again at once.
                if (rest > 10 && Polling)
                    Sleep(static_cast<int>(rest));
                continue;
            }
            last = now;
            if (Terminated() || !Polling)
                continue;
            again = false;
            if (!FetchImage()) {
                if (abandoned_) {
                    again = true;
                } else {
                    ReportFetchFailure();
                    // A failure waits a whole interval from its end, not from its start: a camera
                    // whose answer runs on to the client's cap (or to the time-out) would be asked
                    // again at once, and reading it would take the thread and a core whole.
                    last = TickCount();
                }
            }
        }
    } catch (const Exception& e) {
        SendAppMessage(WM_ACTIONERROR, FormatDateTime("", Now()) + " - TIpCameraThread::Execute - " + e.Message());
    } catch (const std::exception& e) {
        SendAppMessage(WM_ACTIONERROR, FormatDateTime("", Now()) + " - TIpCameraThread::Execute - " + e.what());
    } catch (...) {
        SendAppMessage(WM_ACTIONERROR, FormatDateTime("", Now()) + " - TIpCameraThread::Execute - Unknown Exception");
    }
    Finalise();
    PostThreadDone();
}
