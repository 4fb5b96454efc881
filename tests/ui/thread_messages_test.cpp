// The main form's message map with real worker threads on the offscreen platform: every message is
// acknowledged, a failing handler is not, the lifetime handlers keep the engine's places and
// counts, and the result and error handlers show what the user is told.
#include "ui/thread_fixture.h"

#include <QObject>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace {

using namespace threadtest;

// ---- The message map ----

TEST_F(ThreadMessagesTest, TheMessageTableRoutesThreadMessagesAndLetsTheGapsFallThrough)
{
    // Thread messages without a thread: the handlers ignore a message whose thread is unknown.
    const std::set<unsigned> fallThrough = {WM_THREADACK, WM_APPMESSAGEERROR, WM_USER + 6, WM_USER + 7};
    for (unsigned number = WM_THREADINIT; number <= WM_LOGNOTE; ++number) {
        const auto route = form->Dispatch(Message(number, 999999));
        EXPECT_EQ(route, fallThrough.count(number) ? TCorvaForm::TRoute::Framework : TCorvaForm::TRoute::ThreadHandler)
            << number;
    }
    EXPECT_EQ(form->Dispatch(Message(WM_USER + 23)), TCorvaForm::TRoute::Framework);
    EXPECT_EQ(form->Dispatch(Message(0)), TCorvaForm::TRoute::Framework);
}

TEST_F(ThreadMessagesTest, TheKeyboardHookMessageIsRegisteredAboveEveryThreadMessage)
{
    ASSERT_NE(form->KeyHookMessage, 0u);
    for (unsigned number = WM_THREADINIT; number <= WM_LOGNOTE; ++number)
        EXPECT_NE(form->KeyHookMessage, number);
    EXPECT_EQ(form->Dispatch(Message(form->KeyHookMessage)), TCorvaForm::TRoute::KeyHook);
    // A second window of the program registers the same name and gets the same number.
    TCorvaForm other;
    EXPECT_EQ(other.KeyHookMessage, form->KeyHookMessage);
}

// ---- Protocol with real threads ----

TEST_F(ThreadMessagesTest, AnEmailThreadIsAcknowledgedAtEveryStepAndFreedWhenDone)
{
    Seen seen;
    engine->EmailThreadCount = 1;  // the engine counts a thread when it starts one
    // Seen as the heartbeat arrives, after the announcement and before the end.
    bool currentDuringRun = false;
    std::uintptr_t id = 0;
    HeartbeatWatch watch;
    watch.OnMessage = [&](const AppMessageEvent& m) {
        if (m.Message() == WM_PROCESSMESSAGES && m.WParam() == id)
            currentDuringRun = engine->CurrentEmailThread && engine->CurrentEmailThread->ThreadId() == id &&
                               engine->EmailThreadActive;
    };
    form->Widget()->installEventFilter(&watch);
    auto* thread = new Script(form->Handle(), tkEmail, seen, [](ScriptBody& self) {
        self.Send(WM_PROCESSMESSAGES, std::string("Connecting to mail server"));
    });
    id = thread->ThreadId();
    thread->Resume();
    ASSERT_TRUE(PumpUntil([&] { return seen.Finished() && !TQVThread::FromWParam(id); }));
    form->Widget()->removeEventFilter(&watch);
    EXPECT_TRUE(currentDuringRun);
    EXPECT_EQ(seen.Replies(), (std::vector<std::int32_t>{Ack, Ack}));
    EXPECT_EQ(Status(), "Connecting to mail server");
    EXPECT_EQ(engine->EmailThreadCount, 0);
    EXPECT_FALSE(engine->EmailThreadActive);
    EXPECT_EQ(engine->CurrentEmailThread, nullptr);
}

// A dialog service whose boxes fail, so that a handler showing one fails.
class FailingBoxes : public TScriptedDialogs
{
public:
    int MessageBox(const std::string&, const std::string&, TMsgIcon, TMsgButtons, bool) override
    {
        throw std::runtime_error("no display for boxes");
    }
};

TEST_F(ThreadMessagesTest, AFailingHandlerGivesNoAcknowledgementAndTheWorkerGoesOnAfterItsPollLimit)
{
    TScopedDialogs failing(std::make_unique<FailingBoxes>());
    engine->TestsRunning = 2;  // an e-mail test: its failure is shown in a box, which fails here
    engine->EmailThreadCount = 1;
    Seen seen;
    const std::uintptr_t id = Start(tkEmail, seen, [](ScriptBody& self) {
        self.ReplyPollLimit = 3;  // this one is never answered
        self.Send(WM_ACTIONERROR, std::string("Connection refused"));
        self.ReplyPollLimit = 2000;
        self.Send(WM_PROCESSMESSAGES, std::string("still here"));
    });
    ASSERT_TRUE(PumpUntil([&] { return seen.Finished() && !TQVThread::FromWParam(id); }));
    EXPECT_EQ(seen.Replies(), (std::vector<std::int32_t>{Ack, 0, Ack}));
    EXPECT_NE(LogText().find("TCorvaForm::OnActionError: no display for boxes"), std::string::npos) << LogText();
    EXPECT_EQ(Status(), "still here");
}

TEST_F(ThreadMessagesTest, AMessagePostedWhileTheHeartbeatPumpsIsHandledInsideIt)
{
    Seen firstSeen;
    Seen otherSeen;
    Script other(form->Handle(), tkIPC, otherSeen, {});  // never started: only its fields are used
    const std::uintptr_t otherId = other.ThreadId();
    std::uintptr_t firstId = 0;
    bool posted = false;
    int firstReplyWhenOtherArrived = -1;

    HeartbeatWatch watch;
    watch.OnMessage = [&](const AppMessageEvent& m) {
        if (m.Message() != WM_PROCESSMESSAGES)
            return;
        if (m.WParam() == firstId && !posted) {
            posted = PostAppMessage(form->Handle(), WM_PROCESSMESSAGES, otherId, 0, std::string("second"));
        } else if (m.WParam() == otherId) {
            TQVThread* first = TQVThread::FromWParam(firstId);
            firstReplyWhenOtherArrived = first ? first->Reply.load() : -2;
        }
    };
    form->Widget()->installEventFilter(&watch);

    engine->SMSThreadCount = 1;
    firstId = Start(tkSMS, firstSeen, [](ScriptBody& self) { self.Send(WM_PROCESSMESSAGES, std::string("first")); });
    ASSERT_TRUE(PumpUntil([&] { return firstSeen.Finished() && engine->SMSThreadCount == 0; }));
    form->Widget()->removeEventFilter(&watch);

    ASSERT_TRUE(posted);
    EXPECT_EQ(firstReplyWhenOtherArrived, 0);  // the first handler had not acknowledged yet
    EXPECT_EQ(other.Reply.load(), Ack);
    EXPECT_EQ(firstSeen.Replies(), (std::vector<std::int32_t>{Ack, Ack}));
}

} // namespace
