#include "notify/ftp.h"

#include "runtime/settings_file.h"
#include "runtime/utility.h"
#include "toolkit/virtual_keys.h"

TFTP::TConfiguration::TConfiguration(TFTP* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
{
    Initialise();
}

TFTP::TConfiguration::~TConfiguration()
{
}

void TFTP::TConfiguration::Initialise()
{
    UploadImages = false;
    UploadAllImages = true;
}

bool TFTP::TConfiguration::ReadConfigurationFromPanel()
{
    return true;
}

bool TFTP::TConfiguration::WriteConfigurationToPanel()
{
    return true;
}

bool TFTP::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TFTP::TConfiguration::ReadFromIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        Initialise();
        UploadImages = file->ReadBool("FTP", "Upload Images", UploadImages);
        UploadAllImages = file->ReadBool("FTP", "Upload All Images", UploadAllImages);
    });
}

bool TFTP::TConfiguration::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TFTP::TConfiguration::WriteToIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        file->WriteBool("FTP", "Upload Images", UploadImages);
        file->WriteBool("FTP", "Upload All Images", UploadAllImages);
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
    Configuration->UploadImages = !Configuration->UploadImages;
    return true;
}
