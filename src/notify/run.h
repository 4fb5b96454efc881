// TRun: The run-programs module: external programs started on an alert.
#pragma once

#include "runtime/corva_module.h"
#include "runtime/lifetime_record.h"

#include <memory>
#include <string>
#include <vector>

class IniFile;
class TUtility;

class TRun : public TCorvaModule
{
    TLifetimeNote note_{"TRun"};

public:
    // Settings of section "Run". The two lists always have the same length: entry i of each
    // describes program i, in the order of the file and of the page.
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
        int RunIndex = 0;  // "Run Index": the program selected on the page; never negative
        std::vector<bool> ProgramEnabled;  // "Run<n> Enabled"
        std::vector<std::string> CommandLines;  // "Run<n> Program": the program, then its arguments
        int SavedRunIndex = 0;
        std::vector<bool> SavedProgramEnabled;
        std::vector<std::string> SavedCommandLines;

        void Initialise();
        bool ReadConfigurationFromPanel();
        bool WriteConfigurationToPanel();
        // Null: the engine's configuration file.
        bool ReadFromIniFile(IniFile* ini);
        // Replaces the whole section in one write: a list shorter than the file's leaves no old
        // "Run<n>" keys behind to come back at the next read.
        bool WriteToIniFile(IniFile* ini);
        // The program list as Cancel puts it back, with its selection.
        void SavePrograms();
        void RestorePrograms();
        // Draws ProgramsActionIndicator from RunPrograms (through the engine, when there is one).
        void RefreshIndicator();
    };

    explicit TRun(TUtility* utility);
    ~TRun();

    // F4 switches "Run Programs", shows it on the page, the indicator and the status line.
    bool ParseHotKeys(unsigned short& key, TShiftState shift) override;

    std::unique_ptr<TConfiguration> Configuration;
};
