#include "notify/sms.h"

#include "engine/settings_file.h"
#include "runtime/utility.h"
#include "toolkit/virtual_keys.h"

TSMS::TConfiguration::TConfiguration(TSMS* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
{
    Initialise();
}

TSMS::TConfiguration::~TConfiguration()
{
}

void TSMS::TConfiguration::Initialise()
{
    NotifyBySMS = false;
}

bool TSMS::TConfiguration::ReadConfigurationFromPanel()
{
    return true;
}

bool TSMS::TConfiguration::WriteConfigurationToPanel()
{
    return true;
}

bool TSMS::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TSMS::TConfiguration::ReadFromIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        Initialise();
        NotifyBySMS = file->ReadBool("SMS", "Notify By SMS", NotifyBySMS);
    });
}

bool TSMS::TConfiguration::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TSMS::TConfiguration::WriteToIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        file->WriteBool("SMS", "Notify By SMS", NotifyBySMS);
    });
}

TSMS::TSMS(TUtility* utility)
    : TCorvaModule(utility)
    , Configuration(std::make_unique<TConfiguration>(this, utility))
{
}

TSMS::~TSMS() = default;

bool TSMS::ParseHotKeys(unsigned short& key, TShiftState)
{
    // F5 switches "Notify By SMS"; the engine then writes the section.
    if (key != vk::F1 + 4)
        return false;
    Configuration->NotifyBySMS = !Configuration->NotifyBySMS;
    return true;
}
