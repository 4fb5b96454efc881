// The program's main window: the frame, the title bar, the camera display with its control column
// and tool bar, the status bar, the player and security-log panes and the configuration pane with
// its twenty-one settings pages. Every control is a typed member named by its published name, built
// from the tables of control_table.cpp, so a misspelt name does not compile; FindComponent finds
// one by its name at run time. The form holds no logic of its own yet: the engine and the handlers
// attach to the controls' events.
#pragma once

#include "ui/main/control_kinds.h"

#include "platform/app_message.h"
#include "platform/date_time.h"
#include "runtime/shared/inst_reg_data.h"
#include "toolkit/form.h"
#include "video/image.h"

#include <QPointer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QObject;
class TApplicationEvents;
class THelpForm;
class TInstanceSlot;
class TMutex;
class TQVThread;
class TPlayerThread;
class TSelectFolderForm;
struct TScheduleStateNote;
enum class TUDBtnType;
class TUtility;
class TVideoFrame;
class TVLMotionGrid;

class TCorvaForm : public TForm
{
public:
    class TCorva;  // the engine, which owns the modules

    explicit TCorvaForm(QWidget* parent = nullptr);
    // The program's window: takes over the main thread's hub, builds the engine and makes the
    // engine the hub's error reporter. A failure is reported, shown in a box and ends the program.
    TCorvaForm(std::unique_ptr<TUtility> utility, QWidget* parent);
    ~TCorvaForm() override;

    // The control, timer, dialog or menu item of that published name; nullptr when there is none.
    TObject* FindComponent(const std::string& name) const;
    // Published names in the order the form was built.
    const std::vector<std::string>& ComponentNames() const { return names_; }

    // Places the title-bar buttons from right to left and sizes SysButtonPanel: nine buttons in
    // three groups normally, eleven in four in thumbnail mode (the visibility of the buttons that
    // differ is the caller's).
    void PlaceSysButtons(bool thumbnail);
    // Caps the window's height before it is laid out again: at the work area's bottom less one
    // pixel, so a maximised window leaves the task bar free, or at the screen's height in kiosk mode.
    void RequestAlign();
    // Packs the status-bar indicators from right to left, ActivityLed first at left 380.
    void PackStatusBar();
    // The five category headers in their order; the engine's SectionButtons list holds these.
    std::vector<THeaderButton*> CategoryButtons() const;
    // The entries of the pane's page list, headers and page buttons, shown or not, in column order.
    std::vector<TControl*> PageListEntries() const;
    // The page panels inside ConfigInnerPanel, in form order.
    std::vector<TGroupBox*> ConfigPages() const;

    // Refills the model list from the chosen make and selects its first model (the change handler
    // of IpCameraMakeComboBox; the camera record calls it after setting a stored make).
    void IpCameraMakeComboBoxChange(TObject* Sender);

    // ---- The e-mail page (ui/pages/email_page.cpp) ----
    // Username and password boxes follow "Server Requires Authentication".
    void EmailRequireAuthCheckBoxClick(TObject* Sender);
    // The port follows encryption between 25 and 465; any other port stays.
    void EmailRequireSSLCheckBoxClick(TObject* Sender);
    // "Attach Single" and "Attach All" exclude each other ("Attach AVI" runs the single rule).
    void AttachSingleImageCheckBoxClick(TObject* Sender);
    void AttachAllImagesCheckBoxClick(TObject* Sender);
    void ConnectEmailPage();

    // ---- The camera page and the motion-grid editing (ui/pages/camera_commands.cpp) ----
    // Checking the box with no capture device and "Network Camera" not chosen warns (not while
    // the pages fill) and unticks it; then the module's light follows.
    void EnableCameraCheckBoxClick(TObject* Sender);
    // The buttons, the network page's auto-create controls, an automatic window title, the
    // enable box and the video sizes follow the chosen device.
    void DeviceListChange(TObject* Sender);
    void VideoSizeComboBoxChange(TObject* Sender);
    // Rotation and live video above 320 x 240 at less than 200 ms a frame ask first.
    void VideoRotateComboBoxChange(TObject* Sender);
    void LiveVideoCheckBoxClick(TObject* Sender);
    void OpenCameraCaptureDialogButtonClick(TObject* Sender);
    void NoiseReductionCheckBoxClick(TObject* Sender);
    void NoiseThresholdTrackBarChange(TObject* Sender);
    // The grid dialog; its sizes brought into 1 to 100 (below 1: 10).
    void ConfigGridButtonClick(TObject* Sender);
    // The MMS image index spans -before .. after.
    void NumImagesBeforeEditChange(TObject* Sender);
    void NumImagesAfterEditChange(TObject* Sender);
    // Grid mode: entering stops the camera and lays the values over the last frame; the second
    // click stores them (detectors and file). During cell selection the button means Escape.
    void SensitivityButtonClick(TObject* Sender);
    void Sensitivity1Click(TObject* Sender);
    // "Set All Grid Values...": one value 0 to 9 into every cell.
    void GridValueCommandClick(TObject* Sender);
    // Escape cancels grid mode; Escape or Enter ends cell selection (Escape restoring the cells).
    void StringGridKeyDown(TObject* Sender, unsigned short& Key, TShiftState Shift);
    void ConnectCameraPage();
    // Runs the grid dialog on the detector's grid (tests replace it: no modal loop in a test).
    std::function<bool(TVLMotionGrid&)> RunGridDialog;

    // ---- The network-camera page and the pan/tilt/zoom panel (ui/pages/ip_camera_commands.cpp) ----
    // Create, make, model, base URL, port and number follow "Auto Create URL's".
    void IpCameraAutoUrlCheckBoxClick(TObject* Sender);
    // The current camera's URLs made from the page's make, base URL, port and number.
    void IpCameraAutoGenButtonClick(TObject* Sender);
    void BackToCameraButtonClick(TObject* Sender);
    // The panel over the display's bottom-right corner, for a running network camera that has an
    // image URL and at least one move URL (also the tray's "Show PTZ Controls").
    void ShowPTZControlsButtonClick(TObject* Sender);
    void HidePTZControlsButtonClick(TObject* Sender);
    // A move queued for the poller (at most 64 waiting), with the axis's value as its step.
    void CameraPTZButtonClick(TObject* Sender);
    void ConnectIpCameraPage();
    // A list that fits is listed again from the records, and the current camera (0 when out of
    // range) is selected.
    void IpCameraListViewResize(TObject* Sender);

