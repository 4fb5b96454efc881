// Worker threads talking to a fake main window: the handlers hold the thread, act, acknowledge by
// a table and resume it, as the main form does.
#include "platform/waitable_event.h"
#include "runtime/threads/action_thread.h"
#include "runtime/hub_fixture.h"
#include "runtime/utility.h"
#include "toolkit/message_pump.h"

#include <QObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <new>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What the form noted of one message. The kind is read from the thread when the message is
// handled, not when it is sent, so it also tells whether the thread object still existed.
struct Record
{
    unsigned message;
    std::int32_t kind;  // -1: the thread object was gone when the message arrived
    std::string text;

    // Lets a test compare the whole list at once, which checks order and count and that nothing
    // extra came.
    bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Record& r)
{
    return out << "{" << r.message << ", kind " << r.kind << ", \"" << r.text << "\"}";
}

// Stands in for the main window. Its handler runs on the thread that pumps messages, so Got,
// Unanswered and OnMessage need no lock as long as worker bodies leave them alone. Id is what a
// test hands to a thread as its window.
class FakeForm : public QObject
{
public:
    FakeForm()
        : Id(RegisterAppReceiver(this))
    {
    }

    const AppReceiverId Id;
    std::set<unsigned> Unanswered;  // messages the form never acknowledges
    std::vector<Record> Got;
    // Runs while the sending thread is held, before the acknowledgement.
    std::function<void(TQVThread&, const Record&)> OnMessage;

    bool Has(unsigned message) const
    {
        for (const Record& r : Got)
            if (r.message == message)
                return true;
        return false;
    }

protected:
    bool event(QEvent* event) override
    {
        const AppMessageEvent* m = AppMessageEvent::From(event);
        if (!m)
            return QObject::event(event);
        TQVThread* thread = TQVThread::FromWParam(m->WParam());
        // Noted before any hold or answer, so messages left unanswered and those of freed threads
        // are in Got too.
        Got.push_back({m->Message(), thread ? thread->Kind : -1, m->Text()});
        // The done message is the last thing Execute posts; there is no reply to give, so the
        // thread is neither held nor resumed.
        if (!thread || m->Message() == WM_THREADDONE)
            return true;
        thread->Suspend();
        if (OnMessage)
            OnMessage(*thread, Got.back());
        // The reply is stored while the hold is in force, before Resume lets the worker go on and
        // read it. An unanswered message is still followed by Resume, so its sender runs out its
        // polls instead of staying held.
        if (!Unanswered.count(m->Message()))
            thread->Reply = static_cast<std::int32_t>(WM_THREADACK);
        // Matches the Suspend above; a return added between the two would leave the worker held
        // for good.
        thread->Resume();
        return true;
    }
};

// Pumps the user-interface thread until the condition holds (a few seconds at most).
bool PumpUntil(const std::function<bool()>& condition)
{
    // The condition is tested before the deadline, so one that already holds returns true without
    // pumping. Pumping is what lets the form answer: a plain sleep here would leave the workers
    // without replies.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        PumpMessages(2);
    }
    return true;
}

template <class Base>
class Script : public Base
{
public:
    using Body = std::function<void(Script&)>;

    Script(AppReceiverId window, std::int32_t kind, Body body)
        : Base(true, window)
        , body_(std::move(body))
    {
        this->Kind = kind;
        // 20 polls of 5 ms: an unanswered message holds its sender for about 100 ms.
        this->ReplyPollMs = 5;
        this->ReplyPollLimit = 20;
    }

    using Base::AtSafePoint;

protected:
    void Execute() override
    {
        // Only the body depends on Initialise; Finalise and the done message follow in either
        // case, so a test can wait for WM_THREADDONE whether or not the body ran.
        if (this->Initialise())
            body_(*this);
        this->Finalise();
        this->PostThreadDone();
    }

private:
    Body body_;
};

using ScriptBody = Script<TQVThread>;
using ScriptActionBody = Script<TActionThread>;
using ScriptThread = TThread<ScriptBody>;
using ScriptActionThread = TThread<ScriptActionBody>;

