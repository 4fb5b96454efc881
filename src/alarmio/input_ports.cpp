#include "alarmio/input_ports.h"

#include "runtime/settings_file.h"
#include "runtime/utility.h"
#include "toolkit/virtual_keys.h"

TInputPorts::TConfiguration::TConfiguration(TInputPorts* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
{
    Initialise();
}

TInputPorts::TConfiguration::~TConfiguration()
{
}

void TInputPorts::TConfiguration::Initialise()
{
    EnableInputs = false;
}

bool TInputPorts::TConfiguration::ReadConfigurationFromPanel()
{
    return true;
}

bool TInputPorts::TConfiguration::WriteConfigurationToPanel()
{
    return true;
}

bool TInputPorts::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TInputPorts::TConfiguration::ReadFromIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        Initialise();
        EnableInputs = file->ReadBool("Inputs", "Enable", EnableInputs);
    });
}

bool TInputPorts::TConfiguration::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TInputPorts::TConfiguration::WriteToIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        file->WriteBool("Inputs", "Enable", EnableInputs);
    });
}

TInputPorts::TInputPorts(TUtility* utility)
    : TCorvaModule(utility)
    , Configuration(std::make_unique<TConfiguration>(this, utility))
{
}

TInputPorts::~TInputPorts() = default;

bool TInputPorts::ParseHotKeys(unsigned short& key, TShiftState)
{
    // F13 switches "Enable"; the engine then writes the section.
    if (key != vk::F1 + 12)
        return false;
    Configuration->EnableInputs = !Configuration->EnableInputs;
    return true;
}
