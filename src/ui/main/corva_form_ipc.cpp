// The coordination of the running copies: every 250 ms each copy re-reads the shared records,
// keeps its own alive, clears the records of copies that stopped ticking, and carries out what
// other copies asked of it through the state file (tile, bring to front, start or stop, close,
// shut down). Also both sides of the handshake by which two tiled windows swap their slots.
#include "engine/corva.h"

#include "engine/place_grid.h"
#include "engine/window_fit.h"
#include "platform/application_state.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "platform/named_lock.h"
#include "remote/corva_web_server.h"
#include "runtime/settings_file.h"
#include "runtime/shared/inst_reg_data.h"
#include "runtime/shared/log.h"
#include "runtime/shared/mutex.h"
#include "runtime/shared/proc_reg_data.h"
#include "runtime/system/system_control.h"
#include "runtime/utility.h"
#include "store/recorder.h"
#include "toolkit/menu.h"
#include "ui/main/tile_scale.h"

#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// A record untouched for longer than this belongs to a copy that stopped ticking; the owner
// refreshes its own a little more often.
constexpr double StaleSeconds = 180;
constexpr double RefreshSeconds = 165;
// The tile lock is held only while one copy computes the places; a copy that cannot have it
// keeps its request for the next tick.
constexpr int TileWaitMs = 32000;
// The handshake's wait: about a second, in short sleeps, without handling messages.
constexpr int HandshakePolls = 100;
constexpr auto HandshakePause = std::chrono::milliseconds(10);
constexpr const char* HandshakeTimeout = "Tiled Window Swap IPC Handshake Timeout";
constexpr const char* SwapLockBusy = "Windows not swapped: another copy holds the state file, try again";

std::string SwapKey(int slot)
{
    return "Instance " + std::to_string(slot);
}

// The swap key as the handshake reads it: a missing or unreadable key is absent.
bool ReadSwapKey(TUtility& hub, int slot, int& value)
{
    return hub.ReadStateInteger("Application", SwapKey(slot), value, false);
}

// Polls the swap key until done says the handshake moved on; false after about a second.
template <class Done>
bool AwaitSwapKey(TUtility& hub, int slot, Done&& done)
{
    for (int poll = 0; poll < HandshakePolls; ++poll) {
        int value = 0;
        const bool present = ReadSwapKey(hub, slot, value);
        if (done(present, value))
            return true;
        std::this_thread::sleep_for(HandshakePause);
    }
    return false;
}

// Seconds by which when lies before now, whole days included; 0 or less for a time not before now.
double SecondsBefore(TDateTime when, TDateTime now)
{
    return (now - when) * 86400.0;
}

// This copy's records take the slot with its scale, and are written.
void MoveToSlot(TUtility& hub, TProcRegData& process, TInstRegData& instance, int slot, int scale)
{
    hub.InstanceId = slot;
    process.RegData->InstanceId = slot;
    instance.RegData->InstanceId = slot;
    instance.RegData->WindowSize = scale;
    process.WriteToRegistry();
    instance.WriteToRegistry();
}

} // namespace

void TCorvaForm::ConnectCoordination()
{
    IPCTimer->OnTimer = [this](TObject* sender) { IPCTimerTimer(sender); };
}

void TCorvaForm::IPCTimerTimer(TObject*)
{
    IPCTimer->SetEnabled(false);
    Handler("TCorvaForm::IPCTimerTimer", [&] { CoordinateCopies(); });
    // The orderly close switches the timer off for good, also when this tick closed the window.
    if (!coordinationStopped_ && !ApplicationTerminated())
        IPCTimer->SetEnabled(true);
}

