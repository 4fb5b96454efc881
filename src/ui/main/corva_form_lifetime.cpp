// The main window's life: construction with its engine, the start-up sequence of FormCreate and
// the first supervisor tick, and the orderly close of ExitButtonClick and FormClose.
#include "ui/main/corva_form.h"

#include "alarmio/io_interface.h"
#include "engine/corva.h"
#include "engine/instance_slots.h"
#include "engine/window_fit.h"
#include "notify/sms.h"
#include "notify/sms_gateway.h"
#include "platform/application_state.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "platform/named_lock.h"
#include "runtime/shared/inst_reg_data.h"
#include "runtime/shared/live_copies.h"
#include "runtime/shared/log.h"
#include "runtime/shared/proc_reg_data.h"
#include "runtime/system/cpu_usage.h"
#include "runtime/system/system_control.h"
#include "runtime/utility.h"
#include "store/recorder.h"
#include "toolkit/application_events.h"
#include "toolkit/custom_hint.h"
#include "toolkit/dialog_service.h"
#include "toolkit/label.h"
#include "toolkit/menu.h"
#include "toolkit/message_pump.h"
#include "toolkit/window_helpers.h"
#include "ui/main/artwork.h"
#include "ui/windows/about_form.h"
#include "video/camera.h"
#include "video/vl_ds_capture.h"
#include "video/vl_motion_detect.h"
#include "remote/corva_web_server.h"
#include "ui/pages/web_server_page.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>


namespace {

constexpr const char* InitialiseFailed = "Unable to Initialise Quorvane Security System.";
constexpr int WebServerStopRounds = 50;
constexpr int WaitSliceMs = 100;
constexpr int HintHidePauseMs = 3500;
constexpr TColor SplashStatusColour = 0x8CFF8C;  // light green
// Pictures of the tray menu's show/hide item.
constexpr int ShowWindowImage = 8;
constexpr int HideWindowImage = 0;

// Writes one [General] key of the configuration file, which stays hidden and read-only between
// writes.
void WriteGeneral(const std::string& file, const std::string& key, const std::string& value)
{
    if (file.empty())
        return;
    SetFileNormal(file);
    IniFile(file).WriteString("General", key, value);
    SetFileHiddenReadOnly(file);
}

// The splash, which becomes the About window once start-up is complete; null when there is none.
TAboutForm* Splash()
{
    return dynamic_cast<TAboutForm*>(TopLevelForm("AboutForm"));
}


} // namespace

TCorvaForm::TCorvaForm(std::unique_ptr<TUtility> utility, QWidget* parent)
    : TCorvaForm(parent)
{
    ownedUtility_ = std::move(utility);
    Utility = ownedUtility_.get();
    const bool built = Guarded("TCorvaForm::TCorvaForm",
                               [this](const std::string& where, const std::string& message) {
                                   if (Utility)
                                       Utility->ReportError(where, message);
                               },
                               [&] {
                                   if (!Utility)
                                       throw Exception("Pointer to Quorvane utility is NULL");
                                   InstallHintWindow(PaintHelpIcon(), HintHidePauseMs);
                                   Utility->MainForm = this;
                                   Corva = std::make_unique<TCorva>(this);
                                   if (Corva->Failed())
                                       throw Exception(InitialiseFailed);
                                   Utility->ErrorCallback = &TCorva::ReportError;
                                   Utility->ErrorData = Corva.get();
                                   ConnectLifetimeSteps();
                                   AlignDelayTimer->Tag = 1;
                                   if (TAboutForm* splash = Splash()) {
                                       splash->StatusPanel->SetFontColor(SplashStatusColour);
                                       splash->StatusPanel->SetCaption("Starting Quorvane Security System...");
                                       splash->BringToFront();
                                       splash->Widget()->repaint();
                                       ProcessMessages();
                                   }
                               });
    if (!built) {
        Dialogs().MessageBox(std::string(InitialiseFailed) + "\r\nThe application will now terminate.",
                             "Initialisation Error", TMsgIcon::Error, TMsgButtons::Ok, true);
        TerminateApplication();
    }
}

