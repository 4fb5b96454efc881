#include "runtime/shared/log.h"

#include "platform/application_state.h"
#include "platform/atomic_file.h"
#include "platform/exception.h"
#include "platform/file_modes.h"
#include "platform/folders.h"
#include "platform/named_lock.h"
#include "runtime/shared/closing_waits.h"
#include "runtime/shared/mutex.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Reports raised while a log operation runs on this thread would come back here through the
// error callback; they are dropped from the log (the callback still records them), so an
// unwritable log cannot feed itself without end.
thread_local int logBusy = 0;

struct BusyScope
{
    BusyScope() { ++logBusy; }
    ~BusyScope() { --logBusy; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

std::mutex configurationLock;
std::string configurationName = "Quorvane";  // the default configuration file's base name

bool FileExists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Creates the file empty (owner-only) when it is missing, with the folders above it.
bool CreateIfMissing(const std::string& path)
{
    if (FileExists(path))
        return true;
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// A record is one line: every CR LF, CR or LF inside it becomes one blank.
std::string OneLine(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// Empties the file: a new empty one (owner-only, read-only) in place of the old.
void EmptyFile(const std::string& path)
{
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        throw Exception("Unable to clear Log File");
    if (!CreateIfMissing(path))
        throw Exception("Unable to clear Log File");
    SetFileHiddenReadOnly(path);
}

// Appends whole lines, under the log's lock. A missing file is made again when mayCreate (a log
// without a hub never makes one). The file goes back to read-only on every path.
void AppendToFile(const std::string& path, const std::string& lines, bool mayCreate, bool& written)
{
    if (!FileExists(path)) {
        try {
            if (!mayCreate)
                throw Exception("Unable to clear Log File");
            EmptyFile(path);
        } catch (...) {
            throw Exception("Log File does not exist.");
        }
    }
    if (!SetFileNormal(path))
        throw Exception("Unable to access Log File.");

    bool opened = false;
    {
        struct stat st {};
        const int fd = OpenRegularFile(path, O_WRONLY | O_APPEND | O_NOFOLLOW, st);
        if (fd >= 0) {
            opened = true;
            written = WriteAll(fd, lines);
            if (close(fd) != 0)
                written = false;
        }
    }
    const bool restored = SetFileHiddenReadOnly(path);
    if (!opened)
        throw Exception("Unable to open Log File.");
    if (!restored)
        throw Exception("Unable to access Log File.");
}

// Cuts the file to its last maxLines lines, under the log's lock.
void TrimFile(const std::string& path, int maxLines)
{
    std::string content;
    if (!ReadWholeFile(path, content))
        throw Exception("Unable to access Log File.");
    std::vector<std::string> lines = SplitLines(content);
    if (lines.size() <= static_cast<std::size_t>(maxLines)) {
        // Nothing to cut: the text stays as it is.
        if (!SetFileHiddenReadOnly(path))
            throw Exception("Unable to access Log File.");
        return;
    }
    lines.erase(lines.begin(), lines.end() - maxLines);

    if (!SetFileNormal(path))
        throw Exception("Unable to access Log File.");
    // The trimmed log replaces the old one whole, so a failure part way loses no records.
    std::string text;
    text.reserve(content.size());
    for (const std::string& line : lines)
        text += line + "\r\n";
    const bool saved = WriteFileAtomic(path, text) == TWriteResult::Written;
    const bool restored = SetFileHiddenReadOnly(path);
    if (!saved || !restored)
        throw Exception("Unable to access Log File.");
}

using Clock = std::chrono::steady_clock;

} // namespace

// What stands before a record's text, taken from the hub on the caller's thread: the writer
// thread makes its own lines (a lock's holder, a count of dropped records) from a copy.
struct TLog::THead
{
    TFormatSettings settings;
    std::string timeFormat = settings.LongTimeFormat;
    std::string version;
    std::string who;

    std::string Line(const std::string& text, TDateTime when) const
    {
        return "[" + FormatDateTime("yyyy-mm-dd", when, settings) + " " + FormatDateTime(timeFormat, when, settings) +
               "] [" + version + "]  " + who + " - " + OneLine(TrimText(text)) + "\r\n";
    }
};

// What waits for the writer thread, and the thread.
struct TLog::TQueue
{
    struct TEntry
    {
        TStep step = TStep::Line;
        std::string line;     // a Line's text, made whole with its time
        TDateTime time;       // a Line's time
        int maxLines = 0;     // a Trim's
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<TEntry> entries;
    std::size_t lines = 0;     // Line entries among them
    std::size_t inFlight = 0;  // taken by the writer and not yet written
    std::size_t dropped = 0;   // the oldest lines let go for the bound, since the last write
    TDateTime droppedTime;     // the time of the newest of them
    THead head;                // the newest caller's
    bool stopping = false;
    Clock::time_point drainEnd;
    std::string failure;       // the writer's, until it writes again
    bool unreported = false;   // the failure waits for the next record to report it
    std::thread writer;

    // The note of the log's own lock held past its wait (its lock noted it once for the whole
    // process), with the time it was noted, until the writer hands it on: a caller of another
    // thread may have met the lock held, and the file cannot take the note while it is held.
    std::mutex noteMutex;
    std::string heldNote;
    TDateTime heldNoteTime;

    bool Idle() const { return entries.empty() && inFlight == 0; }

    void KeepHeldNote(const std::string& note)
    {
        std::lock_guard guard(noteMutex);
        heldNote = note;
        heldNoteTime = Now();
    }
    bool HeldNoteKept()
    {
        std::lock_guard guard(noteMutex);
        return !heldNote.empty();
    }
    // Under mutex: the kept note, as a record after those that wait.
    void HandHeldNote()
    {
        std::lock_guard guard(noteMutex);
        if (heldNote.empty())
            return;
        TEntry entry;
        entry.time = heldNoteTime;
        entry.line = head.Line(heldNote, heldNoteTime);
        Push(std::move(entry));
        heldNote.clear();
    }

    // Under mutex. A Clear makes what waits before it pointless, a Trim an earlier Trim; past the
    // bound the oldest line goes.
    void Push(TEntry entry)
    {
        switch (entry.step) {
        case TStep::Clear:
            entries.clear();
            lines = 0;
            dropped = 0;
            break;
        case TStep::Trim:
            std::erase_if(entries, [](const TEntry& e) { return e.step == TStep::Trim; });
            break;
        case TStep::Line:
            if (lines >= MaxQueuedLines) {
                const auto oldest = std::find_if(entries.begin(), entries.end(),
                                                 [](const TEntry& e) { return e.step == TStep::Line; });
                ++dropped;
                droppedTime = oldest->time;
                entries.erase(oldest);
                --lines;
            }
            ++lines;
            break;
        }
        entries.push_back(std::move(entry));
    }

    // Under mutex: everything that waits, with the count of dropped lines where they stood (after
    // a Clear, which always comes first).
    std::deque<TEntry> TakeAll()
    {
        std::deque<TEntry> batch;
        batch.swap(entries);
        lines = 0;
        if (dropped > 0) {
            TEntry note;
            note.time = droppedTime;
            note.line = head.Line(std::to_string(dropped) + " log records were dropped while another process held the log",
                                  droppedTime);
            const bool cleared = !batch.empty() && batch.front().step == TStep::Clear;
            batch.insert(batch.begin() + (cleared ? 1 : 0), std::move(note));
            dropped = 0;
        }
        inFlight = batch.size();
        return batch;
    }
};

TLog::TLog(TUtility* hub, const std::string& fileName)
    : mutex_(std::make_unique<TMutex>(hub, TUtility::MutexName("Log"))),
      queue_(std::make_unique<TQueue>()),
      hub_(hub)
{
    // The log's own lock is noted by the log itself, in order with its records.
    mutex_->HeldNote = [queue = queue_.get()](const std::string& note) { queue->KeepHeldNote(note); };
    GuardedBy(hub_, "TLog::TLog", [&] {
        if (!Open(fileName))
            throw Exception("Unable to Open/Create a Log File");
    });
}

TLog::~TLog()
{
    {
        std::lock_guard lock(queue_->mutex);
        queue_->stopping = true;
        queue_->drainEnd = Clock::now() + std::chrono::milliseconds(CloseDrainMs);
    }
    queue_->changed.notify_all();
    if (queue_->writer.joinable())
        queue_->writer.join();
}

void TLog::SetConfigurationFile(const std::string& iniFileName)
{
    std::string name = iniFileName.substr(iniFileName.find_last_of('/') + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    std::lock_guard lock(configurationLock);
    configurationName = name;
}

std::string TLog::ConfigurationName()
{
    std::lock_guard lock(configurationLock);
    return configurationName;
}

void TLog::AcquireOrThrow()
{
    if (!mutex_->Acquire(TMutex::LockWait()))
        throw Exception("Unable to Acquire Log Mutex - " + SysErrorMessage(static_cast<int>(mutex_->LastError)));
}

bool TLog::TryLock()
{
    bool acquired = false;
    {
        NamedLockWaits tryOnly(false);
        acquired = mutex_->Acquire(TMutex::LockWait());
    }
    if (acquired)
        return true;
    // Held elsewhere, or the program closing down: the writer waits for it.
    if (mutex_->LastError == ETIME)
        return false;
    throw Exception("Unable to Acquire Log Mutex - " + SysErrorMessage(static_cast<int>(mutex_->LastError)));
}

bool TLog::Open(const std::string& fileName)
{
    BusyScope busy;
    return GuardedBy(hub_, "TLog::Open", [&] {
        {
            std::lock_guard lock(queue_->mutex);
            fileName_ = !fileName.empty() ? fileName : (hub_ ? hub_->DataFolder : DataFolder()) + "Quorvane.log";
        }
        // Creating a missing file needs no lock (it never empties one); its mode does, since a
        // writer of another copy has it writable while it appends.
        if (!CreateIfMissing(fileName_))
            throw Exception("Unable to access Log File.");
        if (!TryLock())
            return;
        TMutexRelease release(*mutex_);
        if (!SetFileHiddenReadOnly(fileName_))
            throw Exception("Unable to access Log File.");
    });
}

void TLog::RunOrHand(TStep step, const std::function<void()>& now)
{
    std::unique_lock lock(queue_->mutex);
    HandHeldNote();
    if (queue_->Idle()) {
        bool locked = TryLock();
        // Off the window's thread a clean-up may wait as it always did.
        if (!locked && NamedLockWaits::Allowed() && !IsGuiThread()) {
            AcquireOrThrow();
            locked = true;
        }
        if (locked) {
            TMutexRelease release(*mutex_);
            now();
            return;
        }
    }
    Hand(step, "", 0.0);
}

// Under the queue's mutex. A note kept from an earlier try goes before what this call hands or
// writes, and through the writer: a call that then finds the queue busy hands its own work too.
void TLog::HandHeldNote()
{
    if (!queue_->HeldNoteKept())
        return;
    queue_->head = Head();
    queue_->HandHeldNote();
}

void TLog::Hand(TStep step, std::string line, TDateTime time)
{
    TQueue& q = *queue_;
    TQueue::TEntry entry;
    entry.step = step;
    entry.line = std::move(line);
    entry.time = time;
    entry.maxLines = MaxLines;
    q.Push(std::move(entry));
    q.head = Head();
    if (!q.writer.joinable())
        q.writer = std::thread([this] { RunWriter(); });
    q.changed.notify_all();
}

bool TLog::Clear()
{
    BusyScope busy;
    return GuardedBy(hub_, "TLog::Clear", [&] {
        if (fileName_.empty())
            throw Exception("Log File Name not specified.");
        if (!hub_)
            throw Exception("Unable to clear Log File");
        RunOrHand(TStep::Clear, [&] { EmptyFile(fileName_); });
    });
}

TLog::THead TLog::Head() const
{
    THead head;
    if (hub_) {
        head.settings.DateSeparator = hub_->DateSeparator;
        head.settings.TimeSeparator = hub_->TimeSeparator;
        head.timeFormat = hub_->TimeFormat;
        head.version = hub_->FileVersion.Text();
    }
    head.who = std::to_string(hub_ ? hub_->InstanceId : 0) + ": " + (LineName.empty() ? ConfigurationName() : LineName);
    return head;
}

std::string TLog::BuildLine(const std::string& text, TDateTime time) const
{
    return Head().Line(text, time.Val == 0.0 ? Now() : time);
}

void TLog::AppendLine(const std::string& text, TDateTime time, bool& written)
{
    if (fileName_.empty())
        throw Exception("Log File Name not specified.");
    if (text.empty())
        throw Exception("Log File Record not specified.");
    // The record's time is the call's, also when the writer appends it later.
    const TDateTime when = time.Val == 0.0 ? Now() : time;
    std::string line = BuildLine(text, when);
    std::unique_lock lock(queue_->mutex);
    HandHeldNote();
    if (queue_->Idle() && TryLock()) {
        TMutexRelease release(*mutex_);
        AppendToFile(fileName_, line, hub_ != nullptr, written);
        return;
    }
    Hand(TStep::Line, std::move(line), when);
    written = true;
}

std::string TLog::TakeWriterFailure()
{
    std::lock_guard lock(queue_->mutex);
    if (!queue_->unreported)
        return "";
    queue_->unreported = false;
    return queue_->failure;
}

bool TLog::WriteRecord(const std::string& text, TDateTime time)
{
    if (logBusy > 0)
        return false;
    BusyScope busy;
    bool written = false;
    status_.clear();
    const bool done = GuardedBy(hub_, "TLog::WriteRecord", [&] {
        try {
            AppendLine(text, time, written);
        } catch (const std::exception& e) {
            status_ = e.what();
            throw;
        }
    });
    if (done && !written && status_.empty())
        status_ = "Unable to write Log File.";
    // The writer's failure, once; the records it lost were accepted when they were handed over.
    if (const std::string failure = TakeWriterFailure(); !failure.empty()) {
        status_ = failure;
        GuardedBy(hub_, "TLog::WriteRecord", [&] { throw Exception(failure); });
    }
    return done && written;
}

bool TLog::WriteErrorRecord(const std::string& text)
{
    if (logBusy > 0)
        return false;
    BusyScope busy;
    bool written = false;
    status_.clear();
    const bool done = Guarded("TLog::WriteRecord", [this](const std::string&, const std::string& message) {
        status_ = message;
    }, [&] { AppendLine(text, 0.0, written); });
    if (done && !written && status_.empty())
        status_ = "Unable to write Log File.";
    if (const std::string failure = TakeWriterFailure(); !failure.empty())
        status_ = failure;
    return done && written;
}

bool TLog::DeleteOldEntries()
{
    BusyScope busy;
    return GuardedBy(hub_, "TLog::DeleteOldEntries", [&] {
        if (MaxLines <= 0)
            return;
        RunOrHand(TStep::Trim, [&] { TrimFile(fileName_, MaxLines); });
    });
}

// The writer thread: waits for the log's lock as long as another process holds it, a slice at a
// time so that a closing log is never held up past its bound, and writes what waits in order.
// Nothing here goes through the hub (it belongs to the caller's thread): a failure waits for the
// next record to report it, once.
void TLog::RunWriter()
{
    TQueue& q = *queue_;
    TWaitThroughClosing through;  // the close has a bound of its own
    BusyScope busy;
    const bool mayCreate = hub_ != nullptr;
    TMutex lock(nullptr, mutex_->Name);
    lock.HeldNote = [&q](const std::string& note) { q.KeepHeldNote(note); };

    const auto write = [&](const std::deque<TQueue::TEntry>& batch, const std::string& path) -> std::string {
        std::string lines;
        const auto flush = [&] {
            bool written = false;
            if (!lines.empty())
                AppendToFile(path, lines, mayCreate, written);
            if (!lines.empty() && !written)
                throw Exception("Unable to write Log File.");
            lines.clear();
        };
        try {
            for (const TQueue::TEntry& entry : batch) {
                if (entry.step == TStep::Line) {
                    lines += entry.line;
                    continue;
                }
                flush();
                if (entry.step == TStep::Clear)
                    EmptyFile(path);
                else
                    TrimFile(path, entry.maxLines);
            }
            flush();
            return "";
        } catch (const std::exception& e) {
            return e.what();
        } catch (...) {
            return "Unknown Exception";
        }
    };
    const auto settle = [&](const std::string& failure) {
        if (failure.empty()) {
            // A failure not yet reported stays until a record takes it: a later batch written
            // before the caller looked must not wipe it.
            if (!q.unreported)
                q.failure.clear();
        } else if (q.failure.empty()) {
            q.failure = failure;
            q.unreported = true;
        }
    };

    std::unique_lock guard(q.mutex);
    for (;;) {
        q.changed.wait(guard, [&] { return !q.entries.empty() || q.stopping; });
        if (q.entries.empty() || (q.stopping && Clock::now() >= q.drainEnd))
            return;  // at the close, what could not be written within the bound is lost
        guard.unlock();
        const bool locked = lock.Acquire(TMutex::Slice());
        guard.lock();
        // A holder named by this try or by a caller's goes in the file in turn with the records,
        // also when the lock was had at last.
        q.HandHeldNote();
        if (!locked && lock.LastError == ETIME)
            continue;
        if (!locked) {
            // The lock cannot be had at all: what waits is lost, as a failed write loses its record.
            q.entries.clear();
            q.lines = q.dropped = 0;
            settle("Unable to Acquire Log Mutex - " + SysErrorMessage(static_cast<int>(lock.LastError)));
            continue;
        }
        const std::deque<TQueue::TEntry> batch = q.TakeAll();
        const std::string path = fileName_;
        guard.unlock();
        const std::string failure = write(batch, path);
        lock.Release(true);
        guard.lock();
        q.inFlight = 0;
        settle(failure);
        q.changed.notify_all();
    }
}