void TCorvaForm::CoordinateCopies()
{
    TCorva& e = *Corva;
    TUtility& hub = *e.Utility;
    if (!e.ProcRegData || !e.InstRegData)
        return;
    const auto reread = [&] {
        e.ProcRegData->ReadFromRegistry();
        e.InstRegData->ReadFromRegistry();
    };
    // The lists are rebuilt by every re-read: this copy's records are looked up again after one.
    const auto own = [&]() -> TProcRegData& {
        TProcRegData* record = e.GetProcRegData();
        if (!record || !record->RegData)
            throw Exception("Unable to access Data File.");
        return *record;
    };
    const auto live = [&](const std::function<void(TProcRegData&)>& each) {
        for (const auto& record : e.ProcRegData->Records)
            if (record->RegData && record->RegData->Running)
                each(*record);
    };

    // The tick waits for no other process. It takes the state file's lock only when it is free at
    // once, and holds it for the records' reading and writing, so that every record access inside
    // finds it held; a copy stopped while it holds the lock costs this one its coordination until
    // it lets go, and nothing else. What acts at another copy's request (a swap's handshake, a
    // close, a start or stop, a shutdown) lets the lock go first and may wait as a command does;
    // whatever the tick would do after it runs without the lock and tries each access once.
    NamedLockWaits tryOnly(false);
    if (!coordinationLock_)
        coordinationLock_ = std::make_unique<TMutex>(&hub, TUtility::MutexName("State"));
    TMutex& stateLock = *coordinationLock_;
    if (!stateLock.Acquire(TMutex::LockWait()))
        return;
    struct TStateHold
    {
        TMutex& lock;
        ~TStateHold()
        {
            if (lock.IsAcquired())
                lock.Release();
        }
    } hold{stateLock};
    const auto act = [&](const std::function<void()>& action) {
        if (stateLock.IsAcquired())
            stateLock.Release();
        NamedLockWaits waits(true);
        action();
    };

    reread();
    // A swap answered and not taken is undone before anything else.
    if (swapUndo_) {
        UndoSwap();
        return;
    }
    // Another copy's window was dropped on this one: take its slot, or give it back. The rest of
    // the tick is the next one's.
    if (int initiator = 0; ReadSwapKey(hub, hub.InstanceId, initiator)) {
        AnswerSwap(initiator, stateLock);
        return;
    }

    // Kiosk keys saved while another process held the lock are stored before any is read back.
    if (e.FlushKioskKeys()) {
        if (bool kiosk = false; hub.ReadStateBool("Application", "Kiosk Mode", kiosk, false))
            e.KioskMode = kiosk;
    }
    // What the window's own steps left while another process held the lock: a request its start
    // or stop took back (unless another has been written since), the configuration's name, the
    // tile-scale steps and the requests of Start All or Stop All.
    if (e.StartStopTakenBack >= 0) {
        if (own().RegData->StartStop == e.StartStopTakenBack)
            own().SetStartStop(-1);
        e.StartStopTakenBack = -1;
    }
    e.FlushIniFileName();
    MakeTileSteps();
    e.SendStartStopRequests();

    const TDateTime now = Now();
    if (hub.SecondsBetween(own().RegData->TimeStamp, now) > RefreshSeconds)
        own().SetTimestamp(now);
    own().SetRunning(true);
    if (minimised_)
        own().SetMinimised(*minimised_);
    if (rebootStatusPending_)
        ClearRebootStatus();
    // The web server's start or stop marks the record only when the lock is free at once.
    if (e.WebServer)
        own().SetWebServerStarted(e.WebServer->Listening());
    // The window's id, by which other copies find this window on the screen (also again after
    // another copy cleared this record as stale).
    own().SetHandle(static_cast<int>(static_cast<std::uint32_t>(Widget()->window()->winId())));

    live([&](TProcRegData& record) {
        TProcRegData::TRegData& data = *record.RegData;
        if (SecondsBefore(data.TimeStamp, now) <= StaleSeconds)
            return;
        data.Handle = 0;
        data.Running = data.Minimised = data.BringToFront = data.CloseWindow = data.WebServerStarted = false;
        data.StartStop = data.Top = data.Left = data.Height = data.Width = -1;
        data.TimeStamp = 0;
        record.WriteToRegistry();
    });

    if (!RebootSlots(act))
        return;

    if (e.CloseAllRequested || e.ShutdownRequested) {
        e.CloseAllRequested = false;
        live([](TProcRegData& record) { record.SetCloseWindow(true); });
    }
    if (own().RegData->CloseWindow && !e.ShutdownRequested) {
        const bool kioskHolds = e.KioskMode;
        act([&] {
            ExitButtonClick(SysCloseButton);
            // Kiosk mode keeps the window; a request left standing would stop every later step.
            if (kioskHolds && e.GetProcRegData())
                own().SetCloseWindow(false);
        });
        return;
    }

    if (e.TileRequest && e.TileMutex && e.TileMutex->Acquire(TileWaitMs)) {
        TMutexRelease release(*e.TileMutex);
        e.TileRequest = false;
        TileCopies();
        e.ProcRegData->ReadFromRegistry();
    }

    TProcRegData::TRegData& placement = *own().RegData;
    int areaLeft = 0, areaTop = 0, areaWidth = 0, areaHeight = 0;
    const QRect area = UsableArea(e.KioskMode, areaLeft, areaTop, areaWidth, areaHeight)
                           ? QRect(areaLeft, areaTop, areaWidth, areaHeight)
                           : QRect();
    const QRect place = PlacementInArea(placement.Left, placement.Top, placement.Width, placement.Height, area);
    if (placement.Top >= 0 && placement.Left >= 0 && placement.Width >= 0 && placement.Height >= 0 &&
        e.Thumbnail(place.top(), place.left(), place.width(), place.height())) {
        TProcRegData& record = own();
        record.RegData->Top = record.RegData->Left = record.RegData->Width = record.RegData->Height = -1;
        record.WriteToRegistry();
        RaiseToFront();
    }

    if (e.ShowAllRequested) {
        e.ShowAllRequested = false;
        live([](TProcRegData& record) { record.SetBringToFront(true); });
    }
    if (own().RegData->BringToFront) {
        own().SetBringToFront(false);
        if (Widget()->isVisible() && !Widget()->isMinimized())
            RaiseToFront();
    }

    if (const int request = own().RegData->StartStop; request >= 0) {
        // Taken first, under the lock: the request is carried out once.
        own().SetStartStop(-1);
        if ((request == 0 && e.Running) || (request == 1 && !e.Running)) {
            e.AlertInProgress = false;
            e.CancelCountdown = 0;
            act([&] { StartStopButtonClick(StartStopButton); });
        }
    }

    for (TControl* control : std::initializer_list<TControl*>{SysMinButton, SysCloseAllButton, SysCloseButton,
                                                               OpenConfigButton, OpenConfigButtonTile,
                                                               PlayerFolderButton})
        control->SetEnabled(!e.KioskMode);
    for (TMenuItem* item : {Open1, SaveImage1, ShowLogFile1})
        item->SetEnabled(!e.KioskMode);

    // Without a configured shell program there is nothing to stop or start: the kiosk state is
    // the state file's alone, and tiling on every tick would follow.
    if (!ShellBackEnd().ShellPath(hub).empty() && hub.IsShellRunning() == e.KioskMode &&
        hub.SetShellRunning(!e.KioskMode))
        e.TileRequest = true;

    if (e.ShutdownRequested) {
        e.ShutdownRequested = false;
        act([&] {
            if (hub.ShutdownWindows("", "Quorvane Security System Shutting Down in 15 secs", true, false, false, 15)) {
                if (e.Log)
                    e.Log->WriteRecord("Quorvane Shutdown Successful");
                ExitButtonClick(SysCloseButton);
            } else if (e.Log) {
                // This copy's own close request, set above, closes it on the next tick.
                e.Log->WriteRecord("Quorvane Shutdown Failed");
            }
        });
    }
}

