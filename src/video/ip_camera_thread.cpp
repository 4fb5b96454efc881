#include "video/ip_camera_thread.h"

#include "runtime/mutex.h"
#include "runtime/utility.h"

TIpCameraThread::TIpCameraThread(bool createSuspended, AppReceiverId windowHandle)
    : TQVThread(createSuspended, windowHandle)
{
    Kind = tkIpCamera;
    Utility = std::make_unique<TUtility>();
}

TIpCameraThread::~TIpCameraThread() = default;

bool TIpCameraThread::Initialise() { return TQVThread::Initialise(); }
bool TIpCameraThread::ResetFrameStats() { return true; }
bool TIpCameraThread::FetchImage() { return false; }
bool TIpCameraThread::QueueRequest(int) { return false; }
std::shared_ptr<const TImage> TIpCameraThread::LastImage() const
{
    std::lock_guard lock(imageLock_);
    return image_;
}
void TIpCameraThread::Execute()
{
    if (Initialise()) {
        while (Sleep(100)) {
        }
    }
    Finalise();
    PostThreadDone();
}
