// TKeyPad: The key-pad module: pads that type a code as key strokes.
#pragma once

#include "runtime/corva_module.h"
#include "runtime/lifetime_record.h"

#include <memory>
#include <string>
#include <vector>

class IniFile;
class TUtility;

class TKeyPad : public TCorvaModule
{
    TLifetimeNote note_{"TKeyPad"};

public:
    // Settings of section "KeyPad".
    class TConfiguration
    {
    public:
        TConfiguration(TKeyPad* owner, TUtility* utility);
        ~TConfiguration();
        TConfiguration(const TConfiguration&) = delete;
        TConfiguration& operator=(const TConfiguration&) = delete;

        TKeyPad* Owner;
        TUtility* Utility;
        std::vector<char> CodeEnabled;  // the tick of each code, in the order of Codes
        std::vector<std::string> Codes;  // the configured codes in plain text
        bool Enable = false;  // "Enabled": module switched on
        bool Authenticated = false;  // a code was accepted; the main form swallows the next key and clears it

        void Initialise();
        bool ReadConfigurationFromPanel();
        bool WriteConfigurationToPanel();
        // Null: the engine's configuration file.
        bool ReadFromIniFile(IniFile* ini);
        bool WriteToIniFile(IniFile* ini);
    };

    explicit TKeyPad(TUtility* utility);
    ~TKeyPad();

    bool ParseHotKeys(unsigned short& key, TShiftState shift) override;

    std::unique_ptr<TConfiguration> Configuration;
};
