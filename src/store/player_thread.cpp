#include "store/player_thread.h"

#include "store/event_database.h"
#include "store/sequence.h"

#include "platform/named_lock.h"
#include "runtime/shared/mutex.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

// ---- TPlayerList ----

TPlayerList::TPlayerList(TPlayerThread* thread) : Thread(thread)
{
    if (thread)
        Utility = thread->Utility.get();
}

TPlayerList::~TPlayerList() = default;

std::string TPlayerList::GetImageFileName()
{
    try {
        return Sequence ? Sequence->GetImageFileName() : std::string();
    } catch (...) {
        return {};
    }
}

// ---- Freeing cleared lists ----

// One worker that frees the lists handed to it, in turn. It starts with the first list and ends
// with its owner, after freeing what is still queued.
class TPlayerThread::TEntryRelease
{
public:
    using TEntries = std::vector<std::unique_ptr<TPlayerList>>;

    ~TEntryRelease()
    {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (worker_.joinable())
            worker_.join();
    }

    void Release(TEntries entries)
    {
        if (entries.empty())
            return;
        std::lock_guard guard(lock_);
        queue_.push_back(std::move(entries));
        if (!worker_.joinable())
            worker_ = std::thread([this] { Run(); });
        changed_.notify_all();
    }

    void WaitUntilFreed()
    {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return queue_.empty() && !freeing_; });
    }

