/*
 * Holds the settings of the FTP upload, moves them between memory and the settings file, and lets
 * a key switch uploading on or off. Reading first restores the defaults, then takes each stored
 * value through the limits and clean-up rules, and redraws the indicator last. Writing stores the
 * values as they stand, so the limits are applied on the way in. The password is plain in memory
 * and encrypted on its way to the file.
 */
#include "notify/ftp.h"

#include "runtime/engine_link.h"
#include "runtime/settings_file.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "toolkit/virtual_keys.h"

#include <algorithm>

namespace {

constexpr const char* Section = "FTP";

} // namespace

// The two ends differ: too high a port falls to the nearest valid one, too low a port to the FTP
// default. So 70000 gives 65535, while 0 and -5 give 21.
int TFTP::ClampPort(int port)
{
    return port > 65535 ? 65535 : port < 1 ? 21 : port;
}

std::string TFTP::NormaliseFolder(const std::string& folder)
{
    std::string text = TrimText(folder);
    std::replace(text.begin(), text.end(), '\\', '/');
    // Runs after the replacement above, so a trailing backslash goes too: "cam1\" becomes "cam1/"
    // and then "cam1". A folder of slashes alone ends up empty.
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return text;
}

std::string TFTP::PrefixWithoutBlanks(const std::string& prefix)
{
    std::string text = prefix;
    // Inner blanks go as well as outer ones: "cam 1_" becomes "cam1_". Only spaces and tabs count
    // as blanks.
    std::erase_if(text, [](char c) { return c == ' ' || c == '\t'; });
    return text;
}

TFTP::TConfiguration::TConfiguration(TFTP* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
{
    Initialise();
}

TFTP::TConfiguration::~TConfiguration()
{
}

// The constructor runs this too, so these values override the initialisers in the class; a changed
// default has to be changed here. The indicator is not redrawn.
void TFTP::TConfiguration::Initialise()
{
    UploadImages = false;
    UploadAllImages = true;
    UploadSingleImage = false;
    UploadAVIMovie = false;
    FTPPassiveMode = true;
    FTPServer.clear();
    FTPUsername.clear();
    FTPPassword.clear();
    FTPFolder.clear();
    FTPFileNamePrefix.clear();
    FTPPort = 21;
    FTPTimeout = 60;
    FTPMaximumImageAge = 30;
    FTPMaximumImages = 50;
}

void TFTP::TConfiguration::RefreshIndicator()
{
    if (Utility && Utility->Engine)
        Utility->Engine->SetActionIndicator(TActionIndicator::Upload, false);
}

bool TFTP::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TFTP::TConfiguration::ReadFromIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        // The fields serve as fallbacks in the reads below, so they must hold the defaults first;
        // otherwise a missing key would keep the value of an earlier read.
        Initialise();
        const IniFile::Snapshot s = file->Read();
        UploadImages = s.ReadBool(Section, "Upload Images", UploadImages);
        FTPServer = s.ReadString(Section, "FTP Server", FTPServer);
        FTPPort = ClampPort(s.ReadInteger(Section, "FTP Port", FTPPort));
        FTPUsername = s.ReadString(Section, "FTP Username", FTPUsername);
        const std::string password = s.ReadString(Section, "FTP Password", "");
        // An empty password means none is stored and skips decryption, matching the write, which
        // leaves an empty one unencrypted.
        FTPPassword = password.empty() ? password : Utility->DecryptString(password);
        FTPFolder = NormaliseFolder(s.ReadString(Section, "FTP Folder", FTPFolder));
        FTPFileNamePrefix = PrefixWithoutBlanks(s.ReadString(Section, "FTP File Name Prefix", FTPFileNamePrefix));
        FTPPassiveMode = s.ReadBool(Section, "FTP Passive Mode", FTPPassiveMode);
        // Out-of-range values move to the nearest bound: 0 becomes 1 and 5000 becomes 999.
        FTPTimeout = std::clamp(s.ReadInteger(Section, "FTP Timeout", FTPTimeout), 1, 999);
        FTPMaximumImageAge = std::max(0, s.ReadInteger(Section, "FTP Maximum Image Age", FTPMaximumImageAge));
        FTPMaximumImages = std::max(0, s.ReadInteger(Section, "FTP Maximum Images", FTPMaximumImages));
        UploadSingleImage = s.ReadBool(Section, "Upload Single Image", UploadSingleImage);
        UploadAllImages = s.ReadBool(Section, "Upload All Images", UploadAllImages);
        UploadAVIMovie = s.ReadBool(Section, "Upload AVI Movie", UploadAVIMovie);
        RefreshIndicator();
    });
}

bool TFTP::TConfiguration::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TFTP::TConfiguration::WriteToIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        // Encrypted into a local before the edit starts, so the field itself stays plain.
        const std::string password = FTPPassword.empty() ? FTPPassword : Utility->EncryptString(FTPPassword);
        file->Edit([&](IniFile::Snapshot& s) {
            s.WriteBool(Section, "Upload Images", UploadImages);
            s.WriteString(Section, "FTP Server", FTPServer);
            s.WriteInteger(Section, "FTP Port", FTPPort);
            s.WriteString(Section, "FTP Username", FTPUsername);
            s.WriteString(Section, "FTP Password", password);
            s.WriteString(Section, "FTP Folder", FTPFolder);
            s.WriteString(Section, "FTP File Name Prefix", FTPFileNamePrefix);
            s.WriteBool(Section, "FTP Passive Mode", FTPPassiveMode);
            s.WriteInteger(Section, "FTP Timeout", FTPTimeout);
            s.WriteInteger(Section, "FTP Maximum Image Age", FTPMaximumImageAge);
            s.WriteInteger(Section, "FTP Maximum Images", FTPMaximumImages);
            s.WriteBool(Section, "Upload Single Image", UploadSingleImage);
            s.WriteBool(Section, "Upload All Images", UploadAllImages);
            s.WriteBool(Section, "Upload AVI Movie", UploadAVIMovie);
        });
    });
}

TFTP::TFTP(TUtility* utility)
    : TCorvaModule(utility)
    , Configuration(std::make_unique<TConfiguration>(this, utility))
{
}

TFTP::~TFTP() = default;

bool TFTP::ParseHotKeys(unsigned short& key, TShiftState)
{
    // F7 switches "Upload Images"; the engine then writes the section.
    if (key != vk::F1 + 6)
        return false;
    // Flipped before the engine calls, so that the page and the status text show the new state.
    // Without an engine the setting still changes and the key counts as handled.
    Configuration->UploadImages = !Configuration->UploadImages;
    if (TEngineLink* engine = Utility ? Utility->Engine : nullptr) {
        engine->WriteModuleToPanel(TModulePanel::FTP);
        engine->SetActionIndicator(TActionIndicator::Upload, false);
        engine->SetStatusMessage(true, std::string("Upload ") + (Configuration->UploadImages ? "ON" : "OFF"), 5);
    }
    return true;
}
