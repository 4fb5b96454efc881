/*
 * Keeps the remote-control settings in memory, moves them to and from the settings file, and
 * steers the polling thread by them. The thread works on copies of its own: a settings read or the
 * F2 key changes the configuration first, and TransferToThread then copies the values over while
 * the thread is held. Whether the thread runs is decided separately, in Update, which suspends or
 * resumes it. The page helpers take their switch names from the table that the settings section
 * uses too, so the page and the file spell a switch alike.
 */
#include "remote/remote.h"

#include "runtime/engine_link.h"
#include "runtime/settings_file.h"
#include "runtime/settings_range.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "toolkit/virtual_keys.h"

#include <algorithm>

namespace {

constexpr const char* Section = "Remote";
constexpr const char* CRLF = "\r\n";

// The position is the numeric value of TRemoteSwitch and also the index into SwitchValues and
// PageText's values. Moving an entry alone would pair its key with another switch's value.
constexpr const char* SwitchKeys[RemoteSwitchCount] = {
    "Enable Camera", "Start Camera",  "Record Images",   "Enable Scheduler", "Save Images",
    "Upload Images", "Notify By SMS", "Notify By Email", "Run Programs",     "Enable Outputs",
};

} // namespace

const char* RemoteSwitchKey(TRemoteSwitch which)
{
    return SwitchKeys[static_cast<int>(which)];
}

int TRemote::ClampInterval(int seconds)
{
    // 3 becomes 10, and 100000 becomes 86400, one day.
    return std::clamp(seconds, 10, 86400);
}

int TRemote::ClampTimeout(int seconds)
{
    // Zero and negative values take the default of 60, not the nearest valid value; there is no
    // upper limit.
    return seconds < 1 ? 60 : seconds;
}

// "/conf/Cam1.ini" gives "Cam1.html" and "cam.v2.ini" gives "cam.v2.html"; an empty name or a bare
// ".ini" gives "Remote.html".
std::string TRemote::PageFileName(const std::string& iniFileName)
{
    std::string name = TrimText(iniFileName);
    if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string::npos)
        name = name.substr(slash + 1);
    // The folder is cut off before this search, so a dot in a folder name is not taken for the
    // start of an extension.
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos)
        name = name.substr(0, dot);
    return (name.empty() ? "Remote" : name) + ".html";
}

std::string TRemote::PageText(const std::array<int, RemoteSwitchCount>& values, const std::string& configurationFile)
{
    std::string text = std::string("[Control]") + CRLF;
    for (int i = 0; i < RemoteSwitchCount; ++i)
        text += std::string(SwitchKeys[i]) + "=" + std::to_string(values[static_cast<std::size_t>(i)]) + CRLF;
    // An empty name leaves the line out, which FetchPage treats as a page that names no file.
    if (!configurationFile.empty())
        text += "Configuration File=" + configurationFile + CRLF;
    return text;
}

TRemote::TConfiguration::TConfiguration(TRemote* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
{
    Initialise();
}

TRemote::TConfiguration::~TConfiguration()
{
}

void TRemote::TConfiguration::Initialise()
{
    // ReadFromIniFile calls this first and then passes each field as the fallback for its own key.
    // A key absent from the file therefore yields the default set here, not the value of an
    // earlier read.
    EnableRemoteControl = false;
    EnableURL = false;
    RemoteInterval = 180;
    RemoteURL.clear();
    SwitchValues.fill(false);
    FTPPassiveMode = true;
    FTPPort = 21;
    FTPTimeout = 60;
    IniFileName.clear();
    FTPServer.clear();
    FTPUsername.clear();
    FTPPassword.clear();
    FTPFolder.clear();
}

void TRemote::TConfiguration::TransferToThread()
{
    TRemoteThread* thread = Owner ? Owner->RemoteThread.get() : nullptr;
    if (!thread)
        return;
    // The polling loop reads these fields without a lock, so they change only under this hold. It
    // lasts to the end of the function and covers the proxy change too.
    TScopedHold hold(*thread);
    thread->Enabled = EnableRemoteControl;
    thread->CheckURL = EnableURL;
    thread->URL = RemoteURL;
    thread->Interval = RemoteInterval;
    // Counting starts again with every transfer: with an interval of 180, the next fetch comes on
    // the 180th pass after it.
    thread->Counter = 0;
    if (Utility && Utility->Engine && thread->Utility && thread->Utility->HttpClient)
        Utility->Engine->ApplyHttpProxy(*thread->Utility->HttpClient);
}

bool TRemote::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TRemote::TConfiguration::ReadFromIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        Initialise();
        const IniFile::Snapshot s = file->Read();
        EnableRemoteControl = s.ReadBool(Section, "Enable Remote Control", EnableRemoteControl);
        EnableURL = s.ReadBool(Section, "Enable URL", EnableURL);
        RemoteInterval = ClampInterval(s.ReadInteger(Section, "Remote Interval", RemoteInterval));
        RemoteURL = s.ReadString(Section, "Remote URL", RemoteURL);
        for (int i = 0; i < RemoteSwitchCount; ++i) {
            bool& value = SwitchValues[static_cast<std::size_t>(i)];
            value = s.ReadBool(Section, SwitchKeys[i], value);
        }
        IniFileName = s.ReadString(Section, "Ini File Name", IniFileName);
        FTPServer = s.ReadString(Section, "FTP Server", FTPServer);
        // 0 stands for the default port.
        FTPPort = InRangeOrDefault(s.ReadInteger(Section, "FTP Port", FTPPort), Utility, "FTP Port", FTPPort, 0, 65535);
        FTPUsername = s.ReadString(Section, "FTP Username", FTPUsername);
        const std::string password = s.ReadString(Section, "FTP Password", "");
        // An empty password bypasses decryption, just as WriteToIniFile bypasses encryption for
        // it, so "no password" survives a write and a read.
        FTPPassword = password.empty() ? password : Utility->DecryptString(password);
        std::string folder = TrimText(s.ReadString(Section, "FTP Folder", FTPFolder));
        // "\pics\cam\" becomes "/pics/cam"; a lone "/" becomes empty.
        std::replace(folder.begin(), folder.end(), '\\', '/');
        while (!folder.empty() && folder.back() == '/')
            folder.pop_back();
        FTPFolder = folder;
        FTPPassiveMode = s.ReadBool(Section, "FTP Passive Mode", FTPPassiveMode);
        FTPTimeout = ClampTimeout(s.ReadInteger(Section, "FTP Timeout", FTPTimeout));
        // Comes last, so an exception during the read leaves the thread on its previous copies.
        TransferToThread();
    });
}