bool TCorvaForm::RebootSlots(const std::function<void(const std::function<void()>&)>& act)
{
    TCorva& e = *Corva;
    TInstRegData* slot = e.GetInstRegData();
    if (e.RebootDue && !e.RebootStarted) {
        e.RebootStarted = true;
        if (e.Log)
            e.Log->WriteRecord("Starting Automatic Reboot");
        for (const auto& process : e.ProcRegData->Records)
            if (process->RegData && process->RegData->Running)
                if (TInstRegData* marked = e.InstRegData->Find(process->RegData->InstanceId))
                    marked->SetAutoReboot(true);
        return true;
    }
    if (e.RebootDue || !slot || !slot->RegData || !slot->RegData->AutoReboot)
        return true;
    TInstRegData::TRegData& data = *slot->RegData;
    data.AutoReboot = false;
    data.SecurityRebootStatus = e.PreserveStatusAfterReboot && e.Running;
    data.RecorderRebootStatus = e.PreserveStatusAfterReboot && e.Recorder && e.Recorder->Configuration &&
                                e.Recorder->Configuration->RecordImages;
    slot->WriteToRegistry();
    act([&] {
        e.LastRebootTime = Now();
        e.WriteConfigurationValue("General", "Last Reboot Time",
                                  FormatDateTime(ConfigurationDateTimeForm, e.LastRebootTime));
        Close();
    });
    return false;
}

