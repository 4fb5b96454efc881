/*
 * Repeats the lock's timed wait while it fails with ETIME, until the application terminates or
 * another error comes.
 */
#include "store/store_worker.h"

#include "platform/application_state.h"
#include "runtime/shared/mutex.h"

#include <cerrno>

bool TStoreWorker::AcquireWaiting(TMutex& lock)
{
    for (;;) {
        if (lock.Acquire(TMutex::LockWait()))
            return true;
        if (lock.LastError != ETIME || ApplicationTerminated())
            return false;
    }
}
