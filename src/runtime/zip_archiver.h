// The hub's ZIP archiver over libzip: adds files to an archive and extracts an archive beside
// itself. Archives come from outside (mail attachments, downloads), so extraction keeps every
// entry inside the archive's folder and bounds what an archive may unpack to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What one call does.
struct TZipOptions
{
    // Adding: entries keep the files' folders (without the leading "/"), else their base names.
    bool StoreFolderNames = false;
    // Extracting: entries keep their folders, which are created; else each lands by base name.
    bool ExtractIntoFolders = false;
    // Extracting: existing files are overwritten; else they stay and their entries are skipped.
    bool Overwrite = false;
    // Adding: a new archive of the files replaces an existing one, which stays as it was until the
    // new one is written whole and reads back sound.
    bool Replace = false;
};

// Bounds on what one extraction may unpack; an archive or entry beyond them is refused.
struct TZipLimits
{
    std::uint64_t MaxEntries = 10000;
    std::uint64_t MaxEntrySize = 512ull * 1024 * 1024;
    std::uint64_t MaxTotalSize = 2048ull * 1024 * 1024;
    // Unpacked size over packed size, for entries larger than RatioFloor: a few hundred bytes of a
    // repeated byte may unpack to gigabytes.
    std::uint64_t MaxRatio = 200;
    std::uint64_t RatioFloor = 1024 * 1024;
};

// The outcome of a call: Ok, or Error saying why not (naming the entry or file at fault).
struct TZipResult
{
    bool Ok = false;
    std::string Error;
    // Extracting: the files written, in archive order (also those written before a failure).
    std::vector<std::string> Files;
};

class TZipArchiver
{
public:
    // Files already in an archive are replaced only by newer ones.
    bool AddUpdate = true;
    TZipLimits Limits;

    // Adds the files (full names) to the archive, creating it when missing (or replacing it, see
    // TZipOptions::Replace). Two files that would get one entry name fail the call before anything
    // is written, and a failure leaves an existing archive as it was.
    TZipResult Add(const std::string& archive, const std::vector<std::string>& files,
                   const TZipOptions& options) const;

    // Extracts every entry into the archive's folder. Entries that would land outside it, two
    // entries for one file, damaged entries and entries beyond the limits fail the call; a damaged
    // entry's partial file is removed, other entries are still extracted.
    TZipResult Extract(const std::string& archive, const TZipOptions& options) const;

private:
    // Adds the files to archive and writes it; "" on success, else why not.
    std::string WriteEntries(const std::string& archive, const std::vector<std::string>& files,
                             const TZipOptions& options) const;
    // Opens a written archive again and reads every entry through: "" when it holds entries
    // entries and each reads back whole.
    static std::string CheckArchive(const std::string& archive, std::size_t entries);
};