void TCorvaForm::TileCopies()
{
    TCorva& e = *Corva;
    // Afresh under the tile lock: a placement is written only where it differs from the record as
    // read, so the records must be those of now, not of the tick's start.
    e.ProcRegData->ReadFromRegistry();
    e.InstRegData->ReadFromRegistry();
    TGridRequests requests;
    int count = 0;
    for (const auto& slot : e.InstRegData->Records) {
        if (!slot->RegData)
            continue;
        const TProcRegData* process = e.ProcRegData->Find(slot->RegData->ProcessId);
        // A process that has moved to another slot (a swap) is tiled once, in the slot it holds.
        if (!process || !process->RegData || !process->RegData->Running || process->RegData->Minimised ||
            process->RegData->InstanceId != slot->RegData->InstanceId)
            continue;
        const int scale = TileScaleOf(e.Log, slot->RegData->InstanceId, slot->RegData->WindowSize);
        if (static_cast<int>(requests.size()) < scale)
            requests.resize(static_cast<std::size_t>(scale));
        requests[static_cast<std::size_t>(scale - 1)].emplace_back(slot->RegData->InstanceId, scale);
        ++count;
    }
    int rows = 0, columns = 0;
    TCorva::StartingGrid(count, rows, columns);
    TPlaceGrid grid(rows, columns);
    if (!e.TileWindows(requests, grid))
        return;
    int left = 0, top = 0, width = 0, height = 0;
    if (!UsableArea(e.KioskMode, left, top, width, height) || width <= 0 || height <= 0)
        return;
    const int cellWidth = width / grid.ColCount();
    const int cellHeight = height / grid.RowCount();
    for (const auto& list : requests)
        for (const TGridWindow& request : list) {
            const TInstRegData* slot = e.InstRegData->Find(request.Instance);
            TProcRegData* process = slot && slot->RegData ? e.ProcRegData->Find(slot->RegData->ProcessId) : nullptr;
            if (request.Column < 0 || !process || !process->RegData)
                continue;
            TProcRegData::TRegData& data = *process->RegData;
            data.Top = top + request.Row * cellHeight;
            data.Left = left + request.Column * cellWidth;
            data.Width = request.Scale * cellWidth;
            data.Height = request.Scale * cellHeight;
            process->WriteToRegistry();
        }
}

void TCorvaForm::RaiseToFront()
{
    // Briefly on top of every window, so that the window manager lets it past the active one.
    SetStayOnTop(true);
    SetStayOnTop(Corva->Pinned);
    BringToFront();
}

