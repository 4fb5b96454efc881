/*
 * Each call a module makes on the link is turned here into a read, a write or a method call on the
 * one engine that engine_ refers to. Most methods first test Built, and until it is true they
 * return an empty, false, zero or null answer or do nothing, because the engine's parts and
 * settings are still being made. Where a module names an indicator, panel or switch by an
 * enumerator, this code picks the matching form control or configuration object, so modules need
 * no knowledge of the form. The link owns none of what it returns.
 */
#include "engine/corva_engine_link.h"

#include "alarmio/input_ports.h"
#include "alarmio/io_interface.h"
#include "alarmio/output_ports.h"
#include "alarmio/scheduler.h"
#include "engine/alert_store.h"
#include "notify/email.h"
#include "notify/ftp.h"
#include "notify/run.h"
#include "notify/sms.h"
#include "remote/remote.h"
#include "store/event_database.h"
#include "store/images.h"
#include "store/recorder.h"
#include "video/camera.h"
#include "ui/pages/web_server_page.h"

// This answers without waiting for Built: the engine sets Form before it creates the link, and
// module threads started during construction already need the handle. With no form the result is
// 0.
AppReceiverId TCorvaEngineLink::MainWindowHandle() const
{
    return engine_.Form ? engine_.Form->Handle() : 0;
}

std::string TCorvaEngineLink::ConfigurationFile() const
{
    return Built ? engine_.IniFile : std::string();
}

bool TCorvaEngineLink::Running() const
{
    return Built && engine_.Running;
}

std::string TCorvaEngineLink::WindowTitle() const
{
    return Built ? engine_.WindowTitle : std::string();
}

void TCorvaEngineLink::ApplyHttpProxy(THttpClient& client) const
{
    if (Built)
        engine_.ApplyHttpProxy(client);
}

void TCorvaEngineLink::SetStatusMessage(bool show, const std::string& text, int seconds)
{
    if (Built)
        engine_.SetStatusMessage(show, text, seconds);
}

void TCorvaEngineLink::SetActionIndicator(TActionIndicator indicator, bool toggle)
{
    if (!Built)
        return;
    TCorvaForm& f = *engine_.Form;
    // The enumerator's value is the index, so this order has to match TActionIndicator: value 2
    // picks ProgramsActionIndicator. A new enumerator needs its control at the same position.
    TControl* const controls[] = {f.ArchiveActionIndicator, f.UploadActionIndicator, f.ProgramsActionIndicator,
                                  f.EmailActionIndicator,   f.MobileActionIndicator, f.OutputActionIndicator};
    engine_.SetActionIndicator(controls[static_cast<int>(indicator)], toggle);
}

void TCorvaEngineLink::SetStatusLight(TStatusLight light, bool explicitState, bool state, bool toggle)
{
    if (!Built)
        return;
    TCorvaForm& f = *engine_.Form;
    // Indexed like the action indicators, here by TStatusLight: value 3 picks
    // RecorderStatusLabelButton. Reordering either side alone would light the wrong label.
    TControl* const controls[] = {f.SchedulerStatusLabelButton, f.CameraStatusLabelButton,
                                  f.InputsStatusLabelButton,    f.RecorderStatusLabelButton,
                                  f.MicrophoneStatusLabelButton, f.RemoteStatusLabelButton,
                                  f.WebServerStatusLabelButton, f.SwipeCardStatusLabelButton,
                                  f.KeyPadStatusLabelButton};
    engine_.SetStatusIndicator(controls[static_cast<int>(light)], explicitState, state, toggle);
}

void TCorvaEngineLink::ShowRecorderState(bool recording)
{
    if (!Built)
        return;
    TCorvaForm& f = *engine_.Form;
    // The picture shows what a click will do next: 28 goes with "End Record" while recording, 27
    // with "Record" otherwise.
    const QImage control = f.ControlButtonImages->Picture(recording ? 28 : 27).toImage();
    f.StartStopRecorderButton->SetGlyph(TGlyphState::Active, control);
    // Active and Inactive get the same picture, so the button's look depends on the recording
    // state alone. The tile button below follows the same rule with pictures 10 and 9.
    f.StartStopRecorderButton->SetGlyph(TGlyphState::Inactive, control);
    const QImage tool = f.ToolButtonImages->Picture(recording ? 10 : 9).toImage();
    f.StartStopRecorderButtonTile->SetGlyph(TGlyphState::Active, tool);
    f.StartStopRecorderButtonTile->SetGlyph(TGlyphState::Inactive, tool);
    f.StartStopRecorderButton->SetCaption(recording ? "  End Record" : "  Record");
    const std::string hint = std::string(recording ? "Stop" : "Start") + " the Recorder";
    f.StartStopRecorderButton->SetHint(hint);
    f.StartStopRecorderButtonTile->SetHint(hint);
}

void TCorvaEngineLink::WriteModuleToPanel(TModulePanel panel)
{
    if (!Built)
        return;
    // There is no default case, so a panel value not listed here writes nothing.
    switch (panel) {
    case TModulePanel::Images:
        engine_.Images->Configuration->WriteConfigurationToPanel();
        break;
    case TModulePanel::Recorder:
        engine_.Recorder->Configuration->WriteConfigurationToPanel();
        break;
    case TModulePanel::Run:
        engine_.Run->Configuration->WriteConfigurationToPanel();
        break;
    case TModulePanel::SMS:
        engine_.SMS->Configuration->WriteConfigurationToPanel();
        break;
    case TModulePanel::Email:
        engine_.Email->Configuration->WriteConfigurationToPanel();
        break;
    case TModulePanel::FTP:
        engine_.FTP->Configuration->WriteConfigurationToPanel();
        break;
    case TModulePanel::Outputs:
        engine_.OutputPorts->Configuration->WriteConfigurationToPanel();
        break;
    case TModulePanel::Scheduler:
        engine_.Scheduler->Configuration->WriteConfigurationToPanel();
        break;
    case TModulePanel::Inputs:
        engine_.InputPorts->Configuration->WriteConfigurationToPanel();
        break;
    case TModulePanel::Remote:
        engine_.Remote->Configuration->WriteConfigurationToPanel();
        break;
    }
}

