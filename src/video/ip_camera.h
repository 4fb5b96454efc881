// TIpCamera: one network camera of the camera settings' list: where its still images and its
// pan, tilt and zoom requests go, and how to log in.
#pragma once

#include "video/camera.h"

#include <string>

class TUtility;

class TIpCamera
{
public:
    TIpCamera(TUtility* utility, TCamera::TConfiguration* owner, int index);
    TIpCamera(const TIpCamera& other) = default;
    TIpCamera& operator=(const TIpCamera& other) = default;
    bool operator==(const TIpCamera& other) const;
    bool operator!=(const TIpCamera& other) const { return !(*this == other); }

    // The network-camera page into the record; the title from the record's own list item (the
    // name field when there is none). True when the record has a title.
    bool ReadConfigurationFromPanel();
    // The record into its list item (added beyond the last) and, when current or alone, the page.
    bool WriteConfigurationToPanel();

    TUtility* Utility;
    TCamera::TConfiguration* Owner;  // not owned
    int Index;
    bool AutoUrl = false;
    bool BasicAuthentication = true;
    bool UseSsl = false;
    bool UsePanValue = false;
    bool UseTiltValue = false;
    bool UseZoomValue = false;
    std::string Title;
    std::string BaseUrl;
    std::string ImageUrl;
    std::string ZoomInUrl;
    std::string ZoomOutUrl;
    std::string PanLeftUrl;
    std::string PanRightUrl;
    std::string TiltUpUrl;
    std::string TiltDownUrl;
    std::string Username;
    std::string Password;
    int Port = 80;
    int Number = 0;
    int Make = 0;
    int Model = 0;
    int Timeout = 5000;  // ms
    int CommandTimeout = 1000;  // ms
    // Network cameras are all in use; the list editor's enabled flag has nothing to set.
    bool Enabled = true;
};
