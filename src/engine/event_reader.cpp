#include "engine/event_reader.h"

#include "platform/application_state.h"
#include "runtime/shared/log.h"
#include "runtime/utility.h"
#include "store/event_database.h"

#include <QMetaObject>
#include <QObject>

#include <cerrno>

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
}

void TEventReader::Read(TList list, const std::string& path, TRead read)
{
    {
        std::lock_guard hold(lock_);
        jobs_.push_back({list, ++asked_[Slot(list)], path, std::move(read)});
    }
    changed_.notify_all();
}

void TEventReader::Change(const std::string& path, TRead change)
{
    {
        std::lock_guard hold(lock_);
        jobs_.push_back({TList::Change, ++asked_[Slot(TList::Change)], path, std::move(change), true});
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

bool TEventReader::Superseded(const TJob& job) const
{
    std::lock_guard hold(lock_);
    return ending_ || Outdated(job);
}

void TEventReader::Run()
{
    std::unique_lock hold(lock_);
    for (;;) {
        changed_.wait(hold, [&] { return ending_ || disconnect_ || !jobs_.empty(); });
        if (ending_)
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
            [this, job = TJob{job.List, job.Number, {}, {}, job.Kept}, show = std::move(show)] {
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
    // Only a lock another process keeps is waited for again, while the read is still wanted.
    while (!database_->OpenDatabaseQuietly(why)) {
        if (Superseded(job))
            return {};
        if (database_->DataMutex.LastError != ETIME || ApplicationTerminated())
            return job.Read(nullptr, why);
    }
    TDatabaseBracket bracket(*database_);
    if (Superseded(job))
        return {};
    return job.Read(database_.get(), "");
}
