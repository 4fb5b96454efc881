// The hub's file and folder helpers. Folder walks work on directory descriptors and never follow
// a symbolic link they meet: a link is removed or left like a file, so a link that points out of
// a clean-up folder cannot get its target emptied.
#include "runtime/utility.h"

#include "platform/atomic_file.h"
#include "platform/exception.h"
#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "runtime/text_helpers.h"
#include "runtime/zip_archiver.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string TUtility::ExtractFilePathEx(const std::string& text, bool excludeColon)
{
    // The leading "::" picks the free function of the same name; without it the member would find
    // itself and recurse without end. The four path helpers below depend on it in the same way.
    return ::ExtractFilePathEx(text, excludeColon);
}

std::string TUtility::ExtractFileNameEx(const std::string& text, bool excludeColon)
{
    return ::ExtractFileNameEx(text, excludeColon);
}

std::string TUtility::ExtractFileParams(const std::string& text, bool excludeColon)
{
    return ::ExtractFileParams(text, excludeColon);
}

std::string TUtility::ExtractFileExtension(const std::string& text)
{
    return ::ExtractFileExtension(text);
}

std::string TUtility::ExtractFileBaseName(const std::string& text)
{
    return ::ExtractFileBaseName(text);
}

namespace {

// Closes a descriptor when it goes out of scope.
class Fd
{
public:
    // Takes ownership: a descriptor handed in is closed by the destructor and must not be closed
    // elsewhere. A negative value, such as the result of a failed open, is held without harm and
    // shows as ok() == false.
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    // A copy would close the same number twice, and by then the system may have given that number
    // to another open file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// The folder part of a file name, up to and including its last "/"; "" for a bare name.
// (Not the regular-expression path split: that one refuses UTF-8 names.)
std::string FolderOf(const std::string& path)
{
    // "/a/b.txt" gives "/a/" and "/b.txt" gives "/", so the root stays a usable folder.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Creates every missing folder of the path (0700). Raises for an empty path or a failure.
void ForceFolders(const std::string& folder)
{
    // FolderOf gives "" for a bare file name, so CreateFileEx and WriteStrToFile need a name with
    // a folder part to get past this point.
    if (folder.empty())
        throw Exception("Unable to create directory");
    std::size_t at = 0;
    while (at < folder.size()) {
        // The search starts one past the last slash, so each round takes a longer prefix: "a/b/c"
        // is handled as "a", "a/b" and "a/b/c". A leading "/" is stepped over because the first
        // search starts at index 1.
        std::size_t slash = folder.find('/', at + 1);
        if (slash == std::string::npos)
            slash = folder.size();
        const std::string part = folder.substr(0, slash);
        at = slash;
        if (part.empty() || part == "/" || IsFolder(part))
            continue;
        // EEXIST is no failure if a folder is there now: another process may have made it since
        // the IsFolder test. A file of that name still raises.
        if (mkdir(part.c_str(), 0700) != 0 && !(errno == EEXIST && IsFolder(part)))
            throw Exception("Unable to create directory");
    }
}

char FoldAscii(char c)
{
    // Only A to Z change, whatever the locale, so the bytes of UTF-8 letters outside ASCII pass
    // through untouched and compare exactly.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// "*" any run, "?" one character, letters in either case.
bool WildMatch(const std::string& mask, const std::string& name)
{
    // starMask remembers the last "*" seen and starName where its run ends in the name. On a
    // mismatch the run grows by one byte and matching resumes after the star. For "*.txt" and
    // "a.b.txt", the dot at 1 matches but "b" does not fit "t", so starName moves on to 3, where
    // ".txt" fits. Everything counts in bytes, so a "?" covers one byte of a UTF-8 letter.
    std::size_t m = 0, n = 0, starMask = std::string::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || FoldAscii(mask[m]) == FoldAscii(name[n]))) {
            ++m;
            ++n;
        } else if (m < mask.size() && mask[m] == '*') {
            // The star first stands for an empty run; the branch below lengthens it only when the
            // rest fails to match.
            starMask = m++;
            starName = n;
        } else if (starMask != std::string::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Stars left over at the end match nothing, so "log*" accepts "log". Any other remaining mask
    // byte means the name was too short.
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

// As the masks of the other system: a trailing ".*" also matches a name without a dot, so "*.*"
// is every name.
bool MaskMatches(const std::string& mask, const std::string& name)
{
    if (WildMatch(mask, name))
        return true;
    // "data.*" accepts "data" because the mask is retried as "data". A name with a dot gets no
    // second chance and has to match the full mask.
    return mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0 &&
           name.find('.') == std::string::npos && WildMatch(mask.substr(0, mask.size() - 2), name);
}

bool LessIgnoringCase(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return FoldAscii(x) < FoldAscii(y); });
}

TDateTime LocalMoment(const timespec& when)
{
    tm local {};
    const time_t seconds = when.tv_sec;
    localtime_r(&seconds, &local);
    // tm counts years from 1900 and months from 0, hence the two corrections. The seconds are
    // capped at 59 because tm_sec may be 60 on a leap second. The result is local time, so an age
    // limit compared with it has to be local as well.
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday).Val +
           EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                      static_cast<int>(when.tv_nsec / 1000000))
               .Val;
}

