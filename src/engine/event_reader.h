// TEventReader: the reads of the event database that a click asks for (the security log's list,
// the player's lists and the images of an entry). A worker does them one after another on a
// connection of its own, waiting for the database's lock for as long as another copy holds it (a
// copy stopped in a debugger, a big alert's transaction), and the window takes each result when
// its event loop next runs: the window's thread never waits for the lock, and a list is replaced
// whole once its rows are read.
//
// Each read names the list it fills. A newer read of the same list supersedes an older one: the
// older is not started, stops waiting for the lock, or its result is dropped. A change the user
// asked for (a delete, a clear) is done by the same worker, in order with the reads: a read asked
// after it never shows what it changed, and no change supersedes another. A change still waiting
// when the reader goes is done then (what it would show is not shown); while another process
// holds the lock, the close waits off the window's thread for one more of the lock's waits, and a
// change that still cannot be written is said in the log, never dropped unsaid.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QObject;
class TEventDatabase;
class TUtility;

class TEventReader
{
public:
    // Made on the window's thread; hub's log takes the note of a lock the worker found held.
    explicit TEventReader(TUtility* hub);
    // Reads not yet done are dropped, and results not yet shown; the changes asked are done first
    // (see above), so the close waits at most the rest of one of the lock's waits and one more.
    ~TEventReader();
    TEventReader(const TEventReader&) = delete;
    TEventReader& operator=(const TEventReader&) = delete;

    enum class TList
    {
        SecurityLog,
        PlayList,
        PlayEntry,
        PlayStep,  // the time of the image a step of the player moves to
        PlayStart,  // where Play starts, when it moves
        Change,  // the changes; never superseded
    };
    // What a read leaves for the window, run on its thread unless a newer read of the same list
    // was asked meanwhile; may be empty.
    using TShow = std::function<void()>;
    // Runs on the worker inside a bracket of the worker's connection; db is null, with why, when
    // the database could not be opened for another reason than a lock held elsewhere.
    using TRead = std::function<TShow(TEventDatabase* db, const std::string& why)>;

    // Queues a read of the list from the database at path; returns at once.
    void Read(TList list, const std::string& path, TRead read);
    // Queues a change of the database at path behind the reads asked so far; returns at once. It
    // is done, and its result shown, whatever is asked after it. lost is what the log says, with
    // the reason, of a change the close could not write.
    void Change(const std::string& path, std::string lost, TRead change);
    // Closes the worker's connection once the reads asked before are done, so that nothing of
    // this window holds the file (the engine's connection is closed with the player pane too).
    void Disconnect();
    // A read of the list was asked and its result is not shown yet.
    bool Reading(TList list) const;
    // Every read asked so far is shown (or superseded), and a disconnection asked is done: for
    // tests and pictures.
    bool Idle() const;

private:
    struct TJob
    {
        TList List;
        std::uint64_t Number;
        std::string Path;
        TRead Read;
        bool Kept = false;  // a change: superseded by nothing
        std::string Lost;  // a change: the log's words for it when the close cannot write it
    };
    static std::size_t Slot(TList list) { return static_cast<std::size_t>(list); }
    bool Superseded(const TJob& job) const;
    bool Closing() const;
    bool CloseLockHeld() const;
    void MarkCloseLockHeld();
    // Keeps the log's line of a change the close could not write; shows nothing.
    TShow LostAtClose(const TJob& job, const std::string& why);
    // Under lock_: a newer read of the job's list was asked.
    bool Outdated(const TJob& job) const { return !job.Kept && asked_[Slot(job.List)] != job.Number; }
    void Run();
    TShow Do(TJob& job);

    TUtility* hub_;
    std::unique_ptr<QObject> window_;  // the context of the results queued to the window's thread
    std::unique_ptr<TEventDatabase> database_;  // the worker's own, made for the path of its job

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<TJob> jobs_;
    std::array<std::uint64_t, 6> asked_{};  // per list, the number of the newest read asked
    std::array<std::uint64_t, 6> shown_{};  // per list, the number of the read shown last
    bool disconnect_ = false;  // the connection is to be closed once the queue is empty
    bool ending_ = false;
    // The close's changes: one found the lock still held after the close's wait (the rest are not
    // tried), and the log's lines of those not written, said once the worker has ended.
    bool closeLockHeld_ = false;
    std::vector<std::string> lost_;
    std::thread worker_;
};