    // ---- The save-images and recorder pages (ui/pages/folder_commands.cpp) ----
    void BrowseBackupFolderButtonClick(TObject* Sender);
    void BrowseRecorderFolderButtonClick(TObject* Sender);
    // "Clear Now": the program's own stamped files of the field's prefix in the field's folder.
    void ClearImageSaveFolderButtonClick(TObject* Sender);
    void ClearRecorderFolderButtonClick(TObject* Sender);
    // Refuses a printable character that may not stand in a file name.
    void FileNamePrefixEditKeyPress(TObject* Sender, char& Key);
    void ConnectFolderPages();

    // ---- The player pane (ui/main/corva_form_player.cpp) ----
    // Enters the pane, or leaves it when it is shown (a null sender, a mode switch, keeps the
    // window's size and status). Outside the pane the player thread is held and the event
    // database closed.
    void PlayButtonClick(TObject* Sender);
    // Makes the chosen list entry current (null sender: also when it already is).
    void PlayerComboBoxChange(TObject* Sender);
    // The transport: Space is Play or Stop, the arrows Back and Forward, Home and End Start and
    // End, Up and Down the speed.
    void PlayerPlayButtonClick(TObject* Sender);
    void PlayerStopButtonClick(TObject* Sender);
    void PlayerBackButtonClick(TObject* Sender);
    void PlayerForwardButtonClick(TObject* Sender);
    void PlayerStartButtonClick(TObject* Sender);
    void PlayerEndButtonClick(TObject* Sender);
    void PlayerTrackBarChange(TObject* Sender);
    void PlayerUpDownClick(TObject* Sender, TUDBtnType Button);
    // Only digits and backspace reach the speed.
    void PlayerSpeedEditKeyPress(TObject* Sender, char& Key);
    // The chosen sequence as an AVI movie in a folder the picker gives.
    void PlayerCreateAVIButtonClick(TObject* Sender);
    // The three list builders: every alert sequence, every recorder sequence, a picked folder
    // (null sender: only the list controls refreshed).
    void ImageFolderButtonClick(TObject* Sender);
    void RecorderFolderButtonClick(TObject* Sender);
    void PlayerFolderButtonClick(TObject* Sender);
    // Hides the chosen sequence and its alerts from every list (the files stay) and presents the
    // next entry; no question asked.
    void DeleteImageSequenceButtonClick(TObject* Sender);
    void ConnectPlayerPane();
    // The folder picker, made on first use and kept with the window.
    TSelectFolderForm& FolderPicker();

    // The id under which worker threads post their messages to this window.
    AppReceiverId Handle() const { return handle_; }

    // ---- Life of the window (corva_form_lifetime.cpp) ----
    // Operations of other parts of the window and the engine that the start-up completion and
    // the close call; an empty one is left out.
    struct TLifetimeSteps
    {
        std::function<bool()> Startup;  // the engine's start-up sequence
        std::function<int()> CountCopies;  // running copies of the program; empty: the process list
        std::function<bool()> SetHeapSize;
        std::function<void(const std::string&)> SendSMSNotice;  // to every gateway that is not an MMS one
        std::function<void(const std::string&)> SendEmailNotice;
        std::function<void()> Minimize;
        std::function<void()> LockWorkstation;
        std::function<void()> StartStop;  // the start/stop button
        std::function<void(bool)> SetRecording;
        std::function<void()> StripWindow;
        std::function<void()> ResizeWindow;  // to the camera image
        std::function<void()> StartWebServerAtStartup;  // starts it when its settings ask
        std::function<bool()> WebServerListening;
        std::function<void()> StopWebServer;
        std::function<void()> StopCapture;
        std::function<bool()> StopNetworkCamera;
        std::function<void()> HideSplash;  // hides the splash and makes it the About window
        // Leaving a mode; the argument is the mode's own control or null.
        std::function<void(TObject*)> LeavePlayer;
        std::function<void(TObject*)> LeaveSecurityLog;
        std::function<void(TObject*)> LeaveGrid;
        std::function<void(TObject*)> LeaveConfiguration;
        std::function<double()> ReadCpuUsage;  // percent of one processor since the last reading
    };
    TLifetimeSteps Steps;

    // OnCreate: the engine's start-up; the supervisor and camera timers run when it succeeds,
    // otherwise the program ends.
    void FormCreate(TObject* Sender);
    // The supervisor tick; its first run completes the start-up.
    void TickTimerTimer(TObject* Sender);
    // Exit, the close buttons of the panes and the tray's Exit: cancels a trigger countdown,
    // leaves an open mode, and (unless kiosk mode holds the window) closes the program.
    void ExitButtonClick(TObject* Sender);
    // ---- The camera display (corva_form_display.cpp) ----
    // The display is the window's handle: a left-button drag moves the window; while the security
    // log chooses cells, clicks and shift-drags choose them instead. Also bound to the player's grid.
    void StringGridMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void StringGridMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void StringGridMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    // Restores a maximised window; with other copies running, asks for the tiling.
    void StringGridDblClick(TObject* Sender);
    // Zoom the camera picture by 0.2 and keep the factor in the configuration file.
    void ZoomPlusButtonClick(TObject* Sender);
    void ZoomMinusButtonClick(TObject* Sender);
    // OnClose: stop notices, video and web server stopped, this copy's records released.
    void FormClose(TObject* Sender);
    // This copy's slot and records (owned by main): the close gives them back.
    TInstanceSlot* InstanceSlot = nullptr;
    // The application's events, installed by the first tick.
    void AppActivate(TObject* Sender);
    void AppDeactivate(TObject* Sender);
    void AppMinimize(TObject* Sender);
    void AppRestore(TObject* Sender);

