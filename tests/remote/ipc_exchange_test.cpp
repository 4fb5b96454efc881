// The status exchange between real processes: copies (the ipc_copy helper, running the real IPC
// thread) answer the web server's requests through the shared record, and copies that hang, die
// or scribble on the record hold nobody up for longer than the requests' own waits.
#include "remote/corva_web_server.h"

#include "runtime/hub_fixture.h"
#include "runtime/shared/shared_struct.h"
#include "http_reply.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Starts ipc_copy helpers as child processes and plays the web server against them from the test's
// own process. A test starts its copies first, then points the one server object at a pid, sends a
// request and reads the answer out of the server's fields. Beside that path the fixture opens the
// shared slot table itself, so a test can see or alter what a request leaves in a copy's record.
// The list of started pids ties starting, stopping and tear-down together: a killed copy's entry
// becomes -1, which tear-down passes over.
class IpcExchangeTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // StopCopy overwrites entries of copies_, so the loop walks a list of its own.
        for (const pid_t pid : std::vector<pid_t>(copies_))
            StopCopy(pid);
    }

    // Starts a copy and waits until its IPC thread runs.
    pid_t StartCopy(std::vector<std::string> args)
    {
        // Entries are marked but not erased, so the count only grows and no two copies share a
        // ready file, even after one was stopped.
        const std::string ready = folders.data.File("ready-" + std::to_string(copies_.size()));
        args.insert(args.begin(), ready);
        const pid_t pid = qvtest::StartHelper("ipc_copy", args);
        // Noted before the wait, so that TearDown also kills a copy that never gets ready.
        copies_.push_back(pid);
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(ready) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // An expectation, not an assertion: the pid is returned either way, and the test goes on
        // to its own checks.
        EXPECT_TRUE(std::filesystem::exists(ready)) << "the copy never got ready";
        return pid;
    }

    // Kills a copy once; a pid already reaped is never signalled again (it may be reused).
    void StopCopy(pid_t pid)
    {
        for (pid_t& copy : copies_) {
            // A pid of -1 would match the entries already stopped, and kill(-1) would signal every
            // process the user may signal.
            if (copy != pid || pid <= 0)
                continue;
            // SIGKILL also ends a copy halted by SIGSTOP; reaping comes next, and only then is the
            // entry given up.
            kill(pid, SIGKILL);
            hubtest::Reap(pid);
            copy = -1;
        }
    }

    // With WNOHANG, waitpid returns 0 only for a child that still runs; one that has ended is
    // reaped by this call and gives its pid.
    static bool Alive(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

    // The block as the test sees it, for what the requests leave there.
    TCopySlots* Slots()
    {
        // Opened at the first use and kept; as long as there is no view, each call tries again.
        if (!view_.GetData())
            view_.OpenSharedMemory(corva_data::SharedDataName);
        return view_.GetData();
    }
    int SlotOf(pid_t pid) { return corva_data::FindSlot(*Slots(), pid); }
    // The record of a copy's slot.
    _CorvaData* Record(pid_t pid)
    {
        // A process without a slot gives a negative index, which must not reach the array.
        const int slot = SlotOf(pid);
        return slot < 0 ? nullptr : &Slots()->Slots[slot].Record;
    }

    bool Ask(pid_t pid)
    {
        // The target stays set after the call, so a SendCorvaData that follows goes to the same
        // copy.
        server.TargetPid = pid;
        return server.GetCorvaData();
    }

    hubtest::Folders folders;
    TUtility hub;
    // Built with a pointer to hub, so it is declared after it: members are destroyed in reverse
    // order.
    TCorvaWebServer server{&hub};

private:
    std::vector<pid_t> copies_;
    TSharedStruct<TCopySlots> view_;
};

