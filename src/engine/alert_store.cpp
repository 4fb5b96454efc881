#include "engine/alert_store.h"

#include "platform/application_state.h"
#include "platform/named_lock.h"
#include "runtime/shared/closing_waits.h"
#include "runtime/shared/log.h"
#include "runtime/shared/mutex.h"
#include "runtime/utility.h"
#include "store/event_database.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <cerrno>

TAlertStore::TAlertStore(TUtility* hub)
    // No hub for the worker's lock and connection: the hub's log and reports belong to the
    // window's thread, and a job hands what it must say over to it.
    : hub_(hub), imagesLock_(std::make_unique<TMutex>(nullptr, TUtility::MutexName("Images"))),
      window_(std::make_unique<QObject>()), windowThread_(std::this_thread::get_id())
{
    imagesLock_->HeldNote = [this](const std::string& note) { Note(note); };
    worker_ = std::thread([this] { Run(); });
}

TAlertStore::~TAlertStore()
{
    {
        std::lock_guard hold(lock_);
        ending_ = true;
    }
    changed_.notify_all();
    worker_.join();
    // The window handles no more events: what the jobs found goes to the log now.
    SayReports();
    // The worker's connection and locks go on the thread that made them, once it has ended.
    database_.reset();
    imagesLock_.reset();
}

void TAlertStore::Hand(TJob job)
{
    {
        std::lock_guard hold(lock_);
        jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
}

void TAlertStore::Finish()
{
    std::unique_lock hold(lock_);
    changed_.wait(hold, [&] { return jobs_.empty() && running_ == 0; });
}

std::size_t TAlertStore::Waiting() const
{
    std::lock_guard hold(lock_);
    return jobs_.size() + running_;
}

void TAlertStore::OnWindowThread(std::function<void()> work)
{
    if (std::this_thread::get_id() == windowThread_) {
        work();
        return;
    }
    QMetaObject::invokeMethod(window_.get(), std::move(work), Qt::QueuedConnection);
}

void TAlertStore::Report(const std::string& where, const std::string& message)
{
    Say(where, message);
}

void TAlertStore::Note(const std::string& record)
{
    Say("", record);
}

void TAlertStore::Say(std::string where, std::string message)
{
    {
        std::lock_guard hold(lock_);
        reports_.emplace_back(std::move(where), std::move(message));
    }
    OnWindowThread([this] { SayReports(); });
}

void TAlertStore::SayReports()
{
    for (;;) {
        std::pair<std::string, std::string> report;
        {
            std::lock_guard hold(lock_);
            if (reports_.empty())
                return;
            report = std::move(reports_.front());
            reports_.pop_front();
        }
        if (!hub_)
            continue;
        // A note goes to the log as it is; a report too once the program ends, when the engine's
        // report shows nothing and logs nothing.
        const bool note = report.first.empty();
        if (note || ApplicationTerminated()) {
            if (hub_->Log)
                hub_->Log->WriteRecord(note ? report.second : report.first + ": " + report.second);
        } else {
            hub_->ReportError(report.first, report.second);
        }
    }
}

void TAlertStore::Run()
{
    // The jobs handed over before a close are still done then, each lock waited for as usual.
    TWaitThroughClosing throughClosing;
    std::unique_lock hold(lock_);
    for (;;) {
        changed_.wait(hold, [&] { return ending_ || !jobs_.empty(); });
        if (jobs_.empty())
            return;  // ending, with nothing left to store
        TJob job = std::move(jobs_.front());
        jobs_.pop_front();
        ++running_;
        hold.unlock();
        try {
            job(*this);
        } catch (...) {
            // A job says its own failures; nothing may end the worker.
        }
        hold.lock();
        --running_;
        changed_.notify_all();
    }
}

void TAlertStore::Connect(const std::string& path)
{
    if (database_ && database_->DatabasePath == path)
        return;
    database_ = std::make_unique<TEventDatabase>(nullptr, path);
    database_->DataMutex.HeldNote = [this](const std::string& note) { Note(note); };
}

bool TAlertStore::OpenDatabase(const std::string& path, std::string& why)
{
    Connect(path);
    for (;;) {
        if (database_->OpenDatabaseQuietly(why))
            return true;
        // Only a lock another process keeps is waited for again; after a close has begun, the
        // one wait that just ended was the last.
        if (database_->DataMutex.LastError != ETIME || ApplicationTerminated())
            return false;
    }
}