// The names in a folder, "." and ".." left out.
std::vector<std::string> EntriesOf(int folderFd)
{
    // The names are collected before the caller acts on them, since deleting entries while readdir
    // is still running may upset the listing. A folder that cannot be listed gives no names.
    std::vector<std::string> names;
    // closedir closes the descriptor it was given, so it gets a duplicate and the caller's stays
    // open for the calls relative to it. Both share one read position: a second listing through
    // the same descriptor would start where the first ended.
    const int copy = dup(folderFd);
    if (copy < 0)
        return names;
    DIR* dir = fdopendir(copy);
    if (!dir) {
        close(copy);
        return names;
    }
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

bool IsFolderEntry(int folderFd, const std::string& name)
{
    struct stat st {};
    // A link to a folder is not a folder here, which makes RemoveTreeAt unlink it instead of
    // descending. A failed lookup is false too, and the unlink then fails in its turn.
    return fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Declared ahead because EmptyFolderAt and RemoveTreeAt call each other, one level deeper each
// time.
bool RemoveTreeAt(int parentFd, const std::string& name);

// Removes everything in the folder; true when it is empty afterwards.
bool EmptyFolderAt(int folderFd)
{
    bool all = true;
    // The removal stands left of "&&" so that it runs for each name, even after an earlier one has
    // failed.
    for (const std::string& name : EntriesOf(folderFd))
        all = RemoveTreeAt(folderFd, name) && all;
    return all;
}

// Removes the entry: a folder with everything in it, anything else (a link included) by itself.
bool RemoveTreeAt(int parentFd, const std::string& name)
{
    if (!IsFolderEntry(parentFd, name))
        return unlinkat(parentFd, name.c_str(), 0) == 0;
    // O_NOFOLLOW repeats the check at the moment of opening: if the folder was swapped for a link
    // since IsFolderEntry looked, the open fails and nothing behind the link is touched. Each
    // level holds one descriptor until its contents are done.
    Fd folder(openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.ok())
        return false;
    const bool empty = EmptyFolderAt(folder.get());
    // The system refuses to remove a folder that still holds something, so leftovers, or a listing
    // that failed on a full folder, end in false here.
    return unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 && empty;
}

std::string WithoutTrailingSeparators(const std::string& path)
{
    std::string stripped = WithoutTrailingSlashes(path);
    // A path made only of slashes strips down to nothing; it has to remain the root and not turn
    // into an empty path.
    return stripped.empty() && !path.empty() ? std::string("/") : stripped;
}

// The entry a folder text names, without the trailing "/" and "/." that would make the system
// look through a link: "link/", "link//." and "link/./" all name the link itself.
std::string EntryPath(const std::string& path)
{
    std::string entry = WithoutTrailingSeparators(path);
    // "link/./" is first stripped to "link/.", then loses the dot and the slash to become "link".
    // The length test leaves "/." alone, as there is no name before it.
    while (entry.size() > 2 && entry.compare(entry.size() - 2, 2, "/.") == 0)
        entry = WithoutTrailingSeparators(entry.substr(0, entry.size() - 1));
    return entry;
}

bool IsLinkEntry(const std::string& entry)
{
    struct stat st {};
    // lstat looks at the entry itself, so a link whose target is gone still counts. Pass the text
    // through EntryPath first: with a trailing slash the system would resolve the link.
    return lstat(entry.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

bool TUtility::FileSize(const std::string& fileName, std::int64_t& size)
{
    size = 0;
    bool found = false;
    Guard("TUtility::FileSize", [&] {
        // Tested before opening, because opening a named pipe for reading can block until a writer
        // comes. The result tells an empty file (true, size 0) from one that could not be measured
        // (false, size 0).
        if (!IsRegularFile(fileName))
            return;
        Fd file(open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st {};
        if (!file.ok() || fstat(file.get(), &st) != 0)
            return;
        size = st.st_size;
        found = true;
    });
    return found;
}

bool TUtility::CreateFileEx(const std::string& fileNameText, bool recreate)
{
    bool created = false;
    Guard("TUtility::CreateFileEx", [&] {
        const std::string fileName = TrimText(fileNameText);
        if (fileName.empty())
            return;
        struct stat st {};
        // lstat also finds a link with a missing target. Without recreate, whatever exists under
        // the name counts as created and is left as it is.
        if (lstat(fileName.c_str(), &st) == 0) {
            if (!recreate) {
                created = true;
                return;
            }
            // A link is replaced, its target never touched.
            if (!S_ISLNK(st.st_mode) && !SetFileNormal(fileName))
                return;
            if (unlink(fileName.c_str()) != 0)
                return;
        }
        ForceFolders(FolderOf(fileName));
        // O_EXCL makes the open fail if something took the name after the unlink, so a foreign
        // file is never opened or truncated. The mode lets only the owner read and write.
        Fd file(open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        created = file.ok();
    });
    return created;
}

bool TUtility::DeleteFolder(const std::string& folderText, bool removeFolder)
{
    bool done = false;
    Guard("TUtility::DeleteFolder", [&] {
        const std::string folder = TrimText(folderText);
        if (folder.empty())
            return;
        // A link is removed as the link it is, never emptied through, however it is spelt.
        const std::string entry = EntryPath(folder);
        // This comes before IsFolder so that a link to a folder is caught. If the folder was only
        // to be emptied, a link is left alone and the result is false.
        if (IsLinkEntry(entry)) {
            done = removeFolder && unlink(entry.c_str()) == 0;
            return;
        }
        if (!IsFolder(folder)) {
            // With no folder there, a removal counts as done, while a request only to empty it
            // fails.
            done = removeFolder;
            return;
        }
        // Removal takes the whole tree by its stripped name. Emptying passes recurse false with
        // removeSubFolders true, so sub-folders go whole, and a keepCount of 0 lets all files go.
        if (removeFolder)
            done = RemoveTreeAt(AT_FDCWD, entry);
        else
            done = DeleteFiles(folder, "*.*", false, true, 0, 0);
    });
    return done;
}

namespace {

struct CleanUp
{
    // The mask is tested against folder names too. recurse wins over removeSubFolders. An ageLimit
    // of 0 means no limit. keepCount 0 deletes each matching file whatever its age, a positive
    // count keeps that many per folder, and a negative one leaves the decision to the age limit
    // alone.
    std::string mask;
    bool recurse;
    bool removeSubFolders;
    TDateTime ageLimit;
    int keepCount;
};

} // namespace

// One folder's clean-up; sub-folders run guarded each, so a failure there is reported there and
// the walk goes on.
static void CleanFolder(TUtility& hub, int folderFd, const CleanUp& job)
{
    std::vector<std::string> candidates;
    for (const std::string& name : EntriesOf(folderFd)) {
        // A sub-folder that fails the mask is neither entered nor removed: with "*.log" a folder
        // "old" is passed over.
        if (!MaskMatches(job.mask, name))
            continue;
        struct stat st {};
        if (fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // A folder that is entered is cleaned by the same job but stays itself, even when it
            // ends up empty.
            if (job.recurse) {
                hub.Guard("TUtility::DeleteFiles", [&] {
                    Fd sub(openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                    if (!sub.ok())
                        throw Exception("Folder does not exist");
                    CleanFolder(hub, sub.get(), job);
                });
            } else if (job.removeSubFolders) {
                // The mask, age and count are not applied inside: the sub-folder goes with all its
                // contents.
                RemoveTreeAt(folderFd, name);
            }
            continue;
        }
        // A file exactly at the limit is old enough to go. Files removed by age never become
        // candidates, so they do not use up places in keepCount.
        if (job.ageLimit.Val != 0 && LocalMoment(st.st_mtim).Val <= job.ageLimit.Val) {
            unlinkat(folderFd, name.c_str(), 0);
        } else if (job.keepCount == 0) {
            unlinkat(folderFd, name.c_str(), 0);
        } else if (job.keepCount > 0) {
            candidates.push_back(name);
        }
    }
    // Besides ending early, this keeps the unsigned subtraction below from wrapping when there are
    // fewer files than the count allows.
    if (job.keepCount <= 0 || candidates.size() <= static_cast<std::size_t>(job.keepCount))
        return;
    // File names carry time stamps, so the greatest names are the newest files.
    std::sort(candidates.begin(), candidates.end(), LessIgnoringCase);
    // With 5 candidates and a keepCount of 2, the first 3 in name order are deleted. The order is
    // by characters, so "log10" comes before "log9": stamps need a fixed width to sort by time.
    const std::size_t excess = candidates.size() - static_cast<std::size_t>(job.keepCount);
    for (std::size_t i = 0; i < excess; ++i)
        unlinkat(folderFd, candidates[i].c_str(), 0);
}

bool TUtility::DeleteFiles(const std::string& folder, const std::string& mask, bool recurse, bool removeSubFolders,
                           TDateTime ageLimit, int keepCount)
{
    // With no sub-folders to remove, no age limit and a zero count there is no rule to apply.
    // Returning here keeps CleanFolder from reading that zero as "delete all matching files".
    if (!(removeSubFolders && !recurse) && ageLimit.Val == 0 && keepCount == 0)
        return true;
    return Guard("TUtility::DeleteFiles", [&] {
        const std::string path = TrimText(folder);
        if (path.empty() || !IsFolder(path))
            throw Exception("Folder does not exist");
        const std::string trimmedMask = TrimText(mask);
        if (trimmedMask.empty())
            throw Exception("Empty File Mask");
        // The folder itself may not be a link: the clean-up would empty whatever it points to.
        Fd top(open(EntryPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // A link fails to open because of O_NOFOLLOW and is reported as a missing folder, although
        // IsFolder accepted it above.
        if (!top.ok())
            throw Exception("Folder does not exist");
        CleanFolder(*this, top.get(), CleanUp{trimmedMask, recurse, removeSubFolders, ageLimit, keepCount});
    });
}

std::string TUtility::ReadFileToStr(const std::string& fileName)
{
    // Filled only at the very end, so a failed read gives "" and never a partial text. An empty
    // file gives "" as well, but raises nothing.
    std::string content;
    Guard("TUtility::ReadFileToStr", [&] {
        if (!::IsValidFileName(fileName, true))
            throw Exception("Invalid File Name.");
        const std::string path = TrimText(fileName);
        if (!IsRegularFile(path))
            throw Exception("File Does Not Exist.");
        Fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file.ok())
            throw Exception("Unable to open file for reading.");
        // The length is fixed here; bytes appended to the file afterwards are not read.
        const off_t length = lseek(file.get(), 0, SEEK_END);
        if (length <= 0)
            return;
        if (lseek(file.get(), 0, SEEK_SET) != 0)
            throw Exception("Incorrect number of bytes read from file.");
        std::string buffer(static_cast<std::size_t>(length), '\0');
        std::size_t done = 0;
        while (done < buffer.size()) {
            // read may deliver less than asked, so the loop goes on from done. A signal's
            // interruption is retried, while 0 before the full length means the file has shrunk
            // and raises.
            const ssize_t n = read(file.get(), buffer.data() + done, buffer.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw Exception("Incorrect number of bytes read from file.");
            done += static_cast<std::size_t>(n);
        }
        // The text ends at the first zero byte, as the callers' texts always have.
        const std::size_t zero = buffer.find('\0');
        if (zero != std::string::npos)
            buffer.resize(zero);
        content.swap(buffer);
    });
    return content;
}

bool TUtility::WriteStrToFile(const std::string& fileName, const std::string& text)
{
    return Guard("TUtility::WriteStrToFile", [&] {
        if (!::IsValidFileName(fileName, false))
            throw Exception("Invalid File Name: " + fileName);
        const std::string path = TrimText(fileName);
        try {
            ForceFolders(FolderOf(path));
        } catch (const Exception&) {
            // Any folder failure is replaced by the one message callers get for a file that cannot
            // be opened.
            throw Exception("Unable to open File.");
        }
        // Each outcome other than Written raises, which is how Guard comes to return false.
        switch (WriteFileAtomic(path, text, 0600)) {
        case TWriteResult::Written:
            return;
        case TWriteResult::OpenFailed:
            throw Exception("Unable to open file for writing.");
        case TWriteResult::WriteFailed:
            throw Exception("Incorrect number of bytes written to file.");
        }
    });
}

bool TUtility::CompareIniFiles(const std::string& first, const std::string& second)
{
    bool same = false;
    Guard("TUtility::CompareIniFiles", [&] {
        if (!IsRegularFile(first) || !IsRegularFile(second))
            return;
        // Each file is read once into a snapshot, so the sections and keys compared below belong
        // to the same state of that file.
        const IniFile::Snapshot a = IniFile(first).Read();
        const IniFile::Snapshot b = IniFile(second).Read();
        std::vector<std::string> sectionsA, sectionsB;
        a.ReadSections(sectionsA);
        b.ReadSections(sectionsB);
        // The lists are compared in the order the snapshots give them, so the same names in
        // another order count as different. Only section and key names decide the result; values
        // are not looked at.
        if (sectionsA != sectionsB)
            return;
        for (const std::string& section : sectionsA) {
            std::vector<std::string> keysA, keysB;
            a.ReadSection(section, keysA);
            b.ReadSection(section, keysB);
            if (keysA != keysB)
                return;
        }
        same = true;
    });
    return same;
}

// ----- ZIP archives -----

bool TUtility::ZipUnZip(const std::string& archive, std::vector<std::string>& files, bool zip, bool deleteAfter,
                        bool storeFolderNames, bool /*recurseFolders*/, bool extractIntoFolders, bool replace)
{
    if (TrimText(archive).empty())
        return false;
    bool result = false;
    Guard("TUtility::ZipUnZip", [&] {
        const TZipArchiver fallback;
        const TZipArchiver& archiver = Zip ? *Zip : fallback;
        TZipOptions options;
        options.StoreFolderNames = storeFolderNames;
        options.ExtractIntoFolders = extractIntoFolders;
        options.Overwrite = replace;
        options.Replace = replace;
        if (zip) {
            // When zipping, files is the input list. Each one is checked before the archiver runs,
            // so a single missing file stops the job with no archive written and nothing deleted.
            if (files.empty())
                throw Exception("No files selected to add to Zip archive");
            for (const std::string& file : files)
                if (!IsRegularFile(file))
                    throw Exception("File [" + file + "] does not exist");
            const TZipResult added = archiver.Add(archive, files, options);
            if (!added.Ok)
                throw Exception(added.Error);
            // The files go only once the archive holding them is written.
            result = true;
            // The unlink stands before "&& result" so that each file is tried. One that cannot be
            // deleted makes the result false, though the archive is complete.
            if (deleteAfter)
                for (const std::string& file : files)
                    result = unlink(file.c_str()) == 0 && result;
            return;
        }

        if (!IsRegularFile(archive))
            throw Exception("Zip Archive does not exist");
        TZipResult extracted = archiver.Extract(archive, options);
        // When extracting, files is an output: the caller's list is dropped even if the extraction
        // failed, and filled only on success.
        files.clear();
        if (!extracted.Ok)
            throw Exception(extracted.Error);  // the archive stays for another try
        files = std::move(extracted.Files);
        // The files are already extracted by now; false here means only that the archive could not
        // be removed as asked.
        result = !deleteAfter || unlink(archive.c_str()) == 0;
    });
    return result;
}
