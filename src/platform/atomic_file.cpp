#include "platform/atomic_file.h"

#include <cerrno>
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

// 0, or the error that stopped the read; content is set only on success.
int ReadAll(const std::string& path, std::string& content)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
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
        data.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    if (error == 0)
        content.swap(data);
    return error;
}

} // namespace

bool ReadWholeFile(const std::string& path, std::string& content)
{
    return ReadAll(path, content) == 0;
}

bool ReadFileIfPresent(const std::string& path, std::string& content)
{
    const int error = ReadAll(path, content);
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
    std::string name = path.substr(nameStart);
    const std::size_t room = NAME_MAX - 8;
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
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
