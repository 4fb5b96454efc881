/*
 * Passes each noted construction or destruction to the one process-wide observer, held in atomics.
 */
#include "runtime/lifetime_record.h"

#include <atomic>

namespace {
std::atomic<TLifetimeRecord::TObserver> observer{nullptr};
std::atomic<void*> observerData{nullptr};
} // namespace

void TLifetimeRecord::SetObserver(TObserver newObserver, void* data)
{
    // Cleared first, so a Note beginning between these stores finds no observer.
    observer = nullptr;
    observerData = data;
    observer = newObserver;
}

void TLifetimeRecord::Note(const char* name, bool created)
{
    if (const TObserver current = observer.load())
        current(observerData.load(), name, created);
}
