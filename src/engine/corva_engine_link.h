// TCorvaEngineLink: the engine's side of TEngineLink, put on the hub by the engine as it starts to
// build its parts, so that the modules reach the engine and the window only through it. Until the
// engine is built it gives only the window's handle: the rest reads as "no engine" (no file, not
// running, no parts) and draws nothing.
#pragma once

#include "engine/corva.h"
#include "runtime/engine_link.h"

class TCorvaEngineLink final : public TEngineLink
{
public:
    explicit TCorvaEngineLink(TCorvaForm::TCorva& engine)
        : engine_(engine)
    {
    }

    AppReceiverId MainWindowHandle() const override;
    std::string ConfigurationFile() const override;
    bool Running() const override;
    std::string WindowTitle() const override;
    void ApplyHttpProxy(THttpClient& client) const override;
    void SetStatusMessage(bool show, const std::string& text, int seconds) override;
    void SetActionIndicator(TActionIndicator indicator, bool toggle) override;
    void SetStatusLight(TStatusLight light, bool explicitState, bool state, bool toggle) override;
    void ShowRecorderState(bool recording) override;
    void WriteModuleToPanel(TModulePanel panel) override;
    void StartStopAllCopies(bool start) override;
    TCamera* Camera() const override;
    TScheduler* Scheduler() const override;
    TEventDatabase* EventDatabase() const override;
    TIOInterface* IOInterface() const override;
    TOutputPorts* OutputPorts() const override;
    void HandToStore(std::function<void(TStoreWorker& store)> job) override;
    void ClearPendingOutputs() override;
    void StartStopSystem() override;
    void LockControls() override;
    void ProcessAlert(int type, int column, int row) override;
    int SMSGatewayCount() const override;
    bool SendSMS(int gatewayIndex, const std::string& text, int kind) override;
    bool ActionSwitch(TActionSwitch which) const override;
    void SetActionSwitch(TActionSwitch which, bool on) override;
    void SetRecorderNewSequence(bool newSequence) override;
    void EndCancelCountdown() override;
    void ArmNow() override;
    void ShowWebServerState(bool listening, int clients) override;

    bool Built = false;  // the engine's construction has returned

private:
    TCorvaForm::TCorva& engine_;
};
