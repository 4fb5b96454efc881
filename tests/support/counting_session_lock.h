// The desktop session's lock replaced, for as long as this object lives, by one that only counts
// the locks asked of it; the system's own lock comes back afterwards.
#pragma once

#include "runtime/system/system_control.h"

#include <memory>

namespace qvtest {

class CountingSessionLock
{
public:
    CountingSessionLock() { SetSessionLockBackEnd(std::make_unique<Counter>(&locks_)); }
    ~CountingSessionLock() { SetSessionLockBackEnd(nullptr); }
    CountingSessionLock(const CountingSessionLock&) = delete;
    CountingSessionLock& operator=(const CountingSessionLock&) = delete;

    int Locks() const { return locks_; }

private:
    struct Counter : TSessionLockBackEnd
    {
        int* locks;
        explicit Counter(int* count) : locks(count) {}
        bool LockSession() override { return ++*locks > 0; }
    };
    int locks_ = 0;
};

} // namespace qvtest