private:
    void Run()
    {
        std::unique_lock guard(lock_);
        for (;;) {
            changed_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            TEntries entries = std::move(queue_.front());
            queue_.pop_front();
            freeing_ = true;
            guard.unlock();
            entries.clear();
            guard.lock();
            freeing_ = false;
            changed_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<TEntries> queue_;
    bool freeing_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

// ---- TPlayerThread ----

TPlayerThread::TPlayerThread(bool createSuspended, AppReceiverId windowHandle)
    : TQVThread(createSuspended, windowHandle)
{
    Kind = tkPlayer;
    Utility = std::make_unique<TUtility>();
}

TPlayerThread::~TPlayerThread()
{
    StopThread();
    // A thread freed while held never ran its loop to the end: the entries go here, before the
    // hub their reports would go through.
    Finalise();
}

bool TPlayerThread::Initialise()
{
    return TQVThread::Initialise() && ResetPlayer();
}

void TPlayerThread::Finalise()
{
    ClearPlayList();
    TQVThread::Finalise();
}

bool TPlayerThread::ResetPlayer()
{
    try {
        CurrentEntry = nullptr;
        Position = SearchStart = SearchEnd = 0;
        Speed = Step = 1;
        Playing = Paused = SearchMode = FirstSearchFrame = StartDateOn = EndDateOn = false;
        StartDate = EndDate = Date();
        return true;
    } catch (...) {
        return false;
    }
}

void TPlayerThread::ClearPlayList()
{
    ++Clears;
    Playing = Paused = false;
    CurrentEntry = nullptr;
    Position = SearchStart = SearchEnd = 0;
    try {
        std::vector<std::unique_ptr<TPlayerList>> old;
        old.swap(PlayList);
        if (old.empty())
            return;
        if (!release_)
            release_ = std::make_unique<TEntryRelease>();
        release_->Release(std::move(old));
    } catch (...) {
    }
}

void TPlayerThread::WaitForReleasedEntries()
{
    if (release_)
        release_->WaitUntilFreed();
}

TSequence* TPlayerThread::CurrentSequence() const
{
    return CurrentEntry ? CurrentEntry->Sequence.get() : nullptr;
}

bool TPlayerThread::PostPlayerImage()
{
    try {
        TSequence* sequence = CurrentSequence();
        if (!sequence || Position < 0 || Position > sequence->Count - 1)
            return false;
        FileName = CurrentEntry->GetImageFileName();
        ReadAhead.Prepare(FileName, std::exchange(nextFileName_, std::string()));
        if (!FileName.empty())
            SendAppMessage(WM_PLAYERIMAGE, FileName);
        return true;
    } catch (...) {
        return false;
    }
}

int TPlayerThread::TimeToNext()
{
    try {
        TSequence* sequence = CurrentSequence();
        if (!sequence || Position < 0)
            return -1;
        if (Position >= sequence->Count - Step)
            return 0;
        // Measured from the image shown, whatever the step: the recorded pace. A missing next
        // image reads as time zero, which makes the interval negative.
        const std::int64_t current = TotalMillisecondsOf(sequence->CurrentTime);
        const std::int64_t next = TotalMillisecondsOf(sequence->GetNextImageTime(false));
        const std::int64_t interval = next - current;
        if (interval < INT32_MIN || interval > INT32_MAX)
            return -1;
        return static_cast<int>(interval);
    } catch (...) {
        return -1;
    }
}

void TPlayerThread::Clamp(int index, int& field, bool makeCurrent)
{
    try {
        TSequence* sequence = CurrentSequence();
        if (!sequence || PlayList.empty()) {
            field = 0;
            return;
        }
        if (index < 0)
            index = 0;
        if (index >= sequence->Count)
            index = sequence->Count - 1;
        const TCorvaDateTime& time = makeCurrent ? sequence->SetCurrentImage(index) : sequence->GetImageTime(index);
        if (!IsZeroTime(time))
            field = index;
    } catch (...) {
    }
}

void TPlayerThread::SetPlayerPosition(int index) { Clamp(index, Position, true); }
void TPlayerThread::SetPlayerPosition(int index, const TCorvaDateTime& time)
{
    TSequence* sequence = CurrentSequence();
    if (!sequence || PlayList.empty()) {
        Position = 0;
        return;
    }
    if (sequence->Count <= 0 || IsZeroTime(time))
        return;
    Position = std::clamp(index, 0, sequence->Count - 1);
    sequence->CurrentTime = time;
}

void TPlayerThread::SetPlayerStart(int index) { Clamp(index, SearchStart, false); }
void TPlayerThread::SetPlayerEnd(int index) { Clamp(index, SearchEnd, false); }

bool TPlayerThread::Nap(int ms)
{
    if (ms > 0)
        EndLookUps();
    if (SleepForTesting)
        SleepForTesting(ms);
    else if (ms > 0)
        return Sleep(ms);
    return HoldPoint([this] { EndLookUps(); });
}

bool TPlayerThread::WaitForPlay()
{
    // The test seam sees the idle wait as the slices it always was.
    if (SleepForTesting)
        return Nap(100);
    EndLookUps();
    // An hour at a time: the loop simply waits again.
    constexpr int IdleWaitMs = 3600 * 1000;
    return SleepUntil(IdleWaitMs, [this] { return Playing; });
}

bool TPlayerThread::BeginLookUps(const std::function<bool()>& wanted)
{
    if (!wanted())
        return false;
    if (LookUpsForTesting)
        LookUpsForTesting();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TMutex::LockWait());
    do {
        TSequence* sequence = CurrentSequence();
        if (lookUps_ || !sequence || !sequence->Database)
            return true;
        bool busy = false;
        if (sequence->Database->TryOpenDatabase(busy)) {
            lookUps_ = sequence->Database;
            return true;
        }
        if (!busy || std::chrono::steady_clock::now() >= until)
            return true;
        Nap(TMutex::Slice());
    } while (wanted());
    return false;
}

void TPlayerThread::EndLookUps()
{
    if (TEventDatabase* database = std::exchange(lookUps_, nullptr))
        database->CloseDatabase(false);
}

std::string TPlayerThread::ExpectedNextFileName()
{
    try {
        TSequence* sequence = CurrentSequence();
        if (!sequence || Terminated() || !Playing || Paused)
            return {};
        const int last = SearchMode && SearchEnd != 0 ? SearchEnd - Step : sequence->Count - 1 - Step;
        const int next = Position + Step;
        if (last < Position || Position < 0 || next >= sequence->Count)
            return {};
        return sequence->GetImageFileName(sequence->GetImageTime(next));
    } catch (...) {
        return {};
    }
}

bool TPlayerThread::PastTheLast() const
{
    const TSequence* sequence = CurrentSequence();
    const int count = sequence ? sequence->Count : 0;
    const int last = SearchMode && SearchEnd != 0 ? SearchEnd - Step : count - 1 - Step;
    return last < Position;
}

void TPlayerThread::PlayingLoop()
{
    while (!Terminated() && Playing) {
        struct TEndLookUps
        {
            TPlayerThread& thread;
            ~TEndLookUps() { thread.EndLookUps(); }
        } endLookUps{*this};
        while (!Terminated() && Playing && Paused)
            Nap(100);
        if (!Terminated() && Playing) {
            PostPlayerImage();
            // The acknowledgement is a safe point, and so is the wait for the database: a handler
            // may have stopped, moved or emptied the player meanwhile, which is no invalid interval.
            const auto paced = [this] { return !Terminated() && Playing && !SearchMode && !Paused; };
            const TSequence* shown = CurrentSequence();
            if (!Terminated() && Playing && !SearchMode && shown && Position >= shown->Count - Step) {
                Playing = false;  // the last step has been shown: no pace to look up
            } else if (BeginLookUps(paced)) {
                const int t = TimeToNext();
                const int m = CurrentEntry ? CurrentEntry->MeanInterval : 0;
                const double factor = MaxImageDelta > 0 ? MaxImageDelta : 10;
                if (t < 0 || std::fabs(static_cast<double>(t) - m) > factor * m) {
                    EndLookUps();  // the message waits for the window
                    Playing = false;
                    SendActionError("TPlayerThread::Execute", "Invalid TimeToNext");
                } else if (t == 0) {
                    Playing = false;  // the last step has been shown
                } else {
                    const int wait = t / std::max(Speed, 1);
                    // Whole slices only while nothing changed, so Stop takes effect within one.
                    for (int i = 0; i < wait / 100 && !Terminated() && Playing && !Paused; ++i)
                        Nap(100);
                    Nap(wait % 100);
                }
            }
            if (PastTheLast())
                return;
        }
        // Stopped, the position is the one shown: nothing to look up before parking.
        if (Terminated() || !Playing || Paused)
            continue;
        // The next position and the guess at the one after it, in one bracket.
        if (!BeginLookUps([this] { return !Terminated() && Playing && !Paused && !PastTheLast(); })) {
            if (PastTheLast())
                return;
            continue;
        }
        SetPlayerPosition(Position + Step);
        nextFileName_ = ExpectedNextFileName();
    }
}

void TPlayerThread::Execute()
{
    // A look-up never waits for another process's lock: a hold must find the thread at a safe
    // point at once (BeginLookUps waits between attempts).
    NamedLockWaits tryOnly(false);
    if (Initialise()) {
        try {
            while (!Terminated()) {
                if (!Playing) {
                    WaitForPlay();
                } else if (PlayList.empty() || !CurrentEntry) {
                    Playing = false;
                } else {
                    // Playback goes on from wherever the handlers put the position, its image
                    // made current with it. Stopped (at the search's end), the loop parks on the
                    // image shown with nothing to look up.
                    if (!Paused) {
                        if (!BeginLookUps([this] { return !Terminated() && Playing && !Paused; }))
                            continue;
                        SetPlayerPosition(Position);
                        nextFileName_ = ExpectedNextFileName();
                        EndLookUps();
                    }
                    PlayingLoop();
                    Paused = true;
                }
            }
        } catch (const std::exception& e) {
            SendActionError("TPlayerThread::Execute", *e.what() ? e.what() : "Unknown Exception");
        } catch (...) {
            SendActionError("TPlayerThread::Execute", "Unknown Exception");
        }
    }
    Finalise();
    PostThreadDone();
}
