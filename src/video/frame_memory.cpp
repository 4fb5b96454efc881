#include "video/frame_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif
#include <new>
#include <unordered_map>
#include <vector>

namespace {

struct TPool
{
    std::mutex lock;
    // Released blocks by their mapped size, the last released on top.
    std::unordered_map<std::size_t, std::vector<void*>> kept;
    std::size_t keptBytes = 0;
};

// Never destroyed: images held by other statics may be released after this file's statics end.
TPool& Pool()
{
    static TPool* pool = new TPool;
    return *pool;
}

std::size_t MappedSize(std::size_t bytes)
{
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + FrameMemory::TailPad + page - 1) / page * page;
}

// The address checker watches the blocks as it watches the heap's: a kept block is out of bounds
// as a freed one is, and so is a handed-out block's slack beyond its tail pad.
void MarkHandedOut([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes,
                   [[maybe_unused]] std::size_t size)
{
#if defined(__SANITIZE_ADDRESS__)
    const std::size_t readable = std::min(bytes + FrameMemory::TailPad, size);
    ASAN_UNPOISON_MEMORY_REGION(block, readable);
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(block) + readable, size - readable);
#endif
}

void MarkKept([[maybe_unused]] void* block, [[maybe_unused]] std::size_t size)
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(block, size);
#endif
}

// Unmapped pages must not stay marked: the system may map them again for anything.
void Unmap(void* block, std::size_t size)
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(block, size);
#endif
    munmap(block, size);
}

// Adds a block to the kept ones, the pool's lock held. False, and the caller unmaps it, past
// MaxKeptBytes or when the list cannot grow: a deallocation must not throw.
bool KeepLocked(TPool& pool, void* block, std::size_t size) noexcept
{
    if (pool.keptBytes + size > FrameMemory::MaxKeptBytes)
        return false;
    try {
        pool.kept[size].push_back(block);
    } catch (const std::bad_alloc&) {
        return false;
    }
    pool.keptBytes += size;
    MarkKept(block, size);
    return true;
}

} // namespace

void* FrameMemory::Allocate(std::size_t bytes)
{
    const std::size_t size = MappedSize(bytes == 0 ? 1 : bytes);
    void* stale = nullptr;
    std::size_t staleSize = 0;
    TPool& pool = Pool();
    {
        std::lock_guard guard(pool.lock);
        auto same = pool.kept.find(size);
        if (same != pool.kept.end() && !same->second.empty()) {
            void* block = same->second.back();
            same->second.pop_back();
            pool.keptBytes -= size;
            MarkHandedOut(block, bytes, size);
            return block;
        }
        // A block of another size is likely left from before a change of picture size: one goes
        // back to the system for each new block, so old sizes do not pile up.
        for (auto& [otherSize, blocks] : pool.kept)
            if (!blocks.empty()) {
                stale = blocks.back();
                staleSize = otherSize;
                blocks.pop_back();
                pool.keptBytes -= otherSize;
                break;
            }
    }
    if (stale)
        Unmap(stale, staleSize);
    // The pages are mapped now, in one call, rather than trapped into one at a time.
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    MarkHandedOut(block, bytes, size);
    return block;
}

std::size_t FrameMemory::Reserve(std::size_t bytes, std::size_t count)
{
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t size = MappedSize(bytes == 0 ? 1 : bytes);
    TPool& pool = Pool();
    const auto keptOfSize = [&] {
        const auto same = pool.kept.find(size);
        return same == pool.kept.end() ? std::size_t{0} : same->second.size();
    };
    for (;;) {
        {
            std::lock_guard guard(pool.lock);
            const std::size_t kept = keptOfSize();
            if (kept >= count || pool.keptBytes + size > MaxKeptBytes)
                return kept;
        }
        void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (block == MAP_FAILED)
            break;
        for (std::size_t at = 0; at < size; at += page)
            static_cast<volatile char*>(block)[at] = 0;
        std::lock_guard guard(pool.lock);
        if (!KeepLocked(pool, block, size)) {
            Unmap(block, size);
            break;
        }
    }
    std::lock_guard guard(pool.lock);
    return keptOfSize();
}

void FrameMemory::Release(void* block, std::size_t bytes) noexcept
{
    if (!block)
        return;
    const std::size_t size = MappedSize(bytes == 0 ? 1 : bytes);
    TPool& pool = Pool();
    {
        std::lock_guard guard(pool.lock);
        if (KeepLocked(pool, block, size))
            return;
    }
    Unmap(block, size);
}

std::size_t FrameMemory::KeptBytes()
{
    TPool& pool = Pool();
    std::lock_guard guard(pool.lock);
    return pool.keptBytes;
}
