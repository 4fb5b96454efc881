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