bool TCorvaForm::SwapTiledWindow(int slot)
{
    TCorva& e = *Corva;
    TUtility& hub = *e.Utility;
    if (!e.ProcRegData || !e.InstRegData)
        return false;
    // A swap answered and not taken is still to be undone, which waits for the state file's lock.
    if (swapUndo_) {
        e.SetStatusMessage(true, SwapLockBusy, 10);
        return false;
    }
    int scale = 1;
    const int own = hub.InstanceId;
    const std::string key = SwapKey(slot);
    {
        // The drop waits for no other process: while one holds the state file's lock (a copy
        // stopped in a debugger), the swap is not begun and the status line says so.
        NamedLockWaits tryOnly(false);
        e.ProcRegData->ReadFromRegistry();
        e.InstRegData->ReadFromRegistry();
        const TInstRegData* target = e.InstRegData->Find(slot);
        if (!target || !target->RegData)
            return false;
        scale = target->RegData->WindowSize;
        if (!hub.WriteStateInteger("Application", key, own, true)) {
            if (hub.StateMutex->LastError != ETIME)
                throw Exception("Unable to write Window Swap Instance value to registry");
            e.SetStatusMessage(true, SwapLockBusy, 10);
            return false;
        }
    }
    // The key goes in every case, so that a late answer finds the handshake over.
    struct TKeyRemoval
    {
        TUtility& hub;
        const std::string& key;
        bool done = false;
        void Remove()
        {
            if (!done)
                hub.DeleteStateValue("Application", key);
            done = true;
        }
        ~TKeyRemoval() { Remove(); }
    } removal{hub, key};
    if (!AwaitSwapKey(hub, slot, [](bool present, int value) { return !present || value < 1; }))
        throw Exception(HandshakeTimeout);
    TProcRegData* process = e.GetProcRegData();
    TInstRegData* instance = e.GetInstRegData();
    if (!process || !process->RegData || !instance || !instance->RegData)
        throw Exception("Unable to access Data File.");
    MoveToSlot(hub, *process, *instance, slot, scale);
    // At once: the responder waits only about a second for the key to go.
    removal.Remove();
    e.ProcRegData->ReadFromRegistry();
    e.InstRegData->ReadFromRegistry();
    ShowTileScale(scale);
    e.TileRequest = true;
    return true;
}

void TCorvaForm::AnswerSwap(int initiator, TMutex& stateLock)
{
    TCorva& e = *Corva;
    TUtility& hub = *e.Utility;
    const int own = hub.InstanceId;
    const TInstRegData* other = e.InstRegData->Find(initiator);
    TProcRegData* process = e.GetProcRegData();
    TInstRegData* instance = e.GetInstRegData();
    // No such slot: the key stays, and the initiator times out and deletes it.
    if (!other || !other->RegData || !process || !process->RegData || !instance || !instance->RegData)
        return;
    swapUndo_ = TSwapUndo{own, instance->RegData->WindowSize, initiator, *other->RegData};
    // Under the tick's lock: the moves and the acknowledgement are written at once.
    MoveToSlot(hub, *process, *instance, initiator, other->RegData->WindowSize);
    // Acknowledged by -1, written only into a key that is still there: a key the initiator has
    // already given up on must not leave two copies in one slot.
    const bool acknowledged = hub.WriteStateInteger("Application", SwapKey(own), -1, false);
    // The initiator takes its part under the lock. The window's thread waits for no other process:
    // each look tries the lock once, and one that finds it held sees the key still there.
    stateLock.Release();
    const bool taken = acknowledged && AwaitSwapKey(hub, own, [&hub](bool present, int) {
                           return !present && hub.StateMutex->LastError != ETIME;
                       });
    if (!taken) {
        // Undone at once when the lock is free, else by the next ticks.
        UndoSwap();
        throw Exception(HandshakeTimeout);
    }
    swapUndo_.reset();
    e.ProcRegData->ReadFromRegistry();
    e.InstRegData->ReadFromRegistry();
    ShowTileScale(e.GetInstRegData() && e.GetInstRegData()->RegData ? e.GetInstRegData()->RegData->WindowSize : 1);
}

bool TCorvaForm::UndoSwap()
{
    TCorva& e = *Corva;
    TUtility& hub = *e.Utility;
    TProcRegData* process = e.GetProcRegData();
    TInstRegData* instance = e.GetInstRegData();
    if (!swapUndo_ || !process || !process->RegData || !instance || !instance->RegData)
        return false;
    NamedLockWaits tryOnly(false);
    TMutex lock(&hub, TUtility::MutexName("State"));
    if (!lock.Acquire(TMutex::LockWait()))
        return false;
    TMutexRelease release(lock);
    const TSwapUndo undo = *swapUndo_;
    MoveToSlot(hub, *process, *instance, undo.Slot, undo.Scale);
    // The initiator's slot goes back to its holder too: a record naming this copy there would
    // leave the initiator out of every tiling.
    TInstRegData restored(&hub, undo.InitiatorRecord.ProcessId);
    *restored.RegData = undo.InitiatorRecord;
    restored.WriteToRegistry();
    hub.DeleteStateValue("Application", SwapKey(undo.Slot));
    swapUndo_.reset();
    return true;
}
