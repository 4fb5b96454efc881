// TSMSReceiver: one phone an SMS gateway sends to: the country code and the number, with a name.
#pragma once

#include "platform/ini_file.h"

#include <string>

class TSMSGateway;
class TUtility;

class TSMSReceiver
{
public:
    TSMSReceiver(TUtility* utility, TSMSGateway* owner, int gatewayIndex, int index);
    TSMSReceiver(const TSMSReceiver& other) = default;
    TSMSReceiver& operator=(const TSMSReceiver& other) = default;
    bool operator==(const TSMSReceiver& other) const;
    bool operator!=(const TSMSReceiver& other) const { return !(*this == other); }

    bool Initialise();
    // The grid draws the receivers itself: this only checks that the row exists.
    bool WriteConfigurationToPanel();

    // "SMS<g> Receiver ... <r>": found when "Receiver Enabled" exists and the name is not empty;
    // a receiver without a number is kept. Null: the engine's configuration file.
    bool ReadFromIniFile(IniFile* ini);
    bool WriteToIniFile(IniFile* ini);
    bool ReadKeys(const IniFile::Snapshot& ini);
    void WriteKeys(IniFile::Snapshot& ini) const;

    TUtility* Utility;
    TSMSGateway* Owner;  // not owned
    int GatewayIndex;
    int Index;
    bool Enabled = false;
    std::string Name;
    std::string Receiver;     // the number without the country code
    std::string CountryCode;  // put in front of the number when sending
};
