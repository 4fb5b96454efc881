#include "video/camera.h"

#include <unistd.h>

#include "engine/settings_file.h"
#include "ui/main/corva_form.h"
#include "ui/settings/list_editor.h"
#include "video/ip_camera.h"
#include "runtime/mutex.h"
#include "runtime/utility.h"
#include "toolkit/virtual_keys.h"

TCamera::TConfiguration::TConfiguration(TCamera* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
    , IpCameraMutex(std::make_unique<TMutex>(utility, "MTXQuorvaneIpCamera_" + std::to_string(::getpid())))
{
    Initialise();
}

TCamera::TConfiguration::~TConfiguration()
{
}

bool TCamera::TConfiguration::Initialise()
{
    Enabled = false;
    NetworkMode = false;
    IpCameras.clear();
    IpCameraIndex = -1;
    return true;
}

bool TCamera::TConfiguration::ReadConfigurationFromPanel()
{
    return true;
}

bool TCamera::TConfiguration::WriteConfigurationToPanel()
{
    return WriteIpCamerasToPanel();
}

bool TCamera::TConfiguration::WriteIpCamerasToPanel()
{
    return GuardedBy(Utility, "TCamera::TConfiguration::WriteIpCamerasToPanel", [&] {
        CheckMainForm(Owner, Utility);
        TCorvaForm& f = *Utility->MainForm;
        WriteRecordListToPanel(f.IpCameraListView, f.IpCameraGroupBox, IpCameras, IpCameraIndex,
                               [&] { return std::make_unique<TIpCamera>(Utility, this, 0); });
    });
}

bool TCamera::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TCamera::TConfiguration::ReadFromIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        Initialise();
        Enabled = file->ReadBool("Camera", "Enable Camera", Enabled);
    });
}

bool TCamera::TConfiguration::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TCamera::TConfiguration::WriteToIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        file->WriteBool("Camera", "Enable Camera", Enabled);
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
    // F10 switches "Enable Camera"; the engine then writes the section.
    if (key != vk::F1 + 9)
        return false;
    Configuration->Enabled = !Configuration->Enabled;
    return true;
}
