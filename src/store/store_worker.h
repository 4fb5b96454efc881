// TStoreWorker: the thread that stores alerts and recorded frames off the window's thread, one job
// after another in the order they were handed over (the engine's alert store is the one). What a
// job handed to it through TEngineLink::HandToStore may use there.
#pragma once

#include <functional>
#include <string>

class TEventDatabase;
class TMutex;

class TStoreWorker
{
public:
    // Opens a bracket on the worker's own connection to the database at path, waiting for the
    // database's lock as long as another process holds it. False, with why, when the database
    // cannot be opened for another reason or the program ends while the lock is still held.
    virtual bool OpenDatabase(const std::string& path, std::string& why) = 0;
    // The worker's connection, as the last OpenDatabase made it.
    virtual TEventDatabase& Database() = 0;
    // Runs work on the window's thread when its event loop next runs (at once when called there).
    // Work still queued when the store goes is dropped.
    virtual void OnWindowThread(std::function<void()> work) = 0;
    // Writes a record in the window's log, in order with the store's reports: a cross-process lock
    // found held past its wait (the HeldNote of a lock the worker takes), frames dropped meanwhile.
    // Once the program ends, when the window handles no more events, it goes in as the store closes.
    virtual void Note(const std::string& record) = 0;

    // Takes the lock, waiting as long as another process holds it. False when it fails for
    // another reason or the program ends while it is still held (LastError says why).
    static bool AcquireWaiting(TMutex& lock);

protected:
    ~TStoreWorker() = default;
};
