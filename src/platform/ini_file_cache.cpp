#include "platform/ini_file_cache.h"

#include "platform/atomic_file.h"
#include "platform/exception.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

timespec WallClock()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

bool Before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The whole file into content, reusing its memory, and its status as it was opened; false
// (content empty) when it cannot be read or is no regular file.
bool ReadInto(const std::string& path, std::string& content, struct stat& st)
{
    content.clear();
    const int fd = OpenRegularFile(path, O_RDONLY, st);
    if (fd < 0)
        return false;
    if (static_cast<std::size_t>(st.st_size) > IniFile::MaxFileSize) {
        ::close(fd);
        throw Exception("INI File too large: " + path);
    }
    const int error = ReadToEnd(fd, static_cast<std::size_t>(st.st_size), content, IniFile::MaxFileSize);
    ::close(fd);
    if (error == EFBIG)
        throw Exception("INI File too large: " + path);
    if (error != 0) {
        content.clear();
        return false;
    }
    return true;
}

} // namespace

IniFileCache::IniFileCache(std::string path, std::function<timespec()> clock)
    : path_(std::move(path)), clock_(clock ? std::move(clock) : WallClock)
{
}

bool IniFileCache::Same(const TIdentity& a, const TIdentity& b)
{
    const auto equal = [](const timespec& x, const timespec& y) {
        return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
    };
    return a.Device == b.Device && a.Inode == b.Inode && a.Size == b.Size && equal(a.Modified, b.Modified) &&
           equal(a.Changed, b.Changed);
}

std::size_t IniFileCache::Reads() const
{
    std::lock_guard guard(lock_);
    return reads_;
}

std::shared_ptr<const IniFile::Snapshot> IniFileCache::Current()
{
    std::lock_guard guard(lock_);
    const auto identity = [](const struct stat& st) {
        return TIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    };
    struct stat st {};
    if (parsed_ && settled_ && ::stat(path_.c_str(), &st) == 0 && Same(identity(st), read_))
        return parsed_;
    // Taken before the file is opened, so that it is no later than the status read with it.
    timespec settleBy = clock_();
    settleBy.tv_sec -= SettleSeconds;
    ++reads_;
    settled_ = false;
    if (ReadInto(path_, reading_, st)) {
        read_ = identity(st);
        // Both times: a change time ahead of the clock (a clock set back) never settles either.
        settled_ = Before(st.st_ctim, settleBy) && Before(st.st_mtim, settleBy);
    }
    if (!parsed_ || reading_ != bytes_) {
        parsed_ = std::make_shared<const IniFile::Snapshot>(reading_);
        bytes_.swap(reading_);
    }
    return parsed_;
}
