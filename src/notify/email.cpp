#include "notify/email.h"

#include "engine/settings_file.h"
#include "runtime/utility.h"
#include "toolkit/virtual_keys.h"

TEmail::TConfiguration::TConfiguration(TEmail* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
{
    Initialise();
}

TEmail::TConfiguration::~TConfiguration()
{
}

void TEmail::TConfiguration::Initialise()
{
    NotifyByEmail = false;
}

bool TEmail::TConfiguration::ReadConfigurationFromPanel()
{
    return true;
}

bool TEmail::TConfiguration::WriteConfigurationToPanel()
{
    return true;
}

bool TEmail::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TEmail::TConfiguration::ReadFromIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        Initialise();
        NotifyByEmail = file->ReadBool("Email", "Notify By Email", NotifyByEmail);
    });
}

bool TEmail::TConfiguration::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TEmail::TConfiguration::WriteToIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        file->WriteBool("Email", "Notify By Email", NotifyByEmail);
    });
}

TEmail::TEmail(TUtility* utility)
    : TCorvaModule(utility)
    , Configuration(std::make_unique<TConfiguration>(this, utility))
{
}

TEmail::~TEmail() = default;

bool TEmail::ParseHotKeys(unsigned short& key, TShiftState)
{
    // F6 switches "Notify By Email"; the engine then writes the section.
    if (key != vk::F1 + 5)
        return false;
    Configuration->NotifyByEmail = !Configuration->NotifyByEmail;
    return true;
}
