/*
 * Stores pictures under names made from their capture time, and keeps the settings that say where
 * they go. Single pictures and sets share one search, StoreUnderStamp, which tries a name,
 * compares what is there with the bytes and steps on a millisecond when something else holds it. A
 * set works in two stages: Add writes temporaries, then Store syncs them, names them and reports
 * each result. TConfiguration runs the folder and prefix through the text helpers as it reads
 * them, and the hot key flips one of its settings.
 */
#include "store/images.h"

#include "runtime/settings_file.h"
#include "platform/atomic_file.h"
#include "platform/file_prefix.h"
#include "runtime/corva_date_time.h"
#include "runtime/engine_link.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "toolkit/virtual_keys.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace {

constexpr const char* Section = "Images";

}  // namespace

std::string StoreFolder(const std::string& typed, const std::string& dataFolder, const std::string& defaultName)
{
    // A typed " D:\Pics " comes out as "D:/Pics/". In the empty case dataFolder is joined as it
    // stands, so it must already end in "/": "/data/" with "Images" gives "/data/Images/".
    std::string folder = TrimText(typed);
    std::replace(folder.begin(), folder.end(), '\\', '/');
    if (folder.empty())
        return dataFolder + defaultName + "/";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

std::string StoredFilePrefix(const std::string& read)
{
    // Text of blanks alone counts as empty, so it does not become a prefix of its own.
    return TrimText(read).empty() ? std::string() : SafeFilePrefix(read);
}

std::string TypedFilePrefix(const std::string& typed)
{
    // The placeholder is recognised before the blanks go: without them it would pass as a name.
    if (TrimText(typed) == FilePrefixPlaceholder)
        return DefaultFilePrefix;
    const std::string prefix = RemoveSpaces(typed);
    if (prefix.empty() || prefix == FilePrefixPlaceholder)
        return DefaultFilePrefix;
    return SafeFilePrefix(prefix);
}

std::string EffectiveFilePrefix(const std::string& prefix)
{
    return prefix.empty() ? std::string(DefaultFilePrefix) : SafeFilePrefix(prefix);
}

namespace {

// The same moment a millisecond later, carried into the seconds, minutes, hours and days.
void NextMillisecond(TCorvaDateTime& time)
{
    // Returns at the first field that does not overflow: 10:59:59.999 becomes 11:00:00.000, and
    // 23:59:59.999 becomes 00:00:00.000 with Days one higher.
    if (++time.Milliseconds < 1000)
        return;
    time.Milliseconds = 0;
    if (++time.Seconds < 60)
        return;
    time.Seconds = 0;
    if (++time.Minutes < 60)
        return;
    time.Minutes = 0;
    if (++time.Hours < 24)
        return;
    time.Hours = 0;
    ++time.Days;
}

// True when path is a regular file holding exactly bytes.
bool HoldsBytes(const std::string& path, const std::string& bytes)
{
    std::string content;
    // Asks for one byte beyond the expected size, so a longer file that merely begins with these
    // bytes does not compare equal.
    return ReadWholeFile(path, content, bytes.size() + 1) && content == bytes;
}

// Names tried before giving up: a second's worth, far more than copies ever share one folder.
constexpr int MaxNameTries = 1000;

// StoreStampedImage's search for the picture's name; make stores the bytes under a free name and
// gives Exists when another copy took it in between, and the next name is tried.
template <class Make>
TStoreResult StoreUnderStamp(const std::string& folder, const std::string& prefix, const std::string& extension,
                             const std::string& bytes, TCorvaDateTime& time, int& error,
                             const std::function<void(const std::string& path)>& claim, Make&& make)
{
    error = 0;
    // The step to the next millisecond runs only after a name is passed over, so on success time
    // matches the name found. With .250 and .251 held by other pictures, the third try uses .252
    // and leaves time there.
    for (int tries = 0; tries < MaxNameTries; ++tries, NextMillisecond(time)) {
        const std::string path = folder + prefix + time.ToFileStamp() + "." + extension;
        if (HoldsBytes(path, bytes))
            return TStoreResult::Exists;
        struct stat entry {};
        // lstat does not follow links, so even a link that points nowhere counts as a name in use.
        if (::lstat(path.c_str(), &entry) == 0)
            continue;  // another picture's, or anything else's: never claimed
        // One picture can claim several paths: when make finds the name taken after all, the loop
        // goes on and claims the next free one.
        if (claim)
            claim(path);
        const TStoreResult stored = make(path);
        if (stored != TStoreResult::Exists)
            return stored;
    }
    // Reached only when every try was passed over; any other failure has already returned from the
    // loop with the error make set.
    error = EEXIST;
    return TStoreResult::Failed;
}

} // namespace

TStoreResult StoreStampedImage(const std::string& folder, const std::string& prefix, const std::string& extension,
                               const std::string& bytes, TCorvaDateTime& time, int& error,
                               const std::function<void(const std::string& path)>& claim)
{
    return StoreUnderStamp(folder, prefix, extension, bytes, time, error, claim,
                           [&](const std::string& path) { return StoreNewFile(path, bytes, error); });
}

// ---- A set of pictures stored together ----

struct TStampedImageFiles::TPending
{
    TPending(const std::string& path, std::string data, const TCorvaDateTime& taken)
        : File(path), Bytes(std::move(data)), Time(taken)
    {
    }
    TNewFile File;
    // Kept in memory after the write, because Store compares them with whatever file already has
    // the name.
    std::string Bytes;
    TCorvaDateTime Time;
};

TStampedImageFiles::TStampedImageFiles(std::string folder, std::string prefix, std::string extension)
    : folder_(std::move(folder)), prefix_(std::move(prefix)), extension_(std::move(extension))
{
}

// Defined here because TPending is complete only in this file, and unique_ptr needs the complete
// type to delete it.
TStampedImageFiles::~TStampedImageFiles() = default;

bool TStampedImageFiles::Add(std::string bytes, const TCorvaDateTime& time, int& error)
{
    // The name here is provisional: Store searches again, and may settle on a later millisecond.
    auto pending = std::make_unique<TPending>(folder_ + prefix_ + time.ToFileStamp() + "." + extension_,
                                              std::move(bytes), time);
    // A refused picture is never added to pending_, so the ones added before it stay ready for
    // Store.
    if (!pending->File.Write(pending->Bytes)) {
        error = pending->File.Error();
        return false;
    }
    error = 0;
    pending_.push_back(std::move(pending));
    return true;
}

std::vector<TStampedImageFiles::TStored> TStampedImageFiles::Store(
    const std::function<void(const std::string& path)>& claim)
{
    std::vector<TStored> stored;
    // The syncs first, in one pass: the data of the files after a file's is on its way already.
    std::size_t synced = 0;
    // Stops at the first failure, which leaves synced as the index of that file. If the third of
    // four fails, synced is 2: the first two go on to be named, the third is listed as Failed and
    // the fourth gets no entry.
    while (synced < pending_.size() && pending_[synced]->File.Sync())
        ++synced;
    bool named = false;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        TPending& p = *pending_[i];
        TStored result;
        // The search advances this copy, so the result carries the time of the final name.
        result.Time = p.Time;
        if (i >= synced) {
            // The first file that did not reach the disk ends the set, as a refused write does.
            result.Result = TStoreResult::Failed;
            result.Error = p.File.Error();
            stored.push_back(result);
            break;
        }
        result.Result = StoreUnderStamp(folder_, prefix_, extension_, p.Bytes, result.Time, result.Error, claim,
                                        [&](const std::string& path) {
                                            const TStoreResult made = p.File.NameAs(path);
                                            // Exists leaves the error alone, since the search then
                                            // goes on to another name and may still succeed.
                                            if (made == TStoreResult::Failed)
                                                result.Error = p.File.Error();
                                            return made;
                                        });
        named = named || result.Result == TStoreResult::Stored;
        stored.push_back(result);
        if (result.Result == TStoreResult::Failed)
            break;
    }
    // One sync of the folder for every name of the set.
    if (named)
        SyncFolderOf(folder_);
    // Drops the temporaries that got no name, both those whose picture was there already and those
    // after a failure, and leaves the set empty for further calls of Add.
    pending_.clear();
    return stored;
}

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
    LowDiskSpace = false;
    SaveImages = false;
    SaveAVIMovie = true;
    MaximumImageAge = 30;
    MaximumImages = 200;
    ImageFolder.clear();
    FileNamePrefix.clear();
}

