// TImages: The image-archive module: an alert's frames saved to a folder.
#pragma once

#include "runtime/corva_module.h"
#include "runtime/lifetime_record.h"

#include <functional>
#include <memory>
#include <string>

class IniFile;
class TCorvaDateTime;
class TUtility;
enum class TStoreResult;

// The product word that names files when no prefix is configured.
inline constexpr const char* DefaultFilePrefix = "Quorvane";
// What an empty prefix box shows.
// The most files of each kind the archive and the recorder keep.
inline constexpr int MaxImagesLimit = 1000000;
inline constexpr const char* FilePrefixPlaceholder = "File Name Prefix...";

// A folder typed on a page or read from the file: trimmed, "\" turned into "/", one trailing "/";
// empty gives dataFolder + defaultName + "/".
std::string StoreFolder(const std::string& typed, const std::string& dataFolder, const std::string& defaultName);
// A prefix read from the file: empty stays empty (the users put the product word in its place),
// anything else in its safe form.
std::string StoredFilePrefix(const std::string& read);
// A prefix typed on a page: without blanks, the product word for an empty box or its
// placeholder, in its safe form.
std::string TypedFilePrefix(const std::string& typed);
// The prefix files are named with: the product word when none is set.
std::string EffectiveFilePrefix(const std::string& prefix);

// Stores bytes, a picture taken at time, as the new file folder + prefix + file stamp of time + "."
// + extension, never over another file. Copies that share a folder and a prefix store frames of
// the same millisecond, and a clock set back comes to names it used before: a name that holds
// another picture moves time on a millisecond until a name is free, so no picture is lost and its
// row's time still names its file. A name that holds these very bytes is this picture's file
// already (an alert's images that the one before stored too) and is kept.
//   time      in: the capture time; out: the time the file's name carries
//   claim     called with each free name's path before its file is made (the archive's journal
//             lists it, so a kill leaves no file unaccounted for)
// Stored: the file was made; Exists: it was there already; Failed: error holds the system's
// error number, or EEXIST when a second of names in a row were all taken.
TStoreResult StoreStampedImage(const std::string& folder, const std::string& prefix, const std::string& extension,
                               const std::string& bytes, TCorvaDateTime& time, int& error,
                               const std::function<void(const std::string& path)>& claim = {});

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
        bool LowDiskSpace = false;  // the archive's drive is short of space; set by the disk-space check
        bool SaveImages = false;  // "Save Images": the image-archive action is on
        bool SaveAVIMovie = true;  // "Save AVI Movie": an alert's images also become a movie
        int MaximumImageAge = 30;  // "Maximum Image Age": days an archived image is kept; 0 no age limit
        int MaximumImages = 200;  // "Maximum Images": archived images kept; 0 no count limit
        std::string ImageFolder;  // "Image Folder": the archive's folder, ending in "/" once set
        std::string FileNamePrefix;  // "File Name Prefix": first part of every archived file's name

        void Initialise();
        bool ReadConfigurationFromPanel();
        bool WriteConfigurationToPanel();
        // Null: the engine's configuration file.
        bool ReadFromIniFile(IniFile* ini);
        bool WriteToIniFile(IniFile* ini);

        // The folder files go to: the data folder's "Images/" while none is set.
        std::string EffectiveFolder() const;

    private:
        // Redraws the archive's action indicator from SaveImages (while the engine exists).
        void RefreshIndicator();
    };

    explicit TImages(TUtility* utility);
    ~TImages();

    // F8 switches the archive, shows the switch on the page, the indicator and the status line.
    bool ParseHotKeys(unsigned short& key, TShiftState shift) override;

    std::unique_ptr<TConfiguration> Configuration;
};
