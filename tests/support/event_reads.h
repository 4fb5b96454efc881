// Waiting for the event reader: the security log's and the player's lists are read off the
// window's thread and shown when the window's event loop next runs.
#pragma once

#include "engine/corva.h"
#include "engine/event_reader.h"
#include "toolkit/message_pump.h"

#include <chrono>

namespace qvtest {

// Runs the window's event loop until every read asked of the engine's reader is shown; false
// after a minute without.
inline bool WaitForEventReads(const TCorvaForm::TCorva& engine)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!engine.EventReader->Idle()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        PumpMessages(10);
    }
    return true;
}

} // namespace qvtest
