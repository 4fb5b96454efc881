#include "notify/sms.h"

#include "engine/settings_file.h"
#include "notify/sms_gateway.h"
#include "ui/main/corva_form.h"
#include "ui/settings/list_editor.h"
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

bool TSMS::TConfiguration::ReadConfigurationFromPanel()
{
    return true;
}

bool TSMS::TConfiguration::WriteConfigurationToPanel()
{
    return WriteGatewaysToPanel();
}

bool TSMS::TConfiguration::WriteGatewaysToPanel()
{
    return GuardedBy(Utility, "TSMS::TConfiguration::WriteGatewaysToPanel", [&] {
        CheckMainForm(Owner, Utility);
        TCorvaForm& f = *Utility->MainForm;
        WriteRecordListToPanel(f.SMSGatewayListView, f.SMSGatewayGroupBox, Gateways, GatewayIndex,
                               [&] { return std::make_unique<TSMSGateway>(Utility, this, 0); });
    });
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