void TCorvaForm::ConnectEvents()
{
    KeyPreview = true;
    OnKeyDown = [this](TObject* sender, unsigned short& key, TShiftState shift) { FormKeyDown(sender, key, shift); };
    OnKeyPress = [this](TObject* sender, char& key) { FormKeyPress(sender, key); };
    InstallAppMessage();
    TickTimer->OnTimer = [this](TObject* sender) { TickTimerTimer(sender); };
    // One step of the I/O board's exchange per tick, at the pace the driver asks for; the board
    // is left alone while the grid is edited and before any configuration is read. An exchange
    // in flight is paced to the millisecond; the idle poll runs coarse, so that it falls into the
    // same wake-up of the event loop as the coordination tick of the same period.
    IOTimer->SetPrecise(false);
    IOTimer->OnTimer = [this](TObject*) {
        Guarded("TCorvaForm::IOTimerTimer", EventErrorReporter(), [&] {
            if (!Corva || !Corva->Configured || Corva->GridMode || !Corva->IOInterface)
                return;
            Corva->IOInterface->Update();
            if (const int interval = Corva->IOInterface->Interval(); IOTimer->Interval() != interval) {
                IOTimer->SetPrecise(interval < TIOInterface::IdleInterval);
                IOTimer->SetInterval(interval);
            }
        });
    };
    for (TGlyphButton* button :
         {ExitButton, ExitButtonTile, ClosePlaybackButton, AlertsCloseButton, SysCloseButton, Office97Button12})
        button->OnClick = [this](TObject* sender) { ExitButtonClick(sender); };
#if QV_HAVE_TRAY
    SaveImage1->OnClick = [this](TObject* sender) { SaveImage1Click(sender); };
    RefreshImage1->OnClick = [this](TObject* sender) { RefreshImage1Click(sender); };
#endif
}

void TCorvaForm::ConnectLifetimeSteps()
{
    // The engine works the video chain of this window: its detectors and the capture device.
    Corva->VLMotionDetect = VLMotionDetect;
    Corva->VLMotionDetectReview = VLMotionDetectReview;
    Corva->Capture.Start = [this] { VLDSCapture->Start(); };
    Corva->Capture.Stop = [this] { VLDSCapture->Stop(); };
    Corva->Capture.Connected = [this] { return VLDSCapture->Connected(); };

    // A step whose operation is a control's handler goes through the control's event, so that it
    // runs whatever handler the window gives that control. The steps left empty here wait for
    // their operations: the SMS notices, locking the session and stripping the window.
    auto click = [](TControl* control, TObject* sender) {
        if (control->OnClick)
            control->OnClick(sender);
    };
    Steps.Startup = [this] { return Corva->Startup(); };
    Steps.SetHeapSize = [this] { return Corva->SetHeapSize(); };
    Steps.SendEmailNotice = [this](const std::string& text) { Corva->SendEmail(text, false, 2); };
    Steps.SendSMSNotice = [this](const std::string& text) {
        const auto& gateways = Corva->SMS->Configuration->Gateways;
        for (std::size_t i = 0; i < gateways.size(); ++i)
            if (!gateways[i]->NotifyByMMS)
                Corva->SendSMS(static_cast<int>(i), text, 2);
    };
    Steps.Minimize = [this, click] { click(SysMinButton, SysMinButton); };
    Steps.StartStop = [this, click] { click(StartStopButton, StartStopButton); };
    Steps.SetRecording = [this](bool on) {
        TRecorder::TConfiguration& recorder = *Corva->Recorder->Configuration;
        recorder.RecordImages = on;
        if (on)
            recorder.NewSequence = true;
    };
    Steps.HideSplash = [this] {
        TAboutForm* splash = Splash();
        if (!splash)
            return;
        // From now on it is the About window, which says nothing of a start long over.
        splash->Hide();
        splash->SysCloseButton->SetVisible(true);
        splash->StatusPanel->SetCaption("");
        // Centred on the window, and wholly on the work area: at 200 % the window's place at its
        // first tick put the box's title bar and its only close button above the screen's top.
        QWidget* about = splash->Widget();
        const QRect main = Widget()->frameGeometry();
        const QSize size = about->frameGeometry().size();
        QPoint at = main.center() - QPoint(size.width() / 2, size.height() / 2);
        if (const QScreen* screen = Widget()->screen() ? Widget()->screen() : QGuiApplication::primaryScreen())
            at = PlacementInArea(at.x(), at.y(), size.width(), size.height(), screen->availableGeometry()).topLeft();
        about->move(at);
    };
    Steps.LeavePlayer = [this, click](TObject* sender) { click(PlayButton, sender); };
    Steps.LeaveSecurityLog = [this, click](TObject* sender) { click(AlertHistoryButton, sender); };
    Steps.LeaveGrid = [this](TObject* sender) {
        if (StringGrid->OnKeyDown) {
            unsigned short escape = 27;
            StringGrid->OnKeyDown(sender, escape, 0);
        }
    };
    Steps.LeaveConfiguration = [this, click](TObject* sender) { click(CancelConfigButton, sender); };
    Steps.ResizeWindow = [this] { Corva->ResizeWindow(-1, -1); };
    Steps.StripWindow = [this] { Corva->StripWindow(); };
    Steps.LockWorkstation = [this, click] { click(SysLockButton, SysLockButton); };
    Steps.StopCapture = [this] { VLDSCapture->Stop(); };
    Steps.StopNetworkCamera = [this] { return Corva->Camera->Configuration->StartStopIpCamera(false); };
    Steps.ReadCpuUsage = [this] { return Corva->CpuUsage ? Corva->CpuUsage->GetCpuUsage() : 0.0; };
    // The automatic start has no sender: a refusal shows no box.
    Steps.StartWebServerAtStartup = [this] {
        if (Corva->WebServer && Corva->WebServer->StartWebAtStartup)
            StartWebServerButtonClick(*this, nullptr);
    };
    Steps.WebServerListening = [this] { return Corva->WebServer && Corva->WebServer->Listening(); };
    Steps.StopWebServer = [this] { Corva->WebServer->StopServer(); };
}

