#include "video/frame_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <mutex>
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
    return (bytes + page - 1) / page * page;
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
        munmap(stale, staleSize);
    // The pages are mapped now, in one call, rather than trapped into one at a time.
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    return block;
}

void FrameMemory::Release(void* block, std::size_t bytes) noexcept
{
    if (!block)
        return;
    const std::size_t size = MappedSize(bytes == 0 ? 1 : bytes);
    TPool& pool = Pool();
    {
        std::lock_guard guard(pool.lock);
        if (pool.keptBytes + size <= MaxKeptBytes) {
            // Called from a deallocation, which must not throw: a list that cannot grow gives
            // the block back to the system instead.
            try {
                pool.kept[size].push_back(block);
                pool.keptBytes += size;
                return;
            } catch (const std::bad_alloc&) {
            }
        }
    }
    munmap(block, size);
}

std::size_t FrameMemory::KeptBytes()
{
    TPool& pool = Pool();
    std::lock_guard guard(pool.lock);
    return pool.keptBytes;
}
