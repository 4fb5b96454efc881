/*
 * Finds the machine's video nodes and passes device calls on to the kernel. The object holds no
 * state: the caller keeps the descriptor from Open and the address from Map and hands them to the
 * later calls. Ioctl and WaitReadable repeat a call that a signal interrupted, so EINTR does not
 * reach their callers.
 */
#include "video/v4l2_device.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

class TSystemV4l2Device : public TV4l2Device
{
public:
    std::vector<std::string> NodePaths() override
    {
        // The number is kept beside the path so that the sort is numeric: video2 comes before
        // video10, which a sort by name would reverse.
        std::vector<std::pair<long, std::string>> found;
        if (DIR* dir = ::opendir("/dev")) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name.rfind("video", 0) != 0 || name.size() == 5 ||
                    name.find_first_not_of("0123456789", 5) != std::string::npos)
                    continue;
                found.emplace_back(std::strtol(name.c_str() + 5, nullptr, 10), "/dev/" + name);
            }
            ::closedir(dir);
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> paths;
        for (auto& node : found)
            paths.push_back(std::move(node.second));
        return paths;
    }

    // O_NONBLOCK makes a dequeue fail at once when no buffer is filled, so the waiting is left to
    // WaitReadable and its time-out.
    int Open(const std::string& path) override { return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); }

    void Close(int fd) override { ::close(fd); }

    int Ioctl(int fd, unsigned long request, void* argument) override
    {
        int result;
        do
            result = ::ioctl(fd, request, argument);
        while (result == -1 && errno == EINTR);
        return result;
    }

    void* Map(int fd, std::size_t length, std::int64_t offset) override
    {
        void* address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(offset));
        return address == MAP_FAILED ? nullptr : address;
    }

    void Unmap(void* address, std::size_t length) override { ::munmap(address, length); }

    int WaitReadable(int fd, int timeoutMs) override
    {
        pollfd waiting{fd, POLLIN, 0};
        int result;
        do
            result = ::poll(&waiting, 1, timeoutMs);
        while (result == -1 && errno == EINTR);
        // An error flag counts as failure only when POLLIN is not set with it, so a buffer already
        // filled can still be dequeued.
        if (result > 0 && (waiting.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(waiting.revents & POLLIN))
            return -1;
        return result > 0 ? 1 : result;
    }
};

} // namespace

std::shared_ptr<TV4l2Device> SystemV4l2Device()
{
    static const auto device = std::make_shared<TSystemV4l2Device>();
    return device;
}
