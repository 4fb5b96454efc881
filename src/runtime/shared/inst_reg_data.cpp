/*
 * Moves the records of the instance slots between memory and the shared state file. A TInstRegData
 * holds one slot's values in RegData and reads or writes the matching section under the "State"
 * mutex, while its setters pass through WriteToRegistry. TInstRegDataList builds such records from
 * a cached snapshot of the file, owns them, and points OwnRecord at the one of the hub's instance
 * number. It announces itself to the hub and as the published list before its first read, and
 * withdraws before its records are freed.
 */
#include "runtime/shared/inst_reg_data.h"

#include "platform/exception.h"
#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "platform/ini_file_cache.h"
#include "runtime/shared/mutex.h"
#include "runtime/shared/reg_data_access.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"

#include <cerrno>
#include <unistd.h>

namespace {

// Instance sections are this word and the slot number, letters exactly so.
const char* const SectionWord = "Quorvane";
// Longest configuration file name read back.
constexpr std::size_t MaxTextLength = 2047;

// Slot 3 gives "Quorvane3". The list's reading looks for the same word, so both must change
// together.
std::string SectionOf(int instanceId)
{
    return SectionWord + std::to_string(instanceId);
}

void WriteKeys(IniFile::Snapshot& ini, const std::string& section, const TInstRegData::TRegData& data)
{
    ini.WriteBool(section, "AutoReboot", data.AutoReboot);
    ini.WriteBool(section, "RecorderRebootStatus", data.RecorderRebootStatus);
    ini.WriteBool(section, "SecurityRebootStatus", data.SecurityRebootStatus);
    ini.WriteInteger(section, "ProcessId", data.ProcessId);
    ini.WriteInteger(section, "InstanceId", data.InstanceId);
    ini.WriteInteger(section, "WindowSize", data.WindowSize);
    ini.WriteString(section, "IniFileName", data.IniFileName);
}

// Each field's present value is the default for its key, so a key missing from the section leaves
// the field as it was. Callers therefore fill data with sensible values first.
void ReadKeys(const IniFile::Snapshot& ini, const std::string& section, TInstRegData::TRegData& data)
{
    data.AutoReboot = ini.ReadBool(section, "AutoReboot", data.AutoReboot);
    data.RecorderRebootStatus = ini.ReadBool(section, "RecorderRebootStatus", data.RecorderRebootStatus);
    data.SecurityRebootStatus = ini.ReadBool(section, "SecurityRebootStatus", data.SecurityRebootStatus);
    data.ProcessId = ini.ReadInteger(section, "ProcessId", data.ProcessId);
    data.InstanceId = ini.ReadInteger(section, "InstanceId", data.InstanceId);
    data.WindowSize = ini.ReadInteger(section, "WindowSize", data.WindowSize);
    data.IniFileName = ini.ReadString(section, "IniFileName", data.IniFileName).substr(0, MaxTextLength);
}

const char* const LockFailure = "Unable to acquire Instance Data Mutex";

} // namespace

// ---------------------------------------------------------------------------------------------
// TInstRegData
// ---------------------------------------------------------------------------------------------

TInstRegData::TInstRegData(TUtility* hub, int processId) : Utility(hub)
{
    GuardedBy(Utility, "TInstRegData::TInstRegData", [&] {
        Mutex = std::make_unique<TMutex>(Utility, TUtility::MutexName("State"));
        Ini = record_detail::OpenStateFile(Utility);
        RegData = std::make_unique<TRegData>();
        Initialise();
        // Set after Initialise, which puts in this process's id. The list passes 0 here, so a
        // section without a ProcessId key is not taken for one held by this process.
        RegData->ProcessId = processId;
    });
}

TInstRegData::TInstRegData(TInstRegData* source) : Utility(source ? source->Utility : nullptr)
{
    GuardedBy(Utility, "TInstRegData::TInstRegData", [&] {
        Mutex = std::make_unique<TMutex>(Utility, TUtility::MutexName("State"));
        Ini = record_detail::OpenStateFile(Utility);
        RegData = std::make_unique<TRegData>();
        // Has to run before CloneData, which keeps the process id it finds in RegData; Initialise
        // makes that this process's. A null source also leaves these defaults standing, as
        // CloneData throws before it copies.
        Initialise();
        CloneData(source);
    });
}

