#include "platform/shared_memory.h"

#include "platform/folders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the descriptor when the scope ends unless it is released to the block.
struct FdCloser
{
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            close(fd);
    }
    int Release()
    {
        const int kept = fd;
        fd = -1;
        return kept;
    }
};

// The file is at least size bytes long, grown (zero-filled) when shorter.
bool LongEnough(int fd, std::size_t size)
{
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return false;
    return static_cast<std::size_t>(st.st_size) >= size || ftruncate(fd, static_cast<off_t>(size)) == 0;
}

} // namespace

std::string SharedMemory::BlockPath(const std::string& name)
{
    std::string safe;
    for (const char c : name.substr(0, 200))
        safe += (c == '/' || c == '\0') ? '_' : c;
    return RuntimeFolder() + safe + ".shm";
}

std::unique_ptr<SharedMemory> SharedMemory::Open(const std::string& name, std::size_t size, int& error)
{
    error = 0;
    if (size == 0) {
        error = EINVAL;
        return nullptr;
    }
    std::string path;
    try {
        path = BlockPath(name);
    } catch (...) {
        error = EACCES;  // no runtime folder of our own
        return nullptr;
    }
    FdCloser fd{open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (fd.fd < 0) {
        error = errno;
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd.fd, &st) != 0) {
        error = errno;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        error = EACCES;
        return nullptr;
    }
    // Growing zero-fills; a larger block made by a newer copy is mapped in part.
    if (!LongEnough(fd.fd, size)) {
        error = errno;
        return nullptr;
    }
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.fd, 0);
    if (data == MAP_FAILED) {
        error = errno;
        return nullptr;
    }
    return std::unique_ptr<SharedMemory>(new SharedMemory(data, size, fd.Release()));
}

SharedMemory::~SharedMemory()
{
    munmap(data_, size_);
    close(fd_);
}

void* SharedMemory::Data() const
{
    return LongEnough(fd_, size_) ? data_ : nullptr;
}
