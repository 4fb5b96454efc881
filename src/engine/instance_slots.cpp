#include "engine/instance_slots.h"

#include "platform/exception.h"
#include "platform/ini_file.h"
#include "platform/process_list.h"
#include "platform/registry_store.h"
#include "platform/termination_signals.h"
#include "runtime/system/command_line.h"
#include "runtime/shared/closing_waits.h"
#include "runtime/shared/inst_reg_data.h"
#include "runtime/shared/log.h"
#include "runtime/shared/mutex.h"
#include "runtime/shared/proc_reg_data.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

constexpr const char* Section = "Application";
constexpr const char* WinlogonKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\";

std::uint32_t SlotBit(int slot)
{
    return std::uint32_t{1} << ((slot - 1) & 31);
}

void AcquireStartStop(TUtility& hub)
{
    TMutex* mutex = hub.StartStopMutex.get();
    if (!mutex || !mutex->Acquire(TMutex::LockWait()))
        throw Exception("Unable to Acquire StartStop Mutex - " +
                        std::string(std::strerror(mutex ? static_cast<int>(mutex->LastError) : EINVAL)));
}

// The kiosk keys of the state file: "AutoRestartShell" follows "Kiosk On Startup" at every start,
// and the shell is stopped once when asked for. A failed registry write changes nothing else.
void ApplyKioskKeys(TUtility& hub)
{
    bool kioskMode = false;
    bool kioskOnStartup = false;
    hub.ReadStateBool(Section, "Kiosk Mode", kioskMode, true);
    hub.ReadStateBool(Section, "Kiosk On Startup", kioskOnStartup, true);
    hub.WriteRegInteger(WinlogonKey, "AutoRestartShell", kioskOnStartup ? 0 : 1, true, TRootKey::LocalMachine);
    // Without a configured shell program nothing runs to be stopped, so "Kiosk Mode" stays off.
    if (kioskOnStartup && !kioskMode && hub.IsShellRunning() && hub.SetShellRunning(false))
        hub.WriteStateBool(Section, "Kiosk Mode", true, true);
}

// What the slot records say: bits of the mask whose record names a process that is not a running
// copy (a copy that was killed leaves its bit set, and only the records tell its bit from those of
// the copies still running), and the slots whose record names another running copy. Read afresh
// in one read; a slot without a readable record keeps its bit.
void ReadSlotRecords(TUtility& hub, const std::vector<int>& running, TSlotState& state)
{
    if (!hub.StateIni)
        return;
    const IniFile::Snapshot records = hub.StateIni->Read();
    const int self = static_cast<int>(::getpid());
    for (int slot = 1; slot <= MaxInstanceSlots; ++slot) {
        const int holder = records.ReadInteger("Quorvane" + std::to_string(slot), "ProcessId", -1);
        const bool runs = holder > 0 && std::find(running.begin(), running.end(), holder) != running.end();
        if (runs && holder != self)
            state.Live |= SlotBit(slot);
        if ((state.Mask & SlotBit(slot)) != 0 && (holder == 0 || (holder > 0 && !runs)))
            state.Vacated |= SlotBit(slot);
    }
}

} // namespace

TSlotChoice ChooseInstanceSlot(const TSlotState& state)
{
    TSlotChoice choice;
    std::uint32_t mask = state.MaskRead ? state.Mask & ~state.Vacated : 0;
    int requested = state.MaskRead ? state.Requested : 0;
    if (!state.MaskRead) {
        // Slot 1 whatever was asked, unless a running copy holds it.
    } else if (state.ProcessCount <= 1) {
        choice.FirstInstance = requested == 0;
        mask = 0;
    } else if (requested == 0 && state.FirstInstanceRead && state.FirstInstance) {
        choice.FirstInstance = true;
    }
    const std::uint32_t taken = mask | state.Live;
    if (requested != 0) {
        choice.Slot = requested;
    } else {
        choice.Slot = 1;
        while (choice.Slot <= MaxInstanceSlots && (taken & SlotBit(choice.Slot)) != 0)
            ++choice.Slot;
    }
    if (choice.Slot > MaxInstanceSlots || (taken & SlotBit(choice.Slot)) != 0) {
        choice.Refused = true;
        choice.FirstInstance = false;
        choice.Mask = state.Mask;
        return choice;
    }
    // The live slots only steer the choice: their bits are their copies' to set and clear (a copy
    // that has just given its slot back may still be running).
    choice.Mask = (state.MaskRead ? mask : state.Mask) | SlotBit(choice.Slot);
    return choice;
}

