// The records through which running copies of the program see each other, kept in the shared
// state file "QuorvaneData.ini" of the data folder: one section per running process, named by
// its process id, and the list of them. Every read, write and erase of a section holds the
// "State" lock (MTXQuorvaneState); a failed access is tried five times, 80 to 119 ms apart.
#pragma once

#include "platform/date_time.h"
#include "platform/ini_file.h"
#include "platform/process_list.h"
#include "runtime/shared/reg_data_access.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class IniFileCache;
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
        // When the process started (ProcessStartTime): with the id it names the process for good,
        // so a record whose id the kernel has given to another process names no running copy.
        // 0 in a record that does not say.
        unsigned long long StartTime = 0;
    };

    TProcRegData(TUtility* hub, int instanceId);
    ~TProcRegData();
    TProcRegData(const TProcRegData&) = delete;
    TProcRegData& operator=(const TProcRegData&) = delete;

    // The defaults: this process (its start time included), no window, running, no requests,
    // instance 0, now.
    void Initialise();
    // Read or write the section of RegData->ProcessId; a record of process 0 is neither. A record
    // that was read writes back only the keys changed since, and takes a request back only while
    // the file still holds the one it read; a new record, or one whose section is gone, writes
    // every key.
    bool ReadFromRegistry();
    bool WriteToRegistry();
    // Erases the section of RegData->ProcessId: the process is leaving.
    bool EraseFromRegistry();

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

private:
    friend class TProcRegDataList;
    std::optional<TRegData> read_;  // the values as last read or written; none for a new record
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
    // program, that is a section whose process still runs with the start time it records
    // (RecordedProcessRuns; this process always counts as one), whatever its executable is
    // called; the section of a process that has ended is erased. The copies found are published
    // for LiveCopies (live_copies.h) when this is the process's list. This process's record is created and written when missing. False when the
    // processes cannot be listed (the list is kept) or the reading failed part way.
    // While the file and the running copies are as at the last read, the records are kept (each
    // set back to the values read) and nothing is parsed or made again: the coordination timer
    // reads the list four times a second.
    bool ReadFromRegistry();
    TProcRegData* Find(int processId) const;
    TProcRegData* operator[](int index) const;
    int GetCount() const;

    std::unique_ptr<TMutex> Mutex;
    std::unique_ptr<IniFile> Ini;
    TUtility* Utility = nullptr;
    std::vector<std::unique_ptr<TProcRegData>> Records;
    TProcRegData* OwnRecord = nullptr;  // this process's record, one of Records

private:
    void PublishCopies() const;
    std::unique_ptr<IniFileCache> cache_;
    std::shared_ptr<const IniFile::Snapshot> parsed_;  // the file as the records were read from it
    std::vector<TRecordedProcess> sections_;  // the process sections of parsed_, in file order
    CopyProcessCheck copies_;
    std::vector<int> running_;      // this read's running copies among sections_
    std::vector<int> runningRead_;  // those the records were read with
    std::vector<TProcRegData::TRegData> values_;  // each record's values as read
};