void TCorvaForm::FormCreate(TObject*)
{
    const bool started = Handler("TCorvaForm::FormCreate", [&] {
        const bool ready = Steps.Startup ? Steps.Startup() : false;
        if (!ready)
            throw Exception(InitialiseFailed);
        TickTimer->SetEnabled(true);
        CameraTimer->SetEnabled(true);
    });
    if (!started) {
        TickTimer->SetEnabled(false);
        CameraTimer->SetEnabled(false);
        TerminateApplication();
    }
}

void TCorvaForm::TickTimerTimer(TObject*)
{
    // Runs never overlap: the timer is off while a run lasts. A step that fails ends the tick.
    TickTimer->SetEnabled(false);
    if (FirstTickPending)
        CompleteStartup();
    Handler("TCorvaForm::TickTimerTimer", [&] {
        PromptConfiguration();
        Corva->FinishLeftClearings();
        MonitorNetwork();
        KeepHousekeeping();
        if (SkipDisplayOnce) {
            SkipDisplayOnce = false;
        } else {
            UnlockWhenQuiet();
            TrimLogAfterMidnight();
            RequestUpdateChecks();
            PollInputs();
            PollRemoteControl();
            SoundDelayedSiren();
            ShowFrameRateAndLoad();
        }
        ResetMotionWindow();
        KeepAlwaysOn();
        ShowClock();
    });
    TickTimer->SetEnabled(true);
}

void TCorvaForm::CompleteStartup()
{
    Handler("TCorvaForm::TickTimerTimer", [&] {
        TCorva& e = *Corva;
        FirstTickPending = false;
        LogTrimMarker = Time();

        if (!applicationEvents_) {
            applicationEvents_ = std::make_unique<TApplicationEvents>();
            applicationEvents_->OnDeactivate = [this](TObject* sender) { AppDeactivate(sender); };
            applicationEvents_->OnActivate = [this](TObject* sender) { AppActivate(sender); };
            applicationEvents_->OnMinimize = [this](TObject* sender) { AppMinimize(sender); };
            applicationEvents_->OnRestore = [this](TObject* sender) { AppRestore(sender); };
        }
        const int copies = CopiesRunning();

        if (e.FirstRun) {
            e.FirstRun = false;
            WriteGeneral(e.IniFile, "First Run", "0");
            if (Dialogs().MessageBox("Would you like to regularly check for new updates?", "Update Check",
                                     TMsgIcon::Question, TMsgButtons::YesNo) == idYes) {
                WriteGeneral(e.IniFile, "Check For Updates", "1");
                e.CheckForUpdates = true;
            }
        }
        if (!e.HeapAdjusted) {
            e.HeapAdjusted = true;
            WriteGeneral(e.IniFile, "Heap Adjusted", "1");
            if (Steps.SetHeapSize)
                Steps.SetHeapSize();
        }
        if (e.NotifyOnStart) {
            if (e.NotifyBySMS && Steps.SendSMSNotice)
                Steps.SendSMSNotice("Quorvane Security System: Started");
            if (e.NotifyByEmail && Steps.SendEmailNotice)
                Steps.SendEmailNotice("Quorvane Security System: Started");
        }

        TProcRegData* process = e.GetProcRegData();
        TInstRegData* instance = e.GetInstRegData();
        {
            // Tried once: while another process holds the state file's lock, the records as the
            // start read them do.
            NamedLockWaits tryOnly(false);
            if (process)
                process->ReadFromRegistry();
            if (instance)
                instance->ReadFromRegistry();
        }

        if (e.KioskOnStartup) {
            e.KioskMode = true;
            e.TileRequest = true;
        } else if (e.MinimizeAtStartup && Steps.Minimize) {
            Steps.Minimize();
        }
        if (e.LockOnStartup && e.RunAtStartup && Steps.LockWorkstation)
            Steps.LockWorkstation();
        if (e.StartAtStartup && !e.Running && Steps.StartStop)
            Steps.StartStop();
        if (e.PreserveStatusAfterReboot && instance && instance->RegData) {
            if (Steps.SetRecording)
                Steps.SetRecording(instance->RegData->RecorderRebootStatus);
            if (instance->RegData->SecurityRebootStatus && !e.Running && Steps.StartStop)
                Steps.StartStop();
            ClearRebootStatus();
        }
        if (e.TileOnStartup) {
            ShowTileScale(instance && instance->RegData ? instance->RegData->WindowSize : 1);
            if (copies > 1)
                e.TileRequest = true;
        }
        if (e.Stripped && (!e.TileRequest || copies == 1)) {
            // Stripping toggles: clearing the flag first makes it apply the stripped layout again.
            e.Stripped = false;
            if (Steps.StripWindow)
                Steps.StripWindow();
        }
        if ((!e.MinimizeAtStartup || e.KioskMode) && !e.Stripped && Steps.ResizeWindow)
            Steps.ResizeWindow();
        if (Steps.StartWebServerAtStartup)
            Steps.StartWebServerAtStartup();
        IOTimer->SetEnabled(true);
        IPCTimer->SetEnabled(true);
    });
    // Also after a failed step: the splash must not stay over the window.
    if (Steps.HideSplash)
        Steps.HideSplash();
    Dialogs().SetCursor(TCursor::Default);
}