    // The tray menu's show/hide item says what it will do.
    void ShowWindowCommandFor(bool shown);
    void FormShow(TObject* Sender);
    void FormHide(TObject* Sender);
    // Running copies of the program, this one included.
    int CopiesRunning();

    // ---- The window's buttons and moves (corva_form_window.cpp) ----
    // Maximise and restore (to the place it had, at least the frame's minimum size); in thumbnail
    // mode the button leaves the mode and the title's double click maximises.
    void SysMaxButtonClick(TObject* Sender);
    // Nothing in kiosk mode; "Minimize To Tray" hides the window when the desktop has a tray.
    void SysMinButtonClick(TObject* Sender);
    void SysStripButtonClick(TObject* Sender);
    void SysThumbnailButtonClick(TObject* Sender);
    // With this copy alone, thumbnail mode on or off; otherwise asks the copies to tile.
    void SysTileButtonClick(TObject* Sender);
    // The tile scale of this copy's slot ("WindowSize"): one down (not below 1), one up, back to 1.
    void SysZoomOutButtonClick(TObject* Sender);
    void SysZoomInButtonClick(TObject* Sender);
    void SysZoomRestoreButtonClick(TObject* Sender);
    void SysPinButtonClick(TObject* Sender);
    // Locks the desktop session through the session-lock back end.
    void SysLockButtonClick(TObject* Sender);
    void SysHelpButtonClick(TObject* Sender);
    void SysUpdateButtonClick(TObject* Sender);
    // Requests carried out for all copies by the coordination tick (close all: not in kiosk mode).
    void ShowWindowsButtonClick(TObject* Sender);
    void SysBringAllToFrontButtonClick(TObject* Sender);
    void SysCloseAllButtonClick(TObject* Sender);
    // A resize starts the status text's scrolling when it no longer fits, and ResizeTimer.
    void FormPanelResize(TObject* Sender);
    // 100 ms after a resize: the window back inside the work area (the screen in kiosk mode).
    void ResizeTimerTimer(TObject* Sender);
    void TitlePanelResize(TObject* Sender);
    void AlignDelayTimerTimer(TObject* Sender);
    // A left-button drag on a title bar (the window's or a settings page's) moves the window;
    // losing the focus ends it.
    void TitlePanelMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void TitlePanelMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void TitlePanelMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void FormDeactivate(TObject* Sender);
    // The settings pages whose header takes the title drag.
    int TitleBarCount() const;

    bool FirstTickPending = true;  // the first supervisor tick has not run
    bool SkipDisplayOnce = true;  // the first tick leaves out the per-tick display work
    TDateTime LogTrimMarker = 0;  // time of day of the log trimming
    // The supervisor's counters, for the life of the window.
    struct TSupervisorState
    {
        int NetworkTicks = 0;  // ticks since the last connection test
        int NetworkFails = 0;  // failed tests of the current outage, at most the limit
        TDateTime NetworkDownTime = 0;  // the first failed test of the current outage
        int HousekeepingTicks = 0;  // ticks since the last housekeeping run
        int OverLoadTicks = 0;  // ticks in a row above the CPU limit
        int UnderLoadTicks = 0;  // ticks in a row at or below 90 % of it
        TDateTime UpdateAsked = 0;  // the last automatic update request; 0 none yet
    } Supervisor;

    // ---- Worker-thread messages (corva_form_messages.cpp) ----
    // Where the message map sent a message.
    enum class TRoute { ThreadHandler, KeyHook, Framework };
    // The message map: WM_THREADINIT .. WM_IMAGERECEIVED by their table (WM_THREADACK,
    // WM_APPMESSAGEERROR and the two unused numbers fall through), then the keyboard hook's
    // message, everything else to the framework.
    TRoute Dispatch(const AppMessageEvent& message);
    // Number of the keyboard hook's message, registered under "HKMQuorvaneKeyboard"; registered
    // numbers lie above every thread message.
    unsigned KeyHookMessage = 0;

    // Handlers; each holds the posting thread around every access to it and acknowledges by
    // writing WM_THREADACK into its Reply, except after a failure.
    void OnThreadInit(const AppMessageEvent& message);
    void OnThreadDone(const AppMessageEvent& message);
    void OnProcessMessages(const AppMessageEvent& message);
    void OnLogNote(const AppMessageEvent& message);
    void OnActionError(const AppMessageEvent& message);
    void OnSendEmail(const AppMessageEvent& message);
    void OnSendFiles(const AppMessageEvent& message);
    void OnSendSMS(const AppMessageEvent& message);
    void OnVersion(const AppMessageEvent& message);
    void OnPlayerImage(const AppMessageEvent& message);
    void OnIpCameraUpdate(const AppMessageEvent& message);
    void OnCameraMove(const AppMessageEvent& message);
    // Also called by the camera settings once they have started the network camera.
    void OnImageReceived(const AppMessageEvent& message);
    // What an accepted camera image does on this form's thread, from its message or from the
    // generator's tick: it becomes the generator's frame, lights the activity LED and clears the
    // status line.
    void TakeNetworkImage(TCorva& engine, const TImage& image);
    // The scheduler's, the remote control's and the status exchange's messages.
    void OnScheduleChange(const AppMessageEvent& message);
    void OnScheduleState(const AppMessageEvent& message);
    // The system as the schedules' state wants it (running, camera, recorder), unless a mode of
    // the window, the scheduler switched off or a panic holds it; true when it did.
    bool FollowSchedule(const TScheduleStateNote& state, bool firstCall);
    void OnRemote(const AppMessageEvent& message);
    void OnStatus(const AppMessageEvent& message);
    void OnData(const AppMessageEvent& message);
    // Returns the activity LED to idle (ActivityDelayTimer's event).
    void ActivityDelayTimerTimer(TObject* Sender);

