// TCorvaForm::TCorva: the engine of one running copy. It owns every module, the long-lived worker
// threads, the engine mutexes, the event database and the frame buffer, and holds the run-time
// state of the whole instance (the main window's modes, the alert state and its counters, the
// general settings and the instance's paths).
//
// The main form builds it in its constructor and frees it in its destructor; everything runs on
// the user-interface thread. Its operations come in families, each in its own source file:
//   corva_construction.cpp  construction, teardown, the keyboard-hook library, thread stop,
//                           the error reporter and the record accessors
//   corva_startup.cpp       the start-up sequence
//   corva_status.cpp        status line, indicators and control locking
//   corva_alert.cpp         the alert decision and the dispatch of alert actions
//   corva_media.cpp         frames, images, the camera folder and movies
//   corva_database.cpp      the event database
// Fields are grouped as the design lists them; comments give the value after construction.
#pragma once

#include "platform/app_message.h"
#include "platform/date_time.h"
#include "platform/guard.h"
#include "runtime/corva_date_time.h"
#include "toolkit/color.h"
#include "video/image.h"
#include "ui/main/corva_form.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TAlert;
class TCamera;
class TControl;
class TCorvaImageList;
class TCorvaWebServer;
class TCpuUsage;
class TEmail;
class TEmailThread;
class TEventDatabase;
class TEventLog;
class TFTP;
class TICSFTPThread;
class TIOInterface;
class TIPCThread;
class TImages;
class TInputPorts;
class TInstRegData;
class TInstRegDataList;
class TKeyPad;
class TLog;
class TMutex;
class TOutputPorts;
class TPlayerThread;
class TProcRegData;
class TProcRegDataList;
class TQVThread;
class TRecorder;
class TRemote;
class TRun;
class TSMS;
class TSMSThread;
class TScheduler;
class TSerial;
class TSwipeCard;
class TTimer;
class TUpdateThread;
class TUtility;

// One window of another running copy, as the camera grid's mouse handlers see it while tiling.
struct TWindowRect
{
    int SlotNumber = 0;
    AppReceiverId Handle = 0;
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

// One selected cell of the motion grid.
struct TGridCell
{
    int Column = -1;
    int Row = -1;
};

class TCorvaForm::TCorva
{
public:
    // Builds the engine for the main form; a failure is reported under "TCorvaForm::TCorva::TCorva"
    // and tells the application to terminate, leaving the engine partly built (Failed() true).
    explicit TCorva(TCorvaForm* form);
    // Frees only what was built, in the teardown order.
    virtual ~TCorva();
    TCorva(const TCorva&) = delete;
    TCorva& operator=(const TCorva&) = delete;

    // The error-callback form of the reporter, for the main thread's hub (data = the engine).
    static bool ReportError(void* engine, const std::string& where, const std::string& message, bool offer,
                            bool silent);
    // The engine's own reports.
    bool ReportError(const std::string& where, const std::string& message, bool offer = false, bool silent = false);

    // This process's record and this instance's record; null without the lists.
    TProcRegData* GetProcRegData() const;
    TInstRegData* GetInstRegData() const;

    // The keyboard-hook library (libRalvik.so in the program's folder).
    bool LoadKeyboardHookDLL();
    bool UnloadKeyboardHookDLL();
    bool HookKeyboard();
    bool UnhookKeyboard();
    // Where the library is looked for: the program's folder + "libRalvik.so" unless a test named
    // another file (an empty name restores the default).
    static std::string HookLibraryFile();
    static void SetHookLibraryFileForTesting(const std::string& path);

    // Stops a worker thread (terminate, wait up to 60 s while processing messages) and frees it,
    // even when the wait ran out (false then). A null thread gives true at once.
    bool StopThread(TQVThread* thread);
    template <class Thread>
    bool StopThread(std::unique_ptr<Thread>& thread)
    {
        return StopThread(static_cast<TQVThread*>(thread.release()));
    }

    // Empties the web server's camera folder of images of copies that no longer run and puts
    // this process's placeholder trigger image in place.
    bool ClearCameraFolder();

    // Scrolls a status text that is wider than the status line (the title-scroll timer's event).
    void ScrollTitle();

    // ---- Status message and thread results (corva_results.cpp) ----
    // With show, puts the text on the status bar's message area in that colour and clears it
    // after seconds (0: no limit); without, restores the default text.
    void SetStatusMessage(bool show, const std::string& text, int seconds, bool append, bool updateNow,
                          TColor colour);
    // Compares the versions the update thread fetched with the installed ones.
    //   reportLatest   also say so when the installed version is the newest
    //   reportErrors   show a failed check in a box
    bool CheckVersion(bool reportLatest, bool reportErrors);
    // Shows a stored image of the player in the player's pane; false when it cannot be read.
    bool ShowPlayerImage(const std::string& fileName);

    // Construction failed: the parts after the failing step do not exist, and the start-up
    // sequence must not run.
    bool Failed() const { return Failed_; }
    // While Ok or Apply saves the configuration (the pages' name for Quiet).
    bool SavingConfiguration() const { return Quiet; }