int RequestedSlot(const std::vector<std::string>& switches)
{
    for (const std::string& entry : switches) {
        if (entry.rfind("-i=", 0) != 0)
            continue;
        const int slot = StrToIntSafe(entry.substr(3));
        return slot >= 1 && slot <= MaxInstanceSlots ? slot : 0;
    }
    return 0;
}

namespace {

// What the box says when a copy cannot take its slot: what failed, and the data folder with the
// system's reason when the folder cannot be written (read-only, not allowed, gone), since a copy
// that cannot write there cannot log either.
std::string SlotRefusal(const std::string& dataFolder, const std::string& message)
{
    std::string text = "Unable to Initialise Instances - " + message;
    if (::access(dataFolder.c_str(), W_OK) != 0)
        text += "\nThe data folder \"" + dataFolder + "\" cannot be written: " + std::strerror(errno);
    return text;
}

} // namespace

bool InitialiseInstances(TUtility& hub, bool& firstInstance, std::string& refusal)
{
    firstInstance = false;
    refusal.clear();
    std::unique_ptr<TProcRegDataList> processes;
    std::unique_ptr<TInstRegDataList> instances;
    bool acquired = false;
    bool ok = false;
    try {
        AcquireStartStop(hub);
        acquired = true;

        TSlotState state;
        std::vector<std::string> switches;
        if (hub.ParseCommandLine(switches))
            state.Requested = RequestedSlot(switches);

        // The lists publish themselves on the hub; on success the engine takes them over.
        processes = std::make_unique<TProcRegDataList>(&hub);
        instances = std::make_unique<TInstRegDataList>(&hub);
        hub.ProcRegData = processes.get();
        hub.InstRegData = instances.get();

        // Counted again under the lock: a copy that started since the hub counted holds a slot now.
        // The copies are the records the list has just read, this process's own among them.
        std::vector<int> running;
        for (const auto& record : processes->Records)
            running.push_back(record->RegData->ProcessId);
        hub.ProcessCount = static_cast<int>(running.size());
        int mask = 0;
        state.MaskRead = hub.ReadStateInteger(Section, "StartupInstance", mask, false);
        state.Mask = static_cast<std::uint32_t>(mask);
        ReadSlotRecords(hub, running, state);
        state.ProcessCount = hub.ProcessCount;
        if (state.MaskRead && state.Requested == 0 && state.ProcessCount > 1)
            state.FirstInstanceRead = hub.ReadStateBool(Section, "FirstInstance", state.FirstInstance, false);

        const TSlotChoice choice = ChooseInstanceSlot(state);
        if (choice.Refused) {
            refusal = TooManyInstances;
            throw Exception(refusal);
        }
        firstInstance = choice.FirstInstance;
        if (!hub.WriteStateInteger(Section, "StartupInstance", static_cast<int>(choice.Mask), true) ||
            !hub.WriteStateBool(Section, "FirstInstance", false, true))
            throw Exception("Unable to access Data File.");
        hub.InstanceId = choice.Slot;

        TInstRegData* own = instances->Find(choice.Slot);
        if (!own) {
            auto record = std::make_unique<TInstRegData>(&hub, 0);
            if (!record->WriteToRegistry())
                throw Exception("Unable to access Data File.");
            own = record.get();
            instances->Records.push_back(std::move(record));
        }
        instances->OwnRecord = own;

        TProcRegData* process = processes->OwnRecord;
        if (!process)
            throw Exception("Unable to access Data File.");
        process->RegData->InstanceId = choice.Slot;
        own->RegData->ProcessId = process->RegData->ProcessId;
        if (!process->WriteToRegistry() || !own->WriteToRegistry())
            throw Exception("Unable to access Data File.");

        ApplyKioskKeys(hub);
        ok = true;
    } catch (const Exception& e) {
        if (refusal.empty())
            refusal = SlotRefusal(hub.DataFolder, e.Message());
    } catch (const std::exception& e) {
        refusal = SlotRefusal(hub.DataFolder, e.what());
    } catch (...) {
        refusal = SlotRefusal(hub.DataFolder, "Unknown Exception");
    }
    // A stop that ended the wait for the lock is no refusal.
    if (!acquired && TerminationRequested())
        refusal.clear();
    // A copy that does not start leaves no process record behind (its bit, when written, is
    // given back by TInstanceSlot).
    if (!ok && processes && processes->OwnRecord && processes->OwnRecord->RegData)
        processes->OwnRecord->EraseFromRegistry();
    if (acquired)
        hub.StartStopMutex->Release();
    if (ok) {
        processes.release();
        instances.release();
    } else {
        hub.ProcRegData = nullptr;
        hub.InstRegData = nullptr;
    }
    return ok;
}

