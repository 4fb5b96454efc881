/*
 * Holds the last published list of running copies behind a mutex and answers questions about it
 * from a private copy. ListCopies and CountCopies each take a new answer from LiveCopies, so two
 * calls in a row may differ.
 */
#include "runtime/shared/live_copies.h"

#include "platform/process_list.h"

#include <algorithm>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex boardLock;
std::vector<TLiveCopy> board;

} // namespace

void PublishLiveCopies(std::vector<TLiveCopy> copies)
{
    std::lock_guard guard(boardLock);
    board = std::move(copies);
}

std::vector<TLiveCopy> LiveCopies()
{
    std::vector<TLiveCopy> copies;
    {
        // Held for the copying only, so the process checks below never delay a publisher.
        std::lock_guard guard(boardLock);
        copies = board;
    }
    // A copy that ended since the list was read is gone at once, not a tick later.
    std::erase_if(copies, [](const TLiveCopy& copy) { return !RecordedProcessRuns({copy.Pid, copy.Start}); });
    const int self = static_cast<int>(::getpid());
    // Covers a call before the first publication; the added entry has slot 0.
    if (std::none_of(copies.begin(), copies.end(), [self](const TLiveCopy& copy) { return copy.Pid == self; }))
        copies.push_back({self, ProcessStartTime(self), 0});
    return copies;
}

std::vector<int> ListCopies()
{
    std::vector<int> ids;
    for (const TLiveCopy& copy : LiveCopies())
        ids.push_back(copy.Pid);
    return ids;
}

int CountCopies()
{
    return static_cast<int>(LiveCopies().size());
}
