// TCorvaForm::TCorva: the engine of one running copy. It owns every module, the long-lived worker
// threads, the engine mutexes, the event database and the frame buffer, and holds the run-time
// state of the whole instance (the main window's modes, the alert state and its counters, the
// general settings and the instance's paths).
//
// The main form builds it in its constructor and frees it in its destructor; everything runs on
// the user-interface thread. Its operations come in families, each in its own source file:
//   corva_construction.cpp  construction, teardown, the keyboard-hook library, the error
//                           reporter and the record accessors
//   corva_camera.cpp        camera start and stop, the worker-thread stop
//   corva_startup.cpp       the start-up sequence
//   corva_status.cpp        status line, indicators, frame colours and control locking
//   corva_housekeeping.cpp  disk space, the temporary folder and the update check's boxes
//   corva_hot_keys.cpp      the window's hot keys and context help
//   corva_alert.cpp         the alert decision and the dispatch of alert actions
//   corva_notices.cpp       the notices the alert actions send
//   corva_media.cpp         frames, images, the camera folder and movies
//   corva_database.cpp      the event database
//   corva_configuration.cpp choosing, backing up, restoring from and merging the configuration file
//   corva_settings.cpp      reading and writing the general settings and every module's settings
//   corva_pages.cpp         filling the configuration pages and reading them back
// Fields are grouped as the design lists them; comments give the value after construction.
#pragma once

#include "engine/place_grid.h"
#include "platform/app_message.h"
#include "platform/date_time.h"
#include "platform/guard.h"
#include "runtime/corva_date_time.h"
#include "toolkit/color.h"
#include "toolkit/control.h"
#include "video/image.h"
#include "ui/main/corva_form.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TActionThread;
struct TWindowFit;
struct TWindowFitInput;
class TAlert;
class TAlertStore;
class TEventReader;
struct TAlertStoring;
class TArchiveIndex;
class TCamera;
class TControl;
class TEdit;
class THttpClient;
class TVLMotionDetect;
class TCorvaImageList;
class TCorvaWebServer;
class TCpuUsage;
class TEmail;
class TEmailThread;
class TEngineLink;
class TEventDatabase;
class TEventLog;
class TGlyphButton;
class TImageList;
class TFTP;
class TICSFTPThread;
struct TFtpSettings;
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
class TPlayerList;
class TPlayerThread;
class TProcRegData;
class TProcRegDataList;
class TQVThread;
class TRecorder;
class TRemote;
class TRun;
class TStatusLine;
class TSMS;
class TSMSThread;
class TMMSConfig;
class TScheduler;
class TSequence;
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

// What an alert's e-mail or upload file set holds, from the e-mail or FTP settings.
struct TFileSetChoice
{
    bool SingleImage = false;  // "Attach Single Image" / "Upload Single Image"
    bool AllImages = false;  // "Attach All Images" / "Upload All Images"
    bool Movie = false;  // "Attach AVI Movie" / "Upload AVI Movie"
    std::string Prefix;  // "Email File Name Prefix" / "FTP File Name Prefix", as typed
};

// An MMS gateway's picture settings, and the picture made for its next MMS.
struct TMMSPicture
{
    int ImageWidth = 160;  // "Image Width"
    int ImageHeight = 120;  // "Image Height"
    int ImageIndex = 0;  // "Image Index": 0 is the first image after the trigger
    std::string Prefix;  // the gateway's "FTP File Name Prefix", as typed
    std::string ImageFile;  // the picture's path
};

