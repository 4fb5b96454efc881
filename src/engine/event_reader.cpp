#include "engine/event_reader.h"

#include "platform/application_state.h"
#include "runtime/shared/closing_waits.h"
#include "runtime/shared/log.h"
#include "runtime/utility.h"
#include "store/event_database.h"

#include <QMetaObject>
#include <QObject>

#include <cerrno>
#include <optional>

TEventReader::TEventReader(TUtility* hub) : hub_(hub), window_(std::make_unique<QObject>())
{
    worker_ = std::thread([this] { Run(); });
}

TEventReader::~TEventReader()
{
    {
        std::lock_guard hold(lock_);
        ending_ = true;
    }
    changed_.notify_all();
    worker_.join();
    // The worker's connection goes once the thread that used it has ended.
    database_.reset();
    // The window handles no more events: the changes the close could not write go to the log.
    for (const std::string& line : lost_)
        if (hub_ && hub_->Log)
            hub_->Log->WriteRecord(line);
}

void TEventReader::Read(TList list, const std::string& path, TRead read)
{
    {
        std::lock_guard hold(lock_);
        jobs_.push_back({list, ++asked_[Slot(list)], path, std::move(read), false, {}});
    }
    changed_.notify_all();
}

void TEventReader::Change(const std::string& path, std::string lost, TRead change)
{
    {
        std::lock_guard hold(lock_);
        jobs_.push_back(
            {TList::Change, ++asked_[Slot(TList::Change)], path, std::move(change), true, std::move(lost)});
    }
    changed_.notify_all();
}

void TEventReader::Disconnect()
{
    {
        std::lock_guard hold(lock_);
        disconnect_ = true;
    }
    changed_.notify_all();
}

bool TEventReader::Reading(TList list) const
{
    std::lock_guard hold(lock_);
    return shown_[Slot(list)] != asked_[Slot(list)];
}

bool TEventReader::Idle() const
{
    std::lock_guard hold(lock_);
    return shown_ == asked_ && !disconnect_;
}

bool TEventReader::Closing() const
{
    std::lock_guard hold(lock_);
    return ending_;
}

bool TEventReader::CloseLockHeld() const
{
    std::lock_guard hold(lock_);
    return closeLockHeld_;
}

void TEventReader::MarkCloseLockHeld()
{
    std::lock_guard hold(lock_);
    closeLockHeld_ = true;
}

TEventReader::TShow TEventReader::LostAtClose(const TJob& job, const std::string& why)
{
    std::lock_guard hold(lock_);
    lost_.push_back(job.Lost + ": " + (why.empty() ? std::string("the event database stayed locked") : why));
    return {};
}

bool TEventReader::Superseded(const TJob& job) const
{
    std::lock_guard hold(lock_);
    return (ending_ && !job.Kept) || Outdated(job);
}

void TEventReader::Run()
{
    std::unique_lock hold(lock_);
    for (;;) {
        changed_.wait(hold, [&] { return ending_ || disconnect_ || !jobs_.empty(); });
        // At the close the reads go; the changes asked are still done.
        if (ending_)
            std::erase_if(jobs_, [](const TJob& job) { return !job.Kept; });
        if (ending_ && jobs_.empty())
            return;
        if (jobs_.empty()) {
            database_.reset();
            disconnect_ = false;
            continue;
        }
        TJob job = std::move(jobs_.front());
        jobs_.pop_front();
        if (Outdated(job))
            continue;  // a newer read of the list is queued behind
        hold.unlock();
        TShow show;
        try {
            show = Do(job);
        } catch (...) {
            // A read says its own failures; nothing may end the worker.
        }
        QMetaObject::invokeMethod(
            window_.get(),
            [this, job = TJob{job.List, job.Number, {}, {}, job.Kept, {}}, show = std::move(show)] {
                {
                    std::lock_guard shown(lock_);
                    if (Outdated(job))
                        return;
                    shown_[Slot(job.List)] = job.Number;
                }
                if (show)
                    show();
            },
            Qt::QueuedConnection);
        hold.lock();
    }
}

TEventReader::TShow TEventReader::Do(TJob& job)
{
    if (!database_ || database_->DatabasePath != job.Path) {
        database_ = std::make_unique<TEventDatabase>(nullptr, job.Path);
        // A lock found held past its wait is said once in the log, which the window's thread
        // writes.
        database_->DataMutex.HeldNote = [this](const std::string& note) {
            QMetaObject::invokeMethod(
                window_.get(),
                [hub = hub_, note] {
                    if (hub && hub->Log)
                        hub->Log->WriteRecord(note);
                },
                Qt::QueuedConnection);
        };
    }
    std::string why;
    // A change waits for its lock through the program's close too; the close bounds it below.
    std::optional<TWaitThroughClosing> throughClosing;
    if (job.Kept)
        throughClosing.emplace();
    // Only a lock another process keeps is waited for again, while the read is still wanted.
    for (;;) {
        bool closing = Closing();
        if (closing && job.Kept && CloseLockHeld())
            return LostAtClose(job, why);
        if (database_->OpenDatabaseQuietly(why))
            break;
        if (Superseded(job))
            return {};
        const bool held = database_->DataMutex.LastError == ETIME;
        // At the close a change waits for one whole wait of the lock begun after the close was
        // asked; one that still finds it held is said, and the changes behind it are not tried.
        if (job.Kept && Closing()) {
            if (held && !closing)
                continue;
            if (held)
                MarkCloseLockHeld();
            return LostAtClose(job, why);
        }
        // A change is not given up for the program's end alone: the close above bounds it.
        if (!held || (ApplicationTerminated() && !job.Kept))
            return job.Read(nullptr, why);
    }
    TDatabaseBracket bracket(*database_);
    if (Superseded(job))
        return {};
    return job.Read(database_.get(), "");
}
