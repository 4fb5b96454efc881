// TImages: The image-archive module: an alert's frames saved to a folder.
#pragma once

#include "runtime/corva_module.h"
#include "engine/lifetime_record.h"

#include <memory>
#include <string>

class IniFile;
class TUtility;

class TImages : public TCorvaModule
{
    TLifetimeNote note_{"TImages"};

public:
    // Settings of section "Images".
    class TConfiguration
    {
    public:
        TConfiguration(TImages* owner, TUtility* utility);
        ~TConfiguration();
        TConfiguration(const TConfiguration&) = delete;
        TConfiguration& operator=(const TConfiguration&) = delete;

        TImages* Owner;
        TUtility* Utility;
        bool SaveImages = false;  // "Save Images": the image-archive action is on
        bool SaveAVIMovie = true;  // "Save AVI Movie": an alert's images also become a movie
        int MaximumImageAge = 30;  // "Maximum Image Age": days an archived image is kept; 0 no age limit
        int MaximumImages = 200;  // "Maximum Images": archived images kept; 0 no count limit
        std::string ImagesFolder;  // "Image Folder": the archive's folder
        std::string FileNamePrefix;  // "File Name Prefix": first part of every archived file's name
        bool LowDiskSpace = false;  // the archive's drive is short of space; set by the disk-space check

        void Initialise();
        bool ReadConfigurationFromPanel();
        bool WriteConfigurationToPanel();
        // Null: the engine's configuration file.
        bool ReadFromIniFile(IniFile* ini);
        bool WriteToIniFile(IniFile* ini);
    };

    explicit TImages(TUtility* utility);
    ~TImages();

    bool ParseHotKeys(unsigned short& key, TShiftState shift) override;

    std::unique_ptr<TConfiguration> Configuration;
};
