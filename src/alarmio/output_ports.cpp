#include "alarmio/output_ports.h"

#include "runtime/settings_file.h"
#include "runtime/utility.h"
#include "toolkit/virtual_keys.h"

TOutputPorts::TConfiguration::TConfiguration(TOutputPorts* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
{
    Initialise();
}

TOutputPorts::TConfiguration::~TConfiguration()
{
}

void TOutputPorts::TConfiguration::Initialise()
{
    EnableOutputs = false;
    EnableKlaxon = false;
    EnableKlaxonWav = false;
    DelaySiren = false;
    SirenDelayed = false;
}

void TOutputPorts::TConfiguration::StartStopSiren(bool on, int type)
{
    SirenRequests.push_back({on, type});
}

bool TOutputPorts::TConfiguration::ReadConfigurationFromPanel()
{
    return true;
}

bool TOutputPorts::TConfiguration::WriteConfigurationToPanel()
{
    return true;
}

bool TOutputPorts::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TOutputPorts::TConfiguration::ReadFromIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        Initialise();
        EnableOutputs = file->ReadBool("Outputs", "Enable Outputs", EnableOutputs);
        EnableKlaxon = file->ReadBool("Outputs", "Enable Ruzado", EnableKlaxon);
        EnableKlaxonWav = file->ReadBool("Outputs", "Enable Ruzado Wav", EnableKlaxonWav);
        DelaySiren = file->ReadBool("Outputs", "Delay Siren", DelaySiren);
    });
}

bool TOutputPorts::TConfiguration::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TOutputPorts::TConfiguration::WriteToIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        file->WriteBool("Outputs", "Enable Outputs", EnableOutputs);
        file->WriteBool("Outputs", "Enable Ruzado", EnableKlaxon);
        file->WriteBool("Outputs", "Enable Ruzado Wav", EnableKlaxonWav);
        file->WriteBool("Outputs", "Delay Siren", DelaySiren);
    });
}

TOutputPorts::TOutputPorts(TUtility* utility)
    : TCorvaModule(utility)
    , Configuration(std::make_unique<TConfiguration>(this, utility))
{
}

TOutputPorts::~TOutputPorts() = default;

bool TOutputPorts::ParseHotKeys(unsigned short& key, TShiftState)
{
    // F3 switches "Enable Outputs"; the engine then writes the section.
    if (key != vk::F1 + 2)
        return false;
    Configuration->EnableOutputs = !Configuration->EnableOutputs;
    return true;
}
