/*
 * Keeps one request parameter in the settings file, enciphering its value there when Encrypted is
 * set. The gateway calls ReadKeys and WriteKeys for its whole list within one snapshot, while the
 * IniFile methods do the same for a single parameter. SMSItemKey, which the receivers share,
 * builds the key names from GatewayIndex and Index, so both must be set before reading or writing.
 */
#include "notify/sms_parameter.h"

#include "platform/paths.h"
#include "runtime/settings_file.h"
#include "runtime/utility.h"

namespace {

// Deciphered bytes that are not text (control bytes, broken UTF-8) come from a cipher text of
// another key or a damaged file: sending them would put garbage into a gateway's request.
bool CleanText(const std::string& text)
{
    // Bytes below 0x80 advance by one and longer sequences by their length: C3 A9 is one step of
    // two bytes. Tabs and line breaks count as control bytes and are refused. An empty text
    // passes, so the caller tests for that itself.
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f)
            return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceAt(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

}  // namespace

std::string SMSItemKey(int gatewayIndex, const char* word, int index)
{
    // SMSItemKey(0, "Parameter Name", 2) gives "SMS1 Parameter Name 3".
    return "SMS" + std::to_string(gatewayIndex + 1) + " " + word + " " + std::to_string(index + 1);
}

std::string DecipherStoredValue(TUtility* utility, const std::string& stored, const std::string& key,
                                const char* where)
{
    std::string plain = utility->DecryptString(stored);
    // An empty stored value is no failure and is not reported.
    if (!stored.empty() && (plain.empty() || !CleanText(plain))) {
        utility->ReportError(where, "The value of \"" + key + "\" does not decipher: it reads as empty");
        plain.clear();
    }
    return plain;
}

TSMSParameter::TSMSParameter(TUtility* utility, TSMSGateway* owner, int gatewayIndex, int index)
    : Utility(utility), Owner(owner), GatewayIndex(gatewayIndex), Index(index)
{
}

bool TSMSParameter::operator==(const TSMSParameter& o) const
{
    return GatewayIndex == o.GatewayIndex && Index == o.Index && Enabled == o.Enabled && Encrypted == o.Encrypted &&
           Name == o.Name && Value == o.Value;
}

bool TSMSParameter::Initialise()
{
    // The two index numbers are left alone, because ReadKeys calls this first and then builds its
    // keys from them.
    Enabled = false;
    Encrypted = false;
    Name.clear();
    Value.clear();
    return true;
}

std::string TSMSParameter::Caption() const
{
    // An enciphered "abc" named "user" shows as "user=#abc"; with no value there is no "#" either,
    // just "user=Value...".
    return (Name.empty() ? "Name..." : Name) + "=" + (Value.empty() ? "Value..." : (Encrypted ? "#" : "") + Value);
}

bool TSMSParameter::ReadKeys(const IniFile::Snapshot& ini)
{
    Initialise();
    const auto key = [&](const char* word) { return SMSItemKey(GatewayIndex, word, Index); };
    if (!ini.ValueExists("SMS", key("Parameter Enabled")))
        return false;
    const std::string name = ini.ReadString("SMS", key("Parameter Name"), "");
    const std::string stored = ini.ReadString("SMS", key("Parameter Value"), "");
    // The emptiness test is on the stored text, before deciphering. A value that fails to decipher
    // therefore still counts as found, and the gateway goes on to read the parameters after it.
    if (name.empty() || stored.empty())
        return false;
    Enabled = ini.ReadBool("SMS", key("Parameter Enabled"), Enabled);
    Encrypted = ini.ReadBool("SMS", key("Parameter Encrypted"), Encrypted);
    Name = name;
    Value = Encrypted ? DecipherStoredValue(Utility, stored, key("Parameter Value"), "TSMSParameter::ReadFromIniFile")
                      : stored;
    return true;
}

void TSMSParameter::WriteKeys(IniFile::Snapshot& ini) const
{
    const auto key = [&](const char* word) { return SMSItemKey(GatewayIndex, word, Index); };
    ini.WriteBool("SMS", key("Parameter Enabled"), Enabled);
    ini.WriteBool("SMS", key("Parameter Encrypted"), Encrypted);
    ini.WriteString("SMS", key("Parameter Name"), Name);
    ini.WriteString("SMS", key("Parameter Value"), Encrypted ? Utility->EncryptString(Value) : Value);
}

bool TSMSParameter::ReadFromIniFile(IniFile* ini)
{
    return ReadRecordKeys(*this, ini, "TSMSParameter::ReadFromIniFile");
}

bool TSMSParameter::WriteToIniFile(IniFile* ini)
{
    return WriteRecordKeys(*this, ini, "TSMSParameter::WriteToIniFile");
}
