#include "platform/ini_file_cache.h"

#include "platform/exception.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The whole file into content, reusing its memory; false (content empty) when it cannot be read.
bool ReadInto(const std::string& path, std::string& content)
{
    content.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    if (static_cast<std::size_t>(st.st_size) > IniFile::MaxFileSize) {
        ::close(fd);
        throw Exception("INI File too large: " + path);
    }
    // One byte more than the size, so that a file grown since the fstat is read to its end.
    std::size_t used = 0;
    content.resize(static_cast<std::size_t>(st.st_size) + 1);
    for (;;) {
        if (used == content.size()) {
            if (content.size() > IniFile::MaxFileSize) {
                ::close(fd);
                throw Exception("INI File too large: " + path);
            }
            content.resize(content.size() * 2);
        }
        const ssize_t n = ::read(fd, content.data() + used, content.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            content.clear();
            return false;
        }
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    content.resize(used);
    return true;
}

} // namespace

IniFileCache::IniFileCache(std::string path) : path_(std::move(path)) {}

std::shared_ptr<const IniFile::Snapshot> IniFileCache::Current()
{
    std::lock_guard guard(lock_);
    ReadInto(path_, reading_);
    if (!parsed_ || reading_ != bytes_) {
        parsed_ = std::make_shared<const IniFile::Snapshot>(reading_);
        bytes_.swap(reading_);
    }
    return parsed_;
}
