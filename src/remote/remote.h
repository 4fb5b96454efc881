// TRemote: The remote-control module: the control page written, uploaded and polled.
#pragma once

#include "runtime/corva_module.h"
#include "runtime/lifetime_record.h"
#include "remote/remote_thread.h"

#include <memory>
#include <string>

class IniFile;
class TUtility;

class TRemote : public TCorvaModule
{
    TLifetimeNote note_{"TRemote"};

public:
    // Settings of section "Remote".
    class TConfiguration
    {
    public:
        TConfiguration(TRemote* owner, TUtility* utility);
        ~TConfiguration();
        TConfiguration(const TConfiguration&) = delete;
        TConfiguration& operator=(const TConfiguration&) = delete;

        TRemote* Owner;
        TUtility* Utility;
        bool EnableRemoteControl = false;  // "Enable Remote Control": the remote-control page is polled and applied

        void Initialise();
        bool ReadConfigurationFromPanel();
        bool WriteConfigurationToPanel();
        // Null: the engine's configuration file.
        bool ReadFromIniFile(IniFile* ini);
        bool WriteToIniFile(IniFile* ini);
    };

    explicit TRemote(TUtility* utility);
    ~TRemote();

    bool ParseHotKeys(unsigned short& key, TShiftState shift) override;
    // The polling thread follows the settings; called by the remote-control test. Until the
    // page polling is built it only counts its calls and succeeds.
    bool Update();
    int UpdateCalls = 0;

    std::unique_ptr<TConfiguration> Configuration;
    // Created suspended with the main form's window handle (none without a main form); start-up
    // resumes it.
    std::unique_ptr<TRemoteThread> RemoteThread;
};