// A thread's fresh working folder: emptied when it is there (deleteFailure when it cannot be),
// else created (createFailure).
void PrepareThreadFolder(TUtility& hub, const std::string& folder, const std::string& deleteFailure,
                         const std::string& createFailure);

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
    // After the settings were read from the file (settingsRead: every module read its section),
    // applied from the pages or put back by Cancel: hooks the keyboard while the swipe card or
    // the key pad is enabled with at least one code, else unhooks. Filling the pages unhooks
    // through UnhookKeyboard alone. The result is HookKeyboard's or UnhookKeyboard's.
    bool HookKeyboardWhenInUse(bool settingsRead = true);
    // "Keyboard Devices" of [General]: the reader devices the plug-in reads, ";"-separated.
    static constexpr const char* KeyboardDevicesKey = "Keyboard Devices";
    // Where the library is looked for: the program's folder + "libRalvik.so" unless a test named
    // another file (an empty name restores the default).
    static std::string HookLibraryFile();
    static void SetHookLibraryFileForTesting(const std::string& path);

    // ---- Camera start and stop, worker-thread stop (corva_camera.cpp) ----
    // Stops the worker in the engine's place for the thread's kind and frees it. An e-mail, FTP or
    // SMS thread is the one given (several SMS threads run at once; the place names only the
    // newest); the other kinds are the thread in their place. A thread that never ran, or is held,
    // is freed at once; one that runs is asked to end and waited for, up to 60 s of nested waits.
    // A worker that does not end in time cannot be freed while it runs: it is parked, posts
    // nothing more, and is freed once its body returns. True unless the wait ran out or the stop
    // failed; a null thread gives true at once.
    bool StopThread(TQVThread* thread);
    template <class Thread>
    bool StopThread(std::unique_ptr<Thread>& thread)
    {
        return StopThread(static_cast<TQVThread*>(thread.get()));
    }
    // Parked workers still running; the ones whose body has returned are freed first.
    static int ParkedThreadCount();
    // A parked worker is freed only by the stop that parked it, never by its done message.
    static bool IsParked(const TQVThread* thread);
    // Starts or stops the video stream, arms the activation delay and brings the start/stop
    // controls into line.
    //   start        start the stream (when the camera is enabled), else stop it
    //   reset        clear the alert state (start time, last alert, alert period and count) and disarm
    //   clearStatus  put the default status text back at the end
    void StartStopCamera(bool start, bool reset, bool clearStatus);
    // Start All and Stop All: the request (1 start, 0 stop) for each copy's record, by process id,
    // not written yet. The window's thread writes them only when the state file's lock is free at
    // once; the coordination tick writes those left (SendStartStopRequests).
    std::map<int, int> StartStopRequests;
    bool SendStartStopRequests();
    // A start or stop of this copy takes back its own request not carried out yet; one in the
    // record that could not be taken back at once is taken back by the coordination tick, as long
    // as the record still holds it (-1: none).
    void TakeBackStartStop();
    int StartStopTakenBack = -1;
    // A camera is chosen (in configuration mode: the one chosen on the page).
    bool CameraAvailable();
    // The video source's switches: the capture device of the video pipeline, and the network
    // camera's poller (true when it did what was asked; unbound: the camera settings' own). The
    // video chain binds them, tests bind stand-ins; an unbound capture switch does nothing (a
    // capture device then never starts).
    struct TCaptureDevice
    {
        std::function<void()> Start;
        std::function<void()> Stop;
        std::function<bool()> Connected;
        std::function<bool(bool start)> StartStopNetwork;
    };
    TCaptureDevice Capture;
    // Every nested wait of the engine and the main form (the trigger countdown, the thread stop,
    // the forced trigger's waits) handles events for at most sliceMs, returning at the first one.
    // Tests replace it (an empty function restores the event loop).
    static void NestedWait(int sliceMs);
    using TNestedWait = std::function<void(int sliceMs)>;
    static void SetNestedWaitForTesting(TNestedWait wait);

    // Empties the web server's camera folder of images of copies that no longer run and puts
    // this process's placeholder trigger image in place.
    bool ClearCameraFolder();

    // ---- The window's size (corva_window_size.cpp) ----
    // Fits the window to the camera image times the zoom factor plus the window's frame, title,
    // panels and bars, and keeps it on the screen; in thumbnail mode width and height are the
    // window's (-1: the smallest). Not guarded: a failure passes to the caller.
    void ResizeWindow(int width, int height);
    // The window's screen and work area and the kiosk switch, as FitWindow takes them.
    void ReadFitAreas(TWindowFitInput& in) const;
    // Gives the window a fitted size and least size (the form's frame too), in one repaint.
    void ApplyWindowFit(const TWindowFit& fit);

    // ---- The window's modes (corva_window_modes.cpp) ----
    // Keeps the window on top of all others or not; the pin button shows which. True when
    // nothing failed.
    bool PinWindow(bool on);
    // Between the control column and a tool bar under the title; kept as "Stripped" in [General].
    // Nothing in thumbnail mode; configuration is cancelled first.
    void StripWindow();
    // Enters thumbnail mode at the position and size given (-1 keeps each), or with all four -1
    // toggles it; the window keeps its centre when no position is given. The same position and
    // size as now changes nothing. True when nothing failed.
    bool Thumbnail(int top, int left, int width, int height);
    // Swaps the camera display and the configuration pane and sets the controls of the one shown.
    void ShowHideConfigGUI();
    // The display as one white cell saying that no camera is chosen.
    void ShowNoCamera();
    // The three pictures of a button from an image list (disabled -1: left as it is).
    static void SetButtonGlyphs(TGlyphButton* button, const TImageList& images, int active, int inactive,
                                int disabled);
    // Writes one value into the configuration file when it exists, under its read-only rule;
    // "Unable to access Configuration File." when its attributes cannot be changed.
    void WriteConfigurationValue(const std::string& section, const std::string& key, const std::string& value);

    // ---- Status line, indicators, frame colours and locking (corva_status.cpp) ----
    // With show, puts text on the status line (seconds 0: until replaced; append adds it after
    // " | " unless it is shown already; updateNow redraws an unchanged text and processes pending
    // messages); without, puts the default text back. A text wider than the line scrolls.
    void SetStatusMessage(bool show, const std::string& text = "", int seconds = 0, bool append = false,
                          bool updateNow = false, TColor colour = clWhite);
    // The scheduler's part of the default text, "" when there is none.
    std::string SetSchedulerMessage();
    // The scheduler's text for a schedule: inside its period (stops) or the next one (starts).
    static std::string ScheduleText(const std::string& name, bool stops, TDateTime when);
    // The default text for the last alert, "Last Alert at: [Mon, 7 Dec 2026 - 3:04:05 PM]".
    static std::string LastAlertText(TDateTime when);
    // Scrolls a status text that is wider than the status line (the title-scroll timer's event),
    // and ends a timed message.
    void ScrollTitle();
    // The status line a message must fit: the configuration pane's while the pane shows.
    TStatusLine* SeenStatusLine() const;
    // Draws an action indicator from its module's setting, switching the setting first with toggle.
    void SetActionIndicator(TControl* indicator, bool toggle);
    // Draws a status indicator: the given state with explicitState, else its module's setting
    // (switched first with toggle).
    void SetStatusIndicator(TControl* indicator, bool explicitState, bool state, bool toggle);
    bool SetStatusIndicators();
    // A Status page button's LED: picture 1 (on) or 0 (off) of LedImages; null does nothing.
    // IndicatorGlyph gives the picture back.
    void SetStatusLed(TControl* button, bool on);
    // The picture of IndicatorImageList an indicator shows; -1 before it was drawn.
    int IndicatorGlyph(const TControl* indicator) const;
    void DrawActivate();
    void DrawDeactivate();
    // Disables the controls while a trigger's countdown runs, keeping one button usable (null:
    // none).
    void LockControls(TControl* keep, bool locked);
    void UnlockControls();
    // The frame's two colours: the handle (the title band's edge) and the frame around the window.
    TColor HandleColor() const;
    TColor FrameColor() const;

    // ---- Tiling the copies' windows (corva_tiling.cpp) ----
    // The grid a tiling of count windows starts from: ceil(sqrt(count)) columns and
    // floor(sqrt(count)) rows, or as many rows as columns when that holds too few cells.
    static void StartingGrid(int count, int& rows, int& columns);
    // Places the requests on the clear grid, the largest scale's list first and each list in its
    // order; false at the first that does not fit (the cells taken so far stay taken).
    bool PlaceWindows(TGridRequests& requests, TPlaceGrid& grid);
    // Grows the grid from its size until every request fits: row counts up to MaxTileRows - 1,
    // for each the column counts rows, rows + 1 and rows + 2 not below the starting column
    // count. True with the grid at the size used and every request placed; false when none fits
    // (the grid keeps the last size tried).
    bool TileWindows(TGridRequests& requests, TPlaceGrid& grid);
    static constexpr int MaxTileRows = 128;

    // ---- Housekeeping (corva_housekeeping.cpp) ----
    // Sets or clears the low-disk-space flags of the file systems holding the image folder, the
    // recorder's folder and TempFolder.
    bool CheckDiskSpace();
    bool ClearTempFolder();
    // The start's clearings of the temporary and the web server's camera folders that found the
    // folder's lock held by another process: tried again, once a tick, until done.
    void FinishLeftClearings();
    bool CameraFolderLeft = false;
    bool TempFolderLeft = false;
    // Takes a folder's lock on the window's thread without waiting: false with left set while
    // another process holds it (the clearing waits for a later tick), any other failure thrown.
    bool TakeFolderLockOrLeave(TMutex& mutex, bool& left, const std::string& failure);
    // Shows the update check's outcome.
    //   showUpToDate  say so when everything is current (the user asked for the check)
    //   showErrors    say so when the check gave no answer
    bool CheckVersion(bool showUpToDate, bool showErrors);
    // Free space for the user on the file system mounted at mountPoint; false when it cannot be
    // read. Tests replace it (an empty function restores statvfs).
    using TFreeSpaceQuery = std::function<bool(const std::string& mountPoint, std::uint64_t& freeBytes)>;
    static void SetFreeSpaceQueryForTesting(TFreeSpaceQuery query);
    // The process ids of the running copies; tests replace the process list (an empty function
    // restores /proc).
    using TProcessQuery = std::function<bool(std::vector<int>& processIds)>;
    static void SetProcessQueryForTesting(TProcessQuery query);
    // Where the update check's download offer leads.
    static constexpr const char* DownloadPage = "https://www.quorvane.com/download/";

    // ---- Hot keys and context help (corva_hot_keys.cpp) ----
    void ParseHotKeys(unsigned short& key, TShiftState shift);
    bool SetContextHelp();

    // ---- Start-up (corva_startup.cpp) ----
    // The start-up sequence after construction: refuses while a reboot is pending, chooses, backs
    // up and reads this instance's configuration (writing a fresh one when the read fails), applies
    // start at log-on, runs Initialise and lets the five suspended worker threads run. True when
    // the engine is configured and running; the threads stay held after a failure.
    bool Startup();
    // Brings the engine into its working state; runs again after another configuration is read.
    bool Initialise();
    // The desktop heap only exists on one old system; everywhere else the size is reported as the
    // target and nothing is asked.
    bool SetHeapSize();
    // The kiosk button as the page shows the setting: Tag 1 or 0, its hint and glyph 8 or 7 of
    // ToolButtonImages.
    static void ShowKioskButton(TCorvaForm& form, bool on);
    // Enters this instance in the desktop's autostart list when "Run At Startup" is on and takes it
    // out when it is off.
    void SetAutoStart();

    // The pending-reboot mark: a file in the data folder holding the boot id it was set in, so it
    // holds until the machine restarts and every copy sees it.
    static std::string RebootMarkFile(const std::string& dataFolder);
    static bool RebootPending(const std::string& dataFolder);
    static bool MarkRebootPending(const std::string& dataFolder);
    // The id of the running boot ("" when it cannot be read).
    static std::string CurrentBootId();

    // ---- Configuration files (corva_configuration.cpp) ----
    // Shows the open dialog on the suggestion (the default file when empty); true and IniFile
    // set when the user confirms. Not guarded: a failure reaches the caller's guard.
    bool SelectConfigurationFile(const std::string& suggested);
    // Start-up's choice of this instance's file under the "StartStop" mutex; true when IniFile
    // holds a usable file, which is then stored in this instance's record.
    bool GetIniFile();
    // Makes path this copy's configuration and names it in this instance's record. The window's
    // thread waits for no other process: while another holds the state file's lock, the name is
    // kept (IniFileNamePending) and the coordination tick writes it (FlushIniFileName).
    bool SetIniFile(const std::string& path);
    // Writes a kept name when the state file's lock is free at once (or held by this thread);
    // true when none is kept any more.
    bool FlushIniFileName();
    bool IniFileNamePending = false;
    // Rotates the ten backups and copies the file to backup 1, only when its sections or key names
    // differ from backup 1, or when forced.
    bool BackupIniFile(bool force);
    // Re-reads the motion grid from the file into the live and review detectors.
    void RestoreFromIniFile();
    // Copies the values of the other file's sections that this file also has.
    bool MergeIniFile(const std::string& otherFile);
    // DataFolder + "Quorvane.ini"; DataFolder + "Quorvane.<instance>.ini".
    std::string DefaultIniFile() const;
    std::string SuggestedIniFile() const;
    // Backup n (1 newest .. 10 oldest) of the configuration file, and of any file.
    std::string BackupIniFileName(int number) const;
    static std::string BackupFileName(const std::string& file, int number);
    // Rotates the ten backups of a file about to be replaced and copies it to backup 1; true
    // when there was no file.
    bool BackupFile(const std::string& file);
    // Another running copy's instance uses the file as its configuration; true as well when the
    // records cannot be read.
    bool ConfigurationOfAnotherCopy(const std::string& file);
    // Why a file cannot be this copy's configuration, in the order they are looked at; None when
    // it can. A file that does not exist yet is no configuration's and can be.
    enum class TTargetFault { None, ProgramFile, AnotherCopy, NoConfiguration };
    TTargetFault ConfigurationTargetFault(const std::string& path);
    // The one check of every file a user names as this copy's configuration (start-up dialog,
    // Browse, the file-name field, Ok, Save As, Open), with its boxes under the caption: the
    // program's own files and another running copy's configuration are refused, and a file that
    // does not read as a configuration is taken only when the user agrees to its replacement
    // (asked once per file).
    bool ConfigurationTargetAccepted(const std::string& path, const std::string& caption);
    // The one file the user agreed to have replaced, so that its later roads do not ask again.
    std::string ReplaceAgreed;
    // The check's boxes for a fault already found.
    bool TargetAccepted(const std::string& path, TTargetFault fault, const std::string& caption);
    // The backup list's name of backup n: "Previous", "2nd Last", "3rd Last", then "4th last"
    // to "10th last".
    static std::string BackupLabel(int number);
    // The previous file kept while a write runs: the folder, "_Old_" and the file name.
    static std::string OldIniFileName(const std::string& iniFile);
    // A write that did not finish (the process died in it) left "_Old_<name>": the configuration
    // is restored from it and what stands under the name is kept aside under a dated name. True
    // when there was nothing to restore or the restore worked.
    bool RecoverInterruptedWrite();

    // ---- General settings (corva_settings.cpp) ----
    bool ReadFromIniFile();
    bool WriteToIniFile();
    // The kiosk keys of the state file ("Kiosk Mode", "Kiosk On Startup") from KioskMode and
    // KioskOnStartup. The window's thread waits for no other process: while another holds the
    // state file's lock, the keys are kept (KioskKeysPending) and the status line says so, and the
    // coordination tick stores them (FlushKioskKeys) before it reads any back.
    void StoreKioskKeys();
    // Stores kept kiosk keys when the state file's lock is free at once (or held by this thread);
    // true when none are kept any more.
    bool FlushKioskKeys();
    bool KioskKeysPending = false;
    // "AutoRestartShell" of the registry file follows KioskOnStartup. The registry file's lock is
    // tried once; a write it refused is made again by FlushKioskKeys.
    void StoreKioskShell();
    bool KioskShellPending = false;
    // Runs body under the state file's lock when it is free at once (or this thread holds it);
    // false while another process holds it, which the log names once.
    bool UnderStateLockNow(const std::function<void()>& body);
    // Says on the status line what the state file's lock keeps waiting (kiosk keys, the
    // configuration's name); nothing when nothing waits.
    void ShowStateFileWaits();
    // "Quorvane Security System v" and the file version.
    std::string VersionedDefaultTitle() const;
    // The HTTP proxy settings onto a client: off gives no proxy, port "8080" and no user.
    void ApplyHttpProxy(THttpClient& client) const;
    // The update check's switch (its count restarted), server, data texts (the installed
    // versions) and proxy onto the update thread, set while it is held.
    void ApplyUpdateSettings();

    // ---- Configuration pages (corva_pages.cpp) ----
    bool WriteConfigurationToPanel();
    // False after a reported failure: the values before it are taken, the rest and the module
    // pages are not, and the caller must not save.
    bool ReadConfigurationFromPanel();
    // A number field that Ok or Apply refuses before anything is read: the button of its page,
    // the field, and the box's text naming page, caption and what is wrong.
    struct TPageFault
    {
        TControl* PageButton = nullptr;
        TEdit* Field = nullptr;
        std::string Message;  // empty: every field holds a number in its range
    };
    // The first number field of the pages whose text is no whole number inside its range.
    TPageFault CheckPageNumbers() const;
    // Ranges of the engine's numbers, on the pages and in the file alike.
    static constexpr int MaxConnectionCheckPeriod = 1440;  // minutes: a day
    static constexpr int MaxConnectionFails = 100;        // the up-down's end
    // The longest title, address or server name, in characters.
    static constexpr int MaxTextSetting = 1024;
    // True once Ok or Apply began to read the pages into the settings, until the write after it
    // succeeds: the settings in force are not the file's, and Cancel reads the file again.
    bool PagesUncommitted = false;
    // The program's own files of the data folder (event database, state file, registry, key, log,
    // the remote-control page, the configuration writer's temporaries): never opened or written
    // as a configuration.
    bool IsProgramFile(const std::string& path) const;

    // Test seam: called with the name of each step of the configuration file's read, write and
    // backup ("read:modules", "write:renamed", "write:general", "write:modules", "write:replaced",
    // "backup:copy") and of the start made with it ("start"); a throw there fails that step. An
    // empty function removes it.
    static void SetConfigurationStepHookForTesting(std::function<void(const std::string& step)> hook);

    // ---- Configuration mode (corva_config_mode.cpp) ----
    // Enters the mode when the camera display shows (fills the pages, which takes the lists'
    // snapshots) and leaves it otherwise, the window sized around it; nothing in grid mode. The
    // window's redraw is held while its panels change.
    void ShowHideConfigPanel();
    // Hides every page of the pane and, with show, shows the given one; the SMS, e-mail,
    // network-camera and scheduler pages start the list-scrolling timer.
    void ShowHideConfigGroupBox(TControl* page, bool show);
    // The page a page button of the pane shows; null for any other control.
    TControl* ConfigPageOf(const TControl* button) const;
    // The lists as the pane opens or the file gives or takes them: what Cancel returns to.
    void TakeListSnapshots();
    // Cancel: every edited list back to its snapshot with its selection, in the modules' order.
    void RestoreListSnapshots();
    // The backup list of the status page: the label of each backup that exists, newest first.
    void FillBackupList();
    // The exit controls say what they do in the mode (Exit cancels it), or their usual texts.
    void ShowConfigExitControls(bool configuring);
    // Both status panels on the tooltip colour with black text, and the frame's colour.
    void ShowPanelStatus(const std::string& text);

    // ---- Alert decision and dispatch (corva_alert.cpp) ----
    // A trigger: type 1 motion (from the detector, with the hot cell), 2 an input line.
    void ProcessAlert(int type, int column, int row);
    // Where an alert's actions are fired.
    enum class TDispatch { Immediate, ImageStore, Forced };
    // Fires the enabled actions of an alert in the order of its dispatch and, except for the
    // forced trigger (which records after its threads are done), records the alert.
    //   pendingOnly  the image store: an action fires only when its wait flag is set
    void FireActions(TDispatch dispatch, bool pendingOnly);
    // Records the alert with the archive's image set (-1: none), when an action is enabled.
    void RecordAlert();
    // Any of the six actions is switched on; the outputs count with the siren line or sound.
    bool AnyActionEnabled() const;
    bool OutputsOn() const;
    bool AnyPending() const;
    void ClearPending();
    // The red alert display of a raised trigger: status panels, frame, tray and window icons.
    void ShowAlertStatus(const std::string& caption);
    // The trigger's cancel controls on and off (Exit becomes Cancel).
    void ShowCancelControls();
    void RestoreExitControls();
    // Test seam: called with the name of each action step as it fires ("siren", "sms 0",
    // "archive", "upload", "email", "programs", "outputs", "record"); a throw fails that step.
    static void SetActionObserverForTesting(std::function<void(const std::string& step)> observer);
    static void ObserveAction(const std::string& step);
    // The alert being fired on its way through the alert store.
    std::shared_ptr<TAlertStoring> AlertStoring;
    // The countdown of ProcessAlert is on the stack: later calls are turned away.
    bool InCountdown = false;
    // The web server's last-motion picture of this copy (its time text is TriggerImageCaption).
    // It is a cache for the web page, not a record: a trigger only notes the newest frame, and
    // the file is written (without syncs, through a temporary name) when a web server asks this
    // copy for its status and the picture changed since it was last written. An empty Name is
    // the placeholder, which the camera folder's clearing at construction wrote.
    struct TTriggerPicture
    {
        TImage Picture;
        std::string Name;
        bool Written = true;
    };
    TTriggerPicture TriggerPicture;
    // Writes the noted last-motion picture into the camera folder when it changed, under the
    // "Camera" mutex; a picture that cannot be written leaves the placeholder and "Image
    // Unavailable".
    void PublishTriggerPicture();

    // ---- Notices (corva_notices.cpp) ----
    // Starts one SMS thread per enabled receiver of the gateway (list index); an empty text sends
    // the gateway's message. Kind 1 test (always sent), 2 notice, 3 alert, 4 panic (each needs the
    // gateway's use flag; without it true and nothing sent). An MMS gateway's picture is made now
    // and its upload is a job of the FTP kind (an alert's waits in the outbox while an upload
    // runs); its requests are made now too and held until the upload has reported success
    // (SendMMSRequests). Nothing here waits on the network. False for an index out of range
    // (unreported) or a reported failure. Clears PendingSMS whatever happens.
    bool SendSMS(int gatewayIndex, const std::string& text, int kind);
    // Makes the MMS picture of the alert after the settings and the FTP thread that uploads it to
    // their host, suspended; the picture's path goes to settings->ImageFile. With waiting set (an
    // alert's picture while an upload runs) the thread is made uncounted, for the outbox. True
    // when *upload holds the thread; false after a reported failure (nothing left made).
    bool SendMMSFile(TMMSConfig* settings, TICSFTPThread** upload, bool waiting);
    // An MMS gateway's requests of one notice, made with it and held (suspended, uncounted) until
    // the upload of their picture has reported success; the upload's serial names them.
    struct THeldRequest
    {
        TActionThread* Thread = nullptr;
        std::string Sending;  // the log line of its start
    };
    struct TMMSRequests
    {
        std::uintptr_t Upload = 0;
        std::vector<THeldRequest> Requests;
    };
    std::vector<TMMSRequests> MMSRequests;
    // Registers the requests with their upload and starts it, or holds it in the outbox (waiting);
    // with no request the upload is freed.
    void DispatchMMS(TICSFTPThread* upload, std::vector<THeldRequest> held, bool waiting, const TMMSConfig& settings);
    // The picture of the upload is on its host: its requests go, each counted as an SMS thread.
    void SendMMSRequests(std::uintptr_t upload);
    // The upload ended without its picture on the host, or never ran: its requests are freed
    // unsent, and failure (when given) is reported for them. True when one of them belonged to
    // the running settings test.
    bool DropMMSRequests(std::uintptr_t upload, const char* failure);
    // The moment of the alert whose notices are being made, set while its actions fire (0: no
    // alert's, the clock's moment is theirs). A notice that waits in an outbox still names it.
    TDateTime NoticeTime = 0;
    TDateTime NoticeMoment() const { return NoticeTime > 0 ? NoticeTime : Now(); }
    // Starts the one e-mail thread for every receiver, with the alert's images attached when
    // attachImages is set; a text replaces each receiver's message. Kind 1 test, 2 notice, 3
    // alert. False (reported, EmailFinished set) when nothing was started. An alert's e-mail
    // made while an e-mail thread works waits in the outbox (true). Clears PendingEmail.
    bool SendEmail(const std::string& text, bool attachImages, int kind);
    // The outbox: an alert's e-mail or upload made while a thread of its kind still works waits
    // here, prepared with its files and suspended, uncounted, and goes oldest first when that
    // thread has ended (SendWaitingNotice). A stalled server so costs only its own notices.
    static constexpr std::size_t OutboxSize = 5;  // per kind; a full outbox drops its oldest
    struct TWaitingNotice
    {
        TActionThread* Thread = nullptr;
        std::string Sending;  // the log line of its start
        std::string Made;     // when the alert made it, as the log shows it
        std::string What;     // "Email", "Upload" or "MMS", as the log names it
    };
    std::deque<TWaitingNotice> EmailOutbox;
    std::deque<TWaitingNotice> FTPOutbox;
    // Puts a prepared, suspended thread of an alert's notice in the outbox of its kind (an MMS
    // picture's upload in the FTP one); what names it in the log.
    void HoldNotice(TActionThread* thread, const std::string& sending, const std::string& what);
    // Starts the oldest waiting notice of the kind (tkEmail, tkFTP) when no thread of the kind
    // works; nothing otherwise.
    void SendWaitingNotice(int kind);
    // Gives up every waiting notice, logging each (the system stops, or the engine ends).
    void DropWaitingNotices(const std::string& why);
    // Frees a thread that never ran, with its temporary folder (and an MMS upload's requests).
    void DiscardUnstartedThread(TActionThread* thread);
    // Starts the one FTP thread with the alert's upload set of the [FTP] settings; true when it
    // runs, or, for an alert's upload (alert set) while an upload runs, when it waits in the
    // outbox. Clears PendingFTP whatever happens.
    bool SendFiles(bool alert = false);
    // Starts the one FTP thread in delete mode: every upload in the [FTP] folder goes ("Clear
    // Now"). Clears PendingFTP whatever happens.
    void DeleteFiles();
    // The FTP thread of a job, suspended, counted in FTPThreadCount and set up with the account
    // (and the network page's FTP proxy when it is on), the remote folder and the pruning limits;
    // its temporary folder is TempFolder + "FTP/" + its folder name + "/". Raises "Exceeded Maximum
    // number of FTP Threads" while one runs (nothing made), "Unable to Create FTP Thread" and
    // "FTP Server and/or Port is undefined" (a port outside 2..65535); on a raise after the
    // thread was made, *made holds it for the caller to stop.
    // With waiting set, a running thread does not refuse: the new one is made uncounted, for
    // the outbox.
    TICSFTPThread* PrepareFTPThread(const TFtpSettings& settings, const std::string& remoteFolder, int maxImageAge,
                                    int maxTotalMB, TICSFTPThread** made, bool waiting = false);
    // Starts every enabled program of [Run] without a shell, in its own folder; one that already
    // runs (by its executable's name) is not started again. False when any could not be started
    // (the others still start). Clears PendingRun whatever happens.
    bool RunPrograms();

    // ---- Image files, archives and movies (corva_media_files.cpp) ----
    // Prefixes reach these operations already made safe (SafeFilePrefix); folders end with "/".
    // Buffer image index as folder + prefix + its name + "." + extension ("jpg": JPEG, else BMP);
    // "" when nothing was written (also, without a report, while TempDriveLow is set).
    std::string SaveImage(const std::string& folder, const std::string& prefix, int index,
                          const std::string& extension);
    // The MMS picture of the alert into a fresh upload folder of the thread; true when files holds
    // it. Its path also goes to mms->ImageFile.
    bool ResizeMMSImage(TQVThread* thread, std::vector<std::string>* files, TMMSPicture* mms);
    // The alert's file set of an e-mail (kind 1) or an upload (kind 2) thread into a fresh folder
    // of the thread, listed in files; true when files is not empty.
    bool CompressImages(TQVThread* thread, std::vector<std::string>* files, const TFileSetChoice& choice);
    // The same made on the notice's own thread before it sends (TActionThread::Prepare): the frames
    // and settings are taken now, the files are written there, where the image folder's locks are
    // waited for, never here. HandFileSetOver lists the set in files and raises failure there when
    // none could be written; false, with nothing handed over, without frames.
    bool HandFileSetOver(TActionThread* thread, std::vector<std::string>* files, const TFileSetChoice& choice,
                         const std::string& failure);
    void HandMMSImageOver(TICSFTPThread* thread, TMMSPicture* mms);
    // A movie of the buffer (null: the frame buffer) into folder (empty: the archive's folder),
    // or of a stored sequence of 2 to 500 images played at speed (at least 1). The movie's path,
    // or "" when none was made; a movie already there is returned as it is.
    std::string CreateAVIMovie(const std::string& folder, const std::string& prefix,
                               const TCorvaImageList* images = nullptr);
    std::string CreateAVIMovie(const std::string& folder, TSequence* sequence, int speed);
    // The most images a stored sequence's movie may have.
    static constexpr int MaxMovieFrames = 500;
    // The folder a movie goes to, with its separator: the one given, else the image archive's;
    // empty when there is none.
    std::string MovieFolder(const std::string& folder) const;
    // Hands the archive of the frame buffer as it is now over to the alert store, for the alert
    // of storing: the files, one image set of the event database with its rows and the alert's
    // row, then the clean-up. What the archive needs of the window is taken now; a refusal that
    // needs no file (no images, low disk space, archiving off, no folder) is reported now and
    // hands nothing over. A set whose files fail part-way is closed with the images stored and
    // the alert's times. The movie, when one is due, waits in ArchiveMovie for MakeArchiveMovie.
    // The store reports its failures on the window's thread.
    bool HandOverArchive(const std::shared_ptr<TAlertStoring>& storing);
    // HandOverArchive, waiting for the store: the id of the set its own insert created, -1 when
    // nothing was written; failures are reported before it returns.
    std::int64_t SaveImagesToFolder();
    // Hands the record of the alert over to the alert store, after its archive (storing): the set
    // the archive committed is shown with its alert's row, an alert without one gets an empty
    // set; then the status line and the security log show it.
    void HandOverRecord(const std::shared_ptr<TAlertStoring>& storing);
    // Hands the movie the last archive left waiting, if any, over to the store. The dispatch
    // calls it once the alert's record is handed over, so a kill during the movie never costs the
    // alert.
    void MakeArchiveMovie();
    std::function<void()> ArchiveMovie;
    // Removes the temporaries of ended processes from the folders alerts and recordings go to.
    void SweepStaleTemporaries();
    // Has the alert store read the image archive's folder into ArchiveIndex at start, so that the
    // first alert's clean-up does not have to.
    void FollowImageArchive();
    // The eight upper-case hexadecimal digits naming a thread's temporary folder: the instance
    // slot in the top byte and the thread's serial below, so no two threads of the copies that
    // share the data folder meet in one folder.
    std::string ThreadFolderName(const TQVThread& thread) const;

    // ---- The player pane and its play lists (corva_player.cpp) ----
    // Shows one stored image in the player's pane (the grid's picture, or only the review
    // detector's during a motion search without "Show All Frames") and moves the track bar, the
    // hints and the status line to it; false when the picture could not be read.
    bool ShowPlayerImage(const std::string& fileName);
    // Builds the play list: 0 the picker's folder (within its dates), 1 every security-alert
    // sequence, 2 every recorder sequence; newest first. The list is emptied at once and its
    // sequences are read by the event reader: the status line says so until the list is shown
    // whole, on its first entry.
    void PlayerFolderSelected(int type);
    // A play list of the one alert of the security log (at least 2 images), held on its first
    // image once the reader has read the image set; false, nothing changed, for anything less.
    bool LoadAlertImages(const TAlert* alert);
    // Makes the entry at index of the play list current: once the reader has read its images,
    // the pane shows its first one, held there.
    void SelectPlayerEntry(int index);
    // What the event reader reads of a sequence for the pane: the number of its image rows (-1
    // unread) and the time of its first image (zero: none, or unread).
    struct TEntryRead
    {
        int Rows = -1;
        TCorvaDateTime FirstImage;
    };
    static TEntryRead ReadEntry(TEventDatabase* db, const TSequence& sequence);
    // The reader's part of PlayerFolderSelected and the window's: the sequences sql lists (their
    // look-ups go to engineDatabase) and the first one's images, then the list shown whole when
    // it is still the list it was asked for (list: as ListAsked gave it then).
    struct TPlayListRead;
    static void ReadPlayList(TEventDatabase& db, const std::string& sql, TEventDatabase* engineDatabase,
                             TPlayListRead& read);
    void ShowPlayList(std::uint64_t list, TPlayListRead& read);
    // Asks the reader for the entry at index of the play list; ShowPlayerEntry shows it held on
    // its first image when the list and the entry are still the ones asked for (alertOfLog: the
    // one entry of LoadAlertImages, listed then).
    void ReadPlayerEntry(int index, bool alertOfLog);
    void ShowPlayerEntry(std::uint64_t list, int index, const TPlayerList* shown, bool alertOfLog, const TEntryRead& read);
    // A step of the player (Back, Forward, Start, End, the track bar), the player held: the reader
    // reads the time of the image at index of the current entry (clamped into it; with nearest,
    // of the image nearest that time instead), and once it is read the position moves there and
    // shown runs, the player held, when the list and the entry are still the ones stepped in. A
    // newer step supersedes one not shown yet; a time that does not read leaves the position.
    struct TStepRead
    {
        int Index = 0;
        TCorvaDateTime Time;
    };
    static TStepRead ReadStep(TEventDatabase* db, const TSequence& sequence, int index,
                              const std::optional<TCorvaDateTime>& nearest);
    void StepPlayer(int index, const std::optional<TCorvaDateTime>& nearest,
                    std::function<void(TPlayerThread& player)> shown);
    // Play, the player held: where playback starts, when it moves, is read by the reader. From
    // From (the player's position, or the step's not shown yet): with Advance, that many images on
    // (the motion search's found motion); in the search, End becomes the last image when it is 0
    // and a start at or after End goes back to SearchStart; else a start at the last step goes
    // back to the first image. A position taken only where the image has a time, as
    // SetPlayerPosition takes it. Once read, the position and End are taken and started runs, the
    // player held, when the list and the entry are still the ones played.
    struct TPlayAsk
    {
        int From = 0;
        int Advance = 0;
        bool Search = false;
        int SearchStart = 0;
        int End = 0;
        int Step = 1;
    };
    struct TPlayRead
    {
        int Index = 0;
        TCorvaDateTime Time;
        int End = 0;
    };
    static TPlayRead ReadPlayStart(TEventDatabase* db, const TSequence& sequence, const TPlayAsk& ask);
    // Whether Play must read before it starts: false when it starts where the player stands.
    static bool PlayStartMoves(const TPlayAsk& ask, int count);
    void StartPlayer(const TPlayAsk& ask, std::function<void(TPlayerThread& player)> started);
    // Where the next step counts from: the position of the step not shown yet, so that quick
    // clicks add up, or the first image of an entry still being read; else the player's.
    int PlayerStepBase() const;
    // The player's Delete: the current entry's sequence and its alerts are disabled by the reader,
    // in order with the reads asked after; a refusal is reported once it is known.
    void DisablePlayerSequence(int rowId);
    // The current entry's steps and mean interval, its count held to the rows its sequence has;
    // false for no sequence, a negative row id or an alert without its image set.
    bool ReadSequence(TSequence* sequence, int rows);
    // The image area for a picture of that size (small pictures doubled, the longer side
    // across), and the window's frame sized around it.
    static void PlayerImageArea(int width, int height, int& areaWidth, int& areaHeight);
    void SizePlayerPane(int imageWidth, int imageHeight);
    // The pane's parts that follow the play list: the track bar's range and ticks for the steps,
    // the average-interval caption, the motion-search pickers, the "No Images" state.
    void SetPlayerTrackBar(int steps);
    static std::string IntervalCaption(int meanMs);
    void SetMotionSearchPickers(const TSequence& sequence);
    void ShowNoImages();
    // The current entry on the pane: its hints, track bar, interval caption and first image.
    void PresentPlayerEntry();
    // The list box, delete and movie buttons enabled when the list has entries; whether it has.
    bool EnablePlayerListControls();
    // The motion-search box offered for a recording with images (unticked), its pickers set to
    // the sequence's start and finish.
    void SetMotionSearchChoice();
    // The entry's line in the sequence list.
    std::string PlayerEntryLine(const TSequence& sequence, int step) const;

    // Construction failed: the parts after the failing step do not exist, and the start-up
    // sequence must not run.
    bool Failed() const { return Failed_; }
    // While Ok or Apply saves the configuration (the pages' name for Quiet).
    bool SavingConfiguration() const { return Quiet; }

    TCorvaForm* Form = nullptr;  // not owned
    // The modules' way to the engine, on the hub once the engine is built.
    std::unique_ptr<TEngineLink> Link;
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
    // The image archive's files, read from its folder once and then followed (under ImagesMutex),
    // by the alert store's worker.
    std::unique_ptr<TArchiveIndex> ArchiveIndex;
    // Stores the alerts, their archives and movies off the window's thread, in order.
    std::unique_ptr<TAlertStore> AlertStore;
    // Reads the security log's and the player's lists off the window's thread, in order.
    std::unique_ptr<TEventReader> EventReader;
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
    int DefaultStatusRoom = -1;  // the status line's room when the default text was last laid out
    int MaxAlerts = 0;
    int MaxAlertsPeriod = 0;  // hours
    int AlertCount = 0;  // alerts in the current alert period
    // The windows of the alert decision are measured on the steady clock (SteadySeconds, 0 for
    // none), so a wall clock set back or forward neither holds alerts off nor lets them through.
    double AlertPeriodStart = 0;
    int DesktopHeapSize = 0;
    bool Pinned = false;
    bool FirstRun = false;
    bool HeapAdjusted = false;
    bool USDateFormat = false;
    bool VideoStopped = true;  // written only by the frame gate's start and stop
    bool VideoStarted = false;
    bool TempDriveLow = false;
    bool CheckForUpdates = false;
    std::string UpdateServer;  // base URL of the update page; empty: no update check can be made
    // The help desk's "host" or "host:port" (HTTPS) for tickets and error reports; empty: none.
    std::string HelpDeskServer;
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
    // A pane was opened from the thumbnail form: leaving it returns there, and until then the
    // thumbnail's rectangle is kept.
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
    // The settings test running (the Test buttons of the pages), one of the bits below; its
    // result handler clears it.
    int TestsRunning = 0;
    static constexpr int EmailTestBit = 2;
    static constexpr int FTPTestBit = 4;
    static constexpr int SMSTestBit = 8;
    static constexpr int RemoteTestBit = 0x80;
    // The serial ids of the threads the running sending test started: only their results answer
    // it, so a late result of an earlier test (an SMS gateway starts a thread per receiver)
    // neither ends nor answers the next.
    std::vector<std::uintptr_t> TestThreads;
    // Counts the thread as the running test's when the test of bit is running.
    void NoteTestThread(std::uintptr_t threadId, int bit)
    {
        if (TestsRunning & bit)
            TestThreads.push_back(threadId);
    }
    // The result of the thread answers the running test of bit. The remote control's test waits
    // for the module's one thread, which it does not start.
    bool AnswersTest(std::uintptr_t threadId, int bit) const
    {
        if (!(TestsRunning & bit))
            return false;
        if (bit == RemoteTestBit)
            return true;
        for (std::uintptr_t id : TestThreads)
            if (id == threadId)
                return true;
        return false;
    }
    // The test of bit is over.
    void EndTest(int bit)
    {
        TestsRunning &= ~bit;
        if (TestsRunning == 0)
            TestThreads.clear();
    }
    int ConnectionCheckType = 0;
    int ConnectionCheckFails = 0;
    int ConnectionCheckPeriod = 3;  // minutes, as an unset key reads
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
    double FirstMotionTime = 0;  // steady clock, as AlertPeriodStart
    double StartTime = 0;  // steady: detection last started; no alert within "Number of Seconds"
    TDateTime SearchFirstHitTime = 0;
    TDateTime LastResetTime = 0;
    TDateTime LastAlertTime = 0;
    bool UseHttpProxy = false;
    bool HttpProxyBasicAuth = false;
    int HttpProxyPort = 8080;  // as an unset key reads
    std::string HttpProxyServer;
    std::string HttpProxyUsername;
    std::string HttpProxyPassword;
    std::string WindowsUsername;
    std::string WindowsPassword;
    std::string TriggerImageCaption;
    bool UseFtpProxy = false;
    int FtpProxyPort = 8080;  // as an unset key reads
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
    std::map<const TControl*, int> IndicatorGlyphs;  // what each indicator shows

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
    // This copy started as the first one (start-up's first-instance flag).
    bool FirstInstance = false;
    // The live detector and the player's review detector; set by the video pipeline, not owned.
    TVLMotionDetect* VLMotionDetect = nullptr;
    TVLMotionDetect* VLMotionDetectReview = nullptr;

    int PlayerUnreadableRowId = -1;  // the sequence whose unreadable images were logged last
    // The step not shown yet: its entry and the position it moves to (-1: to an image found by
    // its time).
    const TPlayerList* PlayerStepEntry = nullptr;
    int PlayerStepTarget = -1;
    bool RebootStarted = false;  // this copy has marked the live slots for the automatic reboot
    bool TileRequest = false;  // the next coordination tick tiles the copies' windows

private:
    void Construct(TCorvaForm* form);
    // The visibility and sizes of the strips, title buttons and frame for the thumbnail and
    // stripped states (the strips stay hidden while configuring).
    void ApplyThumbnailLayout();
    // LastAlert from the newest enabled alert of the event database; kept when it cannot be read.
    void ReadLastAlert();
    // At start-up: an event database that is not ours is set aside for an empty one, and that is
    // said once, in a box and the log, with the reason and where the refused file was kept.
    void CheckEventDatabase();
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
