// TFTP: The FTP-upload module: an alert's images uploaded to a server.
#pragma once

#include "runtime/corva_module.h"
#include "runtime/lifetime_record.h"

#include <memory>
#include <string>

class IniFile;
class TUtility;

class TFTP : public TCorvaModule
{
    TLifetimeNote note_{"TFTP"};

public:
    // Settings of section "FTP".
    class TConfiguration
    {
    public:
        TConfiguration(TFTP* owner, TUtility* utility);
        ~TConfiguration();
        TConfiguration(const TConfiguration&) = delete;
        TConfiguration& operator=(const TConfiguration&) = delete;

        TFTP* Owner;
        TUtility* Utility;
        bool UploadImages = false;  // "Upload Images": the FTP-upload action is on
        bool UploadAllImages = true;  // "Upload All Images": the images after the trigger go too

        void Initialise();
        bool ReadConfigurationFromPanel();
        bool WriteConfigurationToPanel();
        // Null: the engine's configuration file.
        bool ReadFromIniFile(IniFile* ini);
        bool WriteToIniFile(IniFile* ini);
    };

    explicit TFTP(TUtility* utility);
    ~TFTP();

    bool ParseHotKeys(unsigned short& key, TShiftState shift) override;

    std::unique_ptr<TConfiguration> Configuration;
};
