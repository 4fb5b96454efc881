// TPlayerThread, the player: owns the play list and announces the stored images of the current
// sequence to the main window one by one, at the recorded pace divided by the speed, or as fast as
// the window takes them while the motion search runs. It never touches a control.
//
// The user-interface thread steers it only while holding it (Suspend ... Resume, holds nest):
// the play list, the position and the flags are the worker's own between its safe points, which
// are its sleeps and the wait for each image's acknowledgement.
#pragma once

#include "platform/date_time.h"
#include "runtime/corva_date_time.h"
#include "runtime/lifetime_record.h"
#include "runtime/threads/qv_thread.h"
#include "runtime/utility.h"
#include "store/image_read_ahead.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TEventDatabase;
class TPlayerThread;
class TSequence;

// One entry of the play list: one stored image sequence with its line in the list box.
class TPlayerList
{
public:
    explicit TPlayerList(TPlayerThread* thread);
    ~TPlayerList();
    TPlayerList(const TPlayerList&) = delete;
    TPlayerList& operator=(const TPlayerList&) = delete;

    // The file of the sequence's current image; "" when there is none or it cannot be formed.
    std::string GetImageFileName();

    TUtility* Utility = nullptr;        // the owning thread's hub; not owned
    TPlayerThread* Thread = nullptr;    // the owning thread
    std::unique_ptr<TSequence> Sequence;
    std::string Text;
    int Steps = 0;         // images / step, 0 until computed
    int MeanInterval = 0;  // milliseconds, 0 until computed
};

class TPlayerThread : public TQVThread
{
    TLifetimeNote note_{"TPlayerThread"};

public:
    TPlayerThread(bool createSuspended, AppReceiverId windowHandle);
    ~TPlayerThread() override;

    bool Initialise() override;
    void Finalise() override;
    // Back to no entry, position 0, speed and step 1, every flag off, both dates today.
    bool ResetPlayer();
    // Empties the play list (entries and their sequences); no entry, position 0, not playing. The
    // list is replaced whole and the old entries are freed on a worker of their own: a list of
    // 100,000 sequences costs the caller (the window's thread) nothing that grows with it.
    void ClearPlayList();
    // Returns once every entry that ClearPlayList let go of has been freed.
    void WaitForReleasedEntries();
    // Announces the current image and waits for its acknowledgement; false without an entry or
    // with the position outside the sequence.
    bool PostPlayerImage();
    // Milliseconds from the current image to the next stored one; 0 at the last step, -1 when
    // there is no entry or the next time cannot be read.
    int TimeToNext();
    // Each clamps the index into the current sequence and takes it only when that image has a
    // time; with no entry the field becomes 0. The position also makes the image current.
    void SetPlayerPosition(int index);
    // The same at an image whose time was read already, off the window's thread: no look-up. A
    // sequence without images keeps the position.
    void SetPlayerPosition(int index, const TCorvaDateTime& time);
    void SetPlayerStart(int index);
    void SetPlayerEnd(int index);

    std::unique_ptr<TUtility> Utility;  // the thread's own hub
    std::vector<std::unique_ptr<TPlayerList>> PlayList;
    TPlayerList* CurrentEntry = nullptr;  // one of PlayList's entries or null
    // How often ClearPlayList ran: what was read for a list is shown only on that list.
    std::uint64_t Clears = 0;
    TDateTime StartDate = 0;
    TDateTime EndDate = 0;
    int Position = 0;
    int SearchStart = 0;
    int SearchEnd = 0;  // 0: up to the last image
    int Speed = 1;
    int Step = 1;
    bool Playing = false;
    bool Paused = false;
    bool SearchMode = false;
    bool FirstSearchFrame = false;
    bool StartDateOn = false;
    bool EndDateOn = false;
    // The general settings handed over at each build: an interval farther than MaxImageDelta
    // times the mean from the mean stops playback; MaxPlayerImages limits nothing.
    int MaxPlayerImages = 10000000;
    int MaxImageDelta = 10;
    // The name of the image being announced.
    std::string& FileName = StatusText;

    // Test seam: replaces each sleep of the thread (the thread still parks there when held).
    // Set it before the thread starts.
    std::function<void(int ms)> SleepForTesting;
    // Test seam: runs on the thread as it begins the database look-ups of one image, before it
    // tries the database. Set it while holding the thread.
    std::function<void()> LookUpsForTesting;

    // Reads and decodes the image the thread expects to announce after the current one while the
    // window shows that; the window takes its picture from here when it is the one announced.
    // Not held with the thread: it has its own lock, and it outlives every run.
    TImageReadAhead ReadAhead;

protected:
    void Execute() override;

private:
    // A sleep of the thread and a safe point; false when terminated. A sleep that waits ends the
    // look-ups' bracket first; a sleep of no time ends it only when the thread is to be held.
    bool Nap(int ms);
    // The wait while nothing plays: a safe point that lasts until a holder leaves Playing set or
    // the thread is ended, so an idle player does not wake at all.
    bool WaitForPlay();
    // One bracket of the event database around the look-ups of one image at full speed, the time
    // to the next image and the next position: back to back, they need the file looked at once.
    // Never held where the thread can be held or sleeps, so a holder may always use the database.
    // While another thread or process holds the database the bracket is tried again every slice,
    // each wait a safe point, so a hold is answered at once and not after the holder's work: a
    // holder may stop, move or empty the player meanwhile, so wanted is asked before each try.
    // False once wanted no longer holds; after the lock's wait the look-ups go on without the
    // bracket, each trying (and reporting) on its own.
    bool BeginLookUps(const std::function<bool()>& wanted);
    void EndLookUps();
    void PlayingLoop();
    // The position lies past the last one the loop plays (the search's end, else the last step);
    // also with no sequence.
    bool PastTheLast() const;
    // The file the loop will announce after the current position's, as far as the thread knows it
    // now (playing on at the same step); empty when none follows.
    std::string ExpectedNextFileName();
    // The clamping of the three setters; makeCurrent moves the sequence's current image.
    void Clamp(int index, int& field, bool makeCurrent);
    TSequence* CurrentSequence() const;

    TEventDatabase* lookUps_ = nullptr;  // the database of the open look-ups' bracket
    std::string nextFileName_;  // what ReadAhead is to prepare at the next announcement

    class TEntryRelease;
    std::unique_ptr<TEntryRelease> release_;  // frees the cleared lists; started at the first clear
};
