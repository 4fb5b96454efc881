// TAlertStore: the one writer of alerts. The window's thread hands an alert's storing over (its
// archive's files, its image set, rows and alert row, its movie) and goes on with the camera; a
// worker of the store does the jobs one after another in the order they were handed over, on a
// connection of its own to the event database. The worker waits for the database's and the
// archive's cross-process locks for as long as another copy holds them (a copy stopped in a
// debugger, a shell's flock): the alerts raised meanwhile wait in the queue and are stored once
// the locks are free, and the window never stands still for them.
//
// What a job finds for the window (reports, the status line, the security log's row) goes back to
// the window's thread through OnWindowThread.
#pragma once

#include "store/store_worker.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

class QObject;
class TUtility;

// One alert on its way through the store: what its archive's job leaves for its record's and its
// movie's jobs, which the store does after it.
struct TAlertStoring
{
    std::int64_t ImageSet = -1;  // the archive's committed image set; -1 none
    std::function<void()> Movie;  // the archive's movie, made once the alert is recorded
    std::string Failure;  // why the archive stored nothing or not all; "" when it stored all
    std::string Folder;  // where the archive stored its files
    bool Recorded = false;  // the alert's row is written
    // The store says the archive's outcome and a record's failure on the window's thread; a caller
    // that waits for the store (Finish) says them itself.
    bool ReportOnWindow = true;
};

class TAlertStore final : public TStoreWorker
{
public:
    // The store writes the event database through a connection of its own; hub's log takes the
    // note of a lock the worker found held. Made on the window's thread.
    explicit TAlertStore(TUtility* hub);
    // Does every job handed over before the worker ends: no alert is dropped at close.
    ~TAlertStore();
    TAlertStore(const TAlertStore&) = delete;
    TAlertStore& operator=(const TAlertStore&) = delete;

    using TJob = std::function<void(TAlertStore& store)>;
    // Queues the job behind those handed over before; returns at once.
    void Hand(TJob job);
    // Waits until every job handed over so far is done: for the close, which must not end before
    // its alert is stored, and for tests.
    void Finish();
    // The jobs handed over and not yet done.
    std::size_t Waiting() const;

    void OnWindowThread(std::function<void()> work) override;
    // Says a job's failure as the engine reports it (the hub's ReportError), on the window's
    // thread. Once the program ends, when the window handles no more events, the failure goes
    // straight into the log, and what is still unsaid when the store goes is said then: no failure
    // of an alert is lost at the close.
    void Report(const std::string& where, const std::string& message);

    // For the jobs, on the worker only (the database the engine names when the job is handed over):
    bool OpenDatabase(const std::string& path, std::string& why) override;
    TEventDatabase& Database() override { return *database_; }
    void Note(const std::string& record) override;
    // The worker's object of the image archive's lock (an object belongs to one thread).
    TMutex& ImagesLock() { return *imagesLock_; }

private:
    void Run();
    // The worker's connection to the database at path, made afresh for another file.
    void Connect(const std::string& path);
    // Queues a report or a note to be said on the window's thread.
    void Say(std::string where, std::string message);
    // Says the reports and notes waiting; on the window's thread.
    void SayReports();

    TUtility* hub_;
    std::unique_ptr<TEventDatabase> database_;  // made by the worker for the file of its job
    std::unique_ptr<TMutex> imagesLock_;
    std::unique_ptr<QObject> window_;  // the context of the work queued to the window's thread
    std::thread::id windowThread_;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<TJob> jobs_;
    // Where and message, not yet said; a note (Note) has no where and goes to the log as it is.
    std::deque<std::pair<std::string, std::string>> reports_;
    std::size_t running_ = 0;  // jobs taken from the queue and not yet done
    bool ending_ = false;
    std::thread worker_;
};
