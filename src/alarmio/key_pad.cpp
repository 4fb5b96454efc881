/*
 * Holds the key pad's settings and moves them to and from section "KeyPad", where only the Enabled
 * switch is stored. The panel transfers do nothing and report success, and no key stroke is
 * consumed.
 */
#include "alarmio/key_pad.h"

#include "runtime/settings_file.h"
#include "runtime/utility.h"

TKeyPad::TConfiguration::TConfiguration(TKeyPad* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
{
    Initialise();
}

TKeyPad::TConfiguration::~TConfiguration()
{
}

void TKeyPad::TConfiguration::Initialise()
{
    CodeEnabled.clear();
    Codes.clear();
    Enable = false;
    Authenticated = false;
}

bool TKeyPad::TConfiguration::ReadConfigurationFromPanel()
{
    return true;
}

bool TKeyPad::TConfiguration::WriteConfigurationToPanel()
{
    return true;
}

bool TKeyPad::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TKeyPad::TConfiguration::ReadFromIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        // Reset only once the file is open, so a throw while opening leaves the old settings. The
        // reset makes false the default for a missing key, and it also drops the codes and the
        // authentication, which the section does not hold.
        Initialise();
        Enable = file->ReadBool("KeyPad", "Enabled", Enable);
    });
}

bool TKeyPad::TConfiguration::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TKeyPad::TConfiguration::WriteToIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        file->WriteBool("KeyPad", "Enabled", Enable);
    });
}

TKeyPad::TKeyPad(TUtility* utility)
    : TCorvaModule(utility)
    , Configuration(std::make_unique<TConfiguration>(this, utility))
{
}

TKeyPad::~TKeyPad() = default;

bool TKeyPad::ParseHotKeys(unsigned short&, TShiftState)
{
    // Every key-down of the keyboard hook arrives here; reading codes from them comes with the
    // code matching.
    return false;
}