    TCorvaForm* Form = nullptr;  // not owned
    TUtility* Utility = nullptr;  // the main thread's hub; not owned
    std::unique_ptr<TSerial> SerialPorts;
    std::unique_ptr<TScheduler> Scheduler;
    TLog* Log = nullptr;  // the hub's log; not owned
    std::unique_ptr<TEventLog> EventLog;
    std::unique_ptr<TCamera> Camera;
    std::unique_ptr<TSMS> SMS;
    std::unique_ptr<TEmail> Email;
    std::unique_ptr<TImages> Images;
    std::unique_ptr<TRecorder> Recorder;
    std::unique_ptr<TFTP> FTP;
    std::unique_ptr<TRun> Run;
    std::unique_ptr<TInputPorts> InputPorts;
    std::unique_ptr<TSwipeCard> SwipeCard;
    std::unique_ptr<TKeyPad> KeyPad;
    std::unique_ptr<TOutputPorts> OutputPorts;
    std::unique_ptr<TRemote> Remote;
    std::unique_ptr<TCorvaWebServer> WebServer;
    std::unique_ptr<TMutex> TempMutex;
    // The event database: the connection and the "Data" mutex that orders the copies' access,
    // made and freed in the "Data" mutex's place among the mutexes.
    std::unique_ptr<TEventDatabase> EventDatabase;
    std::unique_ptr<TMutex> CameraMutex;
    std::unique_ptr<TMutex> ImageMutex;
    std::unique_ptr<TMutex> MMSImageMutex;
    std::unique_ptr<TMutex> ImagesMutex;
    std::unique_ptr<TMutex> TileMutex;
    std::unique_ptr<TCpuUsage> CpuUsage;
    std::unique_ptr<TUpdateThread> UpdateThread;
    std::unique_ptr<TPlayerThread> PlayerThread;
    std::unique_ptr<TIPCThread> IPCThread;
    std::unique_ptr<TIOInterface> IOInterface;
    // The process-wide record lists, taken over from start-up.
    std::unique_ptr<TProcRegDataList> ProcRegData;
    std::unique_ptr<TInstRegDataList> InstRegData;
    std::string DatabaseFile;  // data folder + "Quorvane.dat"

    // Network time-outs of [General] in ms.
    int EmailConnectTimeout = 0;
    int EmailSendTimeout = 0;
    int FtpConnectTimeout = 0;
    int FtpDeleteTimeout = 0;
    int FtpPwdTimeout = 0;
    int FtpChdirTimeout = 0;
    int FtpListTimeout = 0;
    int FtpSizeTimeout = 0;
    int FtpSendTimeout = 0;
    int FtpReceiveTimeout = 0;

