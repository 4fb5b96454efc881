// A block of memory that every running copy of one user maps by name: a file of the per-user
// runtime folder (a tmpfs under $XDG_RUNTIME_DIR, where the lock files live too) mapped shared,
// created 0600 and zero-filled. No other user can reach the folder, so nobody can plant a block
// under our name; a block that is not this user's or that others may open is refused all the
// same. Tests with runtime folders of their own never meet, and their blocks go with the folder.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class SharedMemory
{
public:
    // Opens the block of the name, creating it when missing; its size grows to size when smaller.
    // Null with error set to an errno value on failure (EACCES for a block of another owner or
    // with access for others).
    static std::unique_ptr<SharedMemory> Open(const std::string& name, std::size_t size, int& error);
    // The file of a block: RuntimeFolder() + the name (with "/" made "_") + ".shm".
    static std::string BlockPath(const std::string& name);

    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // The mapped bytes, null when the block cannot be used. Any process of the user may shorten
    // the file under the mapping, and touching a page past the file's end kills the process: a
    // block found shorter than its size is first grown back, zero-filled (its content is lost
    // anyway), and refused (null) when it cannot be.
    void* Data() const;
    std::size_t Size() const { return size_; }

private:
    SharedMemory(void* data, std::size_t size, int fd) : data_(data), size_(size), fd_(fd) {}
    void* data_;
    std::size_t size_;
    int fd_;  // the block's file, kept to check its size
};
