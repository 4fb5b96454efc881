/*
 * Packs files into Zip archives and unpacks them through libzip. Add settles the entry names, lets
 * WriteEntries build the archive and, for a replacement, has CheckArchive read it back before the
 * rename puts it in place. Extract takes the entries in order, tests name, size, packing ratio and
 * target, and only then lets ExtractEntry create the file below the archive's folder. The helpers
 * report errors as texts, and ZipHandle and Fd release their handles on early returns too.
 */
#include "runtime/zip_archiver.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

// Owns one open archive. Unless Close has run, the destructor discards pending changes, so an
// early return from WriteEntries leaves the file on disk as it was.
class ZipHandle
{
public:
    ZipHandle(const std::string& archive, int flags)
    {
        int error = 0;
        zip_ = zip_open(archive.c_str(), flags, &error);
        if (!zip_) {
            zip_error_t details;
            zip_error_init_with_code(&details, error);
            message_ = zip_error_strerror(&details);
            zip_error_fini(&details);
        }
    }
    ~ZipHandle()
    {
        if (zip_)
            zip_discard(zip_);
    }
    ZipHandle(const ZipHandle&) = delete;
    ZipHandle& operator=(const ZipHandle&) = delete;

    zip_t* get() const { return zip_; }
    const std::string& OpenError() const { return message_; }
    // Writes the archive (libzip replaces the file only once the new one is complete); "" on
    // success, else why not. The handle is gone afterwards either way.
    std::string Close()
    {
        if (!zip_)
            return "no archive";
        std::string error;
        if (zip_close(zip_) != 0) {
            // A failed zip_close leaves the handle open, so it must be discarded here, after its
            // error text, which belongs to it, has been copied.
            error = zip_strerror(zip_);
            zip_discard(zip_);
        }
        zip_ = nullptr;
        return error;
    }

private:
    zip_t* zip_ = nullptr;
    std::string message_;
};

class Fd
{
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string BaseNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The entry name of a file: its path without the leading "/", or its base name.
std::string EntryName(const std::string& file, bool storeFolderNames)
{
    if (!storeFolderNames)
        return BaseNameOf(file);
    const std::size_t first = file.find_first_not_of('/');
    return first == std::string::npos ? file : file.substr(first);
}

// The entry's place below the archive's folder, or "" when it would land outside it (an absolute
// name, a ".." part) or names no file.
std::string SafeEntryPath(const std::string& entry, bool extractIntoFolders)
{
    // Without folders just the base name counts, so "../a.txt" passes as "a.txt"; with folders it
    // is refused for its ".." part.
    std::string relative = extractIntoFolders ? entry : BaseNameOf(entry);
    if (relative.empty() || relative.front() == '/' || relative.back() == '/')
        return std::string();
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t slash = relative.find('/', start);
        if (slash == std::string::npos)
            slash = relative.size();
        const std::string part = relative.substr(start, slash - start);
        // Whole parts are compared, so "a..b" passes, while "a//b" fails on its empty part and
        // "a/../b" fails even though it would end up inside.
        if (part.empty() || part == "." || part == "..")
            return std::string();
        start = slash + 1;
    }
    return relative;
}

// Creates the folders of relative below base, refusing any part that is not a real folder.
bool MakeEntryFolders(const std::string& base, const std::string& relative)
{
    std::string path = base;
    std::size_t start = 0;
    // The part after the last slash is not created: "a/b/c.txt" makes a and a/b, and a folder
    // entry needs its trailing slash to be made in full. base must end with "/", as the first part
    // is appended directly.
    for (std::size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', start)) {
        path += relative.substr(start, slash - start);
        struct stat st {};
        // lstat does not follow links, so a symbolic link in the path counts as no folder, even
        // one that points to a folder; otherwise entries could be written elsewhere through it.
        if (::lstat(path.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
        } else if (::mkdir(path.c_str(), 0700) != 0) {
            return false;
        }
        path += '/';
        start = slash + 1;
    }
    return true;
}

enum class TEntryOutcome { Written, Kept, Failed };

// Writes one entry to target, reading at most limit bytes; a failure removes what was written.
TEntryOutcome ExtractEntry(zip_t* zip, zip_uint64_t index, const std::string& target, bool overwrite,
                           std::uint64_t limit, std::uint64_t& written, std::string& error)
{
    written = 0;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
        if (!overwrite)
            return TEntryOutcome::Kept;
        // Unlinking drops the name itself, so a link's target or another hard link keeps its
        // content, and O_EXCL below can insist on a new file.
        if (S_ISDIR(st.st_mode) || ::unlink(target.c_str()) != 0) {
            error = "cannot replace the existing file";
            return TEntryOutcome::Failed;
        }
    }
    zip_file_t* entry = zip_fopen_index(zip, index, 0);
    if (!entry) {
        error = zip_strerror(zip);
        return TEntryOutcome::Failed;
    }
    bool ok = true;
    {
        Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0) {
            ok = false;
            error = "cannot create the file";
        }
        char buffer[65536];
        while (ok) {
            const zip_int64_t n = zip_fread(entry, buffer, sizeof buffer);
            if (n < 0) {
                // libzip compares the CRC when the data ends, so damage may show only after
                // earlier blocks were written; the unlink below takes them back.
                ok = false;
                error = std::string("damaged: ") + zip_file_strerror(entry);
                break;
            }
            if (n == 0)
                break;
            written += static_cast<std::uint64_t>(n);
            if (written > limit) {  // more than its header declared, or than the limits allow
                ok = false;
                error = "larger than allowed";
                break;
            }
            // A short write, as on a full disk, counts as a failure and is not retried.
            if (::write(out.get(), buffer, static_cast<std::size_t>(n)) != n) {
                ok = false;
                error = "cannot write the file";
            }
        }
        // When the open failed, whatever stands under that name was not made here and must stay.
        if (!ok && out.get() >= 0)
            ::unlink(target.c_str());
    }
    zip_fclose(entry);
    return ok ? TEntryOutcome::Written : TEntryOutcome::Failed;
}

} // namespace

