// TImages: The image-archive module: an alert's frames saved to a folder.
#pragma once

#include "runtime/corva_date_time.h"
#include "runtime/corva_module.h"
#include "runtime/lifetime_record.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class IniFile;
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

// The pictures of one record (an alert's images) stored as StoreStampedImage stores each, made
// durable together: Add writes a picture under a temporary name as it comes, Store then syncs them
// all in one pass, names them in the order added and syncs their folder once. A kill before Store
// ends leaves the named files whole and the rest as temporaries that RemoveStaleTemporaries sweeps.
// Not locked: one thread uses a set.
class TStampedImageFiles
{
public:
    TStampedImageFiles(std::string folder, std::string prefix, std::string extension);
    ~TStampedImageFiles();  // the temporaries not named are removed
    TStampedImageFiles(const TStampedImageFiles&) = delete;
    TStampedImageFiles& operator=(const TStampedImageFiles&) = delete;

    // Writes bytes, a picture taken at time, under a temporary name; false with the system's
    // error number when the folder refuses them (nothing of them stays).
    bool Add(std::string bytes, const TCorvaDateTime& time, int& error);

    struct TStored
    {
        TStoreResult Result{};  // as StoreStampedImage's
        TCorvaDateTime Time;  // the time the file's name carries
        int Error = 0;  // as StoreStampedImage's
    };
    // The files added, in their order: each named as StoreStampedImage names it (claim called
    // with each free name's path first). A file that did not reach the disk, or could not be
    // named, ends the list as Failed; the files after it are not kept.
    std::vector<TStored> Store(const std::function<void(const std::string& path)>& claim = {});

private:
    struct TPending;
    std::string folder_;
    std::string prefix_;
    std::string extension_;
    std::vector<std::unique_ptr<TPending>> pending_;
};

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
