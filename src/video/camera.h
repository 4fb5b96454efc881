// TCamera: The camera module: which capture device or network camera the program watches and how.
#pragma once

#include "runtime/corva_module.h"
#include "engine/lifetime_record.h"
#include "video/image.h"

#include <memory>
#include <string>
#include <vector>

class IniFile;
class TIpCamera;
class TIpCameraThread;
class TQVThread;
class TUtility;

class TCamera : public TCorvaModule
{
    TLifetimeNote note_{"TCamera"};

public:
    // Settings of section "Camera".
    class TConfiguration
    {
    public:
        TConfiguration(TCamera* owner, TUtility* utility);
        ~TConfiguration();
        TConfiguration(const TConfiguration&) = delete;
        TConfiguration& operator=(const TConfiguration&) = delete;

        TCamera* Owner;
        TUtility* Utility;
        // The network-camera poller (a TIpCameraThread); the main form frees it when it has ended.
        TQVThread* IpCameraThread = nullptr;
        TImage LastNetworkImage;  // the newest still image of the network camera
        bool Enabled = false;  // "Enable Camera": camera enabled
        bool NetworkMode = false;  // the device is "Network Camera"
        // The network cameras, sorted by title ignoring case, each holding its position; the
        // current one's index ("IP Camera Index"), -1 when there are none.
        std::vector<std::unique_ptr<TIpCamera>> IpCameras;
        int IpCameraIndex = -1;

        void Initialise();
        bool ReadConfigurationFromPanel();
        bool WriteConfigurationToPanel();
        // The network-camera list of its page: every camera's item and the current one's
        // fields, or the empty state.
        bool WriteIpCamerasToPanel();
        // Null: the engine's configuration file.
        bool ReadFromIniFile(IniFile* ini);
        bool WriteToIniFile(IniFile* ini);
    };

    explicit TCamera(TUtility* utility);
    ~TCamera();

    bool ParseHotKeys(unsigned short& key, TShiftState shift) override;

    std::unique_ptr<TConfiguration> Configuration;
};
