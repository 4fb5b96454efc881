// Waits on the test's own thread while worker threads report through the event loop.
#pragma once

#include "toolkit/message_pump.h"

#include <chrono>
#include <functional>

namespace qvtest {

// Handles events until the condition holds; false after the given seconds, which only bound a
// test that went wrong.
inline bool PumpUntil(const std::function<bool()>& condition, int seconds = 60)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        PumpMessages(5);
    }
    return true;
}

}  // namespace qvtest
