#include "video/camera.h"

#include "engine/settings_file.h"
#include "runtime/utility.h"
#include "toolkit/virtual_keys.h"

TCamera::TConfiguration::TConfiguration(TCamera* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
{
    Initialise();
}

TCamera::TConfiguration::~TConfiguration()
{
}

void TCamera::TConfiguration::Initialise()
{
    Enabled = false;
    NetworkMode = false;
}

bool TCamera::TConfiguration::ReadConfigurationFromPanel()
{
    return true;
}

bool TCamera::TConfiguration::WriteConfigurationToPanel()
{
    return true;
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
