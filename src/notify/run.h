// TRun: The run-programs module: external programs started on an alert.
#pragma once

#include "runtime/corva_module.h"
#include "runtime/lifetime_record.h"

#include <memory>
#include <string>

class IniFile;
class TUtility;

class TRun : public TCorvaModule
{
    TLifetimeNote note_{"TRun"};

public:
    // Settings of section "Run".
    class TConfiguration
    {
    public:
        TConfiguration(TRun* owner, TUtility* utility);
        ~TConfiguration();
        TConfiguration(const TConfiguration&) = delete;
        TConfiguration& operator=(const TConfiguration&) = delete;

        TRun* Owner;
        TUtility* Utility;
        bool RunPrograms = false;  // "Run Programs": the run-programs action is on

        void Initialise();
        bool ReadConfigurationFromPanel();
        bool WriteConfigurationToPanel();
        // Null: the engine's configuration file.
        bool ReadFromIniFile(IniFile* ini);
        bool WriteToIniFile(IniFile* ini);
    };

    explicit TRun(TUtility* utility);
    ~TRun();

    bool ParseHotKeys(unsigned short& key, TShiftState shift) override;

    std::unique_ptr<TConfiguration> Configuration;
};
