// The Test buttons of the notification pages: the settings as they stand on the page, before they
// are saved, tried with a real send, a run of the programs, the siren or the remote control. The
// page is read into a scratch copy of the module's settings, which stands in for the module's own
// while the test runs: what the test tried is gone with it. A sending test waits here for its
// result, which the thread-result handlers announce and which ends the test by clearing its bit in
// the engine's TestsRunning.
#include "engine/corva.h"

#include "notify/email.h"
#include "notify/ftp.h"
#include "notify/run.h"
#include "notify/sms.h"
#include "platform/application_state.h"
#include "platform/date_time.h"
#include "remote/remote.h"
#include "runtime/shared/log.h"
#include "runtime/threads/qv_thread.h"
#include "toolkit/dialog_service.h"
#include "toolkit/group_box.h"
#include "ui/pages/output_ports_page.h"
#include "ui/settings/list_editor.h"
#include "ui/settings/scratch_settings.h"
#include "video/corva_image_list.h"

#include <functional>
#include <memory>
#include <vector>

namespace {

using TCorva = TCorvaForm::TCorva;

constexpr int WaitSliceMs = 100;
// The remote control reports on its next poll of the page; a page that never comes (polling
// stopped elsewhere, the host gone) must not keep the pane disabled for good.
constexpr double RemoteTestLimitSeconds = 60;

enum class TTest { None, SMS, Email, Upload, Run, KlaxonLine, KlaxonWav, Remote };

// The test of the visible page, in this order; on the output page the button decides.
TTest ChosenTest(const TCorvaForm& f, const TObject* sender)
{
    if (f.ConfigSMSGroupBox->Visible() || f.ConfigMMSGroupBox->Visible())
        return TTest::SMS;
    if (f.ConfigEmailGroupBox->Visible())
        return TTest::Email;
    if (f.ConfigUploadGroupBox->Visible())
        return TTest::Upload;
    if (f.ConfigRunGroupBox->Visible())
        return TTest::Run;
    if (f.ConfigOutputGroupBox->Visible())
        return sender == f.TestKlaxonButton      ? TTest::KlaxonLine
               : sender == f.TestKlaxonWavButton ? TTest::KlaxonWav
                                                 : TTest::None;
    if (f.ConfigRemoteGroupBox->Visible())
        return TTest::Remote;
    return TTest::None;
}

// The scratch copy of the settings the test reads its page into; the module has its own back once
// it goes. The siren tests put back the switches they set themselves.
std::shared_ptr<void> ScratchSettings(TCorva& e, TTest test)
{
    switch (test) {
    case TTest::SMS: return std::make_shared<TScratchSettings<TSMS>>(*e.SMS);
    case TTest::Email: return std::make_shared<TScratchSettings<TEmail>>(*e.Email);
    case TTest::Upload: return std::make_shared<TScratchSettings<TFTP>>(*e.FTP);
    case TTest::Run: return std::make_shared<TScratchSettings<TRun>>(*e.Run);
    case TTest::Remote: return std::make_shared<TScratchSettings<TRemote>>(*e.Remote);
    default: return nullptr;
    }
}

void Log(TCorva& e, const std::string& line)
{
    if (e.Log)
        e.Log->WriteRecord(line);
}

// A test that sends and then waits for its result.
struct TSendingTest
{
    int Bit;
    const char* LogLine;
    const char* Status;  // shown with the log line; null: none
    const char* Failure;  // box text and status when the sending cannot start
    const char* FailureCaption;
    bool NeedsFrame;
    bool TCorva::*Finished;  // the action's finished flag; null: none
    std::vector<TGroupBox*> Greyed;
    std::function<bool()> ReadPage;
    std::function<bool()> Start;
};

TSendingTest SendingTest(TCorvaForm& f, TTest test)
{
    TCorva& e = *f.Corva;
    switch (test) {
    case TTest::SMS:
        return {TCorva::SMSTestBit, "Testing SMS Notification", nullptr, "SMS Test failed", "SMS Test Completed", false,
                &TCorva::SMSFinished, {f.SMSGatewayGroupBox},
                [&e] { return e.SMS->Configuration->ReadConfigurationFromPanel(); },
                [&e] { return e.SendSMS(e.SMS->Configuration->GatewayIndex, "", 1); }};
    case TTest::Email:
        return {TCorva::EmailTestBit, "Testing Email Notification", nullptr, "Email Test failed",
                "Email Test Completed", true, &TCorva::EmailFinished, {f.EmailReceiverGroupBox},
                [&e] { return e.Email->Configuration->ReadConfigurationFromPanel(); },
                [&e] { return e.SendEmail("", true, 1); }};
    case TTest::Upload:
        return {TCorva::FTPTestBit, "Testing Upload Notification", nullptr, "Image Upload Test failed",
                "Upload Test Completed", true, &TCorva::FTPFinished, {},
                [&e] { return e.FTP->Configuration->ReadConfigurationFromPanel(); },
                [&e] { return e.SendFiles(); }};
    default:
        // The remote control answers only when it polls its page, so with it switched off the
        // wait would have no end: the test is refused as a failed start.
        return {TCorva::RemoteTestBit, "Testing Remote Control", "Testing Remote Control", "Remote Update Test failed",
                "Remote Update Test Completed", false, nullptr, {f.RemoteEnableGroupBox, f.RemoteFTPGroupBox},
                [&e] { return e.Remote->Configuration->ReadConfigurationFromPanel(); },
                [&e] {
                    // Refused while remote control or its page polling is off: no answer could come.
                    return e.Remote->Configuration->EnableRemoteControl && e.Remote->Configuration->EnableURL &&
                           e.Remote->Update();
                }};
    }
}

// The test's group boxes greyed while it runs; their own colours back however it ends.
class TGreyedCaptions
{
public:
    explicit TGreyedCaptions(const std::vector<TGroupBox*>& boxes)
    {
        for (TGroupBox* box : boxes) {
            saved_.push_back({box, box->CaptionColor(), box->HighlightColor()});
            SetListGroupBoxColor(box, ListEmptyColor);
        }
    }
    ~TGreyedCaptions()
    {
        for (const TSaved& s : saved_) {
            s.Box->SetCaptionColor(s.Caption);
            s.Box->SetHighlightColor(s.Highlight);
        }
    }
    TGreyedCaptions(const TGreyedCaptions&) = delete;
    TGreyedCaptions& operator=(const TGreyedCaptions&) = delete;

private:
    struct TSaved
    {
        TGroupBox* Box;
        TColor Caption;
        TColor Highlight;
    };
    std::vector<TSaved> saved_;
};

// The pane disabled while a test waits, so no other Test button can be pressed; enabled again
// however the test ends. Only the pane's own flag changes: the controls inside keep theirs.
class TPaneDisabled
{
public:
    explicit TPaneDisabled(TControl* pane) : pane_(pane) { pane_->SetEnabled(false); }
    ~TPaneDisabled() { pane_->SetEnabled(true); }
    TPaneDisabled(const TPaneDisabled&) = delete;
    TPaneDisabled& operator=(const TPaneDisabled&) = delete;

private:
    TControl* pane_;
};

// Some thread the test started is still there to answer it.
bool AnyAlive(const std::vector<std::uintptr_t>& threads)
{
    for (std::uintptr_t id : threads)
        if (TQVThread::FromWParam(id))
            return true;
    return false;
}

// The status line says it while the box is up, as the result handlers do.
void ShowFailure(TCorva& e, const TSendingTest& t)
{
    e.SetStatusMessage(true, t.Failure, 5);
    Dialogs().MessageBox(t.Failure, t.FailureCaption, TMsgIcon::Information, TMsgButtons::Ok);
}

// Runs a sending test; false when the program ended during the wait.
bool RunSendingTest(TCorvaForm& f, const TSendingTest& t)
{
    TCorva& e = *f.Corva;
    if (t.NeedsFrame && e.ImageBuffer->Count() == 0) {
        Dialogs().MessageBox("No Images have been stored yet", "No Images", TMsgIcon::Warning, TMsgButtons::Ok);
        return true;
    }
    const TPaneDisabled pane(f.ConfigPanel);
    const TGreyedCaptions greyed(t.Greyed);
    Log(e, t.LogLine);
    if (t.Status)
        e.SetStatusMessage(true, t.Status, 5);
    if (!t.ReadPage())
        return true;

    e.TestsRunning = t.Bit;
    e.TestThreads.clear();
    if (t.Finished)
        e.*t.Finished = false;
    const bool remote = t.Bit == TCorva::RemoteTestBit;
    // A sending that starts no thread (a gateway without an enabled receiver) has nothing to
    // wait for.
    if (!t.Start() || (!remote && e.TestThreads.empty())) {
        ShowFailure(e, t);
        e.EndTest(e.TestsRunning);
        return true;
    }
    const std::vector<std::uintptr_t> threads = e.TestThreads;
    const double started = SteadySeconds();
    // The result handlers clear the bit when one of the test's threads answers.
    while (e.TestsRunning & t.Bit) {
        // Nobody is left to wait for the result, which then comes as an ordinary one.
        if (ApplicationTerminated()) {
            e.EndTest(t.Bit);
            return false;
        }
        if (remote && SteadySeconds() - started >= RemoteTestLimitSeconds) {
            e.EndTest(t.Bit);
            ShowFailure(e, t);
            break;
        }
        // Threads stopped from elsewhere leave nobody to answer.
        if (!remote && !AnyAlive(threads)) {
            e.EndTest(t.Bit);
            break;
        }
        TCorva::NestedWait(WaitSliceMs);
    }
    return true;
}

} // namespace

