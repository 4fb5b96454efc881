#include "notify/run.h"

#include "runtime/settings_file.h"
#include "runtime/utility.h"
#include "toolkit/virtual_keys.h"

TRun::TConfiguration::TConfiguration(TRun* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
{
    Initialise();
}

TRun::TConfiguration::~TConfiguration()
{
}

void TRun::TConfiguration::Initialise()
{
    RunPrograms = false;
}

bool TRun::TConfiguration::ReadConfigurationFromPanel()
{
    return true;
}

bool TRun::TConfiguration::WriteConfigurationToPanel()
{
    return true;
}

bool TRun::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TRun::TConfiguration::ReadFromIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        Initialise();
        RunPrograms = file->ReadBool("Run", "Run Programs", RunPrograms);
    });
}

bool TRun::TConfiguration::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TRun::TConfiguration::WriteToIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        file->WriteBool("Run", "Run Programs", RunPrograms);
    });
}

TRun::TRun(TUtility* utility)
    : TCorvaModule(utility)
    , Configuration(std::make_unique<TConfiguration>(this, utility))
{
}

TRun::~TRun() = default;

bool TRun::ParseHotKeys(unsigned short& key, TShiftState)
{
    // F4 switches "Run Programs"; the engine then writes the section.
    if (key != vk::F1 + 3)
        return false;
    Configuration->RunPrograms = !Configuration->RunPrograms;
    return true;
}
