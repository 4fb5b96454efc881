// TCodeReader: what the key-pad and the swipe-card modules share. Both read codes that a device
// types as key strokes, keep the codes with a tick each and one switch in their own INI section,
// and mark an accepted code so that the main form swallows the key that follows it. An accepted
// code chirps, pulses the klaxon line and starts or stops this copy or every copy.
#pragma once

#include "runtime/corva_module.h"

#include <memory>
#include <string>
#include <vector>

class IniFile;
class TUtility;
class TWavePlayer;

// Where the two modules differ.
struct TCodeReaderTraits
{
    const char* ClassName;  // "TSwipeCard": the name failures are reported under
    const char* Section;  // "SwipeCard"
    const char* LogText;  // before the code's number in the log line
    int Length;  // N: the characters of the spelled text an entry must match
    bool Digest;  // the keys spell the SHA-1 digest of the code, not the code
    bool NumberPad;  // the number pad's digit keys (96-105) also fit "0"-"9"
};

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
        std::vector<std::string> Codes;  // the configured codes in plain text, never sorted
        int Position = 0;  // 1-based position of the next character expected; 0 no entry under way
        int Candidate = -1;  // the first code still fitting the entry; -1 none
        bool Enable = false;  // "Enabled": module switched on
        bool EnableStartStopAll = false;  // an accepted code starts or stops every running copy
        bool Authenticated = false;  // a code was accepted; the main form swallows the next key and clears it
        // The codes as the pane opened or the last save left them, for Cancel.
        std::vector<char> SavedCodeEnabled;
        std::vector<std::string> SavedCodes;

        // 1 on success, 0 after a reported failure.
        int Initialise();
        bool ReadConfigurationFromPanel();
        bool WriteConfigurationToPanel();
        // Null: the engine's configuration file.
        bool ReadFromIniFile(IniFile* ini);
        bool WriteToIniFile(IniFile* ini);
        void SaveCodes();
        void RestoreCodes();

        // The text code i's keys must spell: its digest for a card, else the code; "" for a code
        // that can never open (unticked, empty, shorter than an entry).
        const std::string& Spelled(std::size_t i);

    private:
        friend class TCodeReader;
        // Makes the spelled texts again when the codes or their ticks changed.
        void Prepare();
        // Spelled texts, made again only when the codes or their ticks change (a digest per
        // code, never per key).
        std::vector<std::string> spelled_;
        std::vector<std::string> spelledCodes_;
        std::vector<char> spelledEnabled_;
        // The codes that fitted every key of the entry so far.
        std::vector<std::size_t> fitting_;
    };

    // Every key-down of the keyboard hook arrives here. False only after a reported failure.
    bool ParseHotKeys(unsigned short& key, TShiftState shift) override;
    // The chirps and the klaxon pulses of an accepted code, then the start or stop.
    void Indicate();

    // True when a character of a spelled text fits the virtual key.
    static bool Fits(char character, unsigned short key, bool numberPad);

    const TCodeReaderTraits& Traits;
    // "TKeyPad", "TSwipeCard": the name its failures are reported under.
    const char* const ClassName;
    const char* const Section;
    std::unique_ptr<TConfiguration> Configuration;

protected:
    TCodeReader(TUtility* utility, const TCodeReaderTraits& traits);
    ~TCodeReader();

private:
    void Accept(std::size_t code);
};