TEST(QVThread, ActionThreadRunReachesTheFormInOrder)
{
    hubtest::Folders folders;
    FakeForm form;
    std::vector<std::int32_t> replies;
    ScriptActionThread thread(form.Id, tkEmail, [&](ScriptActionBody& self) {
        self.StatusText = "Sending Email...";
        self.SendAppMessage(WM_PROCESSMESSAGES, self.StatusText);
        replies.push_back(self.Reply);
        self.StatusText = "Connecting...";
        self.SendAppMessage(WM_PROCESSMESSAGES, self.StatusText);
        replies.push_back(self.Reply);
        // An error reported to the thread's own hub becomes a message to the form and is waited
        // for like the others, hence the third acknowledgement.
        self.Utility->ReportError("TEmailThread::Execute", "Connection refused");
        replies.push_back(self.Reply);
    });
    EXPECT_TRUE(thread.Running) << "an action thread is asked to run from its construction";
    thread.Resume();
    // Finished alone is not enough: the done message is posted and may still be in the queue, and
    // the list compared below must be complete.
    ASSERT_TRUE(PumpUntil([&] { return thread.Finished() && form.Has(WM_THREADDONE); }));

    const std::vector<Record> expected = {
        {WM_THREADINIT, tkEmail, ""},
        {WM_PROCESSMESSAGES, tkEmail, "Sending Email..."},
        {WM_PROCESSMESSAGES, tkEmail, "Connecting..."},
        {WM_ACTIONERROR, tkEmail, "Connection refused"},  // the text only, not where it arose
        {WM_THREADDONE, tkEmail, ""},
    };
    EXPECT_EQ(form.Got, expected);
    const auto ack = static_cast<std::int32_t>(WM_THREADACK);
    EXPECT_EQ(replies, (std::vector<std::int32_t>{ack, ack, ack}));
    EXPECT_TRUE(thread.Initialised);
    EXPECT_FALSE(thread.Running) << "Initialise clears the run request";
}

TEST(QVThread, AnUnansweredMessageReturnsAfterThePollLimit)
{
    struct Case
    {
        const char* name;
        bool answered;
    };
    for (const Case& c : {Case{"answered", true}, Case{"never answered", false}}) {
        SCOPED_TRACE(c.name);
        FakeForm form;
        if (!c.answered)
            form.Unanswered.insert(WM_STATUS);
        // Neither 0 nor the acknowledgement, so a body that never ran cannot pass for either case.
        std::int32_t reply = -1;
        Clock::duration took{};
        ScriptThread thread(form.Id, tkIPC, [&](ScriptBody& self) {
            const auto start = Clock::now();
            self.SendAppMessage(WM_STATUS, 5);
            took = Clock::now() - start;
            reply = self.Reply;
        });
        thread.Resume();
        ASSERT_TRUE(PumpUntil([&] { return thread.Finished(); }));
        ASSERT_FALSE(form.Got.empty());
        EXPECT_EQ(form.Got.front().message, WM_STATUS);
        if (c.answered) {
            EXPECT_EQ(reply, static_cast<std::int32_t>(WM_THREADACK));
        } else {
            EXPECT_EQ(reply, 0);
            // 5 ms times 20 gives at least 100 ms. There is no upper bound, since a loaded machine
            // may take longer.
            EXPECT_GE(took, milliseconds(thread.ReplyPollMs * thread.ReplyPollLimit));
        }
    }
}

// The worker waits for its answer in slices of ReplyPollMs; the answer ends the slice at once, or
// every message would cost a worker (the player, a search over a recording) up to one slice.
TEST(QVThread, AnAnsweredMessageReturnsWithoutWaitingOutThePollSlice)
{
    FakeForm form;
    std::vector<std::int32_t> replies;
    ScriptThread thread(form.Id, tkIPC, [&](ScriptBody& self) {
        for (int i = 0; i < 3; ++i) {
            self.SendAppMessage(WM_STATUS, i);
            replies.push_back(self.Reply);
        }
    });
    // Set while the worker is still suspended, so it applies from the first message.
    thread.ReplyPollMs = 600000;
    thread.ReplyPollLimit = 1;
    thread.Resume();
    // The pump gives up after seconds; one slice is ten minutes.
    ASSERT_TRUE(PumpUntil([&] { return thread.Finished(); }));
    const auto ack = static_cast<std::int32_t>(WM_THREADACK);
    EXPECT_EQ(replies, (std::vector<std::int32_t>{ack, ack, ack}));
}