TInstRegData::~TInstRegData() = default;

void TInstRegData::Initialise()
{
    GuardedBy(Utility, "TInstRegData::Initialise", [&] {
        *RegData = TRegData();
        RegData->ProcessId = static_cast<int>(::getpid());
        RegData->InstanceId = Utility ? Utility->InstanceId : 1;
        RegData->IniFileName = Utility ? Utility->DataFolder + "Quorvane.ini" : std::string();
    });
}

bool TInstRegData::CloneData(TInstRegData* source)
{
    return GuardedBy(Utility, "TInstRegData::CloneData", [&] {
        if (!source || !source->RegData)
            throw Exception("Application Registry Data is Null");
        // The assignment below replaces the whole struct, so the id is put aside and restored:
        // process 500 cloning a record of process 300 stays 500.
        const int processId = RegData->ProcessId;
        *RegData = *source->RegData;
        RegData->ProcessId = processId;
    });
}

bool TInstRegData::ReadFromRegistry()
{
    // Fixed before the attempt, because ReadKeys can replace RegData->InstanceId with the value in
    // the file; a repeated attempt still reads the same section.
    const std::string section = SectionOf(RegData->InstanceId);
    const auto attempt = [&] {
        const IniFile::Snapshot ini = Ini->Read();
        // Without this test a missing section would pass for a good read, since ReadKeys would
        // simply leave every field at its present value.
        if (!ini.SectionExists(section))
            throw record_detail::NoRecord("Unable to read Instance Data");
        ReadKeys(ini, section, *RegData);
    };
    return record_detail::LockedAccess(Utility, "TInstRegData::ReadFromRegistry", RegData->InstanceId,
                                       *Mutex, LockFailure, attempt);
}

bool TInstRegData::WriteToRegistry()
{
    const std::string section = SectionOf(RegData->InstanceId);
    const auto attempt = [&] {
        // A file that is not there yet is made by the write itself.
        if (::access(Ini->FileName().c_str(), F_OK) == 0 && !SetFileNormal(Ini->FileName()))
            throw Exception("Unable to access Data File.");
        // Only the seven keys of this slot's section are set here. The file must be made writable
        // before this, as each completed write ends by making it read-only again.
        Ini->Edit([&](IniFile::Snapshot& ini) { WriteKeys(ini, section, *RegData); });
        SetFileHiddenReadOnly(Ini->FileName());
    };
    return record_detail::LockedAccess(Utility, "TInstRegData::WriteToRegistry", RegData->InstanceId,
                                       *Mutex, LockFailure, attempt);
}

void TInstRegData::SetAutoReboot(bool autoReboot)
{
    // The callback stores the whole record, not just this field, so other values changed in
    // RegData since the last write go to the file with it.
    record_detail::SetAndWrite(Utility, "TInstRegData::SetAutoReboot", RegData->AutoReboot, autoReboot,
                               [this] { return WriteToRegistry(); });
}

void TInstRegData::SetIniFileName(const std::string& fileName)
{
    record_detail::SetAndWrite(Utility, "TInstRegData::SetIniFileName", RegData->IniFileName, fileName,
                               [this] { return WriteToRegistry(); });
}

// ---------------------------------------------------------------------------------------------
// TInstRegDataList
// ---------------------------------------------------------------------------------------------

TInstRegDataList::TInstRegDataList(TUtility* hub) : Utility(hub)
{
    GuardedBy(Utility, "TInstRegDataList::TInstRegDataList", [&] {
        Mutex = std::make_unique<TMutex>(Utility, TUtility::MutexName("State"));
        Ini = record_detail::OpenStateFile(Utility);
        // Takes its path from Ini and is used by ReadFromRegistry, so it is made after the one and
        // before the other.
        cache_ = std::make_unique<IniFileCache>(Ini->FileName());
        Initialise();
        ReadFromRegistry();
    });
}