void TCorvaForm::TestConfigButtonClick(TObject* Sender)
{
    Handler("TCorvaForm::TestConfigButtonClick", [&] {
        TCorva& e = *Corva;
        if (e.TestsRunning != 0) {
            Dialogs().MessageBox("A previous Test has not yet completed", "Testing in Progress", TMsgIcon::Information,
                                 TMsgButtons::Ok);
            return;
        }
        {
            const TCursorGuard hourglass;
            const TTest test = ChosenTest(*this, Sender);
            const std::shared_ptr<void> scratch = ScratchSettings(e, test);
            switch (test) {
            case TTest::None: return;
            case TTest::Run:
                Log(e, "Testing Program Run Notification");
                e.SetStatusMessage(true, "Testing Run Programs", 5);
                if (e.Run->Configuration->ReadConfigurationFromPanel())
                    e.RunPrograms();
                break;
            case TTest::KlaxonLine:
            case TTest::KlaxonWav: {
                const char* text = test == TTest::KlaxonLine ? "Testing Ruzado" : "Testing Ruzado Wav";
                Log(e, text);
                e.SetStatusMessage(true, text, 5);
                TestSiren(*this, test == TTest::KlaxonLine);
                break;
            }
            default:
                if (!RunSendingTest(*this, SendingTest(*this, test)))
                    return;
                break;
            }
        }
        e.SetStatusMessage(true, "Press ESC to cancel", 0);
    });
}
