// TSMSGateway: one HTTP SMS gateway of the SMS settings' list, with the parameters its requests
// carry, the phones it sends to and, for MMS, where its pictures are published.
#pragma once

#include "notify/mms_config.h"
#include "notify/sms.h"
#include "notify/sms_parameter.h"
#include "notify/sms_receiver.h"
#include "runtime/record_fields.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

class TUtility;

class TSMSGateway
{
public:
    // Every field at its default, no parameters, no receivers, the MMS defaults.
    TSMSGateway(TUtility* utility, TSMS::TConfiguration* owner, int index);
    // Deep copies: the parameters, receivers and MMS settings are copied and belong to the copy;
    // the snapshots are not copied.
    TSMSGateway(const TSMSGateway& other);
    TSMSGateway& operator=(const TSMSGateway& other);
    // The settings, the lists and the MMS settings; snapshots do not count.
    bool operator==(const TSMSGateway& other) const;
    bool operator!=(const TSMSGateway& other) const { return !(*this == other); }

    bool Initialise();
    // The SMS page into the gateway: its fields, the MMS page, its parameters from their list
    // items when one is current, its receivers sorted when one is current. True when the gateway
    // has a name.
    bool ReadConfigurationFromPanel();
    // The gateway into its item (added as the next one) and, when current or alone, the page with
    // its parameter list, receiver grid and MMS page.
    bool WriteConfigurationToPanel();

    // Found when "SMS<g> Enabled" exists and "SMS<g> Name" is not empty. Null: the engine's
    // configuration file.
    bool ReadFromIniFile(IniFile* ini);
    bool WriteToIniFile(IniFile* ini);
    bool ReadKeys(const IniFile::Snapshot& ini);
    // Every key of the gateway under its present Index: its own, the MMS settings', then each
    // parameter's and each receiver's; the snapshots are taken afresh.
    void WriteKeys(IniFile::Snapshot& ini);

    // Sorts the parameters and the receivers by name, each list's index following its item.
    void SortParameters();
    void SortReceivers();
    // The copies Cancel returns to, taken when the page is filled and when the gateway is written.
    void SaveLists();
    void RestoreLists();

    // The settings fields with their defaults, in the order of the page.
    static std::span<const TRecordField<TSMSGateway>> Fields();

    TUtility* Utility;
    TSMS::TConfiguration* Owner;  // not owned
    int Index;
    std::string Name;
    bool Enabled;
    bool UseForGeneral;
    bool UseForSecurity;
    bool UseForPanic;
    bool NotifyByMMS;
    std::string URL;
    std::string Sender;
    std::string Message;  // line breaks as CR LF; stored escaped
    std::unique_ptr<TMMSConfig> MMSConfig;
    // Sorted by name ignoring case, each holding its position; -1 when there are none.
    std::vector<std::unique_ptr<TSMSParameter>> Parameters;
    int ParameterIndex = -1;
    std::vector<std::unique_ptr<TSMSReceiver>> Receivers;
    int ReceiverIndex = -1;
    std::vector<std::unique_ptr<TSMSParameter>> SavedParameters;
    int SavedParameterIndex = -1;
    std::vector<std::unique_ptr<TSMSReceiver>> SavedReceivers;
    int SavedReceiverIndex = -1;
};

// A message as the file holds it: each line break (CR LF, LF or CR) as the four characters
// \r\n, since a raw one would end the value; and back.
std::string EscapeSMSMessage(const std::string& message);
std::string UnescapeSMSMessage(const std::string& stored);

// Sorts a named list and renumbers it: every item's Index becomes its position and current
// follows the item it named (0 when it named none, -1 for an empty list).
template <class Item>
void SortAndRenumber(std::vector<std::unique_ptr<Item>>& items, int& current)
{
    SortByName(items, &Item::Name);
    int found = -1;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        Item& item = *items[static_cast<size_t>(i)];
        if (found < 0 && item.Index == current)
            found = i;
        item.Index = i;
    }
    current = items.empty() ? -1 : found < 0 ? 0 : found;
}
