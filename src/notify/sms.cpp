#include "notify/sms.h"

#include "runtime/list_snapshot.h"
#include "runtime/settings_file.h"
#include "notify/sms_gateway.h"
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
    Gateways.clear();
    GatewayIndex = -1;
}

TSMSGateway* TSMS::TConfiguration::CurrentGateway() const
{
    return GatewayIndex >= 0 && GatewayIndex < static_cast<int>(Gateways.size())
               ? Gateways[static_cast<size_t>(GatewayIndex)].get()
               : nullptr;
}

bool TSMS::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TSMS::TConfiguration::ReadFromIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        Initialise();
        NotifyBySMS = file->ReadBool("SMS", "Notify By SMS", NotifyBySMS);
    });
}

void TSMS::TConfiguration::SaveGateways()
{
    TakeListSnapshot(Gateways, GatewayIndex, SavedGateways, SavedGatewayIndex);
}

void TSMS::TConfiguration::RestoreGateways()
{
    RestoreListSnapshot(Gateways, GatewayIndex, SavedGateways, SavedGatewayIndex);
}

bool TSMS::TConfiguration::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TSMS::TConfiguration::WriteToIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        file->WriteBool("SMS", "Notify By SMS", NotifyBySMS);
        SaveGateways();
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