    // ---- Keys ----
    // The form sees every key first: the key after an accepted card or code is swallowed, the
    // rest are the engine's hot keys.
    void FormKeyDown(TObject* Sender, unsigned short& Key, TShiftState Shift);
    // A key of any window from the keyboard-hook plug-in, for the card readers and key pads.
    void OnKeyHook(const AppMessageEvent& message);
    // Typed characters are left to the control (corva_form_keys.cpp).
    void FormKeyPress(TObject* Sender, char& Key);
    // Every key press of the program's windows, before the form's preview and the focused control:
    // while the player shows its picture, Space, End, Home and the arrows are the player's and go
    // no further (Handled). Key is the virtual-key code.
    void AppMessage(unsigned short Key, bool& Handled);

    // ---- Status timers (corva_form_camera_timer.cpp) ----
    // The camera tick: the cancel, activation and notification countdowns and the status line's
    // text for each state. Also run with no sender to refresh the line at once (which also
    // advances the countdowns).
    void CameraTimerTimer(TObject* Sender);
    // The status line's ready state: "No Motion" in green, and the window frame's colour.
    void ShowReadyStatus();
    // One second after an alert display: back to " No Motion" when armed and ready, idle icons.
    void StatusTimerTimer(TObject* Sender);
    // The alert pictures of the tray, the window and the application: 0 idle, 1 motion, 2 alert.
    // Only a change is handed to Qt: the application's icon is announced to every top-level
    // window, and motion asks for its picture again with every detection.
    void ShowAlertIcons(bool thumbnail, int image);
    // One second after the motion outlines: clears them. Also run with no sender to clear at once.
    void HighlightDelayTimerTimer(TObject* Sender);
    // Handlers of timers nothing switches on.
    void ContextHelpTimerTimer(TObject* Sender);
    void TriggerDelayTimerTimer(TObject* Sender);
    void TimeoutTimerTimer(TObject* Sender);

    // ---- Arming, disarming and the forced trigger (corva_form_arming.cpp) ----
    // Toggles arming; every way of arming or disarming ends here. A call with no sender (the
    // start-up, a restore after a reboot) does not disarm while the scheduler's "Always On" holds.
    void StartStopButtonClick(TObject* Sender);
    void Start1Click(TObject* Sender);
    // With this copy alone: a toggle. With several: a start (1) or stop (0) request in every
    // copy's process record, acted on at each copy's next coordination tick.
    void StartAll1Click(TObject* Sender);
    void StopAll1Click(TObject* Sender);
    // A test alarm: the countdown and every configured action with the images in the buffer.
    void ForceTrigger1Click(TObject* Sender);
    void StartStopTimerTimer(TObject* Sender);

    // ---- The image store (corva_form_store.cpp) ----
    // Each frame of the store filter: feeds the recorder, keeps the images before a trigger,
    // collects those after it and fires the actions that waited for them.
    void VLStoreImagesFilterProcessData(TObject* Sender, const TVideoFrame& InBuffer, TVideoFrame& OutBuffer,
                                        bool& SendOutputData);

    // ---- The video chain's handlers (corva_form_video.cpp) ----
    // Each tick of the network camera's generator, on its clock thread: the newest network image
    // as the frame, none before the first.
    void VLGenericGenGenerate(TObject* Sender, TVideoFrame& OutBuffer, bool& Populated, bool& Finished);
    // The frame-rate gate, on the thread that delivers the frames: passes a frame once FrameInterval
    // has gone by since the last one passed; a frame of a new size only changes the settings.
    void VLStartStopFilterProcessData(TObject* Sender, const TVideoFrame& InBuffer, TVideoFrame& OutBuffer,
                                      bool& SendOutputData);
    // Whether the gate would let a frame pass now; the capture device asks it before converting.
    bool GateOpen() const;
    bool GateOpenAt(std::chrono::steady_clock::time_point now) const;
    void VLStartStopFilterStart(TObject* Sender, int& Width, int& Height, float SampleRate);
    void VLStartStopFilterStop(TObject* Sender);
    // The live detector's report: the outline of the cells with motion, then the alert decision.
    void VLMotionDetectMotionDetect(TObject* Sender, int AMaxValue, TVLPoint ACell);
    // Analysed frames with motion become the camera grid's background while live video is off.
    void VLMotionDetectFilterProcessData(TObject* Sender, const TVideoFrame& InBuffer, TVideoFrame& OutBuffer,
                                         bool& SendOutputData);
    // Rotation output size and window size after a change of the video size (this form's thread).
    void VideoSizeFollowUp();
    // Takes the settings' network image for the generator and sets the pan/tilt/zoom button (this
    // form's thread).
    void RefreshNetworkFrame();
    // Failures of the video components' threads, reported through the engine on this form's thread.
    TReportFn VideoErrorReporter();
    // The capture device ended by itself (unplugged, failed, no frames): a running camera is
    // stopped as the user would stop it, so the window no longer shows a watching camera.
    void CaptureLost();
    // The gate's clock; empty: the steady clock. Tests set it before frames flow.
    std::function<std::chrono::steady_clock::time_point()> GateClock;
    // When the gate last let a frame pass, in microseconds of the steady clock; NoPassYet until the
    // first.
    static constexpr std::int64_t NoPassYet = std::numeric_limits<std::int64_t>::min();
    std::atomic<std::int64_t> LastPassTime{NoPassYet};