TEST(QVThread, TerminatedThreadsPostOnlyTheirDoneMessageAndHeldOnesNothing)
{
    hubtest::Folders folders;
    // A terminated worker: nothing is sent and nothing is waited for; the done message still goes.
    {
        FakeForm form;
        WaitableEvent go;
        Clock::duration took{};
        ScriptThread thread(form.Id, tkRemote, [&](ScriptBody& self) {
            // Keeps the body from sending until go is set, which happens after Terminate; the
            // message is therefore surely sent by a terminated thread.
            self.AtSafePoint([&] { return go.WaitFor(-1); });
            const auto start = Clock::now();
            self.SendAppMessage(WM_REMOTE, std::string("late"));
            took = Clock::now() - start;
        });
        // 1000 polls of 5 ms make 5 s, so a send that did wait for its answer would clearly break
        // the limit of one second below.
        thread.ReplyPollLimit = 1000;
        thread.Resume();
        thread.Terminate();
        go.Set();
        // WaitFor is used instead of PumpUntil: the form handles nothing meanwhile, so no answer
        // could cut a wait short.
        ASSERT_TRUE(thread.WaitFor(5000));
        PumpMessages(20);
        EXPECT_EQ(form.Got, (std::vector<Record>{{WM_THREADDONE, tkRemote, ""}}));
        EXPECT_LT(took, milliseconds(1000));
    }
    // A held action thread (created suspended, never resumed): its hub's errors are dropped.
    {
        FakeForm form;
        ScriptActionThread thread(form.Id, tkSMS, [](ScriptActionBody&) {});
        const auto start = Clock::now();
        // Called on the very thread that would have to answer, so a send that waited here could
        // get no reply.
        thread.Utility->ReportError("TSMSThread::Execute", "dropped");
        EXPECT_LT(Clock::now() - start, milliseconds(1000));
        PumpMessages(20);
        EXPECT_TRUE(form.Got.empty());
    }
}

TEST(QVThread, TerminateCancelsAnActionThreadsRequest)
{
    hubtest::Folders folders;
    // A peer that takes the connection (the kernel's backlog) and never answers.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    // The port stays 0 from the initialiser, so the system picks a free one; getsockname below
    // reads it back for the address.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

    FakeForm form;
    std::atomic<bool> asking{false};
    ScriptActionThread thread(form.Id, tkSMS, [&](ScriptActionBody& self) {
        // Set just before the request, so the test knows only that the body has got this far; the
        // short sleep below gives the request time to reach the silent peer.
        asking = true;
        self.Utility->HttpGet(url, nullptr, false, false, 60000);
    });
    thread.Resume();
    ASSERT_TRUE(PumpUntil([&] { return asking.load(); }));
    std::this_thread::sleep_for(milliseconds(50));
    const auto start = Clock::now();
    thread.Terminate();
    // Waits longer than the 5 s allowed below, so a slow cancel is reported by its time and not
    // just as a thread that did not end.
    EXPECT_TRUE(thread.WaitFor(10000));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    close(silent);
}

TEST(QVThread, AMessageWaitsForAPendingHoldInsteadOfBeingDropped)
{
    FakeForm form;
    std::atomic<bool> go{false};
    ScriptThread thread(form.Id, tkScheduler, [&](ScriptBody& self) {
        while (!go) {
            // busy, between safe points
        }
        self.SendAppMessage(WM_SCHEDULECHANGE, 1);
    });
    thread.Resume();
    std::atomic<bool> held{false};
    // Suspend gets a thread of its own, so that this one stays free to set go if the call waits
    // for the worker to reach a safe point.
    std::thread holder([&] {
        thread.Suspend();
        held = true;
    });
    // The hold must be on record before go is set, or the worker could send its message ahead of
    // it.
    ASSERT_TRUE(PumpUntil([&] { return thread.Suspended(); }));
    go = true;
    ASSERT_TRUE(PumpUntil([&] { return held.load(); }));
    holder.join();
    PumpMessages(30);
    EXPECT_TRUE(form.Got.empty()) << "the message went out while the thread was held";

    thread.Resume();
    ASSERT_TRUE(PumpUntil([&] { return thread.Finished() && form.Has(WM_THREADDONE); }));
    // The held message and the done message: the first was delayed, neither lost nor sent twice.
    ASSERT_EQ(form.Got.size(), 2u);
    EXPECT_EQ(form.Got[0], (Record{WM_SCHEDULECHANGE, tkScheduler, ""}));
}

