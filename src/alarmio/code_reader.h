// TCodeReader: what the key-pad and the swipe-card modules share. Both read codes that a device
// types as key strokes, keep the codes with a tick each and one switch in their own INI section,
// and mark an accepted code so that the main form swallows the key that follows it.
#pragma once

#include "runtime/corva_module.h"

#include <memory>
#include <string>
#include <vector>

class IniFile;
class TUtility;

class TCodeReader : public TCorvaModule
{
public:
    // Settings of the module's section ("KeyPad", "SwipeCard").
    class TConfiguration
    {
    public:
        TConfiguration(TCodeReader* owner, TUtility* utility);
        ~TConfiguration();
        TConfiguration(const TConfiguration&) = delete;
        TConfiguration& operator=(const TConfiguration&) = delete;

        TCodeReader* Owner;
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

    // Every key-down of the keyboard hook arrives here; reading codes from them comes with the
    // code matching.
    bool ParseHotKeys(unsigned short& key, TShiftState shift) override;

    // "TKeyPad", "TSwipeCard": the name its failures are reported under.
    const char* const ClassName;
    const char* const Section;
    std::unique_ptr<TConfiguration> Configuration;

protected:
    TCodeReader(TUtility* utility, const char* className, const char* section);
    ~TCodeReader();
};