    // ---- Configuration mode (corva_form_config.cpp) ----
    // Configure: a toggle. Opens the pane (after the password, when one is set) with the camera
    // stopped; with the pane open it is Cancel. While the grid picks cells it clears the pick.
    void ConfigButtonClick(TObject* Sender);
    // Ok (AcceptConfigButton, and Save As) and Apply (any other sender; null also keeps the
    // status line): the pages into the settings and the file, under the held scheduler.
    void AcceptConfigButtonClick(TObject* Sender);
    // Save As: the settings into a file the user names, which becomes this copy's file; Ok.
    void SaveConfigButtonClick(TObject* Sender);
    // Open inside the pane: another file becomes this copy's; a null sender leaves the pages.
    void SelectConfigButtonClick(TObject* Sender);
    // Open outside the pane: stops the camera, then as Open.
    void OpenConfigButtonClick(TObject* Sender);
    // Cancel: the lists and the motion grid back as they were, the pane closed.
    void CancelConfigButtonClick(TObject* Sender);
    // A page button: its page; a category header: the accordion's change, then its default page.
    void ShowHideConfigGroupBoxButtonClick(TObject* Sender);
    void ConfigPanelButtonClick(TObject* Sender);
    // Shows the page of the button with its category open, so that the pane's column marks the
    // page shown (a refused Ok shows the field's page from wherever the user was).
    void ShowConfigPage(TControl* pageButton);
    // One animation step of the accordion (LookoutTimer's Tag holds the header being opened).
    void LookoutTimerTimer(TObject* Sender);
    // Once after a page or its list changed: the list's selected item becomes its top row.
    void ListViewTimerTimer(TObject* Sender);
    // The category header last clicked; the engine's CurrentSectionButton is the open one.
    TControl* SelectedCategoryButton = nullptr;
    // How far one animation step moves, in pixels.
    static constexpr int LookoutStep = 20;

    // ---- The pages' Test buttons (corva_form_tests.cpp) ----
    // One handler for the eight Test buttons: the test of the page that is visible (on the output
    // page, the button's), with the settings as they stand on the page; a sending test waits for
    // its result with the pane disabled while messages go on being handled.
    void TestConfigButtonClick(TObject* Sender);

    // ---- The general, network and status pages' commands (corva_form_commands.cpp) ----
    void WindowTitleEditChange(TObject* Sender);
    void EnableErrorMessagesCheckBoxClick(TObject* Sender);
    void TileOnStartupCheckBoxClick(TObject* Sender);
    void MinimizeAtStartupCheckBoxClick(TObject* Sender);
    void AlwaysOnCheckBoxClick(TObject* Sender);
    void CheckForUpdatesButtonClick(TObject* Sender);
    // Opens the log file with the desktop's opener (also the tray's "Show Log File...").
    void ShowLogButtonClick(TObject* Sender);
    void ClearLogButtonClick(TObject* Sender);
    // The three network-check boxes as a radio group that may be empty; the Tag of the box
    // clicked last is 1, the others 0.
    void InternetCheckCheckBoxClick(TObject* Sender);
    void BrowseConfigFileButtonClick(TObject* Sender);
    void MergeIniFileButtonClick(TObject* Sender);
    // Copies the backup chosen in ConfigVersionComboBox over the configuration file and reads it.
    void ConfigVersionButtonClick(TObject* Sender);
    // The proxy boxes switch their four fields.
    void HTTPProxyServerCheckBoxClick(TObject* Sender);
    void FTPProxyServerCheckBoxClick(TObject* Sender);
    // The scheduler controls that Always ON holds still, in form order.
    std::vector<TControl*> AlwaysOnControls() const;

    // ---- Tray menu (corva_form_commands.cpp) ----
    // Hides the window to the tray or shows it; kiosk mode, or a desktop without a tray, shows.
    void ShowWindowCommandClick(TObject* Sender);
    void Exit1Click(TObject* Sender);
    void Configure1Click(TObject* Sender);
    void Open1Click(TObject* Sender);
    void Play1Click(TObject* Sender);
    void Alerts1Click(TObject* Sender);
    // Whether the window shows on the desktop (the tray's visibility).
    bool ApplicationVisible() const;
    void ShowApplication();

    // ---- Module buttons, indicators and enable boxes (corva_form_modules.cpp) ----
    // One module's controls; null where the module has none.
    struct TModuleRow
    {
        std::vector<TCheckBox*> EnableBoxes;  // the network monitor has three
        TGlyphButton* StatusButton;  // on the Status page
        TControl* Indicator;  // on the status bar
        THeaderButton* Category;
        TGlyphButton* PageButton;
    };
    // The eighteen modules in the Status page's order.
    std::vector<TModuleRow> ModuleRows() const;
    // The LED of the box's module follows the box; a module whose list is empty stays off.
    void EnableCheckBoxClick(TObject* Sender);
    // x <= 24 is the LED (switches), x >= 25 the name (opens the page).
    void StatusButtonMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void StatusButtonMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void StatusLabelClick(TObject* Sender);
    void StatusLedClick(TObject* Sender);
    // Ctrl-click switches the module; a plain click leaves a mode, enters configuration mode and
    // opens the module's page. Ctrl is read from the click's own modifiers.
    void StatusIndicatorClick(TObject* Sender);
    void ActionIndicatorClick(TObject* Sender);
    // The x from which a status button's name starts.
    static constexpr int StatusNameLeft = 25;

    // ---- Display modes and the recorder button (corva_form_modules.cpp) ----
    void ShowGridButtonClick(TObject* Sender);
    void LiveVideoButtonClick(TObject* Sender);
    // Surveillance only: every frame shown, every alert action off, in memory only.
    void MonitorModeButtonClick(TObject* Sender);
    void StartStopRecorderButtonClick(TObject* Sender);

    // ---- Tray image items (engine/corva_media_files.cpp) ----
    // "Save Image...": the camera grid's picture into a JPEG or BMP file the user names.
    void SaveImage1Click(TObject* Sender);
    // "Refresh Image": the newest buffer image becomes the camera grid's picture.
    void RefreshImage1Click(TObject* Sender);

