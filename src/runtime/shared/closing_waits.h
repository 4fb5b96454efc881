// Waits for a shared lock give up at once when the program is closing down, so that a closing copy
// never hangs on a lock another copy holds. Some work must still be done then: a copy's slot and
// records are given back as it ends, and copies ended together (a log-out, a shutdown) all wait for
// the same locks for a moment. While a TWaitThroughClosing lives, its thread's waits go on to their
// usual limit.
#pragma once

class TWaitThroughClosing
{
public:
    TWaitThroughClosing();
    ~TWaitThroughClosing();
    TWaitThroughClosing(const TWaitThroughClosing&) = delete;
    TWaitThroughClosing& operator=(const TWaitThroughClosing&) = delete;

private:
    bool previous_;
};