TInstRegDataList::~TInstRegDataList()
{
    // Comes before Clear so that the list is no longer the published one while its records are
    // being freed.
    WithdrawRecordList(this);
    // The hub may be gone by now (the lists live until the process ends), so nothing is reported.
    Guarded("TInstRegDataList::~TInstRegDataLis", TReportFn(), [&] { Clear(); });
}

bool TInstRegDataList::Initialise()
{
    return GuardedBy(Utility, "TInstRegDataList::Initialise", [&] {
        OwnRecord = nullptr;
        if (Utility)
            Utility->InstRegData = this;
        PublishRecordList(this);
    });
}

bool TInstRegDataList::Clear()
{
    return GuardedBy(Utility, "TInstRegDataList::Clear", [&] {
        // OwnRecord points into Records and owns nothing, so it is reset before the record it
        // names is destroyed.
        OwnRecord = nullptr;
        while (!Records.empty())
            Records.erase(Records.begin());
    });
}

bool TInstRegDataList::ReadFromRegistry()
{
    return GuardedBy(Utility, "TInstRegDataList::ReadFromRegistry", [&] {
        const std::shared_ptr<const IniFile::Snapshot> snapshot = cache_->Current();
        const int own = Utility ? Utility->InstanceId : 1;
        // The pointers are compared, not the contents; parsed_ keeps the old snapshot alive, so a
        // new one cannot turn up at the same address. A changed instance number forces a rebuild
        // because OwnRecord must be chosen again, and the sizes differ after a Clear from outside.
        if (snapshot == parsed_ && own == ownRead_ && values_.size() == Records.size()) {
            // The records stay where they are, so pointers to them remain valid, but unsaved
            // changes are lost: a WindowSize set to 3 in memory goes back to the 1 that was read.
            for (std::size_t i = 0; i < Records.size(); ++i)
                *Records[i]->RegData = values_[i];
            return;
        }
        // From here the old records are destroyed. A pointer obtained earlier from Find,
        // operator[] or OwnRecord must be fetched again after a rebuild.
        Clear();
        parsed_ = snapshot;
        ownRead_ = own;
        values_.clear();
        std::vector<std::string> sections;
        snapshot->ReadSections(sections);
        bool found = false;
        for (const std::string& name : sections) {
            // 8 is the length of SectionWord and has to follow it if the word changes.
            if (name.compare(0, 8, SectionWord) != 0)
                continue;
            const int number = StrToIntSafe(GetDigitsOf(name, false));
            if (number == 0)
                continue;
            found = true;
            auto record = std::make_unique<TInstRegData>(Utility, 0);
            // Set before ReadKeys so that a section without an InstanceId key keeps the number
            // from its name.
            record->RegData->InstanceId = number;
            if (number == own)
                OwnRecord = record.get();
            ReadKeys(*snapshot, SectionOf(number), *record->RegData);
            Records.push_back(std::move(record));
        }
        // The fresh record already has the hub's instance number from Initialise, and it is
        // written with process id 0.
        if (!found) {
            auto record = std::make_unique<TInstRegData>(Utility, 0);
            record->WriteToRegistry();
            OwnRecord = record.get();
            Records.push_back(std::move(record));
        }
        // Copied last, so that the fresh record is included and values_[i] belongs to Records[i];
        // the shortcut above relies on that pairing.
        for (const auto& record : Records)
            values_.push_back(*record->RegData);
    });
}

TInstRegData* TInstRegDataList::Find(int instanceId) const
{
    // Compares the number held in RegData, so a record whose InstanceId was changed in memory is
    // found under the new one.
    for (const auto& record : Records) {
        if (record->RegData && record->RegData->InstanceId == instanceId)
            return record.get();
    }
    return nullptr;
}

TInstRegData* TInstRegDataList::operator[](int index) const
{
    // With two records, 0 and 1 are valid while -1 and 2 give null. The list keeps ownership of
    // what it returns.
    if (index < 0 || index >= GetCount())
        return nullptr;
    return Records[static_cast<std::size_t>(index)].get();
}

int TInstRegDataList::GetCount() const
{
    return static_cast<int>(Records.size());
}