    // ---- Help (corva_form_help.cpp) ----
    // The contents in the help viewer (HelpButton, HelpButtonTile, Help1, F1): context help ends,
    // a pinned window is unpinned so that the viewer can come in front.
    void HelpButtonClick(TObject* Sender);
    // The help viewer, made at its first use; it lives as long as this window.
    THelpForm* HelpWindow();
    // ---- The security log pane (ui/pages/event_log_pane.cpp) ----
    // Enters the pane (loading the log only when the list is empty) or, in log mode, leaves it.
    void AlertHistoryButtonClick(TObject* Sender);
    // Hover: the row under the mouse is selected, named on the status line and previewed.
    void CameraAlertListMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void CameraAlertListMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    // The first column checks rows (Shift: a range from the anchor, the list's Tag); elsewhere
    // the player opens on the row.
    void CameraAlertListMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    // Space and Return work the selected row as the clicks above do.
    void CameraAlertListKeyDown(TObject* Sender, unsigned short& Key, TShiftState Shift);
    void CameraAlertListResize(TObject* Sender);
    // The mouse left the list: the hover ends (the list never grabs the mouse).
    void CameraAlertListMouseLeave(TObject* Sender);
    // Soft-deletes the checked rows' alerts and sequences in one transaction; the player is reset.
    void DeleteCameraAlertButtonClick(TObject* Sender);
    // Soft-deletes every alert and sequence, without asking.
    void ClearCameraAlertsButtonClick(TObject* Sender);
    void RefreshCameraAlertsButtonClick(TObject* Sender);
    // A column title: its sort key; the same title again turns the direction round.
    void EventLogColumnClick(TObject* Sender);
    void ShowHideEventsFilterTitleBarMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void ShowHideEventsFilterTitleBarMouseLeave(TObject* Sender);
    // Shows or hides the filter panel; showing resets the type, counts, times and dates.
    void ShowHideEventsFilterTitleBarClick(TObject* Sender);
    void ShowPreviewWindowCheckBoxClick(TObject* Sender);
    // The camera grid chooses the cells of the cell filter.
    void SelectCellButtonClick(TObject* Sender);
    // Digits and backspace only (pasted text goes through it character by character).
    void CountLessFilterEditKeyPress(TObject* Sender, char& Key);
    void ConnectSecurityLog();
    // The floating preview of the security log; set by whoever made it, not owned.
    class TImagePreviewForm* ImagePreviewForm = nullptr;
    // The filter title's arrows: 0 show, 2 hide, each followed by its hover look.
    class TImageList* ShowHideImages = nullptr;
    // The row last under the mouse in the security log, -1 for none.
    int HoveredAlertRow = -1;
    // The column title that shows the sort order.
    class TCustomTitleBar* SortTitle = nullptr;
    // Opens the player on a security-log row that passed the log's checks; false when the player
    // could not take it.
    bool OpenPlayerOnAlert(class TListItem* item);
    // A click right of the check column: the player opens on the row, or the refusal is said.
    void PlayAlertRow(int row);

    // ---- The motion search of the player (ui/pages/motion_search.cpp) ----
    void EnableMotionSearchCheckBoxClick(TObject* Sender);
    void EnableMotionSearchStartDateCheckBoxClick(TObject* Sender);
    void EnableMotionSearchStopDateCheckBoxClick(TObject* Sender);
    void MotionSearchStartStopChange(TObject* Sender);
    void VLMotionDetectReviewMotionDetect(TObject* Sender, int AMaxValue, TVLPoint ACell);
    void ShowAllFramesCheckBoxClick(TObject* Sender);
    void MotionSearchSMSCheckBoxClick(TObject* Sender);
    void MotionSearchEmailCheckBoxClick(TObject* Sender);
    void MotionSearchSMSEditEnter(TObject* Sender);
    void MotionSearchEmailEditEnter(TObject* Sender);
    // At 12 characters only backspace; below, letters, digits, "-", "_", blank and backspace.
    void MotionSearchSMSEditKeyPress(TObject* Sender, char& Key);
    void ConnectMotionSearch();
    // Outlines on the display the detector's cell and every cell whose motion passes its
    // sensitivity (the live display and the player's alike).
    void OutlineMotion(class TCorvaStringGrid& display, class TVLMotionDetect& detector, TVLPoint cell);
    // The completion notices of a search that found motion: SMS, e-mail, then two beeps. False
    // when the program began to end during a wait.
    bool SendMotionSearchNotices();
    // Plays a wave file of the program's folder to its end (at most its length and a second).
    std::function<bool(const std::string& file)> PlayWaveSync;

    // ---- Help desk, About, tutorials and the maker's site (corva_form_help.cpp) ----
    // The desktop pops the tray's menu itself (and closes it on a click elsewhere): the handler
    // marks the event handled and makes sure the menu is TrayPopupMenu.
    void JvTrayIconContextPopup(TObject* Sender, int X, int Y, bool& Handled);
    // The help-desk form and the About box, modally over the raised main window.
    void Helpdesk1Click(TObject* Sender);
    void HelpAboutButtonClick(TObject* Sender);
    // The lesson of the first visible settings page, by its key in TutorialLessons.
    void TutorialButtonClick(TObject* Sender);
    // The maker's site (also the help viewer's logo, without a sender).
    void ApplicationImageClick(TObject* Sender);
    // The settings pages in lesson order with their lesson keys.
    std::vector<std::pair<TGroupBox*, const char*>> TutorialLessons() const;
    // The maker's tutorial page; the lesson key follows.
    static constexpr const char* TutorialPage = "https://www.quorvane.com/tutorial.php?lesson=";

    // ---- Start-up, reboot, kiosk, shutdown and heap on the general page (corva_form_system.cpp) ----
    // "Start in Kiosk Mode" is enabled exactly while "Run at Windows Startup" is ticked.
    void RunAtStartupCheckBoxClick(TObject* Sender);
    // A tick stands only with "Run at Windows Startup" ticked and a log-on user name (an empty
    // password is accepted); otherwise the box is unticked again and the user told why.
    void RebootCheckBoxClick(TObject* Sender);
    // Ticked, it unticks both minimise boxes.
    void KioskOnStartupCheckBoxClick(TObject* Sender);
    // Flips the kiosk setting the page shows (Tag, hint, glyph); on, it unticks the minimise boxes.
    void KioskModeButtonClick(TObject* Sender);
    // Asks twice, saves or drops the page edits, clears kiosk mode for the next start and leaves
    // the power-off to the coordination tick.
    void ShutdownButtonClick(TObject* Sender);
    void SetHeapButtonClick(TObject* Sender);

