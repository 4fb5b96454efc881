// The records of the instance slots in the shared state file: one section per slot that has been
// used ("Quorvane" and the slot number), outliving the process that wrote it so that the next
// copy in the slot takes up its configuration file, window scale and reboot states. Accessed
// under the same "State" lock and retry protocol as the process records (proc_reg_data.h).
#pragma once

#include "platform/ini_file.h"

#include <memory>
#include <string>
#include <vector>

class IniFileCache;
class TMutex;
class TUtility;

class TInstRegData
{
public:
    struct TRegData
    {
        int ProcessId = 0;  // the process that holds the slot
        bool AutoReboot = false;
        bool RecorderRebootStatus = false;  // the recorder was on when the automatic reboot began
        bool SecurityRebootStatus = false;  // the system was armed when the automatic reboot began
        int InstanceId = 1;
        int WindowSize = 1;
        std::string IniFileName;  // the slot's configuration file
    };

    TInstRegData(TUtility* hub, int processId);
    // A copy of every field of source but the process id, which is this process's.
    explicit TInstRegData(TInstRegData* source);
    ~TInstRegData();
    TInstRegData(const TInstRegData&) = delete;
    TInstRegData& operator=(const TInstRegData&) = delete;

    // The defaults: this process, no reboot states, the hub's instance number (1 without a hub),
    // scale 1, the data folder's "Quorvane.ini" ("" without a hub).
    void Initialise();
    bool CloneData(TInstRegData* source);
    // Read or write the section of RegData->InstanceId; slot 0 is neither. A read fails when the
    // section does not exist.
    bool ReadFromRegistry();
    bool WriteToRegistry();

    // Each writes the record when the value differs (the file name compared with its letter
    // case); a failed write is reported and the field keeps the new value.
    void SetAutoReboot(bool autoReboot);
    void SetIniFileName(const std::string& fileName);

    std::unique_ptr<TMutex> Mutex;
    std::unique_ptr<IniFile> Ini;
    TUtility* Utility = nullptr;  // not owned
    std::unique_ptr<TRegData> RegData;
};

class TInstRegDataList
{
public:
    // Reads the list at once and becomes the list every hub made afterwards takes.
    explicit TInstRegDataList(TUtility* hub);
    ~TInstRegDataList();
    TInstRegDataList(const TInstRegDataList&) = delete;
    TInstRegDataList& operator=(const TInstRegDataList&) = delete;

    bool Initialise();
    bool Clear();
    // Rebuilds the list from the sections "Quorvane<n>" (the word exactly so, n not 0), in file
    // order; the record of the hub's instance number is the own one. With no such section a
    // fresh record becomes the own one (written unless the instance number is still 0).
    // Instance sections are never erased. While the file and the instance number are as at the
    // last read, the records are kept, each set back to the values read.
    bool ReadFromRegistry();
    // The first record of the slot, in file order.
    TInstRegData* Find(int instanceId) const;
    TInstRegData* operator[](int index) const;
    int GetCount() const;

    std::unique_ptr<TMutex> Mutex;
    std::unique_ptr<IniFile> Ini;
    TUtility* Utility = nullptr;
    std::vector<std::unique_ptr<TInstRegData>> Records;
    TInstRegData* OwnRecord = nullptr;

private:
    std::unique_ptr<IniFileCache> cache_;
    std::shared_ptr<const IniFile::Snapshot> parsed_;  // the file as the records were read from it
    int ownRead_ = 0;                                  // the instance number they were read with
    std::vector<TInstRegData::TRegData> values_;       // each record's values as read
};
