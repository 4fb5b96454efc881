/*
 * Keeps one receiver of a gateway in the settings file, in the same way as a parameter but without
 * any enciphering. Its keys come from SMSItemKey, so GatewayIndex and Index must be set before it
 * is read or written. The gateway reads its receivers in turn until ReadKeys returns false.
 */
#include "notify/sms_receiver.h"

#include "notify/sms_parameter.h"
#include "runtime/settings_file.h"
#include "runtime/utility.h"

TSMSReceiver::TSMSReceiver(TUtility* utility, TSMSGateway* owner, int gatewayIndex, int index)
    : Utility(utility), Owner(owner), GatewayIndex(gatewayIndex), Index(index)
{
}

// The position counts as well as the content, so a receiver that a sort has moved differs from its
// earlier copy. Utility and Owner are not compared.
bool TSMSReceiver::operator==(const TSMSReceiver& o) const
{
    return GatewayIndex == o.GatewayIndex && Index == o.Index && Enabled == o.Enabled && Name == o.Name &&
           Receiver == o.Receiver && CountryCode == o.CountryCode;
}

bool TSMSReceiver::Initialise()
{
    Enabled = false;
    Name.clear();
    Receiver.clear();
    CountryCode.clear();
    return true;
}

bool TSMSReceiver::ReadKeys(const IniFile::Snapshot& ini)
{
    Initialise();
    const auto key = [&](const char* word) { return SMSItemKey(GatewayIndex, word, Index); };
    if (!ini.ValueExists("SMS", key("Receiver Enabled")))
        return false;
    const std::string name = ini.ReadString("SMS", key("Receiver Name"), "");
    // A nameless receiver counts as not found, which also ends the gateway's list there; an empty
    // number or country code does not.
    if (name.empty())
        return false;
    Enabled = ini.ReadBool("SMS", key("Receiver Enabled"), Enabled);
    Name = name;
    Receiver = ini.ReadString("SMS", key("Receiver"), Receiver);
    CountryCode = ini.ReadString("SMS", key("Country Code"), CountryCode);
    return true;
}

void TSMSReceiver::WriteKeys(IniFile::Snapshot& ini) const
{
    const auto key = [&](const char* word) { return SMSItemKey(GatewayIndex, word, Index); };
    ini.WriteBool("SMS", key("Receiver Enabled"), Enabled);
    ini.WriteString("SMS", key("Receiver Name"), Name);
    ini.WriteString("SMS", key("Receiver"), Receiver);
    ini.WriteString("SMS", key("Country Code"), CountryCode);
}

bool TSMSReceiver::ReadFromIniFile(IniFile* ini)
{
    return ReadRecordKeys(*this, ini, "TSMSReceiver::ReadFromIniFile");
}

bool TSMSReceiver::WriteToIniFile(IniFile* ini)
{
    return WriteRecordKeys(*this, ini, "TSMSReceiver::WriteToIniFile");
}