int TCorvaForm::CopiesRunning()
{
    if (Steps.CountCopies)
        return Steps.CountCopies();
    return CountCopies();
}

void TCorvaForm::AppActivate(TObject*)
{
    Handler("TCorvaForm::AppActivate", [&] { Corva->DrawActivate(); });
}

void TCorvaForm::AppDeactivate(TObject*)
{
    if (Corva)
        Corva->TitleDragging = false;
    Handler("TCorvaForm::AppDeactivate", [&] { Corva->DrawDeactivate(); });
}

void TCorvaForm::AppMinimize(TObject*)
{
    Handler("TCorvaForm::AppMinimize", [&] {
        TCorva& e = *Corva;
        RecordMinimised(true);
        ShowWindowCommandFor(false);
        // A minimised copy leaves a gap worth closing only among three or more.
        if (e.ThumbnailMode && CopiesRunning() > 2)
            e.TileRequest = true;
    });
}

void TCorvaForm::AppRestore(TObject*)
{
    Handler("TCorvaForm::AppRestore", [&] {
        TCorva& e = *Corva;
        RecordMinimised(false);
        ShowWindowCommandFor(true);
        if (e.ThumbnailMode && CopiesRunning() > 1)
            e.TileRequest = true;
    });
}

void TCorvaForm::ClearRebootStatus()
{
    TInstRegData* instance = Corva->GetInstRegData();
    if (!instance || !instance->RegData)
        return;
    instance->RegData->SecurityRebootStatus = false;
    instance->RegData->RecorderRebootStatus = false;
    // Tried once: a copy stopped while it holds the state file's lock must not stand this window
    // still.
    NamedLockWaits tryOnly(false);
    rebootStatusPending_ = !instance->WriteToRegistry();
}

void TCorvaForm::RecordMinimised(bool minimised)
{
    minimised_ = minimised;
    // Tried once: a copy stopped while it holds the state file's lock must not stand this window
    // still; the coordination tick writes the record later.
    NamedLockWaits tryOnly(false);
    if (TProcRegData* process = Corva->GetProcRegData(); process && process->RegData)
        process->SetMinimised(minimised);
}

void TCorvaForm::ShowWindowCommandFor(bool shown)
{
#if QV_HAVE_TRAY
    ShowWindowCommand->SetCaption(shown ? "Hide Window" : "Show Window");
    ShowWindowCommand->SetImageIndex(shown ? HideWindowImage : ShowWindowImage);
#else
    (void)shown;
#endif
}

void TCorvaForm::FormShow(TObject*)
{
    Handler("TCorvaForm::FormShow", [&] {
        RequestAlign();
        ShowWindowCommandFor(true);
    });
}

void TCorvaForm::FormHide(TObject*)
{
    Handler("TCorvaForm::FormHide", [&] { ShowWindowCommandFor(false); });
}

