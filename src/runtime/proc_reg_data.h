// The records through which running copies of the program see each other, kept in the shared
// state file "QuorvaneData.ini" of the data folder: one section per running process, named by
// its process id, and the list of them. Every read, write and erase of a section holds the
// "State" lock (MTXQuorvaneState); a failed access is tried five times, 80 to 119 ms apart.
#pragma once

#include "platform/date_time.h"
#include "platform/exception.h"
#include "runtime/utility.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class IniFile;
class TMutex;
class TUtility;

class TProcRegData
{
public:
    struct TRegData
    {
        int ProcessId = 0;
        int Handle = 0;  // the process's main window
        bool Running = true;
        bool Minimised = false;
        bool BringToFront = false;
        bool CloseWindow = false;
        bool WebServerStarted = false;
        int InstanceId = 0;
        int StartStop = -1;  // request: 1 start, 0 stop, -1 none
        int Top = -1;        // placement asked for by the tiling; -1 none
        int Left = -1;
        int Height = -1;
        int Width = -1;
        TDateTime TimeStamp;  // when the owner last refreshed the record
    };

    TProcRegData(TUtility* hub, int instanceId);
    ~TProcRegData();
    TProcRegData(const TProcRegData&) = delete;
    TProcRegData& operator=(const TProcRegData&) = delete;

    // The defaults: this process, no window, running, no requests, instance 0, now.
    void Initialise();
    // Read or write the section of RegData->ProcessId; a record of process 0 is neither.
    bool ReadFromRegistry();
    bool WriteToRegistry();

    // Each writes the record when the value differs from the field; a failed write is reported
    // ("Unable to Write Application Registry Data") and the field keeps the new value.
    void SetHandle(int handle);
    void SetRunning(bool running);
    void SetMinimised(bool minimised);
    void SetBringToFront(bool bringToFront);
    void SetCloseWindow(bool closeWindow);
    void SetWebServerStarted(bool started);
    void SetStartStop(int startStop);
    void SetTimestamp(TDateTime timeStamp);

    std::unique_ptr<TMutex> Mutex;
    std::unique_ptr<IniFile> Ini;
    TUtility* Utility = nullptr;  // not owned; null: failures are not reported
    std::unique_ptr<TRegData> RegData;

};

class TProcRegDataList
{
public:
    // Reads the list at once and becomes the list every hub made afterwards takes.
    explicit TProcRegDataList(TUtility* hub);
    ~TProcRegDataList();
    TProcRegDataList(const TProcRegDataList&) = delete;
    TProcRegDataList& operator=(const TProcRegDataList&) = delete;

    bool Initialise();
    bool Clear();
    // Rebuilds the list from the state file: a record for each section of a running copy of the
    // program (this process always counts as one); the section of a process that has ended is
    // erased. This process's record is created and written when missing. False when the
    // processes cannot be listed (the list is kept) or the reading failed part way.
    bool ReadFromRegistry();
    TProcRegData* Find(int processId) const;
    TProcRegData* operator[](int index) const;
    int GetCount() const;

    std::unique_ptr<TMutex> Mutex;
    std::unique_ptr<IniFile> Ini;
    TUtility* Utility = nullptr;
    std::vector<std::unique_ptr<TProcRegData>> Records;
    TProcRegData* OwnRecord = nullptr;  // this process's record, one of Records
};

class TInstRegDataList;

// The lists every hub takes when it is made. A list registers itself when it is made and
// withdraws when it goes, so no hub takes a list that no longer exists.
void PublishRecordList(TProcRegDataList* list);
void PublishRecordList(TInstRegDataList* list);
void WithdrawRecordList(TProcRegDataList* list);
void WithdrawRecordList(TInstRegDataList* list);

// The state file's time stamp text, "yyyy-mm-dd hh:nn:ss", or the date alone at midnight (so 0
// is "1899-12-30"); the same on every machine and in every locale.
std::string RecordTimeStampText(TDateTime value);
// False (value untouched) when the text is in neither form.
bool ParseRecordTimeStamp(const std::string& text, TDateTime& value);

namespace record_detail {

// The retry protocol of every record access: up to five attempts, each followed on failure by a
// pause of 80 ms plus 0 to 39 ms; attempt() throws to fail. After the fifth failure raises
// "Unable to access Data File - " and the system's text of the last error.
void WithRetries(const std::function<void()>& attempt);

// A record's read or write: under where's guard, does nothing (false) for the record key 0;
// otherwise takes the "State" lock (lockFailure when it cannot) and runs attempt with the
// retries above. True when an attempt succeeded; failures are reported and give false.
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
        if (!write())
            throw Exception("Unable to Write Application Registry Data");
    });
}

// The state file of the records: the hub's data folder, or the data folder itself without a hub.
std::string StateFileName(TUtility* hub);

} // namespace record_detail