bool TRemote::TConfiguration::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TRemote::TConfiguration::WriteToIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        // Encrypted before the edit begins, so an exception here leaves the file's values
        // untouched.
        const std::string password = FTPPassword.empty() ? FTPPassword : Utility->EncryptString(FTPPassword);
        file->Edit([&](IniFile::Snapshot& s) {
            s.WriteBool(Section, "Enable Remote Control", EnableRemoteControl);
            s.WriteBool(Section, "Enable URL", EnableURL);
            s.WriteInteger(Section, "Remote Interval", RemoteInterval);
            s.WriteString(Section, "Remote URL", RemoteURL);
            for (int i = 0; i < RemoteSwitchCount; ++i)
                s.WriteBool(Section, SwitchKeys[i], SwitchValues[static_cast<std::size_t>(i)]);
            s.WriteString(Section, "Ini File Name", IniFileName);
            s.WriteString(Section, "FTP Server", FTPServer);
            s.WriteInteger(Section, "FTP Port", FTPPort);
            s.WriteString(Section, "FTP Username", FTPUsername);
            s.WriteString(Section, "FTP Password", password);
            s.WriteString(Section, "FTP Folder", FTPFolder);
            s.WriteBool(Section, "FTP Passive Mode", FTPPassiveMode);
            s.WriteInteger(Section, "FTP Timeout", FTPTimeout);
        });
    });
}

TRemote::TRemote(TUtility* utility)
    : TCorvaModule(utility)
    , Configuration(std::make_unique<TConfiguration>(this, utility))
{
    // Without a main window there is no thread; TransferToThread and Update both allow for the
    // null pointer.
    if (const AppReceiverId window = MainWindowHandle(utility))
        RemoteThread = std::make_unique<TThread<TRemoteThread>>(true, window);
}

TRemote::~TRemote()
{
    // The thread goes before the settings it reads.
    RemoteThread.reset();
}

bool TRemote::ParseHotKeys(unsigned short& key, TShiftState)
{
    // F2 switches "Enable Remote Control"; the engine then writes the section. The thread takes
    // the switch at once: the page and the file say it is on, so the polling should be too.
    if (key != vk::F1 + 1)
        return false;
    Configuration->EnableRemoteControl = !Configuration->EnableRemoteControl;
    Configuration->TransferToThread();
    // Without an engine the switch still changes and reaches the thread, but it is neither written
    // nor shown.
    if (TEngineLink* engine = Utility ? Utility->Engine : nullptr) {
        engine->WriteModuleToPanel(TModulePanel::Remote);
        engine->SetStatusMessage(true, std::string("Remote Control ") +
                                           (Configuration->EnableRemoteControl ? "ON" : "OFF"), 5);
    }
    return true;
}

// Returns false when URL polling is wanted but no URL is set, or when GuardedBy returns false.
// With remote control off, or without a thread, it succeeds and leaves the thread's state as it
// is.
bool TRemote::Update()
{
    bool result = true;
    const bool guarded = GuardedBy(Utility, "TRemote::Update", [&] {
        TRemoteThread* thread = RemoteThread.get();
        if (!Configuration->EnableRemoteControl || !thread)
            return;
        if (!Configuration->EnableURL) {
            // The check keeps repeated calls from adding one hold on top of another.
            if (!thread->Suspended())
                thread->Suspend();
            return;
        }
        if (Configuration->RemoteURL.empty()) {
            result = false;
            return;
        }
        // Every hold goes, the ones nested by earlier suspensions too.
        while (thread->Suspended())
            thread->Resume();
    });
    return guarded && result;
}
