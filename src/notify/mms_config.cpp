/*
 * Moves one gateway's picture-publishing settings between memory and the numbered keys of section
 * "SMS". A read starts from the defaults, takes each key, tidies the folder and domain texts and
 * then brings most numbers into range; a write stores the fields as they stand. GatewayIndex
 * chooses the keys in both directions, so it must be set before either.
 */
#include "notify/mms_config.h"

#include "notify/sms_gateway.h"
#include "runtime/settings_file.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"

#include <algorithm>

namespace {

// The index counts from 0 and the keys from 1: index 0 with "FTP Port" gives "SMS1 MMS FTP Port".
std::string Key(int gatewayIndex, const char* word)
{
    return "SMS" + std::to_string(gatewayIndex + 1) + " MMS " + word;
}

}  // namespace

std::string NormaliseMMSPath(const std::string& text, bool domain, bool allClosing)
{
    std::string path = StrReplace(TSearchFor("\\"), TReplaceBy("/"), TrimText(text), true);
    if (domain)
        path = StrReplace(TSearchFor("http://"), TReplaceBy(""), path, false);
    if (allClosing)
        return WithoutTrailingSlashes(path);
    // Just one closing slash goes here, so "a//" becomes "a/". The empty test must come first,
    // since back() on an empty string is undefined.
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

TMMSConfig::TMMSConfig()
{
    Initialise();
}

// The index is copied once, so a later change of the owner's Index does not reach it by itself.
TMMSConfig::TMMSConfig(TUtility* utility, TSMSGateway* owner)
    : Owner(owner), Utility(utility), GatewayIndex(owner ? owner->Index : -1)
{
    Initialise();
}

bool TMMSConfig::operator==(const TMMSConfig& o) const
{
    return FTPPassiveMode == o.FTPPassiveMode && GatewayIndex == o.GatewayIndex && ImageIndex == o.ImageIndex &&
           FTPPort == o.FTPPort && FTPTimeout == o.FTPTimeout && FTPMaximumImageAge == o.FTPMaximumImageAge &&
           FTPMaximumImages == o.FTPMaximumImages && ImageWidth == o.ImageWidth && ImageHeight == o.ImageHeight &&
           FTPServer == o.FTPServer && FTPUsername == o.FTPUsername && FTPPassword == o.FTPPassword &&
           FTPFolder == o.FTPFolder && FTPFileNamePrefix == o.FTPFileNamePrefix && DomainName == o.DomainName &&
           ImageFile == o.ImageFile;
}

// Owner, Utility and GatewayIndex are left alone, because ReadKeys calls this first and then
// builds its keys from GatewayIndex.
bool TMMSConfig::Initialise()
{
    FTPPassiveMode = true;
    FTPPort = 21;
    FTPTimeout = 60;
    FTPMaximumImageAge = 30;
    FTPMaximumImages = 10;
    ImageIndex = 0;
    ImageWidth = 160;
    ImageHeight = 120;
    FTPServer.clear();
    FTPUsername.clear();
    FTPPassword.clear();
    FTPFolder.clear();
    FTPFileNamePrefix.clear();
    DomainName.clear();
    ImageFile.clear();
    return true;
}

bool TMMSConfig::ReadKeys(const IniFile::Snapshot& ini)
{
    // Each field is passed below as its own fallback; without this reset a missing key would keep
    // the value of an earlier read.
    Initialise();
    const std::string s = "SMS";
    const int g = GatewayIndex;
    FTPServer = ini.ReadString(s, Key(g, "FTP Server"), FTPServer);
    FTPPort = ini.ReadInteger(s, Key(g, "FTP Port"), FTPPort);
    FTPUsername = ini.ReadString(s, Key(g, "FTP Username"), FTPUsername);
    const std::string password = ini.ReadString(s, Key(g, "FTP Password"), "");
    // An empty password skips deciphering, matching WriteKeys, which stores an empty one without
    // encrypting it.
    FTPPassword = password.empty() ? std::string() : DecipherStoredValue(Utility, password, Key(g, "FTP Password"),
                                                                         "TMMSConfig::ReadFromIniFile");
    FTPFolder = NormaliseMMSPath(ini.ReadString(s, Key(g, "FTP Folder"), FTPFolder), false, true);
    DomainName = NormaliseMMSPath(ini.ReadString(s, Key(g, "Domain Name"), DomainName), true, true);
    FTPFileNamePrefix = ini.ReadString(s, Key(g, "FTP File Name Prefix"), FTPFileNamePrefix);
    FTPPassiveMode = ini.ReadBool(s, Key(g, "FTP Passive Mode"), FTPPassiveMode);
    FTPTimeout = ini.ReadInteger(s, Key(g, "FTP Timeout"), FTPTimeout);
    FTPMaximumImageAge = ini.ReadInteger(s, Key(g, "FTP Maximum Image Age"), FTPMaximumImageAge);
    FTPMaximumImages = ini.ReadInteger(s, Key(g, "FTP Maximum Images"), FTPMaximumImages);
    ImageWidth = ini.ReadInteger(s, Key(g, "Image Width"), ImageWidth);
    ImageHeight = ini.ReadInteger(s, Key(g, "Image Height"), ImageHeight);
    ImageIndex = ini.ReadInteger(s, Key(g, "Image Index"), ImageIndex);

    // The two ends differ: 70000 is cut to 65535, while 0 or a negative port goes back to the
    // default 21.
    if (FTPPort > 65535)
        FTPPort = 65535;
    else if (FTPPort < 1)
        FTPPort = 21;
    FTPTimeout = std::clamp(FTPTimeout, 1, 999);
    // A negative age or size becomes 0, which means no limit, and not the default.
    FTPMaximumImageAge = std::max(FTPMaximumImageAge, 0);
    FTPMaximumImages = std::max(FTPMaximumImages, 0);
    // Too large is cut to the limit, below 1 returns to the default: width 2000 gives 1600, width
    // 0 gives 160.
    ImageWidth = ImageWidth > 1600 ? 1600 : ImageWidth < 1 ? 160 : ImageWidth;
    ImageHeight = ImageHeight > 1200 ? 1200 : ImageHeight < 1 ? 120 : ImageHeight;
    return true;
}

void TMMSConfig::WriteKeys(IniFile::Snapshot& ini) const
{
    const std::string s = "SMS";
    const int g = GatewayIndex;
    ini.WriteString(s, Key(g, "FTP Server"), FTPServer);
    ini.WriteInteger(s, Key(g, "FTP Port"), FTPPort);
    ini.WriteString(s, Key(g, "FTP Username"), FTPUsername);
    // Utility must be set when there is a password to encrypt; with an empty one it is not
    // touched.
    ini.WriteString(s, Key(g, "FTP Password"), FTPPassword.empty() ? std::string() : Utility->EncryptString(FTPPassword));
    ini.WriteString(s, Key(g, "FTP Folder"), FTPFolder);
    ini.WriteString(s, Key(g, "Domain Name"), DomainName);
    ini.WriteString(s, Key(g, "FTP File Name Prefix"), FTPFileNamePrefix);
    ini.WriteBool(s, Key(g, "FTP Passive Mode"), FTPPassiveMode);
    ini.WriteInteger(s, Key(g, "FTP Timeout"), FTPTimeout);
    ini.WriteInteger(s, Key(g, "FTP Maximum Image Age"), FTPMaximumImageAge);
    ini.WriteInteger(s, Key(g, "FTP Maximum Images"), FTPMaximumImages);
    ini.WriteInteger(s, Key(g, "Image Width"), ImageWidth);
    ini.WriteInteger(s, Key(g, "Image Height"), ImageHeight);
    ini.WriteInteger(s, Key(g, "Image Index"), ImageIndex);
}

bool TMMSConfig::ReadFromIniFile(IniFile* ini)
{
    return ReadRecordKeys(*this, ini, "TMMSConfig::ReadFromIniFile");
}

bool TMMSConfig::WriteToIniFile(IniFile* ini)
{
    return WriteRecordKeys(*this, ini, "TMMSConfig::WriteToIniFile");
}
