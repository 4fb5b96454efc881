// The named locks' waits of one test made longer than any test's patience, so that a step that
// still waits for a lock another process holds is caught by ReturnsWhileHeld rather than timing
// out first.
#pragma once

#include "runtime/shared/mutex.h"

namespace qvtest {

class LongLockWaits
{
public:
    // Ten minutes, in slices of a second.
    LongLockWaits() { TMutex::SetTimingForTesting(600000, 1000); }
    ~LongLockWaits() { TMutex::SetTimingForTesting(0, 0); }
    LongLockWaits(const LongLockWaits&) = delete;
    LongLockWaits& operator=(const LongLockWaits&) = delete;
};

} // namespace qvtest
