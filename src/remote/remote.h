// TRemote: The remote-control module: the control page written, uploaded and polled.
#pragma once

#include "runtime/corva_module.h"
#include "runtime/lifetime_record.h"
#include "remote/remote_thread.h"

#include <array>
#include <memory>
#include <string>

class IniFile;
class TICSFTPThread;
class TUtility;

// The ten switches a control page sets, in the page's order.
enum class TRemoteSwitch {
    EnableCamera, StartCamera, RecordImages, EnableScheduler, SaveImages,
    UploadImages, NotifyBySMS, NotifyByEmail, RunPrograms, EnableOutputs,
};
constexpr int RemoteSwitchCount = 10;

// A switch's key, in section "Remote" of the configuration file and in "[Control]" of the page.
const char* RemoteSwitchKey(TRemoteSwitch which);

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
        TICSFTPThread* UploadThread = nullptr;  // the FTP thread of the last upload; not owned
        bool EnableRemoteControl = false;  // "Enable Remote Control": the remote-control page is polled and applied
        bool EnableURL = false;  // "Enable URL"
        int RemoteInterval = 180;  // "Remote Interval": seconds, 10 to 86400
        std::string RemoteURL;  // "Remote URL": the control page's full URL
        std::array<bool, RemoteSwitchCount> SwitchValues{};  // what the published page sets, page order
        bool FTPPassiveMode = true;  // "FTP Passive Mode"
        int FTPPort = 21;  // "FTP Port"
        int FTPTimeout = 60;  // "FTP Timeout": seconds
        std::string IniFileName;  // "Ini File Name": the configuration file published with the page
        std::string FTPServer;  // "FTP Server"
        std::string FTPUsername;  // "FTP Username"
        std::string FTPPassword;  // "FTP Password": plain here, enciphered in the file
        std::string FTPFolder;  // "FTP Folder": "/"-separated

        void Initialise();
        bool ReadConfigurationFromPanel();
        bool WriteConfigurationToPanel();
        // Null: the engine's configuration file.
        bool ReadFromIniFile(IniFile* ini);
        bool WriteToIniFile(IniFile* ini);
        // Publishes the control page (and the configuration file it names) by FTP; true when the
        // upload finished. Waits for the upload, keeping the window's messages flowing.
        bool UploadIniFile();
        // Writes the page into UploadThread's temporary folder and lists the files to send.
        bool AddUploadFiles();
        // Hands the settings the thread polls by to the remote thread (while it is held).
        void TransferToThread();
    };

    // "Remote Interval" as both reads keep it: 10 to 86400 seconds.
    static int ClampInterval(int seconds);
    // "FTP Timeout" below 1 is 60.
    static int ClampTimeout(int seconds);
    // The page's name: the base name of the configuration file + ".html", "Remote.html" without one.
    static std::string PageFileName(const std::string& iniFileName);
    // The page's text: "[Control]" and one line per switch (-1 for a switch not published), then
    // "Configuration File=" with the local path when one goes with it; CR LF after every line.
    static std::string PageText(const std::array<int, RemoteSwitchCount>& values, const std::string& configurationFile);

    explicit TRemote(TUtility* utility);
    ~TRemote();

    bool ParseHotKeys(unsigned short& key, TShiftState shift) override;
    // Once a second: holds or releases the remote thread by the settings. False with "Enable URL"
    // on and no URL (the thread left as it is) and after a reported failure.
    bool Update();

    std::unique_ptr<TConfiguration> Configuration;
    // Created suspended with the main form's window handle (none without a main form); start-up
    // resumes it.
    std::unique_ptr<TRemoteThread> RemoteThread;
};
