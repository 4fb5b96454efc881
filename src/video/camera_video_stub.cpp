// Stand-in bodies of the video chain's three operations until camera_video.cpp holds the real
// ones; delete this file when it does.
#include "video/camera.h"

bool TCamera::TConfiguration::ConnectVideo()
{
    return true;
}

bool TCamera::TConfiguration::DisconnectVideo()
{
    return true;
}

bool TCamera::TConfiguration::StartStopIpCamera(bool)
{
    return false;
}