    int ScrollPosition = 0;  // 1-based start of the visible part of a scrolling status text
    int MaxAlerts = 0;
    int MaxAlertsPeriod = 0;  // hours
    int AlertCount = 0;  // alerts in the current alert period
    TDateTime AlertPeriodStart = 0;
    int DesktopHeapSize = 0;
    bool Pinned = false;
    bool FirstRun = false;
    bool HeapAdjusted = false;
    bool USDateFormat = false;
    bool VideoStopped = true;  // written only by the frame gate's start and stop
    bool VideoStarted = false;
    bool TempDriveLow = false;
    bool CheckForUpdates = false;
    bool MinimizeToTray = false;
    bool MinimizeAtStartup = false;
    bool TileOnStartup = false;
    bool KioskOnStartup = false;
    bool KioskMode = false;
    bool Running = false;
    bool Starting = true;  // until Initialise ends
    bool FillingPages = false;  // the pages' change handlers keep quiet
    bool Configuring = false;
    bool GridMode = false;
    bool PlayerMode = false;
    bool ContextHelp = false;
    bool SecurityLogMode = false;
    bool HelpAuthoring = false;
    bool Configured = false;
    bool AlertInProgress = false;
    bool Armed = false;
    bool Ready = false;
    bool DetectorAccepted = false;
    bool PendingSMS = false;
    bool PendingArchive = false;
    bool PendingEmail = false;
    bool PendingFTP = false;
    bool PendingRun = false;
    bool PendingOutputs = false;
    bool ForcedTrigger = false;
    TDateTime LastUpdateCheck = 0;
    bool NoActionEnabled = false;
    // The SMS, e-mail and FTP threads (the MMS-picture upload is an FTP thread) have exchanged
    // their data with the main form; tests and the MMS upload wait for them.
    bool SMSFinished = false;
    bool EmailFinished = false;
    bool FTPFinished = false;
    bool Quiet = false;
    bool LockOnTrigger = false;
    bool NotifyOnStart = false;
    bool NotifyOnStop = false;
    bool NotifyBySMS = false;
    bool NotifyByEmail = false;
    bool RunAtStartup = false;
    bool StartAtStartup = false;
    bool LockOnStartup = false;
    bool PreserveStatusAfterReboot = false;
    bool NotifyOnConnect = false;
    bool TileChanged = false;
    bool Stripped = false;
    bool ThumbnailMode = false;
    bool PaneFromThumbnail = false;
    bool ShowAllRequested = false;
    bool CloseAllRequested = false;
    bool ShutdownRequested = false;
    bool RebootDue = false;
    bool ControlsLocked = false;
    bool RebootEnabled = false;
    bool ShowAllFrames = true;
    TDateTime RebootTime = 0;
    TDateTime LastRebootTime = 0;
    int RebootDaysOfWeek = 0;  // bit 0 Monday .. bit 6 Sunday
    int TestsRunning = 0;  // settings tests running: 2 e-mail, 4 FTP upload, 8 SMS, 128 remote control
    int ConnectionCheckType = 0;
    int ConnectionCheckFails = 0;
    int ConnectionCheckPeriod = 0;
    std::string InternetCheckAddress;
    bool TitleDragging = false;
    int DragX = 0;
    int DragY = 0;
    std::int16_t SavedCursor = 0;
    TControl* CurrentSectionButton = nullptr;  // not owned
    std::vector<TControl*> SectionButtons;  // the five section buttons of the configuration pane
    int ActivationCountdown = 0;
    int NotificationCountdown = 0;
    int MotionCount = 0;
    int SearchHitCount = 0;
    int CancelCountdown = 0;
    int SMSThreadCount = 0;
    int EmailThreadCount = 0;
    int FTPThreadCount = 0;
    std::string TempFolder;
    std::string IniFile;
    std::string WindowTitle;
    std::string ConfigurationPassword;
    TDateTime FirstMotionTime = 0;
    TDateTime SearchFirstHitTime = 0;
    TDateTime LastResetTime = 0;
    TDateTime LastAlertTime = 0;
    bool UseHttpProxy = false;
    bool HttpProxyBasicAuth = false;
    int HttpProxyPort = 0;
    std::string HttpProxyServer;
    std::string HttpProxyUsername;
    std::string HttpProxyPassword;
    std::string WindowsUsername;
    std::string WindowsPassword;
    std::string TriggerImageCaption;
    bool UseFtpProxy = false;
    int FtpProxyPort = 0;
    std::string FtpProxyServer;
    std::string FtpProxyUsername;
    std::string FtpProxyPassword;
    // The action threads that reported last, by kind; owned by nobody: a thread frees itself
    // through the main form's done handler, or the one that stops it frees it.
    TQVThread* CurrentSMSThread = nullptr;
    TQVThread* CurrentEmailThread = nullptr;
    TQVThread* CurrentFTPThread = nullptr;
    int MaxPlayerImages = 0;
    int MaxImageDelta = 0;
    std::unique_ptr<TCorvaImageList> ImageBuffer;
    int MotionColumn = -1;
    int MotionRow = -1;
    std::unique_ptr<TTimer> TitleScrollTimer;
    bool DatabaseKeepOpen = false;
    bool CellSelecting = false;
    std::vector<TGridCell> SelectedCells;
    double MaxCpuUsage = 0.0;
    bool RefreshPending = false;
    TCorvaDateTime LastAlert;
    int ThumbnailLeft = -1;
    int ThumbnailTop = -1;
    int ThumbnailWidth = -1;
    int ThumbnailHeight = -1;
    bool MotionSearch = false;
    bool MotionFound = false;
    void* HookLibrary = nullptr;
    using THookInstall = bool (*)(AppReceiverId window);
    using THookRemove = bool (*)();
    THookInstall InstallHook = nullptr;
    THookRemove RemoveHook = nullptr;
    bool HookLibraryLoaded = false;
    bool KeyboardHooked = false;
    int RestoreLeft = 0;
    int RestoreTop = 0;
    std::vector<TWindowRect> GridItems;  // the other copies' windows while tiling

    // Used by the alert, display and thread handlers.
    bool AlertRecorded = false;  // the alert of this notification period is in the event store
    bool TimedOut = false;
    bool SMSThreadActive = false;
    bool EmailThreadActive = false;
    bool FTPThreadActive = false;
    bool SMSSucceeded = false;
    bool EmailSucceeded = false;
    bool FTPSucceeded = false;
    bool IpCameraConnected = false;
    bool ThumbnailBeforeLog = false;
    bool GridMouseDown = false;
    std::vector<TGridCell> SavedCellSelection;  // what Cancel puts back into the grid's selection
    int RestoreWidth = 0;  // the normal window size, beside RestoreLeft/RestoreTop
    int RestoreHeight = 0;

    // The status bar's message area: the text it returns to, and the timer that clears a shown
    // message after its seconds.
    std::string DefaultStatusMessage;
    std::unique_ptr<TTimer> StatusMessageTimer;
    TImage PlayerImage;  // the stored image the player shows
    bool TileRequest = false;  // the next coordination tick tiles the copies' windows

private:
    void Construct(TCorvaForm* form);
    void LinkSectionButtons();

    // Runs an operation's body in the guard, its failure reported through the engine's reporter.
    template <class Body>
    bool GuardedReport(const char* where, Body&& body) noexcept
    {
        return Guarded(where, [this](const std::string& w, const std::string& m) { ReportError(w, m); },
                       std::forward<Body>(body));
    }

    bool Failed_ = false;
    bool constructing_ = false;  // reports ask in boxes of their own: the main form is not there yet
};
