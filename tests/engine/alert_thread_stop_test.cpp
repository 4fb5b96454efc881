// Stopping a worker thread: by the place of its kind, at once when it never ran or is held, by a
// cooperative stop with nested waits otherwise, and parked when it ignores the stop for 60 s.
#include "engine/alert_fixture.h"

#include "runtime/threads/action_thread.h"
#include "toolkit/message_pump.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using alerttest::AlertTest;

class ThreadStopTest : public AlertTest
{
protected:
    // The camera settings made a poller of their own: it goes before the test's takes its place.
    void Place(TQVThread* thread)
    {
        EXPECT_TRUE(engine->StopThread(Camera().IpCameraThread));
        Camera().IpCameraThread = thread;
    }
};

// Ends at its next safe point once asked.
class TCooperative : public TActionThread
{
public:
    using TActionThread::TActionThread;

protected:
    void Execute() override
    {
        while (Sleep(5)) {
        }
    }
};

// Never reaches a safe point until the test lets it go.
class TStubborn : public TQVThread
{
public:
    TStubborn(bool createSuspended, AppReceiverId window, const std::atomic<bool>& release)
        : TQVThread(createSuspended, window), release_(release)
    {
    }

protected:
    void Execute() override
    {
        while (!release_.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        PostThreadDone();
    }

private:
    const std::atomic<bool>& release_;
};

bool WaitUntil(const std::function<bool()>& holds)
{
    // Generous: a loaded machine may take long to schedule the worker.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!holds() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return holds();
}

TEST_F(ThreadStopTest, StoppingNoThreadGivesTrueAtOnce)
{
    EXPECT_TRUE(engine->StopThread(static_cast<TQVThread*>(nullptr)));
    EXPECT_EQ(sliced, 0);
}

TEST_F(ThreadStopTest, AThreadThatNeverRanOrIsHeldIsFreedAtOnce)
{
    const std::vector<std::pair<const char*, bool>> cases = {{"never started", false}, {"held", true}};
    for (const auto& [name, started] : cases) {
        SCOPED_TRACE(name);
        auto* thread = new TThread<TCooperative>(true, form->Handle());
        thread->Kind = tkIpCamera;
        if (started) {
            thread->Resume();
            ASSERT_TRUE(WaitUntil([&] { return thread->Started(); }));
            thread->Suspend();
        }
        Place(thread);
        sliced = 0;
        EXPECT_TRUE(engine->StopThread(thread));
        EXPECT_EQ(Camera().IpCameraThread, nullptr);
        EXPECT_EQ(sliced, 0);
    }
}

TEST_F(ThreadStopTest, ACooperativeWorkerEndsAndIsFreedWithItsPlaceCountAndFolder)
{
    const std::string jobFolder = folders.data.File("Temp/0000ABCD/");
    std::filesystem::create_directories(jobFolder);
    qvtest::WriteFile(jobFolder + "image.jpg", "x");

    auto* thread = new TThread<TCooperative>(true, form->Handle());
    thread->Kind = tkEmail;
    thread->TempFolder = jobFolder + "image.jpg";
    const std::uintptr_t id = thread->ThreadId();
    engine->CurrentEmailThread = thread;
    engine->EmailThreadCount = 1;
    engine->PendingEmail = true;
    thread->Resume();
    ASSERT_TRUE(WaitUntil([&] { return thread->Started(); }));
    // The first slice of the wait lasts until the worker has seen the stop, however long the
    // machine takes to run it.
    script = [&](int) {
        if (TQVThread::FromWParam(id))
            WaitUntil([&] { return thread->Finished(); });
    };

    EXPECT_TRUE(engine->StopThread(thread));
    EXPECT_EQ(TQVThread::FromWParam(id), nullptr);
    EXPECT_EQ(engine->CurrentEmailThread, nullptr);
    EXPECT_EQ(engine->EmailThreadCount, 0);
    // The flag is the alert's that waits for its images: the end of an earlier alert's e-mail
    // must not cancel it.
    EXPECT_TRUE(engine->PendingEmail);
    EXPECT_FALSE(std::filesystem::exists(jobFolder));
    EXPECT_TRUE(std::filesystem::exists(folders.data.File("Temp")));
    EXPECT_LT(sliced, 60000);
}

TEST_F(ThreadStopTest, AnOlderSmsThreadIsStoppedWithoutTouchingTheNewestInThePlace)
{
    auto* older = new TThread<TCooperative>(true, form->Handle());
    auto* newest = new TThread<TCooperative>(true, form->Handle());
    older->Kind = newest->Kind = tkSMS;
    engine->CurrentSMSThread = newest;
    engine->SMSThreadCount = 2;
    EXPECT_TRUE(engine->StopThread(older));
    EXPECT_EQ(engine->CurrentSMSThread, newest);
    EXPECT_EQ(engine->SMSThreadCount, 1);
    EXPECT_TRUE(engine->StopThread(newest));
    EXPECT_EQ(engine->CurrentSMSThread, nullptr);
    EXPECT_EQ(engine->SMSThreadCount, 0);
}

TEST_F(ThreadStopTest, AWorkerThatIgnoresTheStopIsParkedAfterSixtySecondsAndFreedWhenItEnds)
{
    std::atomic<bool> release{false};
    auto* thread = new TThread<TStubborn>(true, form->Handle(), release);
    thread->Kind = tkIpCamera;
    const std::uintptr_t id = thread->ThreadId();
    Place(thread);
    thread->Resume();
    ASSERT_TRUE(WaitUntil([&] { return thread->Started(); }));

    EXPECT_FALSE(engine->StopThread(thread));
    EXPECT_EQ(sliced, 60000);
    EXPECT_EQ(Camera().IpCameraThread, nullptr);
    EXPECT_EQ(TCorvaForm::TCorva::ParkedThreadCount(), 1);
    // Parked, not freed: still known by its id, and asked to end.
    ASSERT_EQ(TQVThread::FromWParam(id), thread);
    EXPECT_TRUE(thread->Terminated());

    release = true;
    EXPECT_TRUE(WaitUntil([] { return TCorvaForm::TCorva::ParkedThreadCount() == 0; }));
    EXPECT_EQ(TQVThread::FromWParam(id), nullptr);
}

// A parked worker still posts its done message when its body returns at last. The parking stop
// has uncounted it and emptied its place; the message must neither free it a second time nor
// lower the count again.
TEST_F(ThreadStopTest, TheDoneMessageOfAParkedWorkerLeavesItToTheParkAndTheCountAlone)
{
    for (const enginetest::TActionPlace& row : enginetest::ActionPlaces) {
        SCOPED_TRACE(row.kind);
        TCorvaForm::TCorva& e = *engine;
        std::atomic<bool> release{false};
        auto* thread = new TThread<TStubborn>(true, form->Handle(), release);
        thread->Kind = row.kind;
        const std::uintptr_t id = thread->ThreadId();
        e.*row.place = thread;
        e.*row.count = 1;
        thread->Resume();
        ASSERT_TRUE(WaitUntil([&] { return thread->Started(); }));
        EXPECT_FALSE(e.StopThread(thread));
        EXPECT_EQ(e.*row.place, nullptr);
        EXPECT_EQ(e.*row.count, 0);

        release = true;
        ASSERT_TRUE(WaitUntil([&] { return thread->Finished(); }));
        ProcessMessages();  // the done message, posted before the body returned
        EXPECT_EQ(e.*row.count, 0);
        EXPECT_EQ(TQVThread::FromWParam(id), thread) << "freed by its done message";
        EXPECT_EQ(TCorvaForm::TCorva::ParkedThreadCount(), 0);
        EXPECT_EQ(TQVThread::FromWParam(id), nullptr);
    }
}

TEST_F(ThreadStopTest, TheEndOfTheProgramEndsTheStopsWait)
{
    std::atomic<bool> release{false};
    auto* thread = new TThread<TStubborn>(true, form->Handle(), release);
    thread->Kind = tkIpCamera;
    Place(thread);
    thread->Resume();
    ASSERT_TRUE(WaitUntil([&] { return thread->Started(); }));
    script = [](int ms) {
        if (ms == 300)
            SetApplicationTerminated(true);
    };
    EXPECT_FALSE(engine->StopThread(thread));
    EXPECT_EQ(sliced, 300);
    release = true;
    EXPECT_TRUE(WaitUntil([] { return TCorvaForm::TCorva::ParkedThreadCount() == 0; }));
}

} // namespace
