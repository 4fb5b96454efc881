#include "remote/remote.h"

#include "runtime/settings_file.h"
#include "runtime/utility.h"
#include "toolkit/virtual_keys.h"

TRemote::TConfiguration::TConfiguration(TRemote* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
{
    Initialise();
}

TRemote::TConfiguration::~TConfiguration()
{
}

void TRemote::TConfiguration::Initialise()
{
    EnableRemoteControl = false;
}

bool TRemote::TConfiguration::ReadConfigurationFromPanel()
{
    return true;
}

bool TRemote::TConfiguration::WriteConfigurationToPanel()
{
    return true;
}

bool TRemote::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TRemote::TConfiguration::ReadFromIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        Initialise();
        EnableRemoteControl = file->ReadBool("Remote", "Enable Remote Control", EnableRemoteControl);
    });
}

bool TRemote::TConfiguration::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TRemote::TConfiguration::WriteToIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        file->WriteBool("Remote", "Enable Remote Control", EnableRemoteControl);
    });
}

TRemote::TRemote(TUtility* utility)
    : TCorvaModule(utility)
    , Configuration(std::make_unique<TConfiguration>(this, utility))
{
    if (const AppReceiverId window = MainWindowHandle(utility))
        RemoteThread = std::make_unique<TThread<TRemoteThread>>(true, window);
}

TRemote::~TRemote()
{
    // The thread goes before the settings it reads.
    RemoteThread.reset();
}

bool TRemote::ParseHotKeys(unsigned short& key, TShiftState)
{
    // F2 switches "Enable Remote Control"; the engine then writes the section.
    if (key != vk::F1 + 1)
        return false;
    Configuration->EnableRemoteControl = !Configuration->EnableRemoteControl;
    return true;
}

bool TRemote::Update()
{
    ++UpdateCalls;
    return true;
}
