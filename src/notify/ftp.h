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
        bool UploadAllImages = true;  // "Upload All Images": every alert image, as one archive
        bool UploadSingleImage = false;  // "Upload Single Image"
        bool UploadAVIMovie = false;  // "Upload AVI Movie"
        bool FTPPassiveMode = true;  // "FTP Passive Mode"
        std::string FTPServer;  // "FTP Server"
        std::string FTPUsername;  // "FTP Username"
        std::string FTPPassword;  // "FTP Password": plain here, enciphered in the file
        std::string FTPFolder;  // "FTP Folder": "/"-separated, no trailing "/"
        std::string FTPFileNamePrefix;  // "FTP File Name Prefix": no blanks
        int FTPPort = 21;  // "FTP Port": 1 to 65535
        int FTPTimeout = 60;  // "FTP Timeout": seconds, 1 to 999
        int FTPMaximumImageAge = 30;  // "FTP Maximum Image Age": days, 0 no pruning by age
        int FTPMaximumImages = 50;  // "FTP Maximum Images": MB of 10^6 bytes, 0 no pruning by size

        void Initialise();
        bool ReadConfigurationFromPanel();
        bool WriteConfigurationToPanel();
        // Null: the engine's configuration file.
        bool ReadFromIniFile(IniFile* ini);
        bool WriteToIniFile(IniFile* ini);
        // Draws UploadActionIndicator from UploadImages (through the engine, when there is one).
        void RefreshIndicator();
    };

    // The rules both reads apply. A port above 65535 is 65535, below 1 (or not a number) 21.
    static int ClampPort(int port);
    // Trimmed, "\\" as "/", no trailing "/": " \\cam1\\alerts\\ " is "/cam1/alerts", "//" is "".
    static std::string NormaliseFolder(const std::string& folder);
    // Every blank removed.
    static std::string PrefixWithoutBlanks(const std::string& prefix);

    explicit TFTP(TUtility* utility);
    ~TFTP();

    // F7 switches "Upload Images", shows it on the page, the indicator and the status line.
    bool ParseHotKeys(unsigned short& key, TShiftState shift) override;

    std::unique_ptr<TConfiguration> Configuration;
};
