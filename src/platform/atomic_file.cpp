#include "platform/atomic_file.h"

#include "platform/paths.h"

#include <cctype>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <climits>
#include <fcntl.h>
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

namespace {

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
    if (stat(path.c_str(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    // Not blocking, and checked again once open: the name may have been replaced meanwhile.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return EINVAL;
    }
    std::string data;
    char buffer[16384];
    int error = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno != 0 ? errno : EIO;
        if (n <= 0)
            break;
        if (data.size() + static_cast<std::size_t>(n) > maxBytes) {
            error = EFBIG;
            break;
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    if (error == 0)
        content.swap(data);
    return error;
}

} // namespace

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
    // The temporary name adds 8 bytes; for a name near the system's limit it takes only the
    // front of the name (cut at a UTF-8 character boundary), since any unique name serves.
    const std::string name = Utf8Prefix(path.substr(nameStart), NAME_MAX - 8);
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
    // The rename itself must survive a crash too.
    const int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return TWriteResult::Written;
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
