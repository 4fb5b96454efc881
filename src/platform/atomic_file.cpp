#include "platform/atomic_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

bool IsRegularFile(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int OpenRegularFile(const std::string& path, int flags, struct stat& st)
{
    // Looked at before it is opened, since opening a device can do something by itself; then
    // checked again once open without waiting, as the name may have been replaced meanwhile.
    // O_NONBLOCK changes nothing for a regular file, so the flag can stay.
    const int linkFlag = flags & O_NOFOLLOW;
    if ((linkFlag ? lstat(path.c_str(), &st) : stat(path.c_str(), &st)) != 0)
        return -1;
    if (!S_ISREG(st.st_mode) && !(linkFlag && S_ISLNK(st.st_mode))) {
        errno = EINVAL;
        return -1;
    }
    const int fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISREG(st.st_mode) ? errno : EINVAL;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

namespace {

// The front of a file name that fits in room bytes, cut at a UTF-8 character boundary: a
// temporary name adds to the final one, and any unique name serves.
std::string CutToFit(std::string name, std::size_t room)
{
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return name;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// 0, or the error that stopped the read; content is set only on success. Only a regular file is
// read (EINVAL otherwise: a FIFO would wait for a writer for ever, a device such as /dev/zero
// never ends), and one longer than maxBytes is refused (EFBIG) without being read whole.
int ReadAll(const std::string& path, std::string& content, std::size_t maxBytes)
{
    struct stat st {};
    const int fd = OpenRegularFile(path, O_RDONLY, st);
    if (fd < 0)
        return errno;
    // The size is known: one larger than maxBytes is refused before anything is read.
    if (static_cast<std::size_t>(st.st_size) > maxBytes) {
        close(fd);
        return EFBIG;
    }
    std::string data;
    const int error = ReadToEnd(fd, static_cast<std::size_t>(st.st_size), data, maxBytes);
    close(fd);
    if (error == 0)
        content.swap(data);
    return error;
}

} // namespace

void SyncFolderOf(const std::string& path)
{
    const int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

bool ReadWholeFile(const std::string& path, std::string& content, std::size_t maxBytes)
{
    return ReadAll(path, content, maxBytes) == 0;
}

bool ReadFileIfPresent(const std::string& path, std::string& content, std::size_t maxBytes)
{
    const int error = ReadAll(path, content, maxBytes);
    if (error == ENOENT)
        content.clear();
    return error == 0 || error == ENOENT;
}

TOpenFileRead ReadOpenFile(int fd, std::uint64_t size, std::uint64_t limit, const TReadRoom& room,
                           std::size_t& got, int& error)
{
    got = 0;
    error = 0;
    if (size > limit)
        return TOpenFileRead::TooLarge;
    std::size_t want = static_cast<std::size_t>(size) + 1;
    for (;;) {
        const std::span<char> into = room(want, got);
        const ssize_t n = read(fd, into.data() + got, into.size() - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno != 0 ? errno : EIO;
            return TOpenFileRead::Failed;
        }
        if (n == 0)
            return TOpenFileRead::Whole;
        got += static_cast<std::size_t>(n);
        if (got > limit)
            return TOpenFileRead::TooLarge;
        // A file whose status tells no size (those of /proc) may answer short before its end.
        if (size > 0 && got >= size && got < into.size())
            return TOpenFileRead::Whole;
        // Full: a file that grew, or one that told no size.
        if (got == into.size())
            want = into.size() + std::clamp<std::size_t>(into.size(), 16384, std::size_t{1} << 20);
    }
}

int ReadToEnd(int fd, std::size_t expected, std::string& content, std::size_t maxBytes)
{
    const TReadRoom room = [&content](std::size_t bytes, std::size_t) {
        if (content.size() < bytes)
            content.resize(bytes);
        return std::span<char>(content.data(), content.size());
    };
    std::size_t got = 0;
    int error = 0;
    // The size is a first guess here: a larger one than maxBytes is the caller's to refuse.
    switch (ReadOpenFile(fd, std::min(expected, maxBytes), maxBytes, room, got, error)) {
    case TOpenFileRead::Whole:
        content.resize(got);
        return 0;
    case TOpenFileRead::TooLarge:
        return EFBIG;
    case TOpenFileRead::Failed:
        break;
    }
    return error;
}

bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

TWriteResult WriteFileAtomic(const std::string& path, const std::string& text, mode_t mode)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string name = CutToFit(path.substr(nameStart), NAME_MAX - 8);
    std::string temp = path.substr(0, nameStart) + "." + name + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return TWriteResult::OpenFailed;
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return TWriteResult::WriteFailed;
    }
    SyncFolderOf(path);
    return TWriteResult::Written;
}

// ---------------------------------------------------------------------------------------------
// New files
// ---------------------------------------------------------------------------------------------

namespace {

constexpr const char* TempSuffix = ".part";

// ".<name>.<pid>.part", the name cut to fit the system's limit.
std::string TemporaryName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string tail = "." + std::to_string(getpid()) + TempSuffix;
    return path.substr(0, nameStart) + "." + CutToFit(path.substr(nameStart), NAME_MAX - 1 - tail.size()) + tail;
}

// 0 when the file's data reached the disk.
int SyncFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return error;
}

// Renames the file, never over a file that has the new name; 0 or the error number.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a hard link fails on a taken name just the same.
    if (link(from.c_str(), to.c_str()) != 0)
        return errno;
    unlink(from.c_str());
    return 0;
}

} // namespace

