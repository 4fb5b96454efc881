// A stand-in for the engine, for module tests without the window: it records what a module asks
// of the engine, one line per call, and answers from fields the test sets.
#pragma once

#include "runtime/engine_link.h"

#include <array>
#include <string>
#include <vector>

namespace qvtest {

// Turns a module's requests into text that a test can compare. Most requests append a line to
// Calls, so one list keeps the order across different kinds of request, while queries return the
// public fields and leave no line. StartStopSystem and SetActionSwitch also change what later
// queries answer, through IsRunning and Switches. Enumerators appear in the lines as their integer
// values, so renumbering one changes the expected text.
class RecordingEngineLink final : public TEngineLink
{
public:
    // What the module asked, in order: "status Save ON 5", "indicator 0 0", "page 0", ...
    std::vector<std::string> Calls;

    std::string File;  // the configuration file
    AppReceiverId Window = 0;
    bool IsRunning = false;
    std::string Title;
    // The part pointers are borrowed: nothing here deletes them, so the test keeps each part alive
    // while the module may use it. A part left unset is answered as null.
    TCamera* CameraPart = nullptr;
    TScheduler* SchedulerPart = nullptr;
    TEventDatabase* DatabasePart = nullptr;
    TIOInterface* BoardPart = nullptr;
    TOutputPorts* OutputsPart = nullptr;
    int Gateways = 0;
    // Valid indexes are 0 to 6 and operator[] does not check them, so the array must grow with the
    // enumeration.
    std::array<bool, 7> Switches{};  // by TActionSwitch

    AppReceiverId MainWindowHandle() const override { return Window; }
    std::string ConfigurationFile() const override { return File; }
    bool Running() const override { return IsRunning; }
    std::string WindowTitle() const override { return Title; }
    void ApplyHttpProxy(THttpClient&) const override {}
    void SetStatusMessage(bool show, const std::string& text, int seconds) override
    {
        // With show false the text and seconds are dropped from the line.
        Calls.push_back(show ? "status " + text + " " + std::to_string(seconds) : std::string("status default"));
    }
    void SetActionIndicator(TActionIndicator indicator, bool toggle) override
    {
        Calls.push_back("indicator " + std::to_string(static_cast<int>(indicator)) + (toggle ? " toggle" : ""));
    }
    void SetStatusLight(TStatusLight light, bool explicitState, bool state, bool toggle) override
    {
        // The state counts only when explicitState is set: light 2 with state false gives "light 2
        // off" if explicit, otherwise just "light 2".
        Calls.push_back("light " + std::to_string(static_cast<int>(light)) + (explicitState ? (state ? " on" : " off") : "") +
                        (toggle ? " toggle" : ""));
    }
    void ShowRecorderState(bool recording) override { Calls.push_back(recording ? "recorder on" : "recorder off"); }
    void WriteModuleToPanel(TModulePanel panel) override
    {
        Calls.push_back("page " + std::to_string(static_cast<int>(panel)));
    }
    // Unlike StartStopSystem, this leaves IsRunning as it was.
    void StartStopAllCopies(bool start) override { Calls.push_back(start ? "start all" : "stop all"); }
    TCamera* Camera() const override { return CameraPart; }
    TScheduler* Scheduler() const override { return SchedulerPart; }
    TEventDatabase* EventDatabase() const override { return DatabasePart; }
    TIOInterface* IOInterface() const override { return BoardPart; }
    TOutputPorts* OutputPorts() const override { return OutputsPart; }
    // No store here: the job is counted and dropped.
    void HandToStore(std::function<void(TStoreWorker&)>) override { Calls.push_back("store"); }
    void ClearPendingOutputs() override { Calls.push_back("outputs done"); }
    // The start/stop click toggles the running flag, as the window's does.
    void StartStopSystem() override
    {
        Calls.push_back("start/stop");
        IsRunning = !IsRunning;
    }
    void LockControls() override { Calls.push_back("lock"); }
    void ProcessAlert(int type, int column, int row) override
    {
        Calls.push_back("alert " + std::to_string(type) + " " + std::to_string(column) + " " + std::to_string(row));
    }
    int SMSGatewayCount() const override { return Gateways; }
    bool SendSMS(int gatewayIndex, const std::string& text, int kind) override
    {
        // The kind comes before the text, unlike in the parameters: gateway 0, text "Hi", kind 1
        // gives "sms 0 1 Hi".
        Calls.push_back("sms " + std::to_string(gatewayIndex) + " " + std::to_string(kind) + " " + text);
        // Reports success for any index, even when Gateways is 0.
        return true;
    }
    bool ActionSwitch(TActionSwitch which) const override { return Switches[static_cast<std::size_t>(which)]; }
    // Adds no line to Calls; a test sees the change in Switches.
    void SetActionSwitch(TActionSwitch which, bool on) override { Switches[static_cast<std::size_t>(which)] = on; }
    void SetRecorderNewSequence(bool newSequence) override
    {
        Calls.push_back(std::string("new sequence ") + (newSequence ? "1" : "0"));
    }
    void EndCancelCountdown() override { Calls.push_back("end cancel"); }
    void ArmNow() override { Calls.push_back("arm"); }
    void ShowWebServerState(bool listening, int clients) override
    {
        Calls.push_back(std::string("web ") + (listening ? "on " : "off ") + std::to_string(clients));
    }
};

} // namespace qvtest
