// The engine's start-up sequence: the pending-reboot check, the configuration file, Initialise and
// the worker threads; the temporary folder and the default status text it needs.
#include "engine/corva.h"
#include "engine/corva_configuration_steps.h"

#include "alarmio/scheduler.h"
#include "alarmio/scheduler_thread.h"
#include "engine/autostart_entry.h"
#include "platform/atomic_file.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/folders.h"
#include "platform/named_lock.h"
#include "platform/paths.h"
#include "remote/ipc_thread.h"
#include "remote/remote.h"
#include "remote/remote_thread.h"
#include "runtime/shared/log.h"
#include "runtime/shared/mutex.h"
#include "runtime/shared/proc_reg_data.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "store/event_database.h"
#include "toolkit/dialog_service.h"
#include "toolkit/window_helpers.h"
#include "store/player_thread.h"
#include "notify/update_thread.h"
#include "video/camera.h"

#include <QWidget>

#include <cstdint>
#include <cstring>
#include <filesystem>

namespace {

constexpr int TempWaitMs = 32000;
constexpr int DesktopHeapTarget = 8192;
constexpr const char* BootIdFile = "/proc/sys/kernel/random/boot_id";

const char* const RebootQuestion =
    "Quorvane requires a Reboot  before it can be started.\r\nWould you like to Reboot now?";
const char* const RebootRequired =
    "Quorvane requires a Reboot before it can be started.\r\nThe application will now terminate.";
const char* const RebootFailed = "Unable to Reboot Windows.\r\nYou must run Quorvane as an Administrator to Reboot.\r\n"
                                 "The application will now terminate.";

const char* const LastAlertQuery =
    "SELECT [sequences].[trigger] FROM [sequences] LEFT JOIN [alerts] ON [sequences].[ROWID] = "
    "[alerts].[sequence] WHERE [alerts].[enabled] = 1 ORDER BY [alerts].[ROWID] DESC LIMIT 1;";

// Lifts every hold, so a thread held twice (its own hold and the engine's) runs too.
template <class Thread>
void ResumeFully(Thread* thread)
{
    while (thread && thread->Suspended())
        thread->Resume();
}

} // namespace

// ---- The pending-reboot mark ----------------------------------------------------------------

std::string TCorvaForm::TCorva::RebootMarkFile(const std::string& dataFolder)
{
    return dataFolder + "Quorvane_Security" + "_Reboot";
}

std::string TCorvaForm::TCorva::CurrentBootId()
{
    std::string id;
    if (!ReadWholeFile(BootIdFile, id))
        return "";
    return TrimText(id);
}

bool TCorvaForm::TCorva::RebootPending(const std::string& dataFolder)
{
    std::string marked;
    if (!ReadWholeFile(RebootMarkFile(dataFolder), marked))
        return false;
    // A mark from an earlier boot is stale: the machine has restarted since.
    const std::string boot = CurrentBootId();
    return !boot.empty() && TrimText(marked) == boot;
}

bool TCorvaForm::TCorva::MarkRebootPending(const std::string& dataFolder)
{
    const std::string boot = CurrentBootId();
    return !boot.empty() && WriteFileAtomic(RebootMarkFile(dataFolder), boot + "\n") == TWriteResult::Written;
}

// ---- Startup ----------------------------------------------------------------------------------

bool TCorvaForm::TCorva::Startup()
{
    bool started = false;
    GuardedReport("TCorvaForm::TCorva::Startup", [&] {
        if (RebootPending(Utility->DataFolder)) {
            if (Utility->IsAdministrator()) {
                const int answer =
                    Dialogs().MessageBox(RebootQuestion, "Reboot Required", TMsgIcon::Information, TMsgButtons::YesNo);
                if (answer == idYes) {
                    if (!Utility->ShutdownWindows("", "Windows is Shutting Down in 20 secs.", true, true, false, 20))
                        Dialogs().MessageBox(RebootFailed, "Reboot Error", TMsgIcon::Error, TMsgButtons::Ok);
                } else {
                    Dialogs().MessageBox(RebootRequired, "Reboot Required", TMsgIcon::Information, TMsgButtons::Ok);
                }
            } else {
                Dialogs().MessageBox(RebootRequired, "Reboot Required", TMsgIcon::Information, TMsgButtons::Ok);
            }
            return;
        }

        if (!GetIniFile())
            throw Exception("Unable to Select Configuration File.");
        if (TProcRegData* own = GetProcRegData()) {
            // The window's X id, by which other copies find it on the screen. Tried once: the
            // coordination tick writes it while the record says otherwise, so a copy stopped while
            // it holds the state file's lock does not hold this start.
            NamedLockWaits tryOnly(false);
            own->SetHandle(static_cast<int>(static_cast<std::uint32_t>(Form->Widget()->window()->winId())));
        }
        if (!BackupIniFile(false))
            throw Exception("Unable to Backup Configuration File: " + Utility->ExtractFileNameEx(IniFile, false));

        Configured = ReadFromIniFile();
        if (Configured)
            SetAutoStart();
        else
            Configured = WriteToIniFile();

        CheckEventDatabase();
        if (!Initialise())
            throw Exception("Unable to Configure System.");

        ResumeFully(Scheduler ? Scheduler->Configuration->SchedulerThread.get() : nullptr);
        ResumeFully(UpdateThread.get());
        ResumeFully(Remote ? Remote->RemoteThread.get() : nullptr);
        ResumeFully(PlayerThread.get());
        ResumeFully(IPCThread.get());
        started = true;
    });
    return started;
}

// ---- Initialise -------------------------------------------------------------------------------

