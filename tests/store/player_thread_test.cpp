// The player thread on a database written by the store's own writers, with a window that
// acknowledges like the main form and a sleep that records instead of waiting.
#include "store/player_thread.h"
#include "store/sequence.h"
#include "store_fixture.h"

#include "message_wait.h"
#include "platform/app_message.h"

#include <QObject>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace {

using storetest::Stamp;

// What happened, in order: "show <index>" when the window took an image, "sleep <ms>" for each
// sleep of the thread, "error <text>" for WM_ACTIONERROR.
class Journal
{
public:
    void Add(const std::string& line)
    {
        std::lock_guard guard(lock_);
        lines_.push_back(line);
    }
    void Clear()
    {
        std::lock_guard guard(lock_);
        lines_.clear();
    }
    std::vector<std::string> Lines() const
    {
        std::lock_guard guard(lock_);
        return lines_;
    }
    std::vector<std::string> Starting(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& l : Lines())
            if (l.rfind(prefix, 0) == 0)
                out.push_back(l.substr(prefix.size()));
        return out;
    }
    // The sleeps between the first show of an image and the next show.
    std::vector<std::string> SleepsAfterShow(const std::string& index) const
    {
        std::vector<std::string> out;
        bool after = false;
        for (const std::string& l : Lines()) {
            if (l.rfind("show ", 0) == 0) {
                if (after)
                    break;
                after = l == "show " + index;
            } else if (after && l.rfind("sleep ", 0) == 0) {
                out.push_back(l.substr(6));
            }
        }
        return out;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

// Acknowledges every message as the main form does, after writing it into the journal.
class Window : public QObject
{
public:
    Window() : Id(RegisterAppReceiver(this)) {}
    ~Window() override { UnregisterAppReceiver(Id); }
    const AppReceiverId Id;
    Journal* Log = nullptr;
    std::map<std::string, int> Index;  // file name -> image index
    std::function<void()> BeforeAck;   // runs when an image is shown

protected:
    bool event(QEvent* event) override
    {
        const AppMessageEvent* m = AppMessageEvent::From(event);
        if (!m)
            return QObject::event(event);
        if (m->Message() == WM_PLAYERIMAGE) {
            const auto it = Index.find(m->Text());
            Log->Add("show " + (it == Index.end() ? "?" + m->Text() : std::to_string(it->second)));
            if (BeforeAck)
                BeforeAck();
        } else if (m->Message() == WM_ACTIONERROR) {
            Log->Add("error " + m->Text());
        }
        if (TQVThread* thread = TQVThread::FromWParam(m->WParam()); thread && m->Message() != WM_THREADDONE)
            thread->Reply = static_cast<std::int32_t>(WM_THREADACK);
        return true;
    }
};

class PlayerThreadTest : public storetest::StoreTest
{
protected:
    PlayerThreadTest()
    {
        window.Log = &journal;
        thread = std::make_unique<TThread<TPlayerThread>>(true, window.Id);
        thread->ReplyPollMs = 1;
        thread->ReplyPollLimit = 60000;
        thread->SleepForTesting = [this](int ms) {
            journal.Add("sleep " + std::to_string(ms));
            ++naps;
            if (blockWhen && blockWhen(ms)) {
                blockWhen = nullptr;
                blocked = true;
                // Parks right after this sleep: the test's hold is counted before we go on.
                while (!thread->Suspended())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        thread->Resume();
    }
    ~PlayerThreadTest() override { thread.reset(); }

    // A recorder sequence with images at these offsets (ms) from 10:00, written by the store's
    // writer; rows the database should not have are left out with skipRows.
    TPlayerList* AddEntry(const std::vector<int>& offsets, int mean, const std::vector<int>& skipRows = {})
    {
        const TCorvaDateTime start = Stamp("2011-05-03 10:00:00.000");
        int id = -1;
        if (!db->StartImageSequence(2, start, "/rec", "Cam", "jpg", &id))
            throw std::runtime_error("no sequence");
        auto entry = std::make_unique<TPlayerList>(thread.get());
        entry->Sequence = std::make_unique<TSequence>(db.get());
        TSequence& s = *entry->Sequence;
        for (size_t i = 0; i < offsets.size(); ++i) {
            const TCorvaDateTime t = Stamp(At(offsets[i]));
            if (std::find(skipRows.begin(), skipRows.end(), static_cast<int>(i)) == skipRows.end())
                db->AddImage(2, t, id);
            window.Index["/rec/Cam" + t.ToFileStamp() + ".jpg"] = static_cast<int>(i);
        }
        s.RowId = id;
        s.Type = 2;
        s.Count = static_cast<int>(offsets.size());
        s.FilePath = "/rec/";
        s.FilePrefix = "Cam";
        s.FileExt = "jpg";
        s.StartTime = Stamp(At(offsets.front()));
        s.FinishTime = Stamp(At(offsets.back()));
        entry->Steps = s.Count;
        entry->MeanInterval = mean;
        TPlayerList* raw = entry.get();
        thread->PlayList.push_back(std::move(entry));
        thread->CurrentEntry = raw;
        return raw;
    }

    static std::string At(int ms)
    {
        char text[40];
        std::snprintf(text, sizeof text, "2011-05-03 %02d:%02d:%02d.%03d", 10 + ms / 3600000, ms / 60000 % 60,
                      ms / 1000 % 60, ms % 1000);
        return text;
    }

    static std::vector<int> Evenly(int count, int gap)
    {
        std::vector<int> offsets;
        for (int i = 0; i < count; ++i)
            offsets.push_back(i * gap);
        return offsets;
    }

    // Starts playback from the position under a hold, as the pane's handlers do.
    void Play(int position = 0)
    {
        TScopedHold hold(*thread);
        thread->Position = position;
        thread->Paused = false;
        thread->Playing = true;
    }

    // Idle, with every message of the run handled: the thread has slept again since, which it
    // does only after the window took its last message.
    bool Settled()
    {
        if (!qvtest::PumpUntil([&] { return Idle(); }))
            return false;
        const size_t seen = journal.Lines().size();
        return qvtest::PumpUntil([&] {
            const auto lines = journal.Lines();
            return lines.size() > seen && lines.back().rfind("sleep ", 0) == 0;
        });
    }

    bool Idle()
    {
        TScopedHold hold(*thread);
        return !thread->Playing;
    }
    // Held on an image: still playing but paused.
    bool Held()
    {
        TScopedHold hold(*thread);
        return thread->Playing && thread->Paused;
    }
    int Position()
    {
        TScopedHold hold(*thread);
        return thread->Position;
    }

    Journal journal;
    Window window;
    std::unique_ptr<TPlayerThread> thread;
    std::atomic<int> naps{0};
    std::function<bool(int)> blockWhen;  // worker side: block after a sleep that matches
    std::atomic<bool> blocked{false};
};

TEST_F(PlayerThreadTest, TheWaitIsTheRecordedIntervalDividedByTheSpeedInSlicesOf100ms)
{
    struct Case
    {
        int speed;
        int interval;
        std::vector<std::string> sleeps;
    } cases[] = {
        {1, 1250, {"100", "100", "100", "100", "100", "100", "100", "100", "100", "100", "100", "100", "50"}},
        {10, 250, {"25"}},
        {3, 1000, {"100", "100", "100", "33"}},
    };
    for (const Case& c : cases) {
        {
            TScopedHold hold(*thread);
            thread->ClearPlayList();
            window.Index.clear();
            AddEntry({0, c.interval}, c.interval);
            thread->Speed = c.speed;
        }
        Play();
        ASSERT_TRUE(Settled()) << c.speed;
        EXPECT_EQ(journal.SleepsAfterShow("0"), c.sleeps) << c.speed;
        EXPECT_EQ(journal.Starting("show ").back(), "1");
        EXPECT_TRUE(journal.Starting("error ").empty());
        {
            TScopedHold hold(*thread);
            EXPECT_TRUE(thread->Paused) << "the last step leaves the thread idle and paused";
        }
        journal.Clear();
    }
}

TEST_F(PlayerThreadTest, AnIntervalFartherThanTenMeansFromTheMeanStopsWithTheText)
{
    struct Case
    {
        std::vector<int> offsets;
        int mean;
        std::vector<int> skipRows;
        std::vector<std::string> shows;
        bool error;
        const char* why;
    } cases[] = {
        {{0, 4400, 4800}, 400, {}, {"0", "1", "2"}, false, "difference exactly ten means"},
        {{0, 4401, 4801}, 400, {}, {"0"}, true, "one millisecond more"},
        {{0, 100}, 0, {}, {"0"}, true, "mean 0: every positive interval"},
        {{0}, 0, {}, {"0"}, false, "mean 0: the last image ends normally"},
        {{0, 100, 200, 300}, 100, {1, 2, 3}, {"0"}, true, "image rows missing: next time zero"},
    };
    for (const Case& c : cases) {
        {
            TScopedHold hold(*thread);
            thread->ClearPlayList();
            window.Index.clear();
            AddEntry(c.offsets, c.mean, c.skipRows);
        }
        const size_t before = journal.Starting("show ").size();
        const size_t errorsBefore = journal.Starting("error ").size();
        Play();
        ASSERT_TRUE(Settled()) << c.why;
        const auto shows = journal.Starting("show ");
        EXPECT_EQ(std::vector<std::string>(shows.begin() + static_cast<long>(before), shows.end()), c.shows) << c.why;
        const auto errors = journal.Starting("error ");
        ASSERT_EQ(errors.size() - errorsBefore, c.error ? 1u : 0u) << c.why;
        if (c.error) {
            EXPECT_TRUE(errors.back().ends_with(" - TPlayerThread::Execute - Invalid TimeToNext")) << errors.back();
        }
    }
}

TEST_F(PlayerThreadTest, AStepPlaysEveryNthImageAndNeverPastTheLastStep)
{
    for (int count : {10, 11}) {
        {
            TScopedHold hold(*thread);
            thread->ClearPlayList();
            window.Index.clear();
            AddEntry(Evenly(count, 100), 100);
            thread->Step = 3;
        }
        const size_t before = journal.Starting("show ").size();
        Play();
        ASSERT_TRUE(Settled());
        const auto shows = journal.Starting("show ");
        EXPECT_EQ(std::vector<std::string>(shows.begin() + static_cast<long>(before), shows.end()),
                  (std::vector<std::string>{"0", "3", "6", "9"}))
            << count;
        EXPECT_TRUE(journal.Starting("error ").empty());
    }
}

// With each image it announces, the thread has the read-ahead prepare the image it will announce
// next: the next step while playing, the next image while searching, nothing after the last.
TEST_F(PlayerThreadTest, EachAnnouncementHasTheNextImageOfTheRunPrepared)
{
    struct TCase
    {
        int count, step, searchEnd, from;
        std::vector<std::string> shows, guesses;
    } cases[] = {
        {10, 3, 0, 0, {"0", "3", "6", "9"}, {"3", "6", "9"}},
        {11, 3, 0, 2, {"2", "5", "8"}, {"5", "8"}},
        {50, 1, 40, 36, {"36", "37", "38", "39", "40"}, {"37", "38", "39", "40"}},
    };
    std::vector<std::string> guesses;
    std::mutex guessed;
    thread->ReadAhead.SeamForTesting = [&](const std::string& name, bool prepared) {
        std::lock_guard lock(guessed);
        const auto it = window.Index.find(name);
        if (!prepared)
            guesses.push_back(it == window.Index.end() ? "?" + name : std::to_string(it->second));
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.count);
        {
            TScopedHold hold(*thread);
            thread->ClearPlayList();
            std::lock_guard lock(guessed);
            window.Index.clear();
            guesses.clear();
            AddEntry(Evenly(c.count, 100), 100);
            thread->Step = c.step;
            thread->SearchMode = c.searchEnd != 0;
            thread->SearchEnd = c.searchEnd;
        }
        // Each show waits until the guess said with it has been begun, so that none is replaced
        // by the next before the read-ahead sees it.
        size_t shown = 0;
        window.BeforeAck = [&] {
            const size_t want = std::min(++shown, c.guesses.size());
            for (int wait = 0; wait < 30000; ++wait) {
                {
                    std::lock_guard lock(guessed);
                    if (guesses.size() >= want)
                        break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        const size_t before = journal.Starting("show ").size();
        Play(c.from);
        ASSERT_TRUE(c.searchEnd ? qvtest::PumpUntil([&] { return Held(); }) : Settled());
        const auto shows = journal.Starting("show ");
        EXPECT_EQ(std::vector<std::string>(shows.begin() + static_cast<long>(before), shows.end()), c.shows);
        std::lock_guard lock(guessed);
        EXPECT_EQ(guesses, c.guesses);
        window.BeforeAck = nullptr;
    }
}

TEST_F(PlayerThreadTest, PositionsAreClampedAndAnImageWithoutATimeIsNotTaken)
{
    TScopedHold hold(*thread);
    thread->SetPlayerEnd(7);
    EXPECT_EQ(thread->SearchEnd, 0) << "an empty play list";
    // Six images, the rows of the last two missing: image 4 has no time, image 5 is the finish.
    TPlayerList* entry = AddEntry(Evenly(6, 100), 100, {4, 5});
    struct Case
    {
        int index;
        int expected;
    } cases[] = {{-5, 0}, {2, 2}, {6 + 3, 5}, {4, 5}, {3, 3}};
    for (const Case& c : cases) {
        thread->SetPlayerPosition(c.index);
        EXPECT_EQ(thread->Position, c.expected) << c.index;
    }
    EXPECT_EQ(entry->Sequence->CurrentTime.ToSqlStamp(), At(300));
    thread->SetPlayerStart(99);
    EXPECT_EQ(thread->SearchStart, 5);
    EXPECT_EQ(entry->Sequence->CurrentTime.ToSqlStamp(), At(300)) << "only the position moves the current image";
}

TEST_F(PlayerThreadTest, TheSearchRunsWithoutWaitsToItsEndAndHoldsThere)
{
    {
        TScopedHold hold(*thread);
        AddEntry(Evenly(50, 1000), 1000);
        thread->SearchMode = true;
        thread->SearchEnd = 40;
    }
    Play(35);
    ASSERT_TRUE(qvtest::PumpUntil([&] { return Held(); }));
    EXPECT_EQ(journal.Starting("show "), (std::vector<std::string>{"35", "36", "37", "38", "39", "40"}));
    EXPECT_TRUE(journal.SleepsAfterShow("35").empty()) << "no wait between search images";
    EXPECT_EQ(Position(), 40);
}

// Once the last image is shown, playback's or the search's at its range's end, the thread stops
// there without opening the database again: a look-up then serves nothing, and could wait for
// another process's lock while the window waits to hold the thread.
TEST_F(PlayerThreadTest, AfterTheLastImageTheThreadStopsWithoutALookUp)
{
    struct TCase
    {
        const char* what;
        bool search;
        int searchEnd;
        std::string last;
    } cases[] = {
        {"playback", false, 0, "5"},
        {"a search to the last image", true, 0, "5"},
        {"a search to its range's end", true, 3, "3"},
    };
    // The window's thread notes the brackets opened so far as it takes the last image.
    std::string last;
    std::uint64_t atTheLast = 0;
    window.BeforeAck = [&] {
        if (journal.Starting("show ").back() == last)
            atTheLast = db->OutermostBrackets();
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        last = c.last;
        {
            TScopedHold hold(*thread);
            thread->ClearPlayList();
            window.Index.clear();
            AddEntry(Evenly(6, 100), 100);
            thread->SearchMode = c.search;
            thread->SearchEnd = c.searchEnd;
        }
        journal.Clear();
        Play();
        // Stopped, and asleep since the last image was shown.
        ASSERT_TRUE(qvtest::PumpUntil([&] {
            const auto lines = journal.Lines();
            const auto shown = std::find_if(lines.rbegin(), lines.rend(),
                                            [](const std::string& l) { return l.rfind("show ", 0) == 0; });
            return shown != lines.rend() && *shown == "show " + c.last && shown != lines.rbegin() &&
                   lines.back().rfind("sleep ", 0) == 0;
        }));
        EXPECT_TRUE(c.search ? Held() : Idle());
        EXPECT_EQ(journal.Starting("show ").back(), c.last);
        EXPECT_EQ(db->OutermostBrackets(), atTheLast) << "no bracket after the last image";
    }
    window.BeforeAck = nullptr;
    EXPECT_TRUE(journal.Starting("error ").empty());
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(PlayerThreadTest, AtFullSpeedOneImageLooksAtTheFileOnceAndAHolderStillGetsTheDatabase)
{
    // A holder that finds the database taken waits this long, then fails.
    TMutex::SetTimingForTesting(2000, 10);
    TPlayerList* entry = nullptr;
    {
        TScopedHold hold(*thread);
        entry = AddEntry(Evenly(20, 1000), 1000);
        thread->Speed = 100000;  // no wait: the look-ups run back to back
        // Held in the sleep of no time after the fifth image, between the two look-ups.
        blockWhen = [this](int ms) { return ms == 0 && journal.Starting("show ").size() == 5; };
    }
    const std::uint64_t before = db->OutermostBrackets();
    Play();
    ASSERT_TRUE(qvtest::PumpUntil([&] { return blocked.load(); }));
    {
        TScopedHold hold(*thread);
        EXPECT_GE(db->GetSequence(), 0) << "the thread was held with the database taken";
        // Another program moves the image after the next one an hour on: read after the hold,
        // it is shown at its new time, and then no image follows it.
        storetest::RunSql(path, "UPDATE [images] SET [timestamp] = '2011-05-03 11:00:06.000' WHERE [sequence] = " +
                                    std::to_string(entry->Sequence->RowId) + " AND [index] = 7;");
    }
    // Waited for without a hold: a hold at a safe point between two look-ups ends their bracket,
    // so polling the thread while it plays would add brackets of its own.
    ASSERT_TRUE(qvtest::PumpUntil([&] { return !journal.Starting("error ").empty(); }));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(journal.Starting("show "),
              (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "?/rec/Cam_2011-05-03_11-00-06-000.jpg"}));
    const auto errors = journal.Starting("error ");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(" - TPlayerThread::Execute - Invalid TimeToNext"), std::string::npos);
    // The start; one bracket for each image's two look-ups, but for the held image and the last
    // (whose interval fails); the hold's own.
    EXPECT_LE(db->OutermostBrackets() - before, 11u);
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(PlayerThreadTest, StopDuringAWaitEndsItWithinASliceWithoutAdvancing)
{
    {
        TScopedHold hold(*thread);
        AddEntry({0, 5000, 10000}, 5000);
        blockWhen = [this, waitNaps = 0](int) mutable { return !journal.Starting("show ").empty() && ++waitNaps == 3; };
    }
    Play();
    ASSERT_TRUE(qvtest::PumpUntil([&] { return blocked.load(); }));
    {
        TScopedHold hold(*thread);  // the Stop button
        thread->Paused = true;
    }
    ASSERT_TRUE(qvtest::PumpUntil([&] { return journal.SleepsAfterShow("0").size() >= 6; }));
    const auto sleeps = journal.SleepsAfterShow("0");
    EXPECT_EQ(std::vector<std::string>(sleeps.begin(), sleeps.begin() + 4),
              (std::vector<std::string>{"100", "100", "100", "0"}));
    EXPECT_EQ(Position(), 0);
    EXPECT_TRUE(Held());
    EXPECT_EQ(journal.Starting("show ").size(), 1u);
}

TEST_F(PlayerThreadTest, ClearingTheListWhileHeldInTheLoopLeavesItAtPositionZero)
{
    {
        TScopedHold hold(*thread);
        AddEntry({0, 5000, 10000}, 5000);
        blockWhen = [this](int) { return !journal.Starting("show ").empty(); };
    }
    Play(1);
    ASSERT_TRUE(qvtest::PumpUntil([&] { return blocked.load(); }));
    {
        TScopedHold hold(*thread);
        thread->ClearPlayList();
    }
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Position(), 0);
    EXPECT_TRUE(journal.Starting("error ").empty()) << "an emptied list is no invalid interval";
    {
        TScopedHold hold(*thread);
        EXPECT_TRUE(thread->PlayList.empty());
        EXPECT_EQ(thread->CurrentEntry, nullptr);
    }
}

// A sequence that notes which thread freed it.
class TNotingSequence : public TSequence
{
public:
    explicit TNotingSequence(std::vector<std::thread::id>& freedOn, std::mutex& lock) : freedOn_(freedOn), lock_(lock)
    {
    }
    ~TNotingSequence() override
    {
        std::lock_guard guard(lock_);
        freedOn_.push_back(std::this_thread::get_id());
    }

private:
    std::vector<std::thread::id>& freedOn_;
    std::mutex& lock_;
};

// The window's thread clears the list (a new folder, a Refresh, a row of the log): with 100,000
// sequences listed, freeing them one by one there froze the window for seconds. The list is
// replaced at once and its entries are freed elsewhere, every one of them, twice in a row too.
TEST_F(PlayerThreadTest, ClearingTheListFreesItsEntriesOffTheCallersThread)
{
    std::mutex lock;
    std::vector<std::thread::id> freedOn;
    for (const int count : {3, 50}) {
        SCOPED_TRACE(count);
        {
            TScopedHold hold(*thread);
            for (int i = 0; i < count; ++i) {
                auto entry = std::make_unique<TPlayerList>(thread.get());
                entry->Sequence = std::make_unique<TNotingSequence>(freedOn, lock);
                thread->PlayList.push_back(std::move(entry));
            }
            thread->CurrentEntry = thread->PlayList.front().get();
            thread->ClearPlayList();
            EXPECT_TRUE(thread->PlayList.empty());
            EXPECT_EQ(thread->CurrentEntry, nullptr);
        }
        thread->WaitForReleasedEntries();
        std::lock_guard guard(lock);
        ASSERT_EQ(freedOn.size(), static_cast<std::size_t>(count));
        for (const std::thread::id& id : freedOn)
            EXPECT_NE(id, std::this_thread::get_id());
        freedOn.clear();
    }
}

TEST_F(PlayerThreadTest, HoldsNestAndTheThreadEndsWhenFreedWhilePlayingOrHeld)
{
    {
        TScopedHold hold(*thread);
        AddEntry({0, 5000, 10000}, 5000);
    }
    Play();
    ASSERT_TRUE(qvtest::PumpUntil([&] { return !journal.Starting("show ").empty(); }));
    thread->Suspend();
    thread->Suspend();
    thread->Resume();
    const int napsWhileHeld = naps;
    qvtest::PumpUntil([] { return false; }, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(thread->Suspended());
    EXPECT_EQ(naps.load(), napsWhileHeld) << "one hold is still in place";
    // Freed while held: the entries and their sequences go with it (the leak check sees them).
    thread.reset();

    thread = std::make_unique<TThread<TPlayerThread>>(true, window.Id);
    thread->Resume();
    {
        TScopedHold hold(*thread);
        AddEntry({0, 60000, 120000}, 60000);
    }
    const size_t shown = journal.Starting("show ").size();
    Play();
    ASSERT_TRUE(qvtest::PumpUntil([&] { return journal.Starting("show ").size() > shown; }));
    thread.reset();  // freed in the middle of a minute's wait of real sleeps
}

TEST_F(PlayerThreadTest, WithRealSleepsAnIdlePlayerStartsWhenToldAgainAndEndsWhenFreed)
{
    // The idle wait of a running program, not the recording seam: it must still notice each Play
    // given under a hold, and a freed thread must not wait for anything.
    thread.reset();
    thread = std::make_unique<TThread<TPlayerThread>>(true, window.Id);
    thread->ReplyPollMs = 1;
    thread->Resume();
    for (int round = 1; round <= 3; ++round) {
        {
            TScopedHold hold(*thread);
            thread->ClearPlayList();
            window.Index.clear();
            AddEntry({0, 20}, 20);
        }
        const size_t shown = journal.Starting("show ").size();
        Play();
        ASSERT_TRUE(qvtest::PumpUntil([&] { return journal.Starting("show ").size() >= shown + 2; })) << round;
        ASSERT_TRUE(qvtest::PumpUntil([&] { return Idle(); })) << round;
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * round));  // well into the idle wait
    }
    EXPECT_TRUE(journal.Starting("error ").empty());
    const auto start = std::chrono::steady_clock::now();
    thread.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "the idle wait ends with the thread";
}

} // namespace