TZipResult TZipArchiver::Add(const std::string& archive, const std::vector<std::string>& files,
                             const TZipOptions& options) const
{
    TZipResult result;
    std::set<std::string> names;
    for (const std::string& file : files) {
        // Found before anything is written: with ZIP_FL_OVERWRITE the later file would silently
        // replace the earlier one. Without folder names "/a/x.txt" and "/b/x.txt" clash as
        // "x.txt".
        if (!names.insert(EntryName(file, options.StoreFolderNames)).second) {
            result.Error = "Two files would share the Zip entry [" + EntryName(file, options.StoreFolderNames) + "]";
            return result;
        }
    }
    // A replacement is built under a name of its own beside the archive, so the rename at the end
    // swaps whole archives on one file system.
    std::string written = archive;
    if (options.Replace) {
        // "data/a.zip" gives "data/.a.zip.XXXXXX"; mkstemp overwrites the six X in place, so
        // pattern then holds the real name.
        std::string pattern = FolderOf(archive) + "." + BaseNameOf(archive) + ".XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            result.Error = std::string("Unable to write Zip archive: ") + std::strerror(errno);
            return result;
        }
        ::close(fd);
        written = pattern;
    }
    result.Error = WriteEntries(written, files, options);
    if (result.Error.empty() && options.Replace) {
        // A replacement starts empty and its names are unique, so it must hold exactly one entry
        // for each file.
        result.Error = CheckArchive(written, names.size());
        if (result.Error.empty() && ::rename(written.c_str(), archive.c_str()) != 0)
            result.Error = std::string("Unable to replace Zip archive: ") + std::strerror(errno);
    }
    // Just the temporary file is removed; the archive under its own name is left alone on failure.
    if (!result.Error.empty() && written != archive)
        ::unlink(written.c_str());
    result.Ok = result.Error.empty();
    return result;
}