bool TCorvaForm::TCorva::Initialise()
{
    bool initialised = false;
    GuardedReport("TCorvaForm::TCorva::Initialise", [&] {
        ConfigurationStep("start");
        const std::string dateFormat = USDateFormat ? "mm/dd/yyyy" : "dd/mm/yyyy";
        Utility->DateFormat = dateFormat;
        if (PlayerThread && PlayerThread->Utility)
            PlayerThread->Utility->DateFormat = dateFormat;

        Armed = false;
        Ready = true;
        DetectorAccepted = true;
        PendingSMS = PendingArchive = PendingEmail = PendingFTP = PendingRun = PendingOutputs = false;

        TempFolder = Utility->DataFolder + "Temp/";
        ClearTempFolder();
        SweepStaleTemporaries();
        FollowImageArchive();

        Form->OpenFileDialog->InitialDir = Utility->DataFolder;
        Form->OpenFileDialog->FileName = Utility->ExtractFileNameEx(IniFile, false);

        const std::string title = WindowTitle.empty() ? VersionedDefaultTitle() : WindowTitle;
        Form->SetCaption(title);
        SetApplicationTitle(title);
        // The label on the title bar shows the title; a caption of the bar itself would be drawn
        // a second time beside it.
        Form->TitleLabel->SetCaption(title);
        Form->TitlePanel->SetHint(title);
#if QV_HAVE_TRAY
        Form->JvTrayIcon->SetHint(title);
#endif
        Form->TitleLabel->SetBounds(Form->TitleLabel->Left(), Form->TitleLabel->Top(),
                                    Form->TitlePanel->Width() - Form->TitleLabel->Left() - 8,
                                    Form->TitleLabel->Height());

        ReadLastAlert();

        if (Configured) {
            const bool cameraEnabled = Camera->Configuration->Enabled;
            Form->StartStopButton->SetEnabled(cameraEnabled);
            Form->StartStopButtonTile->SetEnabled(cameraEnabled);
            Form->SysStartStopButton->SetEnabled(cameraEnabled);
#if QV_HAVE_TRAY
            Form->Start1->SetEnabled(cameraEnabled);
#endif
            SetStatusIndicators();
            // Capture devices are chosen by the video pipeline on the form; a network camera has
            // none to choose, and both start stopped with their counts reset.
            if (Camera->Configuration->NetworkMode)
                StartStopCamera(false, true, true);
            else
                Running = false;
        } else if (Log) {
            Log->WriteRecord("System not Configured");
        }

        if (!Log || !Log->DeleteOldEntries())
            throw Exception("Unable to delete old log entries");
        SetStatusMessage(false, "", 0, false, false, clWhite);
        Log->WriteRecord("Quorvane Security System successfully Initialised");
        Starting = false;
        initialised = true;
    });
    return initialised;
}

void TCorvaForm::TCorva::CheckEventDatabase()
{
    if (!EventDatabase)
        return;
    std::string why;
    if (EventDatabase->OpenDatabaseQuietly(why)) {
        EventDatabase->CloseDatabase(false);
        return;
    }
    // Busy or short of room for a moment, the file is still ours: its use says later what fails.
    // One that is not ours is never used; it is kept aside and an empty one takes its place.
    if (why.rfind(NotAnEventDatabase, 0) != 0)
        return;
    std::string text = "The event database " + EventDatabase->DatabasePath + " was refused: " + why + ".";
    std::string error;
    const std::string kept =
        SetRefusedDatabaseAside(Utility->DataFolder, ProgramFolder(), TCorvaDateTime(Now()), error);
    if (kept.empty())
        text += " It is kept where it is, and no alert can be stored: " + error;
    else if (!error.empty())
        text += " " + error;
    else
        text += " It was kept as " + kept + "; alerts are stored in a new, empty event database.";
    ReportError("TCorvaForm::TCorva::Startup", text, false, true);
    Dialogs().MessageBox(text, "Event Database Refused", TMsgIcon::Error, TMsgButtons::Ok);
}

void TCorvaForm::TCorva::ReadLastAlert()
{
    if (!EventDatabase || !EventDatabase->OpenDatabase(false))
        return;  // busy or unreadable: the last alert stays as it was
    TCorvaDateTime found;
    try {
        CppSQLite3Table table = EventDatabase->Database.GetTable(LastAlertQuery);
        if (table.RowCount() == 1 && table.FieldCount() == 1) {
            table.SetRow(0);
            const char* value = table.FieldValue(0);
            if (!value || !found.FromSqlStamp(value))
                found = TCorvaDateTime();
        }
    } catch (...) {
        found = TCorvaDateTime();
    }
    LastAlert = found;
    EventDatabase->CloseDatabase(false);
}

// ---- SetHeapSize --------------------------------------------------------------------------------

bool TCorvaForm::TCorva::SetHeapSize()
{
    // The desktop heap is a setting of one old system only; this system has nothing to enlarge.
    bool result = false;
    GuardedReport("TCorvaForm::TCorva::SetHeapSize", [&] {
        DesktopHeapSize = DesktopHeapTarget;
        result = true;
    });
    return result;
}

// ---- Start at log-on ----------------------------------------------------------------------------

void TCorvaForm::TCorva::SetAutoStart()
{
    // Nothing is reported: a desktop without an autostart folder simply does not start the program.
    Guarded("TCorvaForm::TCorva::SetAutoStart", TReportFn(), [&] {
        if (RunAtStartup)
            WriteAutostartEntry(OwnProgramFile(), Utility->InstanceId);
        else
            RemoveAutostartEntry(Utility->InstanceId);
    });
}