void TCorvaForm::StopWebServer()
{
    if (!Steps.WebServerListening || !Steps.WebServerListening())
        return;
    Corva->SetStatusMessage(false, "", 0, false, false, clWhite);
    if (Corva->Log)
        Corva->Log->WriteRecord("Stopping Web Server");
    if (Steps.StopWebServer)
        Steps.StopWebServer();
    for (int round = 0; round < WebServerStopRounds && Steps.WebServerListening(); ++round) {
        if (ApplicationTerminated())
            break;
        PumpMessages(WaitSliceMs);
    }
}

void TCorvaForm::ExitButtonClick(TObject* Sender)
{
    Handler("TCorvaForm::ExitButtonClick", [&] {
        TCorva& e = *Corva;
        if (e.CancelCountdown >= 1) {
            // During the trigger's countdown the button reads "  Cancel".
            e.AlertInProgress = false;
            e.CancelCountdown = 0;
            return;
        }

        const TObject* trayExit = FindComponent("Exit1");
        const bool direct = Sender && Sender != SysCloseButton && Sender != ExitButton && Sender != trayExit;
        bool leftMode = false;
        auto leave = [&](const std::function<void(TObject*)>& handler, TObject* own, bool directHere) {
            leftMode = true;
            if (handler)
                handler(directHere ? own : nullptr);
        };
        // The exit button reads "  Close" in the player: closing it puts the camera's window
        // size and status back. Only the window's own close button, which goes on to end the
        // program, leaves the player as it is.
        if (e.PlayerMode)
            leave(Steps.LeavePlayer, PlayButton, Sender && Sender != SysCloseButton);
        if (e.SecurityLogMode)
            leave(Steps.LeaveSecurityLog, AlertHistoryButton, direct && Sender != AlertsCloseButton);
        else if (e.GridMode)
            leave(Steps.LeaveGrid, StringGrid, direct);
        else if (e.Configuring)
            leave(Steps.LeaveConfiguration, CancelConfigButton, direct);
        if (leftMode && Sender != SysCloseButton)
            return;

        if (e.KioskMode)
            return;
        StopWebServer();
        ClearRebootStatus();
        if (e.Log)
            e.Log->WriteRecord("Quorvane Security System closing down");
        Close();
    });
}

void TCorvaForm::WaitWhileThreads(const int& count)
{
    while (count >= 1 && !ApplicationTerminated())
        PumpMessages(WaitSliceMs);
}

void TCorvaForm::FormClose(TObject*)
{
    Handler("TCorvaForm::FormClose", [&] {
        TCorva& e = *Corva;
        IPCTimer->SetEnabled(false);
        coordinationStopped_ = true;

        if (e.NotifyOnStop) {
            if (e.NotifyBySMS && Steps.SendSMSNotice) {
                Steps.SendSMSNotice("Quorvane Security System: Stopped");
                WaitWhileThreads(e.SMSThreadCount);
                if (ApplicationTerminated())
                    return;
            }
            if (e.NotifyByEmail && Steps.SendEmailNotice) {
                Steps.SendEmailNotice("Quorvane Security System: Stopped");
                WaitWhileThreads(e.EmailThreadCount);
            }
            if (ApplicationTerminated())
                return;
        }

        const bool network = e.Camera && e.Camera->Configuration && e.Camera->Configuration->NetworkMode;
        bool videoStopped = true;
        if (network) {
            videoStopped = !Steps.StopNetworkCamera || Steps.StopNetworkCamera();
        } else if (Steps.StopCapture) {
            Steps.StopCapture();
            videoStopped = WaitForFlag(&e.VideoStopped, true, true, 1000, 50);
        }
        if (!videoStopped)
            e.ReportError("Video Error", "Unable to stop video stream");

        StopWebServer();
        if (ApplicationTerminated())
            return;
        // The one wait the close allows for another copy's state lock, bounded as the slot's
        // release is: a reboot status left for a tick that no longer comes is written now, or the
        // next start would restore it.
        if (TInstRegData* instance = e.GetInstRegData(); rebootStatusPending_ && instance && instance->RegData) {
            NamedLockWaits waits(true);
            rebootStatusPending_ = !instance->WriteToRegistry();
            if (rebootStatusPending_ && e.Log)
                e.Log->WriteRecord("The slot's reboot status was not cleared: the state file stayed locked");
        }
        if (InstanceSlot)
            InstanceSlot->Release();
    });
}

void TCorvaForm::closeEvent(QCloseEvent* event)
{
    TForm::closeEvent(event);
    if (!event->isAccepted())
        return;
    FormClose(this);
    // Another visible window (the help viewer) must not keep the program alive.
    QCoreApplication::quit();
}
