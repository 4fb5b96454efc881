// What the process and instance records share: the locked, retried access to the state file
// "QuorvaneData.ini", the time stamp text of its sections and the publication of the two
// process-wide lists to the hubs.
#pragma once

#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/named_lock.h"
#include "runtime/utility.h"

#include <functional>
#include <memory>
#include <string>

class IniFile;
class TMutex;
class TProcRegDataList;
class TInstRegDataList;

// The lists every hub takes when it is made. A list registers itself when it is made and
// withdraws when it goes, so no hub takes a list that no longer exists.
void PublishRecordList(TProcRegDataList* list);
void PublishRecordList(TInstRegDataList* list);
void WithdrawRecordList(TProcRegDataList* list);
void WithdrawRecordList(TInstRegDataList* list);
// Whether the list is the process list every hub takes (the one whose copies are published).
bool IsPublishedRecordList(const TProcRegDataList* list);

// The state file's time stamp text, "yyyy-mm-dd hh:nn:ss", or the date alone at midnight (so 0
// is "1899-12-30"); the same on every machine and in every locale.
std::string RecordTimeStampText(TDateTime value);
// False (value untouched) when the text is in neither form.
bool ParseRecordTimeStamp(const std::string& text, TDateTime& value);

namespace record_detail {

// Thrown by an attempt that found no record to read: retrying cannot make one appear, so the
// access fails at once with this message.
class NoRecord : public Exception
{
public:
    using Exception::Exception;
};

// The retry protocol of every record access: up to five attempts, each followed on failure by a
// pause of 80 ms plus 0 to 39 ms; attempt() throws to fail. After the fifth failure raises
// "Unable to access Data File - " and the system's text of the last error. NoRecord is passed on
// at its first throw.
void WithRetries(const std::function<void()>& attempt);

// A record's read or write: under where's guard, does nothing (false) for the record key 0;
// otherwise takes the "State" lock (lockFailure when it cannot) and runs attempt with the
// retries above. True when an attempt succeeded; failures are reported and give false. On a
// thread that may not wait (NamedLockWaits), a lock held elsewhere gives false unreported.
bool LockedAccess(TUtility* hub, const char* where, int key, TMutex& mutex, const char* lockFailure,
                  const std::function<void()>& attempt);

// The setters' rule: an equal value returns at once; otherwise the field takes the value and the
// record is written, and a failed write is reported under the setter's name.
template <class T, class Write>
void SetAndWrite(TUtility* hub, const char* where, T& field, const T& value, Write&& write)
{
    GuardedBy(hub, where, [&] {
        if (field == value)
            return;
        field = value;
        // Unreported when the lock was busy on a thread that may not wait: a later turn writes it.
        if (!write() && NamedLockWaits::Allowed())
            throw Exception("Unable to Write Application Registry Data");
    });
}

// The state file of the records: the hub's data folder, or the data folder itself without a hub.
std::string StateFileName(TUtility* hub);
// That file, edited under the "State" lock that the record accesses hold already.
std::unique_ptr<IniFile> OpenStateFile(TUtility* hub);
// Takes the mutex (the usual wait) or throws message; on a thread that may not wait
// (NamedLockWaits), false while another process holds it: the caller leaves its work for later.
bool AcquireOrLeave(TMutex& mutex, const char* message);

} // namespace record_detail