    // ---- Coordination of the copies (corva_form_ipc.cpp) ----
    // The coordination tick (IPCTimer): the shared records re-read, this copy's kept alive, stale
    // ones cleared, and the requests of the copies carried out (swap, kiosk, reboot, close, tile,
    // placement, front, start/stop, shell, shutdown), in that order.
    void IPCTimerTimer(TObject* Sender);
    // The drop of this tiled window on the window of the copy in slot: the two copies swap slots
    // (and so places in the tiling). False for a slot without a record; raises "Tiled Window Swap
    // IPC Handshake Timeout" when the other copy does not answer within about a second.
    bool SwapTiledWindow(int slot);
    // The area windows are laid out in: the whole screen in kiosk mode, else the work area; false
    // when it cannot be read.
    bool UsableArea(bool kiosk, int& left, int& top, int& width, int& height) const;
    // The tile-scale buttons' hints for the scale.
    void ShowTileScale(int scale);

    TUtility* Utility = nullptr;  // the main thread's hub; not owned
    std::unique_ptr<TCorva> Corva;  // the engine
    // The configuration pane's page button whose page is shown; not owned.
    TControl* SelectedPageButton = nullptr;

    // Objects without a window (timers, dialogs, menus, image lists) that the form owns.
    template <class T>
    T* Adopt(std::unique_ptr<T> object)
    {
        T* raw = object.get();
        owned_.push_back(std::move(object));
        return raw;
    }

#define QV_FACT(page, name, kind, text, hint, flags) kind* name = nullptr;
#define QV_TRACKBAR(page, name, hint, flags, max, position) TTrackBar* name = nullptr;
#define QV_TIMER(name, interval) TTimer* name = nullptr;
#include "ui/main/control_facts.inc"
#undef QV_FACT
#undef QV_TRACKBAR
#undef QV_TIMER

protected:
    bool event(QEvent* event) override;
    // Runs FormClose and quits the application.
    void closeEvent(QCloseEvent* event) override;

private:
    friend class TCorvaFormBuilder;

    // ---- Video (corva_form_video.cpp) ----
    // Design-time settings and handlers of the video components, the review chain joined.
    void BindVideoComponents();
    void ConnectDisplay();
    void Zoom(const char* where, TControl* button, double by);
    bool displayDragging_ = false;
    int displayDragX_ = 0;
    int displayDragY_ = 0;
    TGridCell hoverCell_;
    // Ends the sources before the form's parts go.
    void StopVideoComponents();
    // Runs work on this form's thread: at once there, else posted.
    void OnFormThread(std::function<void()> work);
    std::unique_ptr<QObject> videoContext_;
    std::atomic<bool> gateStarted_{false};
    std::atomic<bool> networkRefreshPending_{false};
    // Set when the form took a camera image and refreshed the generator's frame with it: the
    // generator's next tick then needs no refresh of its own, and the form is not woken for one.
    std::atomic<bool> networkFrameFresh_{false};
    std::mutex networkFrameLock_;
    TImage networkFrame_;
    // The poller's image the generator's tick took last (this form's thread).
    std::shared_ptr<const TImage> tickImage_;
    // A frame (or a camera error) lights the activity LED until ActivityDelayTimer's interval
    // has passed without one; the delay runs from the newest (corva_form_messages.cpp).
    void RestartActivityDelay();
    std::chrono::steady_clock::time_point lastActivity_{};
    int activityDelayMs_ = 1000;
    // The picture ShowAlertIcons last gave the tray and the windows; -1 before the first.
    int alertIconsShown_ = -1;

    void CompleteStartup();
    // The supervisor's steps after the start-up, in the order of a tick (corva_form_tick.cpp).
    // Not configured and no configuration open: says so and opens configuration mode.
    void PromptConfiguration();
    // Every "Connection Check Period" minutes with no mode open: the connection test; the notice
    // when the network returns after "Max Connection Fails" failed tests.
    void MonitorNetwork();
    // Every 60 ticks, with no mode open: the free disk space and whether a reboot is due.
    void KeepHousekeeping();
    void UnlockWhenQuiet();
    // The first tick after midnight trims the log.
    void TrimLogAfterMidnight();
    // The periodic switch onto the update thread; an automatic check when the last is old.
    void RequestUpdateChecks();
    // The input lines' poll: the push buttons and the input switches.
    void PollInputs();
    // A siren held back until the notices are sent: the warning beeps every third second for the
    // warning interval, unless a push button is held, then the siren.
    void SoundDelayedSiren();
    // Holds or lets run the remote-control poller by its settings.
    void PollRemoteControl();
    // The frame rate and the processor load on the status labels and in the display's hint, and
    // the frame interval lengthened under load and shortened again (not below the configured one).
    void ShowFrameRateAndLoad();
    void AdaptFrameInterval(double cpu);
    void ResetMotionWindow();
    void KeepAlwaysOn();
    void ShowClock();
    // The window's own events and the engine's operations behind the life's steps.
    void ConnectEvents();
    void ConnectLifetimeSteps();
    void StopWebServer();
    // Processes messages while count >= 1, until the application terminates.
    void WaitWhileThreads(const int& count);
    std::unique_ptr<TUtility> ownedUtility_;
    std::unique_ptr<TApplicationEvents> applicationEvents_;
    // The application-wide filter that gives key presses to AppMessage first.
    std::unique_ptr<QObject> appMessages_;
    void InstallAppMessage();

