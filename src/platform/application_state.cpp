#include "platform/application_state.h"

#include <atomic>

namespace {
std::atomic<bool> terminated{false};
}

bool ApplicationTerminated()
{
    return terminated.load(std::memory_order_acquire);
}

void SetApplicationTerminated(bool value)
{
    terminated.store(value, std::memory_order_release);
}
