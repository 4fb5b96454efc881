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

// The blocks of one mapped size: those released and kept, the last released on top, and how
// many are handed out now.
struct TSizeBlocks
{
    std::vector<void*> kept;
    std::size_t handedOut = 0;
};

struct TPool
{
    std::mutex lock;
    std::unordered_map<std::size_t, TSizeBlocks> sizes;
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
        pool.sizes[size].kept.push_back(block);
    } catch (const std::bad_alloc&) {
        return false;
    }
    pool.keptBytes += size;
    MarkKept(block, size);
    return true;
}

// Forgets a size with no block out and none kept, so sizes seen once leave nothing behind.
void DropIfUnused(TPool& pool, std::unordered_map<std::size_t, TSizeBlocks>::iterator size) noexcept
{
    if (size->second.handedOut == 0 && size->second.kept.empty())
        pool.sizes.erase(size);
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
        TSizeBlocks& same = pool.sizes[size];
        if (!same.kept.empty()) {
            void* block = same.kept.back();
            same.kept.pop_back();
            ++same.handedOut;
            pool.keptBytes -= size;
            MarkHandedOut(block, bytes, size);
            return block;
        }
        // A kept block of a size none of whose blocks is out now is likely left from before a
        // change of picture size: one goes back to the system for each new block, so old sizes
        // do not pile up. A size still in use (the frames, while a grey or scaled buffer of
        // another size is new) keeps its blocks warm for its next frames.
        for (auto other = pool.sizes.begin(); other != pool.sizes.end(); ++other)
            if (other->second.handedOut == 0 && !other->second.kept.empty()) {
                stale = other->second.kept.back();
                staleSize = other->first;
                other->second.kept.pop_back();
                pool.keptBytes -= staleSize;
                DropIfUnused(pool, other);
                break;
            }
        ++same.handedOut;
    }
    if (stale)
        Unmap(stale, staleSize);
    // The pages are mapped now, in one call, rather than trapped into one at a time.
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (block == MAP_FAILED) {
        std::lock_guard guard(pool.lock);
        const auto same = pool.sizes.find(size);
        --same->second.handedOut;
        DropIfUnused(pool, same);
        throw std::bad_alloc();
    }
    MarkHandedOut(block, bytes, size);
    return block;
}

std::size_t FrameMemory::Reserve(std::size_t bytes, std::size_t count)
{
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t size = MappedSize(bytes == 0 ? 1 : bytes);
    TPool& pool = Pool();
    const auto keptOfSize = [&] {
        const auto same = pool.sizes.find(size);
        return same == pool.sizes.end() ? std::size_t{0} : same->second.kept.size();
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
        const auto same = pool.sizes.find(size);
        if (same != pool.sizes.end() && same->second.handedOut > 0)
            --same->second.handedOut;
        if (KeepLocked(pool, block, size))
            return;
        if (same != pool.sizes.end())
            DropIfUnused(pool, same);
    }
    Unmap(block, size);
}

std::size_t FrameMemory::KeptBytes()
{
    TPool& pool = Pool();
    std::lock_guard guard(pool.lock);
    return pool.keptBytes;
}