TEST(QVThread, WaitForEventInSlices)
{
    enum class Act { None, SetEvent, Terminate, ClearRunning };
    struct Case
    {
        const char* name;
        int totalSlices;
        bool cancellable;  // Running set when the wait begins
        Act act;           // done by the form at heartbeat number actAt
        // Heartbeats are counted from 1, so 0 never matches and the form does nothing.
        int actAt;
        bool result;
        int heartbeats;
    };
    // The fourth and fifth rows differ only in Running: the same Terminate at heartbeat 2 gives
    // true when it is clear and false when it is set. A true result therefore does not prove that
    // the event was set.
    const Case cases[] = {
        {"never set: n - 1 slices", 10, false, Act::None, 0, false, 10},
        {"total of one slice: exactly one", 1, false, Act::None, 0, false, 2},
        {"set during the wait", 100, false, Act::SetEvent, 3, true, 3},
        {"terminated, not cancellable: signalled", 100, false, Act::Terminate, 2, true, 2},
        {"terminated, cancellable", 100, true, Act::Terminate, 2, false, 2},
        {"Running cleared, cancellable", 100, true, Act::ClearRunning, 2, false, 2},
    };
    constexpr int slice = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeForm form;
        WaitableEvent event;
        int heartbeats = 0;
        // Runs while the worker is held at its heartbeat, so the act is done before the wait goes
        // on. That makes the counts exact: set at heartbeat 3, the wait ends without a fourth.
        form.OnMessage = [&](TQVThread& thread, const Record& r) {
            if (r.message != WM_PROCESSMESSAGES)
                return;
            EXPECT_EQ(r.text, "Waiting...");
            if (++heartbeats != c.actAt)
                return;
            if (c.act == Act::SetEvent)
                event.Set();
            else if (c.act == Act::Terminate)
                thread.Terminate();
            else if (c.act == Act::ClearRunning)
                thread.Running = false;
        };
        // Starts as the opposite of what is expected, so a body that never ran fails the case.
        bool result = !c.result;
        ScriptThread thread(form.Id, tkPlayer, [&](ScriptBody& self) {
            self.StatusText = "Waiting...";
            self.Running = c.cancellable;
            // The total is in milliseconds: 10 slices of 5 make 50.
            result = self.WaitForEvent(&event, c.totalSlices * slice, true, slice);
        });
        thread.Resume();
        ASSERT_TRUE(PumpUntil([&] { return thread.Finished(); }));
        PumpMessages(10);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(heartbeats, c.heartbeats);
    }
}

TEST(QVThread, WaitForEventWithoutAnEventOrWhenTerminatedReturnsAtOnce)
{
    FakeForm form;
    WaitableEvent event;
    std::vector<bool> results;
    ScriptThread thread(form.Id, tkPlayer, [&](ScriptBody& self) {
        // Either call would take a minute if it waited, far beyond the 5 s given to the thread
        // below. The list of messages at the end also shows that neither sent a heartbeat.
        results.push_back(self.WaitForEvent(nullptr, 60000, true, 100));
        self.Terminate();
        results.push_back(self.WaitForEvent(&event, 60000, true, 100));
    });
    thread.Resume();
    ASSERT_TRUE(thread.WaitFor(5000));
    PumpMessages(10);
    EXPECT_EQ(results, (std::vector<bool>{false, false}));
    EXPECT_EQ(form.Got, (std::vector<Record>{{WM_THREADDONE, tkPlayer, ""}}));
}

TEST(QVThread, AMessageOfAFreedThreadFindsNoThread)
{
    FakeForm form;
    auto thread = std::make_unique<ScriptThread>(form.Id, tkUpdate, [](ScriptBody&) {});
    thread->Resume();
    // WaitFor handles no messages of the form, so the done message is still queued when the thread
    // is freed.
    ASSERT_TRUE(thread->WaitFor(5000));
    thread.reset();  // freed before its WM_THREADDONE is handled
    ASSERT_TRUE(PumpUntil([&] { return form.Has(WM_THREADDONE); }));
    EXPECT_EQ(form.Got.back(), (Record{WM_THREADDONE, -1, ""}));
}

// Messages name a thread by a serial id: a thread made where a freed one lived is not found by
// the freed thread's messages.
TEST(QVThread, ANewThreadAtAFreedThreadsAddressIsNotFoundByItsMessages)
{
    FakeForm form;
    // A buffer of the test's own makes both threads live at the same address, which the heap would
    // not promise.
    alignas(ScriptThread) unsigned char storage[sizeof(ScriptThread)];
    auto* first = new (storage) ScriptThread(form.Id, tkUpdate, [](ScriptBody&) {});
    const std::uintptr_t firstId = first->ThreadId();
    EXPECT_EQ(TQVThread::FromWParam(firstId), first);
    // Ends the object but keeps its storage for the next one. Neither thread is ever resumed,
    // since only the look-up by id matters.
    first->~ScriptThread();
    auto* second = new (storage) ScriptThread(form.Id, tkPlayer, [](ScriptBody&) {});
    EXPECT_NE(second->ThreadId(), firstId);
    EXPECT_EQ(TQVThread::FromWParam(firstId), nullptr);
    EXPECT_EQ(TQVThread::FromWParam(second->ThreadId()), second);
    second->~ScriptThread();
    // The old id stays unknown after the second thread has gone as well.
    EXPECT_EQ(TQVThread::FromWParam(firstId), nullptr);
}

} // namespace