TNewFile::TNewFile(std::string path) : path_(std::move(path)), temp_(TemporaryName(path_))
{
    unlink(temp_.c_str());
}

TNewFile::~TNewFile()
{
    if (!stored_)
        unlink(temp_.c_str());
}

int TNewFile::Create()
{
    const int fd = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    error_ = fd < 0 ? errno : 0;
    return fd;
}

TStoreResult TNewFile::Store()
{
    return Name(SyncFile(temp_));
}

TStoreResult TNewFile::Store(int fd)
{
    int error = fsync(fd) == 0 ? 0 : errno;
    // A failed close may be the first report of a failed write (network file systems).
    if (close(fd) != 0 && error == 0)
        error = errno;
    return Name(error);
}

TStoreResult TNewFile::Name(int syncError)
{
    error_ = syncError;
    if (error_ == 0)
        error_ = RenameNoReplace(temp_, path_);
    if (error_ != 0) {
        unlink(temp_.c_str());
        return error_ == EEXIST ? TStoreResult::Exists : TStoreResult::Failed;
    }
    stored_ = true;
    SyncFolderOf(path_);
    return TStoreResult::Stored;
}

bool TNewFile::Write(const std::string& bytes)
{
    const int fd = Create();
    if (fd < 0)
        return false;
    if (!WriteAll(fd, bytes)) {
        error_ = errno != 0 ? errno : EIO;
        close(fd);
        unlink(temp_.c_str());
        return false;
    }
    // The data starts for the disk now, beside the set's next files, rather than one file at a
    // time in the sync pass.
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (close(fd) != 0) {
        error_ = errno;
        unlink(temp_.c_str());
        return false;
    }
    return true;
}

bool TNewFile::Sync()
{
    error_ = SyncFile(temp_);
    if (error_ != 0)
        unlink(temp_.c_str());
    return error_ == 0;
}

TStoreResult TNewFile::NameAs(const std::string& path)
{
    error_ = RenameNoReplace(temp_, path);
    if (error_ == EEXIST)
        return TStoreResult::Exists;
    if (error_ != 0) {
        unlink(temp_.c_str());
        return TStoreResult::Failed;
    }
    path_ = path;
    stored_ = true;
    return TStoreResult::Stored;
}

TStoreResult StoreNewFile(const std::string& path, const std::string& bytes, int& error)
{
    TNewFile file(path);
    const int fd = file.Create();
    if (fd < 0) {
        error = file.Error();
        return TStoreResult::Failed;
    }
    if (!WriteAll(fd, bytes)) {
        error = errno != 0 ? errno : EIO;
        close(fd);
        return TStoreResult::Failed;
    }
    const TStoreResult result = file.Store(fd);
    error = file.Error();
    return result;
}

int RemoveStaleTemporaries(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    const std::string suffix = TempSuffix;
    int removed = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= suffix.size() + 2 || name[0] != '.' ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string front = name.substr(0, name.size() - suffix.size());
        const std::size_t dot = front.rfind('.');
        if (dot == 0 || dot == std::string::npos || dot + 1 == front.size() ||
            front.find_first_not_of("0123456789", dot + 1) != std::string::npos || front.size() - dot > 11)
            continue;
        const long pid = std::stol(front.substr(dot + 1));
        // A process that exists, even one this user may not signal, still owns its temporary.
        if (pid <= 0 || pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        struct stat st {};
        if (lstat((base + name).c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink((base + name).c_str()) == 0)
            ++removed;
    }
    closedir(dir);
    return removed;
}

int RemoveUnfinishedWrites(const std::string& folder, const std::string& namePrefix, int minAgeSeconds)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    const std::string head = "." + namePrefix;
    const time_t now = time(nullptr);
    int removed = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // "." + the file's name + "." + the six characters mkostemp chose.
        if (name.size() < head.size() + 8 || name.compare(0, head.size(), head) != 0 || name[name.size() - 7] != '.')
            continue;
        bool suffix = true;
        for (std::size_t i = name.size() - 6; i < name.size(); ++i)
            suffix = suffix && std::isalnum(static_cast<unsigned char>(name[i]));
        struct stat st {};
        if (!suffix || lstat((base + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || now - st.st_mtime < minAgeSeconds)
            continue;
        if (unlink((base + name).c_str()) == 0)
            ++removed;
    }
    closedir(dir);
    return removed;
}
