// The engine builds its parts in a fixed order and frees them in another (later parts reach
// earlier ones while they start and stop). Each part notes its construction and destruction here,
// so the order can be watched from outside; nothing listens unless an observer is installed.
#pragma once

class TLifetimeRecord
{
public:
    // (class name, true on construction / false on destruction).
    using TObserver = void (*)(void* data, const char* name, bool created);

    // One observer for the process; null stops listening. Installed on the user-interface
    // thread before the parts are made, removed after they are gone.
    static void SetObserver(TObserver observer, void* data);
    static void Note(const char* name, bool created);
};

// Notes the owner's construction when made and its destruction when gone; a member declared
// first in a class notes the start of the constructor and the end of the destructor.
class TLifetimeNote
{
public:
    explicit TLifetimeNote(const char* name)
        : name_(name)
    {
        TLifetimeRecord::Note(name_, true);
    }
    ~TLifetimeNote() { TLifetimeRecord::Note(name_, false); }
    TLifetimeNote(const TLifetimeNote&) = delete;
    TLifetimeNote& operator=(const TLifetimeNote&) = delete;

private:
    const char* name_;
};
