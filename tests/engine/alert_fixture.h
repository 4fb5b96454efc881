// An engine armed and ready on test clocks, the wall clock and the steady one moving together
// unless a test sets the wall clock off. Every nested wait of the engine and the form is one
// slice of the test: the clock moves on by the slice, every whole second of it runs the camera
// tick as its timer would, and a test's script may act in between. The actions report each step
// as they fire, and the notices record what they were asked. The form's own timers never fire by
// themselves (interval 0): only the slices tick.
#pragma once

#include "engine/engine_fixture.h"

#include "alarmio/input_ports.h"
#include "alarmio/output_ports.h"
#include "alarmio/scheduler.h"
#include "notify/email.h"
#include "notify/email_receiver.h"
#include "notify/ftp.h"
#include "notify/run.h"
#include "notify/sms.h"
#include "notify/sms_gateway.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "store/images.h"
#include "toolkit/timer.h"
#include "video/camera.h"
#include "video/corva_image_list.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace alerttest {

// Mon 14 Dec 2026, 10:00:00.
inline const TDateTime Start = EncodeDate(2026, 12, 14) + EncodeTime(10, 0, 0, 0);

// The steady clock that many seconds after Start.
inline double Steady(double seconds)
{
    return 1e6 + seconds;
}

class AlertTest : public enginetest::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Build();
        ASSERT_FALSE(engine->Failed()) << LogText();
        now = Start;
        SetClockForTesting([this] { return TDateTime(now + wallShift); });
        SetSteadyClockForTesting([this] { return Steady((now - Start) * 86400.0); });
        TCorvaForm::TCorva::SetNestedWaitForTesting([this](int ms) { Slice(ms); });
        TCorvaForm::TCorva::SetActionObserverForTesting([this](const std::string& step) {
            steps.push_back(step);
            if (step == failingStep)
                throw Exception("step failed");
        });
        for (TTimer* timer : {form->CameraTimer, form->StatusTimer, form->TickTimer, form->HighlightDelayTimer})
            timer->SetInterval(0);

        TCorvaForm::TCorva& e = *engine;
        e.Armed = e.Ready = e.DetectorAccepted = e.Running = true;
        e.StartTime = Steady(-86400);  // started a day ago
        e.WindowTitle = "Front Door";
        TCamera::TConfiguration& c = Camera();
        c.Enabled = true;
        c.NumberOfMotions = 5;
        c.NumberOfSeconds = 5;
        c.TriggerDelay = 0;
        c.ImagesBefore = 0;
        c.ImagesAfter = 0;
        c.NotificationDelay = 300;
        // One action, seen as its step: with no program listed it starts nothing.
        e.Run->Configuration->RunPrograms = true;
    }

    void TearDown() override
    {
        TCorvaForm::TCorva::SetNestedWaitForTesting({});
        TCorvaForm::TCorva::SetActionObserverForTesting({});
        SetClockForTesting({});
        SetSteadyClockForTesting({});
        EngineTest::TearDown();
    }

    TCamera::TConfiguration& Camera() { return *engine->Camera->Configuration; }

    // An alert also e-mails "Motion at $Time", without images, to one receiver through the SMTP
    // server on 127.0.0.1 at port, whose answers it waits for without a time limit of note.
    void EmailAlerts(int port)
    {
        engine->EmailConnectTimeout = 600000;
        engine->EmailSendTimeout = 600000;
        TEmail::TConfiguration& c = *engine->Email->Configuration;
        c.NotifyByEmail = true;
        c.EmailServer = "127.0.0.1";
        c.EmailPort = port;
        c.AttachSingleImage = c.AttachAllImages = c.AttachAVIMovie = false;
        auto r = std::make_unique<TEmailReceiver>(hub.get(), &c, 0);
        r->Name = "ann";
        r->Enabled = true;
        r->UseForSecurity = true;
        r->Address = "ann@example.org";
        r->Sender = "hall@example.org";
        r->Subject = "Alert";
        r->Message = "Motion at $Time";
        c.EmailReceivers.push_back(std::move(r));
    }
    // Raises an input alert at the given second and lets its notification delay (1 s) run out.
    void AlertAndReArm(int second)
    {
        Camera().NotificationDelay = 1;
        At(second);
        engine->ProcessAlert(2, 0, 0);
        // The alert's display ends, as its timer ends it, and the camera ticks count down.
        form->StatusTimerTimer(form->StatusTimer);
        for (int tick = 0; tick < 3; ++tick)
            Slice(1000);
    }
    // Frees the notices still waiting or being sent, at the end of a test.
    void DropNotices()
    {
        if (!engine)
            return;
        engine->DropWaitingNotices("the test ends");
        engine->StopThread(engine->CurrentEmailThread);
    }
    TOutputPorts::TConfiguration& Outputs() { return *engine->OutputPorts->Configuration; }

    void At(double seconds) { now = Start + seconds / 86400.0; }

    // One nested-wait slice.
    void Slice(int ms)
    {
        now += ms / 86400000.0;
        const int before = sliced;
        sliced += ms;
        if (sliced / 1000 != before / 1000)
            form->CameraTimerTimer(form->CameraTimer);
        if (script)
            script(sliced);
    }

    int Count(const std::string& step) const { return static_cast<int>(std::count(steps.begin(), steps.end(), step)); }

    // A frame of the given size, one gray level.
    static TImage Frame(int width = 32, int height = 24, std::uint8_t level = 128)
    {
        return TImage(width, height, TPixelFormat::Bgr24,
                      std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, level));
    }

    TDateTime now = Start;  // moves both clocks
    double wallShift = 0;  // days the wall clock is set off the steady one
    int sliced = 0;  // ms of nested waits so far
    std::function<void(int sliced)> script;
    std::vector<std::string> steps;
    std::string failingStep;
};

} // namespace alerttest