bool ReleaseInstanceSlot(TUtility& hub)
{
    // A copy whose start ended before it had a slot or a record (a stop while it waited for the
    // lock, a refusal) has nothing to give back, and no lock to wait for.
    if (hub.InstanceId == 0 && !hub.GetProcRegData())
        return true;
    // Copies ended together queue here for the same locks; each must get them, closing or not.
    TWaitThroughClosing waitForTheLocks;
    return hub.Guard("TCorvaForm::FormClose", [&] {
        AcquireStartStop(hub);
        TMutexRelease release(*hub.StartStopMutex);
        // The state lock is waited for once for the whole release: the record and the slot's bits
        // below take it again through this hold at once. A lock that another process keeps past
        // that wait leaves both behind (the next start clears a dead copy's), said in the log.
        TUtility* sink = hub.StateMutex->Hub;
        hub.StateMutex->Hub = nullptr;
        const bool stateLocked = hub.StateMutex->Acquire(TMutex::LockWait());
        hub.StateMutex->Hub = sink;
        if (!stateLocked) {
            if (hub.Log)
                hub.Log->WriteRecord(hub.InstanceId == 0
                                         ? std::string("The process record was not erased: the state file stayed locked")
                                         : "The instance slot " + std::to_string(hub.InstanceId) +
                                               " was not released: the state file stayed locked");
            throw Exception("Unable to access Data File.");
        }
        TMutexRelease stateRelease(*hub.StateMutex);
        // Erased first and under the same lock: a copy starting now finds neither the record nor,
        // once it may look, the bit.
        if (TProcRegData* process = hub.GetProcRegData(); process && process->RegData)
            process->EraseFromRegistry();
        if (hub.InstanceId == 0)
            return;
        int mask = 0;
        if (!hub.ReadStateInteger(Section, "StartupInstance", mask, true))
            throw Exception("Unable to access Data File.");
        mask = static_cast<int>(static_cast<std::uint32_t>(mask) & ~SlotBit(hub.InstanceId));
        if (!hub.WriteStateInteger(Section, "StartupInstance", mask, true))
            throw Exception("Unable to access Data File.");
        if (mask == 0)
            hub.WriteStateBool(Section, "FirstInstance", true, true);
        if (hub.Log)
            hub.Log->WriteRecord("Instance slot " + std::to_string(hub.InstanceId) + " released");
    });
}

bool TInstanceSlot::Claim(bool& firstInstance, std::string& refusal)
{
    const bool claimed = InitialiseInstances(hub_, firstInstance, refusal);
    if (!claimed)
        Release();
    return claimed;
}

bool TInstanceSlot::Release()
{
    if (released_)
        return result_;
    released_ = true;
    result_ = ReleaseInstanceSlot(hub_);
    return result_;
}

std::uint32_t TicksSince(std::uint32_t start, std::uint32_t now)
{
    // Unsigned arithmetic is modulo 2^32: 2^32 - start + now after a wrap.
    return now - start;
}
