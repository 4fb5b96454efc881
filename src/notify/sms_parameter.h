// TSMSParameter: one HTTP parameter (name=value) that a gateway's request carries. A value
// written with a leading '#' is kept enciphered in the configuration.
#pragma once

#include "platform/ini_file.h"
#include "runtime/settings_file.h"
#include "runtime/utility.h"

#include <string>

class TSMSGateway;
class TUtility;

class TSMSParameter
{
public:
    TSMSParameter(TUtility* utility, TSMSGateway* owner, int gatewayIndex, int index);
    TSMSParameter(const TSMSParameter& other) = default;
    TSMSParameter& operator=(const TSMSParameter& other) = default;
    bool operator==(const TSMSParameter& other) const;
    bool operator!=(const TSMSParameter& other) const { return !(*this == other); }

    bool Initialise();
    // Name and value from the parameter's own item ("name=value", split at the first '='), or
    // from the two fields when there is none. True when both are set.
    bool ReadConfigurationFromPanel();
    // The parameter into its item (added as the next one) and, when current or alone, the fields.
    bool WriteConfigurationToPanel();
    // The item caption: name, "=", then "#" when enciphered and the value ("Value..." for none).
    std::string Caption() const;

    // "SMS<g> Parameter ... <p>": found when "Parameter Enabled" exists and the name and the
    // value are not empty. Null: the engine's configuration file.
    bool ReadFromIniFile(IniFile* ini);
    bool WriteToIniFile(IniFile* ini);
    bool ReadKeys(const IniFile::Snapshot& ini);
    void WriteKeys(IniFile::Snapshot& ini) const;

    TUtility* Utility;
    TSMSGateway* Owner;  // not owned
    int GatewayIndex;
    int Index;
    bool Enabled = false;
    bool Encrypted = false;
    std::string Name;
    std::string Value;  // always plain in memory
};

// The key of a gateway's list item: "SMS<g> <word> <n>" with g and n counted from 1.
std::string SMSItemKey(int gatewayIndex, const char* word, int index);

// A stored cipher text deciphered; one that does not decipher to clean text reads as empty and is
// reported under where, naming its key (never its text).
std::string DecipherStoredValue(TUtility* utility, const std::string& stored, const std::string& key,
                                const char* where);

// A record's own keys from one parse of the file (null: the engine's configuration file), in the
// guard of where; true when the record was found.
template <class Record>
bool ReadRecordKeys(Record& record, IniFile* ini, const char* where)
{
    bool found = false;
    GuardedBy(record.Utility, where, [&] {
        TSettingsFile file(&record, record.Utility, ini, false);
        found = record.ReadKeys(file->Read());
    });
    return found;
}

// A record's own keys written in one edit of the file.
template <class Record>
bool WriteRecordKeys(Record& record, IniFile* ini, const char* where)
{
    return GuardedBy(record.Utility, where, [&] {
        TSettingsFile file(&record, record.Utility, ini, true);
        file->Edit([&](IniFile::Snapshot& s) { record.WriteKeys(s); });
    });
}
