// A stand-in for the engine, for module tests without the window: it records what a module asks
// of the engine, one line per call, and answers from fields the test sets.
#pragma once

#include "runtime/engine_link.h"

#include <string>
#include <vector>

namespace qvtest {

class RecordingEngineLink final : public TEngineLink
{
public:
    // What the module asked, in order: "status Save ON 5", "indicator 0 0", "page 0", ...
    std::vector<std::string> Calls;

    std::string File;  // the configuration file
    AppReceiverId Window = 0;
    bool IsRunning = false;
    std::string Title;
    TCamera* CameraPart = nullptr;
    TScheduler* SchedulerPart = nullptr;
    TEventDatabase* DatabasePart = nullptr;
    TIOInterface* BoardPart = nullptr;
    TOutputPorts* OutputsPart = nullptr;

    AppReceiverId MainWindowHandle() const override { return Window; }
    std::string ConfigurationFile() const override { return File; }
    bool Running() const override { return IsRunning; }
    std::string WindowTitle() const override { return Title; }
    void ApplyHttpProxy(THttpClient&) const override {}
    void SetStatusMessage(bool show, const std::string& text, int seconds) override
    {
        Calls.push_back(show ? "status " + text + " " + std::to_string(seconds) : std::string("status default"));
    }
    void SetActionIndicator(TActionIndicator indicator, bool toggle) override
    {
        Calls.push_back("indicator " + std::to_string(static_cast<int>(indicator)) + (toggle ? " toggle" : ""));
    }
    void SetStatusLight(TStatusLight light, bool explicitState, bool state, bool toggle) override
    {
        Calls.push_back("light " + std::to_string(static_cast<int>(light)) + (explicitState ? (state ? " on" : " off") : "") +
                        (toggle ? " toggle" : ""));
    }
    void ShowRecorderState(bool recording) override { Calls.push_back(recording ? "recorder on" : "recorder off"); }
    void WriteModuleToPanel(TModulePanel panel) override
    {
        Calls.push_back("page " + std::to_string(static_cast<int>(panel)));
    }
    void StartStopAllCopies(bool start) override { Calls.push_back(start ? "start all" : "stop all"); }
    void StartStopThisCopy() override { Calls.push_back("start/stop"); }
    TCamera* Camera() const override { return CameraPart; }
    TScheduler* Scheduler() const override { return SchedulerPart; }
    TEventDatabase* EventDatabase() const override { return DatabasePart; }
    TIOInterface* IOInterface() const override { return BoardPart; }
    TOutputPorts* OutputPorts() const override { return OutputsPart; }
    void ClearPendingOutputs() override { Calls.push_back("outputs done"); }
};

} // namespace qvtest
