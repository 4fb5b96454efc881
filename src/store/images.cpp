#include "store/images.h"

#include "engine/settings_file.h"
#include "runtime/utility.h"
#include "toolkit/virtual_keys.h"

TImages::TConfiguration::TConfiguration(TImages* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
{
    Initialise();
}

TImages::TConfiguration::~TConfiguration()
{
}

void TImages::TConfiguration::Initialise()
{
    SaveImages = false;
    SaveAVIMovie = true;
    MaximumImageAge = 30;
    MaximumImages = 200;
    ImagesFolder.clear();
    FileNamePrefix.clear();
    LowDiskSpace = false;
}

bool TImages::TConfiguration::ReadConfigurationFromPanel()
{
    return true;
}

bool TImages::TConfiguration::WriteConfigurationToPanel()
{
    return true;
}

bool TImages::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TImages::TConfiguration::ReadFromIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        Initialise();
        SaveImages = file->ReadBool("Images", "Save Images", SaveImages);
        SaveAVIMovie = file->ReadBool("Images", "Save AVI Movie", SaveAVIMovie);
        MaximumImageAge = file->ReadInteger("Images", "Maximum Image Age", MaximumImageAge);
        MaximumImages = file->ReadInteger("Images", "Maximum Images", MaximumImages);
        ImagesFolder = file->ReadString("Images", "Image Folder", ImagesFolder);
        FileNamePrefix = file->ReadString("Images", "File Name Prefix", FileNamePrefix);
    });
}

bool TImages::TConfiguration::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TImages::TConfiguration::WriteToIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        file->WriteBool("Images", "Save Images", SaveImages);
        file->WriteBool("Images", "Save AVI Movie", SaveAVIMovie);
        file->WriteInteger("Images", "Maximum Image Age", MaximumImageAge);
        file->WriteInteger("Images", "Maximum Images", MaximumImages);
        file->WriteString("Images", "Image Folder", ImagesFolder);
        file->WriteString("Images", "File Name Prefix", FileNamePrefix);
    });
}

TImages::TImages(TUtility* utility)
    : TCorvaModule(utility)
    , Configuration(std::make_unique<TConfiguration>(this, utility))
{
}

TImages::~TImages() = default;

bool TImages::ParseHotKeys(unsigned short& key, TShiftState)
{
    // F8 switches "Save Images"; the engine then writes the section.
    if (key != vk::F1 + 7)
        return false;
    Configuration->SaveImages = !Configuration->SaveImages;
    return true;
}