std::string TImages::TConfiguration::EffectiveFolder() const
{
    // Without a Utility the data folder is empty, so an unset ImageFolder gives the relative path
    // "Images/".
    return StoreFolder(ImageFolder, Utility ? Utility->DataFolder : std::string(), "Images");
}

void TImages::TConfiguration::RefreshIndicator()
{
    if (Utility && Utility->Engine)
        Utility->Engine->SetActionIndicator(TActionIndicator::Archive, false);
}

bool TImages::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TImages::TConfiguration::ReadFromIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        // The defaults go in first and are the fallback of each read below, so a key absent from
        // the section gives its default and not the value held before.
        Initialise();
        const IniFile::Snapshot s = file->Read();
        SaveImages = s.ReadBool(Section, "Save Images", SaveImages);
        // StoreFolder never returns an empty string, so after a read ImageFolder holds a real
        // path, while FileNamePrefix may stay empty.
        ImageFolder = StoreFolder(s.ReadString(Section, "Image Folder", ImageFolder), Utility->DataFolder, "Images");
        FileNamePrefix = StoredFilePrefix(s.ReadString(Section, "File Name Prefix", FileNamePrefix));
        // A negative age becomes 0, which means no age limit.
        MaximumImageAge = std::max(0, s.ReadInteger(Section, "Maximum Image Age", MaximumImageAge));
        // Held between 0 and MaxImagesLimit: -5 becomes 0, no count limit, and 2000000 becomes
        // 1000000.
        MaximumImages = std::clamp(s.ReadInteger(Section, "Maximum Images", MaximumImages), 0, MaxImagesLimit);
        SaveAVIMovie = s.ReadBool(Section, "Save AVI Movie", SaveAVIMovie);
        RefreshIndicator();
    });
}

bool TImages::TConfiguration::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TImages::TConfiguration::WriteToIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        file->Edit([&](IniFile::Snapshot& s) {
            s.WriteBool(Section, "Save Images", SaveImages);
            s.WriteString(Section, "Image Folder", ImageFolder);
            s.WriteString(Section, "File Name Prefix", FileNamePrefix);
            s.WriteInteger(Section, "Maximum Image Age", MaximumImageAge);
            s.WriteInteger(Section, "Maximum Images", MaximumImages);
            s.WriteBool(Section, "Save AVI Movie", SaveAVIMovie);
        });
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
    // The setting flips even without an engine, and before the calls below, so the status text
    // gives the new value.
    Configuration->SaveImages = !Configuration->SaveImages;
    if (TEngineLink* engine = Utility ? Utility->Engine : nullptr) {
        engine->WriteModuleToPanel(TModulePanel::Images);
        engine->SetActionIndicator(TActionIndicator::Archive, false);
        engine->SetStatusMessage(true, std::string("Save ") + (Configuration->SaveImages ? "ON" : "OFF"), 5);
    }
    return true;
}