void TCorvaEngineLink::StartStopAllCopies(bool start)
{
    if (!Built)
        return;
    // The tray items' handlers, whether or not the items are enabled now.
    TMenuItem* item = start ? engine_.Form->StartAll1 : engine_.Form->StopAll1;
    // The item passes itself as the sender, and an item with no handler is skipped.
    if (item->OnClick)
        item->OnClick(item);
}

// The pointer stays the engine's property and is valid only until the engine's destructor frees
// the part. It can be null even when Built is true, since Built is also set after a construction
// that failed partway. The four getters below work the same way.
TCamera* TCorvaEngineLink::Camera() const
{
    return Built ? engine_.Camera.get() : nullptr;
}

TScheduler* TCorvaEngineLink::Scheduler() const
{
    return Built ? engine_.Scheduler.get() : nullptr;
}

TEventDatabase* TCorvaEngineLink::EventDatabase() const
{
    return Built ? engine_.EventDatabase.get() : nullptr;
}

TIOInterface* TCorvaEngineLink::IOInterface() const
{
    return Built ? engine_.IOInterface.get() : nullptr;
}

TOutputPorts* TCorvaEngineLink::OutputPorts() const
{
    return Built ? engine_.OutputPorts.get() : nullptr;
}

// The job is moved into a wrapper that takes the engine's TAlertStore and passes it on as a
// TStoreWorker, so the module sees only that interface. With no store the job is dropped without
// running, and the caller gets no sign of it.
void TCorvaEngineLink::HandToStore(std::function<void(TStoreWorker& store)> job)
{
    if (Built && engine_.AlertStore)
        engine_.AlertStore->Hand([job = std::move(job)](TAlertStore& store) { job(store); });
}

void TCorvaEngineLink::ClearPendingOutputs()
{
    engine_.PendingOutputs = false;
}

void TCorvaEngineLink::StartStopSystem()
{
    // The form's click handler runs with the button itself as sender, so a module's request takes
    // the handler's path instead of a second start and stop logic here.
    if (Built && engine_.Form)
        engine_.Form->StartStopButtonClick(engine_.Form->StartStopButton);
}

void TCorvaEngineLink::LockControls()
{
    if (Built)
        engine_.LockControls(nullptr, true);
}

void TCorvaEngineLink::ProcessAlert(int type, int column, int row)
{
    if (Built)
        engine_.ProcessAlert(type, column, row);
}

int TCorvaEngineLink::SMSGatewayCount() const
{
    return Built ? static_cast<int>(engine_.SMS->Configuration->Gateways.size()) : 0;
}

bool TCorvaEngineLink::SendSMS(int gatewayIndex, const std::string& text, int kind)
{
    return Built && engine_.SendSMS(gatewayIndex, text, kind);
}

namespace {

// One mapping serves both reading and writing. It returns the address of the live configuration
// field, so a write through it changes the setting the module itself holds. A value outside the
// list gives null.
bool* SwitchOf(TCorvaForm::TCorva& e, TActionSwitch which)
{
    switch (which) {
    case TActionSwitch::EnableCamera: return &e.Camera->Configuration->Enabled;
    case TActionSwitch::RecordImages: return &e.Recorder->Configuration->RecordImages;
    case TActionSwitch::SaveImages: return &e.Images->Configuration->SaveImages;
    case TActionSwitch::UploadImages: return &e.FTP->Configuration->UploadImages;
    case TActionSwitch::NotifyBySMS: return &e.SMS->Configuration->NotifyBySMS;
    case TActionSwitch::NotifyByEmail: return &e.Email->Configuration->NotifyByEmail;
    case TActionSwitch::RunPrograms: return &e.Run->Configuration->RunPrograms;
    }
    return nullptr;
}

} // namespace

bool TCorvaEngineLink::ActionSwitch(TActionSwitch which) const
{
    // Null, from an unbuilt engine or an unlisted switch, reads as off.
    const bool* field = Built ? SwitchOf(engine_, which) : nullptr;
    return field && *field;
}

void TCorvaEngineLink::SetActionSwitch(TActionSwitch which, bool on)
{
    // Only the field in memory changes; this method neither saves the configuration nor redraws a
    // panel.
    if (bool* field = Built ? SwitchOf(engine_, which) : nullptr)
        *field = on;
}

void TCorvaEngineLink::SetRecorderNewSequence(bool newSequence)
{
    if (Built)
        engine_.Recorder->Configuration->NewSequence = newSequence;
}

void TCorvaEngineLink::EndCancelCountdown()
{
    if (Built)
        engine_.CancelCountdown = 0;
}

void TCorvaEngineLink::ArmNow()
{
    if (!Built)
        return;
    // Armed is set and the countdown cleared before the form shows its ready status, and both take
    // effect even when there is no form to show it.
    engine_.Armed = true;
    engine_.ActivationCountdown = 0;
    if (engine_.Form)
        engine_.Form->ShowReadyStatus();
}

void TCorvaEngineLink::ShowWebServerState(bool listening, int clients)
{
    if (Built && engine_.Form)
        ShowWebServerPage(engine_, listening, clients);
}