std::string TZipArchiver::WriteEntries(const std::string& archive, const std::vector<std::string>& files,
                                       const TZipOptions& options) const
{
    // The placeholder of a replacement is empty: whatever it holds is no archive to add to.
    ZipHandle zip(archive, options.Replace ? ZIP_CREATE | ZIP_TRUNCATE : ZIP_CREATE);
    if (!zip.get())
        return "Unable to open Zip archive: " + zip.OpenError();
    for (const std::string& file : files) {
        const std::string name = EntryName(file, options.StoreFolderNames);
        zip_stat_t existing;
        zip_stat_init(&existing);
        struct stat st {};
        // Skips a file no newer than its entry; equal times count as current. When stat fails, the
        // file is not skipped but goes on to the add.
        if (AddUpdate && zip_stat(zip.get(), name.c_str(), 0, &existing) == 0 &&
            (existing.valid & ZIP_STAT_MTIME) && ::stat(file.c_str(), &st) == 0 && st.st_mtime <= existing.mtime)
            continue;
        // libzip reads the contents in Close, not here, so the files must stay in place until
        // then.
        zip_source_t* source = zip_source_file_create(file.c_str(), 0, -1, nullptr);
        if (!source || zip_file_add(zip.get(), name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            // On success zip_file_add takes over the source; freeing it is left to the caller just
            // on failure.
            if (source)
                zip_source_free(source);
            return "Unable to add [" + file + "] to Zip archive: " + zip_strerror(zip.get());
        }
    }
    const std::string error = zip.Close();
    return error.empty() ? std::string() : "Unable to write Zip archive: " + error;
}

std::string TZipArchiver::CheckArchive(const std::string& archive, std::size_t entries)
{
    ZipHandle zip(archive, ZIP_RDONLY | ZIP_CHECKCONS);
    if (!zip.get())
        return "Unable to check Zip archive: " + zip.OpenError();
    if (zip_get_num_entries(zip.get(), 0) != static_cast<zip_int64_t>(entries))
        return "Unable to check Zip archive: entries missing";
    // Reading each entry to its end checks its CRC.
    char buffer[65536];
    for (std::size_t i = 0; i < entries; ++i) {
        zip_file_t* entry = zip_fopen_index(zip.get(), i, 0);
        if (!entry)
            return std::string("Unable to check Zip archive: ") + zip_strerror(zip.get());
        zip_int64_t n;
        while ((n = zip_fread(entry, buffer, sizeof buffer)) > 0) {
        }
        const std::string error = n < 0 ? zip_file_strerror(entry) : "";
        zip_fclose(entry);
        if (!error.empty())
            return "Unable to check Zip archive: " + error;
    }
    return std::string();
}

TZipResult TZipArchiver::Extract(const std::string& archive, const TZipOptions& options) const
{
    TZipResult result;
    ZipHandle reader(archive, ZIP_RDONLY);
    if (!reader.get()) {
        result.Error = "Unable to open Zip archive: " + reader.OpenError();
        return result;
    }
    const zip_int64_t count = zip_get_num_entries(reader.get(), 0);
    if (count <= 0) {
        result.Error = "Zip Archive empty";
        return result;
    }
    if (static_cast<std::uint64_t>(count) > Limits.MaxEntries) {
        result.Error = "Zip archive holds more than " + std::to_string(Limits.MaxEntries) + " entries";
        return result;
    }
    std::string base = FolderOf(archive);
    if (base.empty())
        base = "./";

    std::uint64_t total = 0;
    std::set<std::string> targets;  // files of this extraction, so two entries never share one
    std::vector<std::string> failures;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* stored = zip_get_name(reader.get(), index, ZIP_FL_ENC_GUESS);
        const std::string entry = stored ? stored : "";
        // A refused entry does not end the run: the others are still tried and the reasons are
        // gathered for the end.
        auto refuse = [&](const std::string& why) { failures.push_back("Zip entry [" + entry + "] " + why); };
        if (!entry.empty() && entry.back() == '/') {
            if (options.ExtractIntoFolders) {
                // SafeEntryPath refuses a trailing slash, so a made-up file name is added: "a/b/"
                // is tested as "a/b/x".
                if (SafeEntryPath(entry + "x", true).empty())
                    refuse("lies outside the archive's folder");
                else if (!MakeEntryFolders(base, entry))
                    refuse("cannot be created as a folder");
            }
            continue;
        }
        const std::string relative = SafeEntryPath(entry, options.ExtractIntoFolders);
        if (relative.empty()) {
            refuse("lies outside the archive's folder");
            continue;
        }
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(reader.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
            refuse("is damaged");
            continue;
        }
        // The declared size is checked before unpacking and then passed to ExtractEntry as its
        // limit, so an entry that unpacks to more than it declares is stopped there. total counts
        // just files really written, not kept or failed ones.
        if (st.size > Limits.MaxEntrySize || total + st.size > Limits.MaxTotalSize) {
            refuse("is larger than allowed");
            continue;
        }
        // comp_size 0 is caught before the division, which drops the remainder: with a MaxRatio of
        // 100, 1009 bytes packed into 10 pass and 1010 are refused. Entries up to RatioFloor skip
        // the test.
        if (st.size > Limits.RatioFloor && (st.valid & ZIP_STAT_COMP_SIZE) &&
            (st.comp_size == 0 || st.size / st.comp_size > Limits.MaxRatio)) {
            refuse("is packed more densely than allowed");
            continue;
        }
        const std::string target = base + relative;
        // Applies even with Overwrite, which covers files from before this run. Without folders
        // "a/x.txt" and "b/x.txt" both aim at "x.txt", and the second is refused.
        if (!targets.insert(target).second) {
            refuse("would overwrite another entry's file");
            continue;
        }
        if (options.ExtractIntoFolders && !MakeEntryFolders(base, relative)) {
            refuse("cannot get its folders");
            continue;
        }
        std::uint64_t written = 0;
        std::string why;
        switch (ExtractEntry(reader.get(), index, target, options.Overwrite, st.size, written, why)) {
        case TEntryOutcome::Written:
            total += written;
            result.Files.push_back(target);
            break;
        // An existing file that is kept is no failure, but it is not listed in Files either.
        case TEntryOutcome::Kept:
            break;
        case TEntryOutcome::Failed:
            refuse(why);
            break;
        }
    }
    // Files written before or after a refusal stay on disk and in Files, although Error is set.
    if (!failures.empty()) {
        result.Error = failures.front();
        for (std::size_t i = 1; i < failures.size(); ++i)
            result.Error += "; " + failures[i];
        return result;
    }
    result.Ok = true;
    return result;
}
