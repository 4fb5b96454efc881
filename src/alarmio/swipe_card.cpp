/*
 * Keeps the module's one stored setting, the Enabled switch of section SwipeCard, and claims no
 * key strokes. The module creates its configuration with itself as owner; the configuration starts
 * from defaults, goes back to them before each read and writes only the switch, so the codes and
 * the authenticated state never reach the settings file.
 */
#include "alarmio/swipe_card.h"

#include "runtime/settings_file.h"
#include "runtime/utility.h"

TSwipeCard::TConfiguration::TConfiguration(TSwipeCard* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
{
    Initialise();
}

TSwipeCard::TConfiguration::~TConfiguration()
{
}

void TSwipeCard::TConfiguration::Initialise()
{
    CodeEnabled.clear();
    Codes.clear();
    Enable = false;
    Authenticated = false;
}

bool TSwipeCard::TConfiguration::ReadConfigurationFromPanel()
{
    return true;
}

bool TSwipeCard::TConfiguration::WriteConfigurationToPanel()
{
    return true;
}

bool TSwipeCard::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TSwipeCard::TConfiguration::ReadFromIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        // Resetting first makes false the default handed to ReadBool, not the value of an earlier
        // read; a reload also empties the codes and clears Authenticated.
        Initialise();
        Enable = file->ReadBool("SwipeCard", "Enabled", Enable);
    });
}

bool TSwipeCard::TConfiguration::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TSwipeCard::TConfiguration::WriteToIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        file->WriteBool("SwipeCard", "Enabled", Enable);
    });
}

TSwipeCard::TSwipeCard(TUtility* utility)
    : TCorvaModule(utility)
    , Configuration(std::make_unique<TConfiguration>(this, utility))
{
}

TSwipeCard::~TSwipeCard() = default;

bool TSwipeCard::ParseHotKeys(unsigned short&, TShiftState)
{
    // Every key-down of the keyboard hook arrives here; reading codes from them comes with the
    // code matching.
    return false;
}
