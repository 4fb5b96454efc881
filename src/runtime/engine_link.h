// TEngineLink: what the modules need of the engine, declared below them so that a module knows
// neither the engine nor the main window. The engine implements it and puts it on the main
// thread's hub (TUtility::Engine) once it is built; tests give a module a recording stand-in.
#pragma once

#include "platform/app_message.h"

#include <functional>
#include <string>

class THttpClient;
class TCamera;
class TEventDatabase;
class TIOInterface;
class TOutputPorts;
class TScheduler;
class TStoreWorker;

// The action indicators of the status bar, one per alert action.
enum class TActionIndicator { Archive, Upload, Programs, Email, Mobile, Output };

// The status lights of the status bar, one per watched part.
enum class TStatusLight { Scheduler, Camera, Inputs, Recorder, Microphone, Remote, WebServer, SwipeCard, KeyPad };

// The alert actions' switches that the panic forces and puts back.
enum class TActionSwitch { EnableCamera, RecordImages, SaveImages, UploadImages, NotifyBySMS, NotifyByEmail, RunPrograms };

// The settings pages a module's hot key shows again after switching one of its settings.
enum class TModulePanel { Images, Recorder, Run, SMS, Email, FTP, Outputs, Scheduler, Inputs, Remote };

class TEngineLink
{
public:
    virtual ~TEngineLink() = default;

    // The main window's handle for messages of worker threads.
    virtual AppReceiverId MainWindowHandle() const = 0;
    // The engine's configuration file (full path); empty while none is chosen.
    virtual std::string ConfigurationFile() const = 0;
    // The camera runs.
    virtual bool Running() const = 0;
    virtual std::string WindowTitle() const = 0;
    // The HTTP proxy settings onto a client: off gives no proxy.
    virtual void ApplyHttpProxy(THttpClient& client) const = 0;

    // With show, puts text on the status line for seconds (0: until replaced); without, puts the
    // default text back.
    virtual void SetStatusMessage(bool show, const std::string& text, int seconds) = 0;
    // Draws an action indicator from its module's setting, switching the setting first with toggle.
    virtual void SetActionIndicator(TActionIndicator indicator, bool toggle) = 0;
    // Draws a status light: the given state with explicitState, else its module's setting
    // (switched first with toggle).
    virtual void SetStatusLight(TStatusLight light, bool explicitState, bool state, bool toggle) = 0;
    // The recorder's start/stop buttons in the recording state.
    virtual void ShowRecorderState(bool recording) = 0;
    // A module's settings onto its page again.
    virtual void WriteModuleToPanel(TModulePanel panel) = 0;
    // Starts (or stops) the camera of every running copy, as the tray's items do.
    virtual void StartStopAllCopies(bool start) = 0;

    // The parts one module reads of another; null while the engine has none.
    virtual TCamera* Camera() const = 0;
    virtual TScheduler* Scheduler() const = 0;
    virtual TEventDatabase* EventDatabase() const = 0;
    virtual TIOInterface* IOInterface() const = 0;
    virtual TOutputPorts* OutputPorts() const = 0;

    // Hands a job to the worker that stores the alerts, behind the alerts and frames handed over
    // before, and returns at once: the job's waits for other processes' locks never hold the
    // window. Dropped while the engine has no store.
    virtual void HandToStore(std::function<void(TStoreWorker& store)> job) = 0;

    // The alert's outputs no longer wait (the siren has been switched).
    virtual void ClearPendingOutputs() = 0;

    // ---- What the input lines' buttons and panic ask of the engine and the window ----
    // The start/stop button's click: starts this copy when stopped, stops it when running.
    virtual void StartStopSystem() = 0;
    // Locks the window's controls, none kept usable (the supervisor unlocks them).
    virtual void LockControls() = 0;
    // The alert decision for a trigger of a type at a grid cell (-1, -1: none).
    virtual void ProcessAlert(int type, int column, int row) = 0;
    // The configured SMS gateways, and one message through one of them (kind as the engine's).
    virtual int SMSGatewayCount() const = 0;
    virtual bool SendSMS(int gatewayIndex, const std::string& text, int kind) = 0;
    virtual bool ActionSwitch(TActionSwitch which) const = 0;
    virtual void SetActionSwitch(TActionSwitch which, bool on) = 0;
    // The recorder's next stored frame starts a new sequence.
    virtual void SetRecorderNewSequence(bool newSequence) = 0;
    // Ends a running cancel countdown of the alert decision at once.
    virtual void EndCancelCountdown() = 0;
    // Arms the running system at once and shows the ready status.
    virtual void ArmNow() = 0;

    // The web server's state on its page, the status bar and the System Status page: listening
    // or stopped, and its open connections.
    virtual void ShowWebServerState(bool listening, int clients) = 0;
};
