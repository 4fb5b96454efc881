/*
 * Holds the list of SMS gateways, the selected one and the on/off switch, and loads and stores
 * them as section "SMS". Reading builds gateways by rising number until one finds no keys to
 * accept, then sorts them; writing erases the section, lets each gateway add its own keys and then
 * takes the snapshot that RestoreGateways returns to. F5 flips the switch through the engine.
 */
#include "notify/sms.h"

#include "notify/sms_gateway.h"
#include "runtime/engine_link.h"
#include "runtime/list_snapshot.h"
#include "runtime/settings_file.h"
#include "runtime/utility.h"
#include "toolkit/virtual_keys.h"

namespace {

const char* const Section = "SMS";

}  // namespace

TSMS::TConfiguration::TConfiguration(TSMS* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
{
    Initialise();
}

TSMS::TConfiguration::~TConfiguration()
{
}

// The snapshot is dropped as well, so after a read there is no earlier list to restore until
// SaveGateways runs again.
void TSMS::TConfiguration::Initialise()
{
    NotifyBySMS = false;
    Gateways.clear();
    GatewayIndex = -1;
    SavedGateways.clear();
    SavedGatewayIndex = -1;
}

// Null when the index is outside the list: with three gateways 0 to 2 are valid, while -1 and 3
// give null.
TSMSGateway* TSMS::TConfiguration::CurrentGateway() const
{
    return GatewayIndex >= 0 && GatewayIndex < static_cast<int>(Gateways.size())
               ? Gateways[static_cast<size_t>(GatewayIndex)].get()
               : nullptr;
}

void TSMS::TConfiguration::RefreshIndicator()
{
    if (Utility && Utility->Engine)
        Utility->Engine->SetActionIndicator(TActionIndicator::Mobile, false);
}

void TSMS::TConfiguration::SortGateways()
{
    SortAndRenumber(Gateways, GatewayIndex);
}

bool TSMS::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TSMS::TConfiguration::ReadFromIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        // Comes after the file object is made, so if making it throws, the current gateways stay
        // as they were.
        Initialise();
        // One parse for the whole section: it may hold hundreds of gateways.
        const IniFile::Snapshot s = file->Read();
        NotifyBySMS = s.ReadBool(Section, "Notify By SMS", NotifyBySMS);
        GatewayIndex = s.ReadInteger(Section, "Gateway Index", GatewayIndex);
        // The first number whose ReadKeys answers false ends the list and its gateway is
        // discarded; any higher number is not tried, so the numbering must have no gaps.
        for (int i = 0;; ++i) {
            auto gateway = std::make_unique<TSMSGateway>(Utility, this, i);
            if (!gateway->ReadKeys(s))
                break;
            Gateways.push_back(std::move(gateway));
        }
        SortGateways();
        RefreshIndicator();
    });
}

void TSMS::TConfiguration::SaveGateways()
{
    TakeListSnapshot(Gateways, GatewayIndex, SavedGateways, SavedGatewayIndex);
    for (auto& gateway : Gateways)
        gateway->SaveLists();
}

// SaveLists runs on the snapshot's gateways before they are handed over, so it works on the saved
// state and not on the edited gateways.
void TSMS::TConfiguration::RestoreGateways()
{
    for (auto& gateway : SavedGateways)
        gateway->SaveLists();
    RestoreListSnapshot(Gateways, GatewayIndex, SavedGateways, SavedGatewayIndex);
}

bool TSMS::TConfiguration::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TSMS::TConfiguration::WriteToIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        file->Edit([&](IniFile::Snapshot& s) {
            // Keys left from gateways that moved or went would be read as another gateway's.
            s.EraseSection(Section);
            s.WriteBool(Section, "Notify By SMS", NotifyBySMS);
            s.WriteInteger(Section, "Gateway Index", GatewayIndex);
            for (auto& gateway : Gateways)
                gateway->WriteKeys(s);
        });
        // Runs only once the edit has returned; an exception from it leaves the previous snapshot
        // for RestoreGateways.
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
    // Without an engine the switch is still flipped and the key still reported as handled; only
    // the page, indicator and status line are skipped.
    if (TEngineLink* engine = Utility ? Utility->Engine : nullptr) {
        engine->WriteModuleToPanel(TModulePanel::SMS);
        engine->SetActionIndicator(TActionIndicator::Mobile, false);
        engine->SetStatusMessage(true, std::string("SMS ") + (Configuration->NotifyBySMS ? "ON" : "OFF"), 5);
    }
    return true;
}
