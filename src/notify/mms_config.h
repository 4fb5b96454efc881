// TMMSConfig: where an MMS gateway's picture is published. The picture goes by FTP to a web
// server; the gateway's request names its public address under DomainName.
#pragma once

#include "platform/ini_file.h"

#include <string>

class TSMSGateway;
class TUtility;

class TMMSConfig
{
public:
    TMMSConfig();
    TMMSConfig(TUtility* utility, TSMSGateway* owner);
    TMMSConfig(const TMMSConfig& other) = default;
    TMMSConfig& operator=(const TMMSConfig& other) = default;
    // Every field but the owner and the hub, ImageFile included.
    bool operator==(const TMMSConfig& other) const;
    bool operator!=(const TMMSConfig& other) const { return !(*this == other); }

    bool Initialise();
    // The MMS page into the settings; zeros and placeholders fall back to the defaults, and the
    // image index is held within the camera's frames before and after the trigger.
    bool ReadConfigurationFromPanel();
    bool WriteConfigurationToPanel();
    // Null: the engine's configuration file.
    bool ReadFromIniFile(IniFile* ini);
    bool WriteToIniFile(IniFile* ini);
    // The keys "SMS<g> MMS ..." of GatewayIndex, from one parse of the file or into one edit.
    bool ReadKeys(const IniFile::Snapshot& ini);
    void WriteKeys(IniFile::Snapshot& ini) const;

    TSMSGateway* Owner = nullptr;  // not owned
    TUtility* Utility = nullptr;
    bool FTPPassiveMode = true;
    int GatewayIndex = -1;  // the owner's Index: the g - 1 of the keys
    int FTPPort = 21;
    int FTPTimeout = 60;          // seconds
    int FTPMaximumImageAge = 30;  // days, 0 keeps every picture
    int FTPMaximumImages = 10;    // megabytes of 1,000,000 bytes, 0 no limit
    int ImageIndex = 0;           // frames from the trigger frame; negative: before it
    int ImageWidth = 160;
    int ImageHeight = 120;
    std::string FTPServer;
    std::string FTPUsername;
    std::string FTPPassword;
    std::string FTPFolder;   // "/" separators, no closing "/"
    std::string FTPFileNamePrefix;
    std::string DomainName;  // host and folder, without "http://" and the closing "/"
    std::string ImageFile;   // the picture last made for sending; never stored
};

// A folder or domain text as stored: "\" turned to "/", closing "/" removed (all of them with
// allClosing, else one), and for a domain every "http://" in any case removed.
std::string NormaliseMMSPath(const std::string& text, bool domain, bool allClosing);