TEST_F(IpcExchangeTest, EachCopyAnswersTheRequestsForItsOwnProcessOnly)
{
    // One digit for each switch, index 0 first: "1101000000001" sets the entries 0, 1, 3 and 12.
    const pid_t front = StartCopy({"--title", "Front door", "--instance", "1", "--status", "1",
                                   "--switches", "1101000000001"});
    const pid_t garage = StartCopy({"--title", "Garage", "--instance", "2", "--status", "-1",
                                    "--switches", "0010110000100"});
    // The copy started second is asked first, so an answer that merely followed the starting order
    // would show.
    ASSERT_TRUE(Ask(garage));
    EXPECT_EQ(server.Title, "Garage");
    EXPECT_EQ(server.InstanceNumber, 2);
    EXPECT_EQ(server.Status, -1);
    EXPECT_EQ(server.LiveImageTime, "01/02/2026 3:04:05 PM");
    EXPECT_EQ(server.LastMotionTime, "Image Unavailable");
    EXPECT_EQ(server.Switches, (corva_data::TSwitches{0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0}));

    ASSERT_TRUE(Ask(front));
    EXPECT_EQ(server.Title, "Front door");
    EXPECT_EQ(server.InstanceNumber, 1);
    EXPECT_EQ(server.Status, 1);
    EXPECT_EQ(server.Switches, (corva_data::TSwitches{1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST_F(IpcExchangeTest, ACommandSetsTheSwitchesAndReadsBackOnlyTheCamerasTwo)
{
    const pid_t copy = StartCopy({"--title", "Yard", "--switches", "0000000000000"});
    ASSERT_TRUE(Ask(copy));
    // The whole field is kept, with the bytes behind the text's end, so a rewrite that leaves the
    // same text but other bytes shows too.
    const std::string titleBytes(Record(copy)->Title, sizeof Record(copy)->Title);

    const corva_data::TSwitches sent{1, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 0};
    server.Switches = sent;
    // A value no copy has: if the command's answer carried texts, "Yard" would replace it.
    server.Title = "kept";
    ASSERT_TRUE(server.SendCorvaData());
    EXPECT_EQ(server.Switches, sent) << "the answer's first two, the rest as they were";
    EXPECT_EQ(server.Title, "kept") << "a command brings back no texts";
    EXPECT_EQ(std::string(Record(copy)->Title, sizeof Record(copy)->Title), titleBytes)
        << "a command writes only the switches, the process id and the request";

    ASSERT_TRUE(Ask(copy));
    for (int i = 0; i < corva_data::SwitchCount; ++i) {
        // The make-permanent entry is not compared, so this test does not settle what a copy
        // reports for it.
        if (i != corva_data::MakePermanentIndex) {
            EXPECT_EQ(server.Switches[static_cast<std::size_t>(i)], sent[static_cast<std::size_t>(i)]) << "switch " << i;
        }
    }
}

TEST_F(IpcExchangeTest, ARequestForAProcessThatIsNoCopyFailsAfterItsWaitAndLeavesNothingBehind)
{
    const pid_t bystander = StartCopy({"--title", "Bystander"});
    // A living process with a valid pid that never takes a slot.
    qvtest::THoldingChild notACopy([] { return true; });
    server.Title = "before";
    const auto start = Clock::now();
    EXPECT_FALSE(Ask(notACopy.Pid()));
    // A lower bound: a request that gave up at once on finding no slot would fail here.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900)) << "a copy that is starting is waited for";
    EXPECT_EQ(SlotOf(notACopy.Pid()), -1);
    EXPECT_EQ(Record(bystander)->Request, 0) << "no other copy's record was asked";
    EXPECT_EQ(server.Title, "before") << "a failed request leaves the fields alone";

    server.TargetPid = 0;
    EXPECT_FALSE(server.GetCorvaData()) << "no process: no request";
}

TEST_F(IpcExchangeTest, AnUnknownRequestIsIgnoredAndTheNextOneAnswered)
{
    const pid_t copy = StartCopy({"--title", "Porch"});
    ASSERT_NE(Record(copy), nullptr) << "a copy that is ready holds its slot";
    // The test plays the requester by hand on the copy's own slot: it fills the record first and
    // signals after.
    corva_data::TSlotChannel channel(nullptr, SlotOf(copy));
    Record(copy)->TargetProcessId = copy;
    Record(copy)->Request = 'X';
    // Cleared before the request is signalled; a ready signal left from earlier would end the wait
    // below at once.
    channel.Ready.Reset();
    channel.Request.Set();
    EXPECT_FALSE(channel.Ready.WaitFor(1000)) << "nobody answers a request this program never makes";
    EXPECT_EQ(Record(copy)->Request, 'X');
    // Takes the unanswered signal back, so the ordinary request that follows starts without it.
    channel.Request.Reset();

    ASSERT_TRUE(Ask(copy));
    EXPECT_EQ(server.Title, "Porch");
}

TEST_F(IpcExchangeTest, ALongTitleArrivesCutToTheFieldAtACharacterBoundary)
{
    std::string accented;
    for (int i = 0; i < 600; ++i)
        accented += "\xC3\xA9";
    const pid_t plain = StartCopy({"--title", std::string(2000, 't')});
    const pid_t wide = StartCopy({"--title", accented});
    ASSERT_TRUE(Ask(plain));
    EXPECT_EQ(server.Title, std::string(1023, 't'));
    ASSERT_TRUE(Ask(wide));
    // Each accented letter takes two bytes. 511 of them fill 1022; the next would need 1024, past
    // the 1023 that fit, so the cut falls one byte earlier than for plain text.
    EXPECT_EQ(server.Title, accented.substr(0, 1022));
}

TEST_F(IpcExchangeTest, ALateAnswerToAWithdrawnRequestIsNotTakenForTheNext)
{
    const pid_t slow = StartCopy({"--title", "Slow", "--answer-ms", "1500"});
    const pid_t quick = StartCopy({"--title", "Quick"});
    // The answer takes 1500 ms, longer than the request waits, so it is still to come when the
    // next copy is asked.
    EXPECT_FALSE(Ask(slow));
    ASSERT_TRUE(Ask(quick));
    EXPECT_EQ(server.Title, "Quick");
}

TEST_F(IpcExchangeTest, ACopyKilledWhileItHoldsTheRecordsLockHoldsNobodyUp)
{
    const pid_t hung = StartCopy({"--title", "Hung", "--hang"});
    const pid_t healthy = StartCopy({"--title", "Healthy"});
    EXPECT_FALSE(Ask(hung));
    // Its IPC thread keeps its slot's lock while it waits for the window that hangs; the other
    // copies answer meanwhile.
    TMutex probe(nullptr, TUtility::UserMutexName(corva_data::MutexPurpose + std::to_string(SlotOf(hung) + 1)));
    // Shows that the lock really is held; without this, getting it after the kill would prove
    // nothing.
    EXPECT_FALSE(probe.Acquire(300));
    ASSERT_TRUE(Ask(healthy));
    EXPECT_EQ(server.Title, "Healthy");
    StopCopy(hung);
    EXPECT_TRUE(probe.Acquire(5000)) << "a dead holder's lock is abandoned";
    probe.Release();

    ASSERT_TRUE(Ask(healthy));
    EXPECT_EQ(server.Title, "Healthy");
}

TEST_F(IpcExchangeTest, ARequesterKilledWhileItWaitsForTheAnswerHoldsNobodyUp)
{
    const pid_t copy = StartCopy({"--title", "Survivor"});
    {
        qvtest::THoldingChild requester([] {
            TUtility childHub;
            static TCorvaWebServer* other = new TCorvaWebServer(&childHub);
            other->TargetPid = 1;  // never a copy: the wait runs until the kill
            std::thread([] { other->GetCorvaData(); }).detach();
            // Gives the thread time to get into its wait before the child reports that it is held.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return true;
        });
        ASSERT_TRUE(requester.Held());
    }
    ASSERT_TRUE(Ask(copy));
    EXPECT_EQ(server.Title, "Survivor");
}

// A stopped copy (SIGSTOP) never answers. Ten browsers ask for pages at once, each page asking
// every copy anew: every copy that runs shows its form on every page all the same.
TEST_F(IpcExchangeTest, WithOneCopyStoppedEveryRunningCopyShowsItsFormOnEveryPageOfTenClients)
{
    std::vector<int> running;
    for (const char* title : {"Front", "Garage", "Yard"})
        running.push_back(StartCopy({"--title", title}));
    const pid_t stopped = StartCopy({"--title", "Stopped"});
    ASSERT_EQ(kill(stopped, SIGSTOP), 0);
    std::vector<int> pids = running;
    // Second in the list, with two running copies behind it: a page that gave up at the silent
    // copy would lack both their forms.
    pids.insert(pids.begin() + 1, stopped);
    server.ListCopies = [pids](std::vector<int>& ids) {
        ids = pids;
        return true;
    };
    server.AnswerFreshMs = 0;
    server.BindAddress = "127.0.0.1";
    // Port 0 lets the system pick a free one, which BoundPort tells after the start.
    server.Port = "0";
    ASSERT_TRUE(server.StartServer()) << server.StartError;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.HttpServer->BoundPort()) + "/";

    std::mutex lock;
    std::vector<std::string> failures;
    std::vector<std::thread> clients;
    for (int c = 0; c < 10; ++c)
        clients.emplace_back([&] {
            for (int i = 0; i < 4; ++i) {
                const qvtest::THttpReply page = qvtest::HttpRequest(url);
                std::string missing;
                // The search text ends with the closing quote, so pid 123 is not found in the form
                // of 1234.
                for (const int pid : running)
                    if (page.body.find("<form name=\"statusform" + std::to_string(pid) + "\"") == std::string::npos)
                        missing += " " + std::to_string(pid);
                if (page.status != 200 || !missing.empty()) {
                    // Ten threads share the list; they only collect here, and the main thread
                    // judges after joining them.
                    std::lock_guard guard(lock);
                    failures.push_back("status " + std::to_string(page.status) + ", no form of" + missing);
                }
            }
        });
    // Every client ends before the server stops; a page cut off by the stop would count as a
    // failure.
    for (std::thread& client : clients)
        client.join();
    server.StopServer();
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(failures.empty()) << failures.size() << " of 40 pages, the first: " << failures.front();
}

TEST_F(IpcExchangeTest, ARecordFullOfRandomBytesBreaksNothing)
{
    const pid_t copy = StartCopy({"--title", "Steady"});
    const pid_t scribbler = StartCopy({"--scribble"});
    // Each ask goes to the copy: an answer kept from the scribbling would stand in for the last.
    server.AnswerFreshMs = 0;
    for (int i = 0; i < 3; ++i) {
        Ask(copy);  // may fail: the answer is scribbled over
        // The size limit must hold whatever bytes the record has, even when the request fails.
        EXPECT_LE(server.Title.size(), corva_data::TextLimit);
        EXPECT_LE(server.LiveImageTime.size(), corva_data::TextLimit);
        EXPECT_LE(server.LastMotionTime.size(), corva_data::TextLimit);
    }
    StopCopy(scribbler);
    // Checked before the last request, to tell a copy that died from one that merely does not
    // answer.
    EXPECT_TRUE(Alive(copy));
    ASSERT_TRUE(Ask(copy));
    EXPECT_EQ(server.Title, "Steady");
}

} // namespace