    // Coordination of the copies' steps (corva_form_ipc.cpp).
    void ConnectCoordination();
    void CoordinateCopies();
    // The automatic reboot's marks; false when this copy closed for the reboot (the tick ends).
    // act runs the close as the tick runs what acts at another copy's request.
    bool RebootSlots(const std::function<void(const std::function<void()>&)>& act);
    // Writes every live, not minimised copy's place on the grid into its process record.
    void TileCopies();
    // Topmost for a moment, then back, then raised: past the window manager's focus rules.
    void RaiseToFront();
    // The swap's other side: this copy takes the initiator's slot, or gives it back. Called with
    // the tick's stateLock held, which it lets go while the initiator takes its part.
    void AnswerSwap(int initiator, TMutex& stateLock);
    // A swap answered and not taken: this copy's own slot and scale, and the initiator's slot
    // record as it was, to be written back. Written when the state file's lock is free at once;
    // otherwise kept for the next tick, which does nothing else first.
    struct TSwapUndo
    {
        int Slot = 0;
        int Scale = 1;
        int Initiator = 0;
        TInstRegData::TRegData InitiatorRecord;
    };
    std::optional<TSwapUndo> swapUndo_;
    bool UndoSwap();
    bool coordinationStopped_ = false;  // the orderly close switched the coordination off
    // Whether the window is minimised, as this copy's record is to say once a minimise or restore
    // came: those write it only when the state file's lock is free at once, and the tick writes
    // it again while the record says otherwise.
    std::optional<bool> minimised_;
    void RecordMinimised(bool minimised);
    // The slot's reboot status is cleared in memory and not yet in the state file: it was written
    // only when the lock was free at once; the tick writes it later, or the close before the slot
    // goes back.
    bool rebootStatusPending_ = false;
    void ClearRebootStatus();
    // The state file's lock as the tick holds it (made on the first tick).
    std::unique_ptr<TMutex> coordinationLock_;
    // The other copies' windows (slot and screen rectangle), read when a drag starts in
    // thumbnail mode.
    void ReadOtherWindows();

    // Registers the keyboard hook's message and attaches the activity LED's timer.
    void ConnectThreadMessages();
    // Attaches the status timers, the arming controls and the forced trigger.
    void ConnectAlertHandlers();
    // Attaches the configuration pane's buttons, headers and timers.
    void ConnectConfigurationHandlers();
    // Before Ok, Apply or Save As reads anything: true when every number field of the pages holds
    // a number in its range; otherwise a box names the page, the field and the fault, and the
    // field is shown with the focus.
    bool PageNumbersHold();
    // The engine's one check of a configuration file, for the pane's roads (Browse, the field and
    // Ok, Save As, Open), its boxes captioned as the pane's save errors.
    bool ConfigurationTargetAccepted(const std::string& path);
    // Attaches the title bar's buttons, the drag, the resize handlers and the window's events.
    void ConnectWindowHandlers();
    // The tile-scale buttons: step -1 down, 1 up, 0 back to 1. The steps wait for no other
    // process: while another holds the state file's lock they are kept in order (tileSteps_), the
    // status line says so, and the coordination tick makes them (MakeTileSteps).
    void ScaleTile(const char* where, int step);
    // Makes the kept steps on this instance's record when the state file's lock is free at once
    // (or held by this thread); true when none are kept any more.
    bool MakeTileSteps();
    std::vector<int> tileSteps_;
    // Attaches the general, network and status pages' commands and the tray menu.
    void ConnectPageCommands();
    // Attaches the module buttons, indicators, enable boxes and the display-mode buttons.
    void ConnectModuleHandlers();
    // Attaches the help, About, tutorial and site commands and the general page's system commands.
    void ConnectHelpCommands();
    void ConnectSystemCommands();
    // Runs a handler's body in the guard, a failure reported through the engine.
    bool Handler(const char* where, const std::function<void()>& body);
    // What a thread handler starts from: the posting thread, still there, and the engine. The
    // thread reference holds only until something processes messages; after that the thread is
    // found again by its Id.
    struct TPosted
    {
        std::uintptr_t Id;
        TQVThread& Thread;
        TCorva& Engine;
    };
    // A thread handler: runs the body in the guard for a message whose thread is still there and,
    // with a kind, is the engine's current thread of that kind; any other message is ignored. An
    // empty thread is reported as "Invalid Thread Message" when reportEmpty.
    bool ThreadHandler(const char* where, const AppMessageEvent& message, std::int32_t currentKind,
                       bool reportEmpty, const std::function<void(const TPosted&)>& body);
    // The engine's place of a thread of that kind holds this thread.
    bool IsCurrentThread(std::int32_t kind, const TQVThread* thread) const;
    // Frees an e-mail, FTP or SMS thread that has ended or been stopped, with the engine's
    // bookkeeping of its kind; the temporary folder is removed when it lies inside the data
    // folder's "Temp/".
    void ReleaseActionThread(TQVThread* thread, bool stopped);
    // Acknowledges the thread behind the id, if it is still there.
    static void Acknowledge(std::uintptr_t threadId);
    // Stops a thread that reported success and frees it.
    void StopReportedThread(std::uintptr_t threadId);
    // The activity LED as the status bar's LED pictures show it: 0 idle, 1 image received, 3 error.
    void ShowActivityLed(int image, const std::string& hint);

    // The windows the tray's "Hide Window" hid, shown again together.
    std::vector<QPointer<QWidget>> hiddenToTray_;
    std::vector<std::unique_ptr<TObject>> owned_;
    std::map<std::string, TObject*> components_;
    std::vector<std::string> names_;
    AppReceiverId handle_ = 0;
    TSelectFolderForm* folderPicker_ = nullptr;  // owned through owned_
    // The list controls after a build: enabled when the list has entries, else "No Images".
    void RefreshPlayerLists();
    // Runs a transport handler's body under the held player thread; an empty list or no entry
    // does nothing.
    void PlayerHandler(const char* where, const std::function<void(TCorva&, TPlayerThread&)>& body);
    // The same for a stepping handler, with the motion search's counting off.
    void PlayerStep(const char* where, const std::function<void(TPlayerThread&)>& body);
    // The first (last false) or last position, or the motion search's dated bound; held there.
    void MoveToEnd(TPlayerThread& player, bool last);
    std::unique_ptr<TForm> helpForm_;  // a THelpForm
};
