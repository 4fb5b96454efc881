// TInputPorts: The input-line module: the I/O board's inputs and the start/stop and panic buttons.
#pragma once

#include "runtime/corva_module.h"
#include "runtime/lifetime_record.h"

#include <memory>
#include <string>

class IniFile;
class TUtility;

class TInputPorts : public TCorvaModule
{
    TLifetimeNote note_{"TInputPorts"};

public:
    // Settings of section "Inputs".
    class TConfiguration
    {
    public:
        TConfiguration(TInputPorts* owner, TUtility* utility);
        ~TConfiguration();
        TConfiguration(const TConfiguration&) = delete;
        TConfiguration& operator=(const TConfiguration&) = delete;

        TInputPorts* Owner;
        TUtility* Utility;
        bool EnableInputs = false;  // "Enable": the input lines raise alerts
        bool PanicActive = false;  // a panic line is closed: alerts show but fire nothing
        int ButtonHoldCount = 0;  // polls the start/stop or panic button has been held

        void Initialise();
        bool ReadConfigurationFromPanel();
        bool WriteConfigurationToPanel();
        // Null: the engine's configuration file.
        bool ReadFromIniFile(IniFile* ini);
        bool WriteToIniFile(IniFile* ini);
    };

    explicit TInputPorts(TUtility* utility);
    ~TInputPorts();

    bool ParseHotKeys(unsigned short& key, TShiftState shift) override;

    std::unique_ptr<TConfiguration> Configuration;
};
