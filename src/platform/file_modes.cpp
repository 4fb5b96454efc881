#include "platform/file_modes.h"

#include <mutex>
#include <sys/stat.h>
#include <utility>

namespace {

std::mutex hookLock;
std::function<bool(const std::string&)> faultHook;

bool ChangeMode(const std::string& path, mode_t mode)
{
    {
        std::lock_guard<std::mutex> lock(hookLock);
        if (faultHook && faultHook(path))
            return false;
    }
    // A file that already has the mode is left alone: a chmod stamps a new change time even
    // when nothing changes, and the copies that watch the state file would read it again.
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) == mode)
        return true;
    return chmod(path.c_str(), mode) == 0;
}

} // namespace

bool SetFileNormal(const std::string& path)
{
    return ChangeMode(path, 0600);
}

bool SetFileHiddenReadOnly(const std::string& path)
{
    return ChangeMode(path, 0400);
}

void SetFileModeFaultHook(std::function<bool(const std::string& path)> failWhen)
{
    std::lock_guard<std::mutex> lock(hookLock);
    faultHook = std::move(failWhen);
}
