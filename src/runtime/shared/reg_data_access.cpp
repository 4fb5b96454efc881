/*
 * Gives the process and instance records their locked, retried access to the state file and tells
 * the hubs which two lists are current. A record access enters through LockedAccess, which takes
 * the mutex once and holds it across every retry of WithRetries, pauses included. Publication is
 * separate: two atomic pointers hold the current lists, and each change passes both to TUtility.
 */
#include "runtime/shared/reg_data_access.h"

#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/named_lock.h"
#include "runtime/shared/live_copies.h"
#include "runtime/shared/mutex.h"
#include "runtime/text_helpers.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <random>
#include <thread>

namespace {

constexpr int Attempts = 5;
constexpr int RetryPauseMs = 80;
constexpr int RetrySpreadMs = 40;

// Not owned: a list has to withdraw itself before it is destroyed.
std::atomic<TProcRegDataList*> publishedProcesses{nullptr};
std::atomic<TInstRegDataList*> publishedInstances{nullptr};

void Republish()
{
    TUtility::PublishRecordLists(publishedProcesses.load(), publishedInstances.load());
}

} // namespace

std::string RecordTimeStampText(TDateTime value)
{
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    DecodeTime(value, hour, minute, second, millisecond);
    // Milliseconds count here though neither form writes them: half a second past midnight still
    // gets the long form, ending in 00:00:00.
    const bool midnight = hour == 0 && minute == 0 && second == 0 && millisecond == 0;
    return FormatDateTime(midnight ? "yyyy-mm-dd" : "yyyy-mm-dd hh:nn:ss", value);
}

bool ParseRecordTimeStamp(const std::string& text, TDateTime& value)
{
    const std::string trimmed = TrimText(text);
    if (trimmed.empty())
        return false;
    return TryParseDateTime(trimmed, "yyyy-mm-dd hh:nn:ss", value) || TryParseDateTime(trimmed, "yyyy-mm-dd", value);
}

void PublishRecordList(TProcRegDataList* list)
{
    publishedProcesses = list;
    Republish();
}

void PublishRecordList(TInstRegDataList* list)
{
    publishedInstances = list;
    Republish();
}

void WithdrawRecordList(TProcRegDataList* list)
{
    // A failed exchange overwrites expected, hence the copy. When a newer list has been published
    // since, the exchange fails, and that list and its live copies stay in place.
    TProcRegDataList* expected = list;
    if (publishedProcesses.compare_exchange_strong(expected, nullptr)) {
        PublishLiveCopies({});
        Republish();
    }
}

bool IsPublishedRecordList(const TProcRegDataList* list)
{
    return list && publishedProcesses.load() == list;
}

void WithdrawRecordList(TInstRegDataList* list)
{
    TInstRegDataList* expected = list;
    if (publishedInstances.compare_exchange_strong(expected, nullptr))
        Republish();
}

namespace record_detail {

void WithRetries(const std::function<void()>& attempt)
{
    // One generator per thread needs no lock, and the random seed keeps competing processes from
    // retrying in step.
    thread_local std::minstd_rand spread(std::random_device{}());
    int lastError = 0;
    for (int i = 0; i < Attempts; ++i) {
        try {
            // Cleared so that an error left by earlier work is not taken for this attempt's. An
            // attempt that throws with errno still 0 is reported as EACCES.
            errno = 0;
            attempt();
            return;
        } catch (const NoRecord&) {
            throw;
        } catch (...) {
            lastError = errno != 0 ? errno : EACCES;
        }
        // For example, a draw of 57 gives 57 % 40 = 17, so a pause of 97 ms.
        const int pause = RetryPauseMs + static_cast<int>(spread() % RetrySpreadMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    }
    throw Exception("Unable to access Data File - " + SysErrorMessage(lastError));
}

bool LockedAccess(TUtility* hub, const char* where, int key, TMutex& mutex, const char* lockFailure,
                  const std::function<void()>& attempt)
{
    bool done = false;
    GuardedBy(hub, where, [&] {
        if (key == 0)
            return;
        // A thread that may not wait leaves the access, unreported, to a later turn.
        if (!mutex.Acquire(TMutex::LockWait()) && !NamedLockWaits::Allowed())
            return;
        if (!mutex.IsAcquired())
            throw Exception(lockFailure);
        // Constructed only once the mutex is held, so the early returns above release nothing.
        TMutexRelease release(mutex);
        WithRetries(attempt);
        done = true;
    });
    return done;
}

std::string StateFileName(TUtility* hub)
{
    return (hub ? hub->DataFolder : DataFolder()) + "QuorvaneData.ini";
}

std::unique_ptr<IniFile> OpenStateFile(TUtility* hub)
{
    return std::make_unique<IniFile>(StateFileName(hub), TUtility::MutexName("State"));
}

bool AcquireOrLeave(TMutex& mutex, const char* message)
{
    if (mutex.Acquire(TMutex::LockWait()))
        return true;
    // Only a timeout counts as busy; any other failure throws, even on a thread that may not wait.
    if (!NamedLockWaits::Allowed() && mutex.LastError == ETIME)
        return false;
    throw Exception(message);
}

} // namespace record_detail

