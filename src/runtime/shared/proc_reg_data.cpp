#include "runtime/shared/proc_reg_data.h"

#include "platform/exception.h"
#include "platform/file_modes.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/ini_file_cache.h"
#include "platform/named_lock.h"
#include "platform/process_list.h"
#include "runtime/shared/inst_reg_data.h"
#include "runtime/shared/live_copies.h"
#include "runtime/shared/mutex.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <chrono>
#include <random>
#include <thread>
#include <type_traits>
#include <unistd.h>

namespace {

const char* const ProcessLockFailure = "Unable to acquire Process Data Mutex";

// The record's keys as written over the file's section. A record read from the file (read set)
// writes only the keys its holder changed since: copies write each other's records (placements,
// requests, the stale clean-up), and a stale copy of the other keys would undo a write made
// between this holder's read and its write. Taking a request back (the placement, "BringToFront",
// "CloseWindow", "StartStop" set to none) is written only while the file still holds the request
// that was read: one written since is a new request and stands for the next tick.
void WriteKeys(IniFile::Snapshot& ini, const std::string& section, const TProcRegData::TRegData& data,
               const TProcRegData::TRegData* read)
{
    using TRegData = TProcRegData::TRegData;
    const bool whole = !read || !ini.SectionExists(section);
    const auto changed = [&](auto TRegData::*field) { return whole || data.*field != read->*field; };
    // A request key back at its "none" value whose file value is no longer the one read.
    const auto overtaken = [&](const char* key, auto TRegData::*field, const auto& none) {
        if (whole || data.*field != none)
            return false;
        if constexpr (std::is_same_v<std::decay_t<decltype(none)>, bool>)
            return ini.ReadBool(section, key, read->*field) != read->*field;
        else
            return ini.ReadInteger(section, key, read->*field) != read->*field;
    };
    const auto flag = [&](const char* key, bool TRegData::*field, bool request = false) {
        if (changed(field) && !(request && overtaken(key, field, false)))
            ini.WriteBool(section, key, data.*field);
    };
    const auto number = [&](const char* key, int TRegData::*field, bool request = false) {
        if (changed(field) && !(request && overtaken(key, field, -1)))
            ini.WriteInteger(section, key, data.*field);
    };
    number("ProcessId", &TRegData::ProcessId);
    number("Handle", &TRegData::Handle);
    flag("Running", &TRegData::Running);
    flag("Minimised", &TRegData::Minimised);
    flag("BringToFront", &TRegData::BringToFront, true);
    flag("CloseWindow", &TRegData::CloseWindow, true);
    flag("WebServerStarted", &TRegData::WebServerStarted);
    number("InstanceId", &TRegData::InstanceId);
    number("StartStop", &TRegData::StartStop, true);
    // The placement is one request: its four keys go together.
    static constexpr std::pair<const char*, int TRegData::*> Placement[] = {
        {"Top", &TRegData::Top}, {"Left", &TRegData::Left}, {"Height", &TRegData::Height}, {"Width", &TRegData::Width}};
    bool placementChanged = false, placementOvertaken = false;
    for (const auto& [key, field] : Placement) {
        placementChanged = placementChanged || changed(field);
        placementOvertaken = placementOvertaken || (!whole && ini.ReadInteger(section, key, -1) != read->*field);
    }
    const bool takenBack = std::all_of(std::begin(Placement), std::end(Placement),
                                       [&](const auto& key) { return data.*key.second < 0; });
    if (placementChanged && !(takenBack && placementOvertaken))
        for (const auto& [key, field] : Placement)
            ini.WriteInteger(section, key, data.*field);
    const std::string stamp = RecordTimeStampText(data.TimeStamp);
    if (whole || stamp != RecordTimeStampText(read->TimeStamp))
        ini.WriteString(section, "TimeStamp", stamp);
    if (changed(&TRegData::StartTime))
        ini.WriteString(section, "StartTime", std::to_string(data.StartTime));
}

// The start time a section records; fallback when it says none or nothing readable.
unsigned long long ReadStartTime(const IniFile::Snapshot& ini, const std::string& section,
                                 unsigned long long fallback)
{
    const std::string text = TrimText(ini.ReadString(section, "StartTime", ""));
    if (text.empty() || text.size() > 20 || GetDigitsOf(text, false) != text)
        return fallback;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0 ? value : fallback;
}

void ReadKeys(const IniFile::Snapshot& ini, const std::string& section, TProcRegData::TRegData& data)
{
    data.ProcessId = ini.ReadInteger(section, "ProcessId", data.ProcessId);
    data.Handle = ini.ReadInteger(section, "Handle", data.Handle);
    data.Running = ini.ReadBool(section, "Running", data.Running);
    data.Minimised = ini.ReadBool(section, "Minimised", data.Minimised);
    data.BringToFront = ini.ReadBool(section, "BringToFront", data.BringToFront);
    data.CloseWindow = ini.ReadBool(section, "CloseWindow", data.CloseWindow);
    data.WebServerStarted = ini.ReadBool(section, "WebServerStarted", data.WebServerStarted);
    data.InstanceId = ini.ReadInteger(section, "InstanceId", data.InstanceId);
    data.StartStop = ini.ReadInteger(section, "StartStop", data.StartStop);
    data.Top = ini.ReadInteger(section, "Top", data.Top);
    data.Left = ini.ReadInteger(section, "Left", data.Left);
    data.Height = ini.ReadInteger(section, "Height", data.Height);
    data.Width = ini.ReadInteger(section, "Width", data.Width);
    ParseRecordTimeStamp(ini.ReadString(section, "TimeStamp", ""), data.TimeStamp);
    data.StartTime = ReadStartTime(ini, section, data.StartTime);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TProcRegData
// ---------------------------------------------------------------------------------------------

TProcRegData::TProcRegData(TUtility* hub, int instanceId) : Utility(hub)
{
    GuardedBy(Utility, "TProcRegData::TProcRegData", [&] {
        Mutex = std::make_unique<TMutex>(Utility, TUtility::MutexName("State"));
        Ini = record_detail::OpenStateFile(Utility);
        RegData = std::make_unique<TRegData>();
        Initialise();
        RegData->InstanceId = instanceId;
    });
}

TProcRegData::~TProcRegData() = default;

void TProcRegData::Initialise()
{
    GuardedBy(Utility, "TProcRegData::Initialise", [&] {
        *RegData = TRegData();
        RegData->ProcessId = static_cast<int>(::getpid());
        RegData->StartTime = ProcessStartTime(RegData->ProcessId);
        RegData->TimeStamp = Now();
        read_.reset();
    });
}

bool TProcRegData::ReadFromRegistry()
{
    const std::string section = std::to_string(RegData->ProcessId);
    const auto attempt = [&] {
        SetFileNormal(Ini->FileName());
        const IniFile::Snapshot ini = Ini->Read();
        ReadKeys(ini, section, *RegData);
        read_ = *RegData;
        SetFileHiddenReadOnly(Ini->FileName());
    };
    return record_detail::LockedAccess(Utility, "TProcRegData::ReadFromRegistry", RegData->ProcessId,
                                       *Mutex, ProcessLockFailure, attempt);
}

bool TProcRegData::WriteToRegistry()
{
    const std::string section = std::to_string(RegData->ProcessId);
    // One rewrite carries every key, so no reader ever sees half a record.
    const auto attempt = [&] {
        SetFileNormal(Ini->FileName());
        Ini->Edit([&](IniFile::Snapshot& ini) { WriteKeys(ini, section, *RegData, read_ ? &*read_ : nullptr); });
        read_ = *RegData;
        SetFileHiddenReadOnly(Ini->FileName());
    };
    return record_detail::LockedAccess(Utility, "TProcRegData::WriteToRegistry", RegData->ProcessId,
                                       *Mutex, ProcessLockFailure, attempt);
}

bool TProcRegData::EraseFromRegistry()
{
    const std::string section = std::to_string(RegData->ProcessId);
    const auto attempt = [&] {
        SetFileNormal(Ini->FileName());
        Ini->Edit([&](IniFile::Snapshot& ini) { ini.EraseSection(section); });
        SetFileHiddenReadOnly(Ini->FileName());
    };
    return record_detail::LockedAccess(Utility, "TProcRegData::EraseFromRegistry", RegData->ProcessId,
                                       *Mutex, ProcessLockFailure, attempt);
}

void TProcRegData::SetHandle(int handle)
{
    record_detail::SetAndWrite(Utility, "TProcRegData::SetHandle", RegData->Handle, handle,
                               [this] { return WriteToRegistry(); });
}

void TProcRegData::SetRunning(bool running)
{
    record_detail::SetAndWrite(Utility, "TProcRegData::SetRunning", RegData->Running, running,
                               [this] { return WriteToRegistry(); });
}

void TProcRegData::SetMinimised(bool minimised)
{
    record_detail::SetAndWrite(Utility, "TProcRegData::SetMinimised", RegData->Minimised, minimised,
                               [this] { return WriteToRegistry(); });
}

void TProcRegData::SetBringToFront(bool bringToFront)
{
    record_detail::SetAndWrite(Utility, "TProcRegData::SetBringToFront", RegData->BringToFront, bringToFront,
                               [this] { return WriteToRegistry(); });
}

void TProcRegData::SetCloseWindow(bool closeWindow)
{
    record_detail::SetAndWrite(Utility, "TProcRegData::SetCloseWindow", RegData->CloseWindow, closeWindow,
                               [this] { return WriteToRegistry(); });
}

void TProcRegData::SetWebServerStarted(bool started)
{
    record_detail::SetAndWrite(Utility, "TProcRegData::SetWebServerStarted", RegData->WebServerStarted, started,
                               [this] { return WriteToRegistry(); });
}

void TProcRegData::SetStartStop(int startStop)
{
    record_detail::SetAndWrite(Utility, "TProcRegData::SetStartStop", RegData->StartStop, startStop,
                               [this] { return WriteToRegistry(); });
}

void TProcRegData::SetTimestamp(TDateTime timeStamp)
{
    record_detail::SetAndWrite(Utility, "TProcRegData::SetTimestamp", RegData->TimeStamp, timeStamp,
                               [this] { return WriteToRegistry(); });
}

// ---------------------------------------------------------------------------------------------
// TProcRegDataList
// ---------------------------------------------------------------------------------------------

TProcRegDataList::TProcRegDataList(TUtility* hub) : Utility(hub)
{
    GuardedBy(Utility, "TProcRegDataList::TProcRegDataList", [&] {
        Mutex = std::make_unique<TMutex>(Utility, TUtility::MutexName("State"));
        Ini = record_detail::OpenStateFile(Utility);
        cache_ = std::make_unique<IniFileCache>(Ini->FileName());
        Initialise();
        ReadFromRegistry();
    });
}

TProcRegDataList::~TProcRegDataList()
{
    WithdrawRecordList(this);
    // The hub may be gone by now (the lists live until the process ends), so nothing is reported.
    Guarded("TProcRegDataList::~TProcRegDataLis", TReportFn(), [&] { Clear(); });
}

bool TProcRegDataList::Initialise()
{
    return GuardedBy(Utility, "TProcRegDataList::Initialise", [&] {
        OwnRecord = nullptr;
        if (Utility)
            Utility->ProcRegData = this;
        PublishRecordList(this);
    });
}

bool TProcRegDataList::Clear()
{
    return GuardedBy(Utility, "TProcRegDataList::Clear", [&] {
        OwnRecord = nullptr;
        while (!Records.empty())
            Records.erase(Records.begin());
    });
}

bool TProcRegDataList::ReadFromRegistry()
{
    // The file first, so that the copies looked up are those its sections name.
    std::shared_ptr<const IniFile::Snapshot> snapshot;
    if (!GuardedBy(Utility, "TProcRegDataList::ReadFromRegistry", [&] { snapshot = cache_->Current(); }))
        return false;
    const bool changed = snapshot != parsed_;
    if (changed) {
        sections_.clear();
        std::vector<std::string> sections;
        snapshot->ReadSections(sections);
        for (const std::string& name : sections)
            if (GetDigitsOf(name, false) == name)
                if (const int id = StrToIntSafe(name); id != 0)
                    sections_.push_back({id, ReadStartTime(*snapshot, name, 0)});
    }
    if (!copies_.Select(sections_, running_))
        return false;
    return GuardedBy(Utility, "TProcRegDataList::ReadFromRegistry", [&] {
        if (!changed && OwnRecord && running_ == runningRead_ && values_.size() == Records.size()) {
            for (std::size_t i = 0; i < Records.size(); ++i)
                Records[i]->read_ = *Records[i]->RegData = values_[i];
            PublishCopies();
            return;
        }
        Clear();
        parsed_ = snapshot;
        runningRead_ = running_;
        values_.clear();
        const int self = static_cast<int>(::getpid());
        std::vector<std::string> ended;
        for (const TRecordedProcess& section : sections_) {
            const int id = section.Pid;
            if (std::find(running_.begin(), running_.end(), id) == running_.end()) {
                ended.push_back(std::to_string(id));
                continue;
            }
            auto record = std::make_unique<TProcRegData>(Utility, 0);
            record->RegData->ProcessId = id;
            // Another process's record says when it started, or nothing.
            if (id == self)
                OwnRecord = record.get();
            else
                record->RegData->StartTime = 0;
            ReadKeys(*snapshot, std::to_string(id), *record->RegData);
            record->read_ = *record->RegData;
            Records.push_back(std::move(record));
        }
        // The sections of ended processes go in one rewrite: a file that collected many of them
        // would otherwise be rewritten once per section. No reader needs them gone, so the lock is
        // tried once on any thread: while another process holds it they are left to the next read
        // (the file is then parsed again, as if it had changed), and a configuration opened while
        // a copy stopped holding it does not wait for the pages' read of the copies.
        bool erase = false;
        if (!ended.empty()) {
            NamedLockWaits tryOnly(false);
            erase = record_detail::AcquireOrLeave(*Mutex, ProcessLockFailure);
            if (!erase)
                parsed_.reset();
        }
        if (erase) {
            TMutexRelease release(*Mutex);
            if (!SetFileNormal(Ini->FileName()))
                throw Exception("Unable to access Data File.");
            try {
                Ini->Edit([&](IniFile::Snapshot& ini) {
                    for (const std::string& name : ended)
                        ini.EraseSection(name);
                });
            } catch (...) {
                SetFileHiddenReadOnly(Ini->FileName());
                throw;
            }
            SetFileHiddenReadOnly(Ini->FileName());
        }
        // The own section must give this process's start time: one without it, or one left by an
        // earlier process of this id, names no running copy, and other copies would erase it.
        const unsigned long long own = ProcessStartTime(self);
        const auto recorded = std::find_if(sections_.begin(), sections_.end(),
                                           [self](const TRecordedProcess& section) { return section.Pid == self; });
        if (OwnRecord && recorded != sections_.end() && recorded->Start != own) {
            OwnRecord->RegData->StartTime = own;
            if (OwnRecord->read_)
                OwnRecord->read_->StartTime = recorded->Start;
            OwnRecord->WriteToRegistry();
        }
        if (Records.empty() || !OwnRecord) {
            auto record = std::make_unique<TProcRegData>(Utility, 0);
            record->WriteToRegistry();
            OwnRecord = record.get();
            Records.push_back(std::move(record));
        }
        for (const auto& record : Records)
            values_.push_back(*record->RegData);
        PublishCopies();
    });
}

void TProcRegDataList::PublishCopies() const
{
    if (!IsPublishedRecordList(this))
        return;
    std::vector<TLiveCopy> copies;
    copies.reserve(Records.size());
    for (const auto& record : Records)
        copies.push_back({record->RegData->ProcessId, record->RegData->StartTime, record->RegData->InstanceId});
    PublishLiveCopies(std::move(copies));
}

TProcRegData* TProcRegDataList::Find(int processId) const
{
    for (const auto& record : Records) {
        if (record->RegData && record->RegData->ProcessId == processId)
            return record.get();
    }
    return nullptr;
}

TProcRegData* TProcRegDataList::operator[](int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return Records[static_cast<std::size_t>(index)].get();
}

int TProcRegDataList::GetCount() const
{
    return static_cast<int>(Records.size());
}
