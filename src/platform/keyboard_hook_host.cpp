#include "platform/keyboard_hook_host.h"

#include "platform/app_message.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

constexpr unsigned InputMajor = 13;

std::mutex devicesLock;
std::string devices; // joined by ";", already cleaned

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

std::vector<std::string> SplitKeyboardHookDevices(const std::string& list)
{
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start <= list.size()) {
        auto end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        std::string path = Trimmed(list.substr(start, end - start));
        if (!path.empty())
            paths.push_back(std::move(path));
        start = end + 1;
    }
    return paths;
}

bool IsKeyboardHookDevice(const std::string& path)
{
    struct stat st {};
    // A reader that is unplugged now is tried again at each install.
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    // Input-event devices are the character devices of the input major (/dev/input/event*).
    return S_ISFIFO(st.st_mode) || (S_ISCHR(st.st_mode) && major(st.st_rdev) == InputMajor);
}

std::vector<std::string> SetKeyboardHookDevices(const std::string& list)
{
    std::string joined;
    std::vector<std::string> refused;
    for (const std::string& path : SplitKeyboardHookDevices(list)) {
        if (!IsKeyboardHookDevice(path)) {
            refused.push_back(path);
            continue;
        }
        joined += (joined.empty() ? "" : ";") + path;
    }
    std::lock_guard guard(devicesLock);
    devices = std::move(joined);
    return refused;
}

std::vector<std::string> KeyboardHookDevices()
{
    std::lock_guard guard(devicesLock);
    return SplitKeyboardHookDevices(devices);
}

extern "C" {

unsigned QvHostRegisterAppMessage(const char* name)
{
    return name ? RegisterAppMessage(name) : 0;
}

bool QvHostPostAppMessage(std::uint64_t receiver, unsigned message, std::uintptr_t wparam,
                          std::intptr_t lparam)
{
    return PostAppMessage(receiver, message, wparam, lparam);
}

std::size_t QvHostKeyboardHookDevices(char* buffer, std::size_t size)
{
    std::lock_guard guard(devicesLock);
    if (buffer && size > devices.size()) {
        std::memcpy(buffer, devices.c_str(), devices.size() + 1);
    }
    return devices.size();
}
}
