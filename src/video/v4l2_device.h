// The calls a capture source makes to the machine's video nodes. The real one goes to the kernel;
// tests put a recorded device in its place, so enumeration, negotiation and conversion run the
// same code with and without a camera.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class TV4l2Device
{
public:
    virtual ~TV4l2Device() = default;
    // The capture nodes of the machine ("/dev/video0", ...), in the order of their numbers.
    virtual std::vector<std::string> NodePaths() = 0;
    // As open(2), close(2), ioctl(2) and mmap(2): -1 (mmap: nullptr) with errno on failure.
    virtual int Open(const std::string& path) = 0;
    virtual void Close(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual void* Map(int fd, std::size_t length, std::int64_t offset) = 0;
    virtual void Unmap(void* address, std::size_t length) = 0;
    // Waits until a buffer can be dequeued: 1 ready, 0 timed out, -1 failed.
    virtual int WaitReadable(int fd, int timeoutMs) = 0;
};

// The kernel's video nodes.
std::shared_ptr<TV4l2Device> SystemV4l2Device();
