// TOutputPorts: The output-line module: the I/O board's outputs, the siren and the alarm sound.
#pragma once

#include "runtime/corva_module.h"
#include "runtime/lifetime_record.h"

#include <memory>
#include <string>
#include <vector>

class IniFile;
class TUtility;

class TOutputPorts : public TCorvaModule
{
    TLifetimeNote note_{"TOutputPorts"};

public:
    // Settings of section "Outputs".
    class TConfiguration
    {
    public:
        TConfiguration(TOutputPorts* owner, TUtility* utility);
        ~TConfiguration();
        TConfiguration(const TConfiguration&) = delete;
        TConfiguration& operator=(const TConfiguration&) = delete;

        TOutputPorts* Owner;
        TUtility* Utility;
        bool EnableOutputs = false;  // "Enable Outputs": the output-line action is on
        bool EnableKlaxon = false;  // "Enable Ruzado": the siren output line sounds
        bool EnableKlaxonWav = false;  // "Enable Ruzado Wav": the alarm sound plays
        bool DelaySiren = false;  // "Delay Siren": the siren waits for the images after the trigger
        bool SirenDelayed = false;  // the image store left the siren for later
        int SirenWarningCount = 0;  // seconds the delayed siren has waited

        // Switches the siren and output lines on for an alert (type 1) or everything off. Until
        // the output lines land it only records what it was asked, in SirenRequests.
        void StartStopSiren(bool on, int type);
        struct TSirenRequest
        {
            bool On = false;
            int Type = 0;
        };
        std::vector<TSirenRequest> SirenRequests;

        void Initialise();
        bool ReadConfigurationFromPanel();
        bool WriteConfigurationToPanel();
        // Null: the engine's configuration file.
        bool ReadFromIniFile(IniFile* ini);
        bool WriteToIniFile(IniFile* ini);
    };

    explicit TOutputPorts(TUtility* utility);
    ~TOutputPorts();

    bool ParseHotKeys(unsigned short& key, TShiftState shift) override;

    std::unique_ptr<TConfiguration> Configuration;
};
