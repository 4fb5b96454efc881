// The motion search's controls on the real main window: their texts and starting state, switching
// the search on and off, the SMS box's key filter and the completion notices.
#include "store_engine_fixture.h"

#include "camera_scene.h"
#include "holding_child.h"
#include "lock_waits.h"
#include "message_wait.h"
#include "engine/event_reader.h"
#include "store/player_thread.h"
#include "toolkit/glyph_button.h"
#include "ui/controls/corva_string_grid.h"
#include "video/camera.h"
#include "video/image_files.h"

#include "platform/application_state.h"
#include "platform/folders.h"
#include "toolkit/check_box.h"
#include "toolkit/date_time_picker.h"
#include "toolkit/group_box.h"
#include "toolkit/edit.h"
#include "toolkit/image_control.h"
#include "toolkit/up_down.h"
#include "ui/windows/image_preview_form.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <thread>

namespace {

class MotionSearchWindowTest : public storetest::StoreEngineTest
{
protected:
    // A recording of the room, 200 ms apart; from frame `arrives` on an object moves across it.
    void Record(int frames, int arrives)
    {
        const std::string folder = Data("Rec/");
        std::filesystem::create_directories(folder);
        const TDateTime start = storetest::At(2026, 12, 14, 10, 0);
        int id = -1;
        ASSERT_TRUE(engine->EventDatabase->StartImageSequence(2, TCorvaDateTime(start), folder, "Cam", "jpg", &id));
        for (int i = 0; i < frames; ++i) {
            const TCorvaDateTime at(start + i * 200 / 86400000.0);
            ASSERT_TRUE(engine->EventDatabase->AddImage(2, at, id));
            TImage frame = qvtest::TCameraScene::TexturedRoom(320, 240);
            if (i >= arrives) {
                const int left = ((i - arrives) * 64) % 240;
                for (int y = 80; y < 160; ++y)
                    for (int x = left; x < left + 80; ++x)
                        std::fill_n(frame.MutableRow(y) + x * 3, 3, std::uint8_t{250});
            }
            WriteJpegFile(folder + "Cam" + at.ToFileStamp() + ".jpg", frame);
        }
    }
    // The pane on the recording with the search ticked, through the handlers.
    void PrepareSearch()
    {
        form->PlayButtonClick(form->PlayButton);
        form->RecorderFolderButtonClick(form->RecorderFolderButton);
        WaitForReads();
        ASSERT_TRUE(form->EnableMotionSearchCheckBox->Enabled());
        form->EnableMotionSearchCheckBox->SetChecked(true);
        form->EnableMotionSearchCheckBoxClick(form->EnableMotionSearchCheckBox);
    }
    void StartSearch()
    {
        ASSERT_NO_FATAL_FAILURE(PrepareSearch());
        form->PlayerPlayButtonClick(form->PlayerPlayButton);
        // The search starts once where it starts is read.
        WaitForReads();
    }
    int Position() const
    {
        TScopedHold hold(*engine->PlayerThread);
        return engine->PlayerThread->Position;
    }
    bool Stopped() const
    {
        TScopedHold hold(*engine->PlayerThread);
        return engine->PlayerThread->Paused || !engine->PlayerThread->Playing;
    }
    bool DisplayDeferred() const
    {
        return form->StatusLabel->CaptionDeferral().Deferred() || form->PlayerTrackBar->PositionDeferral().Deferred();
    }
    // The position and the status line hold the image the search ended on, and nothing of theirs
    // waits to be painted.
    void ExpectTheFinalStateShown()
    {
        EXPECT_FALSE(DisplayDeferred());
        EXPECT_FALSE(form->StatusLabel->CaptionDeferral().OutOfDate());
        EXPECT_FALSE(form->PlayerTrackBar->PositionDeferral().OutOfDate());
        if (!engine->PlayerMode)
            return;  // leaving puts the window's own status back
        const int shown = form->PlayerTrackBar->Position();
        EXPECT_EQ(form->StatusLabel->Hint().rfind("[" + std::to_string(shown + 1) + "]  Cam ", 0), 0u)
            << form->StatusLabel->Hint();
    }
    // A process that takes the lock `name` once the file `take` exists, says so in `taken`, and
    // holds it until killed.
    static std::unique_ptr<qvtest::THoldingChild> HolderOnceAsked(const std::string& name, const std::string& take,
                                                                 const std::string& taken)
    {
        return std::make_unique<qvtest::THoldingChild>([name, take, taken] {
            std::thread([name, take, taken] {
                while (::access(take.c_str(), F_OK) != 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if ((new TMutex(nullptr, name))->Acquire(600000))
                    qvtest::WriteFile(taken, "");
                for (;;)
                    pause();
            }).detach();
            return true;
        });
    }
    // Shows the window over a recording in which the object comes in at frame 12, with a second
    // process that takes the event database's lock once TakeTheLock asks it to.
    void ShowWithALockHolder()
    {
        ASSERT_NO_FATAL_FAILURE(Record(24, 12));
        engine->Camera->Configuration->NumberOfMotions = 3;
        form->Show();
        QApplication::processEvents();
        ASSERT_NO_FATAL_FAILURE(StartTheLockHolder());
    }
    // A fresh holder, not yet asked.
    void StartTheLockHolder()
    {
        lockHolder.reset();
        std::filesystem::remove(Data("take"));
        std::filesystem::remove(Data("taken"));
        lockHolder = HolderOnceAsked(engine->EventDatabase->DataMutex.Name, Data("take"), Data("taken"));
        ASSERT_TRUE(lockHolder->Held());
    }
    // Has the holder take the lock; returns once it holds it. Any thread may ask.
    void TakeTheLock() const
    {
        qvtest::WriteFile(Data("take"), "");
        const std::string taken = Data("taken");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(taken) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(std::filesystem::exists(taken)) << "the holder took the lock";
    }
    // Each Stop, the user's or the search's own at a find, notes the position it stopped at; the
    // first has the holder take the lock, after first. RestoreStop undoes it.
    void TakeTheLockAtTheFirstStop(const std::function<void()>& first = {})
    {
        plainStop = form->PlayerStopButton->OnClick;
        form->PlayerStopButton->OnClick = [this, first](TObject* sender) {
            stoppedAt.push_back(Position());
            if (stoppedAt.size() == 1) {
                if (first)
                    first();
                TakeTheLock();
            }
            plainStop(sender);
        };
    }
    void RestoreStop() { form->PlayerStopButton->OnClick = plainStop; }
    // The pane opened on the recording by clicks, with the search ticked when search.
    void OpenTheRecording(bool search)
    {
        Click(*form->PlayButton);
        ASSERT_TRUE(engine->PlayerMode);
        Click(*form->RecorderFolderButton);
        WaitForReads();
        if (search) {
            QWidget* box = form->EnableMotionSearchCheckBox->Widget();
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
            ASSERT_TRUE(form->EnableMotionSearchCheckBox->Checked());
        }
    }
    static void Click(TControl& control)
    {
        QTest::mouseClick(control.Widget(), Qt::LeftButton, {}, control.Widget()->rect().center());
    }
    std::vector<TControl*> SearchControls() const
    {
        return {form->ShowAllFramesCheckBox,    form->EnableMotionSearchStartDateCheckBox,
                form->EnableMotionSearchStopDateCheckBox, form->MotionSearchBeepCheckBox,
                form->MotionSearchSMSCheckBox,  form->MotionSearchEmailCheckBox};
    }

    std::unique_ptr<qvtest::THoldingChild> lockHolder;
    TNotifyEvent plainStop;
    std::vector<int> stoppedAt;  // by TakeTheLockAtTheFirstStop
};

TEST_F(MotionSearchWindowTest, TheControlsAreNamedAndDisabledAtStart)
{
    EXPECT_EQ(form->EnableMotionSearchCheckBox->Caption(), "Motion Detection Search");
    EXPECT_EQ(form->MotionSearchBeepCheckBox->Caption(), "Beep");
    EXPECT_EQ(form->MotionSearchSMSCheckBox->Caption(), "SMS");
    EXPECT_EQ(form->MotionSearchEmailCheckBox->Caption(), "Email");
    EXPECT_EQ(form->MotionSearchSMSEdit->Text(), "SMS Number...");
    EXPECT_EQ(form->MotionSearchEmailEdit->Text(), "Email Address...");
    // The notices' controls stand together in their group.
    EXPECT_EQ(form->MotionSearchNotifyGroupBox->Caption(), " Search Completed Notification ");
    for (TControl* c : std::initializer_list<TControl*>{form->MotionSearchBeepCheckBox, form->MotionSearchSMSCheckBox,
                                                        form->MotionSearchSMSEdit, form->MotionSearchEmailCheckBox,
                                                        form->MotionSearchEmailEdit})
        EXPECT_TRUE(form->MotionSearchNotifyGroupBox->Widget()->isAncestorOf(c->Widget())) << c->Name();
    // The range's time pickers show times of day, not the date of a time's number.
    for (TDateTimePicker* p : {form->MotionSearchStartTime, form->MotionSearchStopTime})
        EXPECT_EQ(p->Kind(), TDateTimeKind::dtkTime) << p->Name();
    std::vector<TControl*> all = SearchControls();
    for (TControl* c : std::initializer_list<TControl*>{form->EnableMotionSearchCheckBox, form->MotionSearchStartDate,
                                                        form->MotionSearchStopTime, form->MotionSearchSMSEdit,
                                                        form->MotionSearchEmailEdit})
        all.push_back(c);
    for (TControl* c : all)
        EXPECT_FALSE(c->Enabled()) << c->Name();

    // Entering an edit clears its placeholder, and only that.
    form->MotionSearchSMSEditEnter(form->MotionSearchSMSEdit);
    EXPECT_EQ(form->MotionSearchSMSEdit->Text(), "");
    form->MotionSearchEmailEdit->SetText("me@example.org");
    form->MotionSearchEmailEditEnter(form->MotionSearchEmailEdit);
    EXPECT_EQ(form->MotionSearchEmailEdit->Text(), "me@example.org");
}

TEST_F(MotionSearchWindowTest, SwitchingTheSearchSetsItsControlsAndTheSpeedControls)
{
    form->MotionSearchSMSCheckBox->SetChecked(true);
    form->EnableMotionSearchStartDateCheckBox->SetChecked(true);
    for (bool on : {true, false}) {
        form->EnableMotionSearchCheckBox->SetChecked(on);
        form->EnableMotionSearchCheckBoxClick(form->EnableMotionSearchCheckBox);
        EXPECT_EQ(engine->MotionSearch, on);
        for (TControl* c : SearchControls())
            EXPECT_EQ(c->Enabled(), on) << c->Name() << (on ? " on" : " off");
        EXPECT_EQ(form->MotionSearchSMSEdit->Enabled(), on);
        EXPECT_FALSE(form->MotionSearchEmailEdit->Enabled()) << "its box is unticked";
        EXPECT_EQ(form->MotionSearchStartTime->Enabled(), on);
        EXPECT_FALSE(form->MotionSearchStopDate->Enabled());
        EXPECT_EQ(form->VLMotionDetectReview->Enabled(), on);
        EXPECT_EQ(form->PlayerSpeedEdit->Enabled(), !on) << "the search runs at full speed";
        EXPECT_EQ(form->PlayerUpDown->Enabled(), !on);
    }
}

TEST_F(MotionSearchWindowTest, TheSmsBoxTakesTwelveCharactersThenOnlyBackspace)
{
    form->MotionSearchSMSEdit->SetEnabled(true);
    form->MotionSearchSMSEdit->SetText("");
    auto* line = dynamic_cast<QLineEdit*>(form->MotionSearchSMSEdit->Widget());
    ASSERT_NE(line, nullptr);
    form->Show();
    line->setFocus();
    QTest::keyClicks(line, "+44 7-a_B!9.");
    EXPECT_EQ(form->MotionSearchSMSEdit->Text(), "44 7-a_B9");
    QTest::keyClicks(line, "12345");
    EXPECT_EQ(form->MotionSearchSMSEdit->Text(), "44 7-a_B9123");
    QTest::keyClick(line, Qt::Key_Backspace);
    EXPECT_EQ(form->MotionSearchSMSEdit->Text(), "44 7-a_B912");
}

TEST_F(MotionSearchWindowTest, NoticesBeepTwiceAndAnEmptySmsBoxSendsNothing)
{
    std::vector<std::string> played;
    form->PlayWaveSync = [&](const std::string& file) {
        played.push_back(file);
        return true;
    };
    form->MotionSearchBeepCheckBox->SetChecked(true);
    form->MotionSearchSMSCheckBox->SetChecked(true);
    form->MotionSearchSMSEdit->SetText("");
    // A sending thread that never ends: waiting for it would hang the test.
    engine->SMSThreadCount = 1;
    EXPECT_TRUE(form->SendMotionSearchNotices());
    EXPECT_EQ(played, (std::vector<std::string>{ProgramFolder() + "beep.wav", ProgramFolder() + "beep.wav"}));

    // With a number, the wait for the SMS threads ends when the program ends, before any beep.
    played.clear();
    form->MotionSearchSMSEdit->SetText("555");
    SetApplicationTerminated(true);
    EXPECT_FALSE(form->SendMotionSearchNotices());
    EXPECT_TRUE(played.empty());
    SetApplicationTerminated(false);
    engine->SMSThreadCount = 0;
}

// A recording of the camera's room in which a white object comes in at frame 12 and moves on by
// a fifth of the width every frame. The search plays it at full speed and stops on the frame
// that completes "Number of Motions" hits within "Number of Seconds", then steps back by that
// number, to where the counted motion began; Play goes on from the find.
TEST_F(MotionSearchWindowTest, ASearchOverARecordingStopsWhereTheObjectMoved)
{
    constexpr int Frames = 24;
    constexpr int Arrives = 12;
    ASSERT_NO_FATAL_FAILURE(Record(Frames, Arrives));
    engine->Camera->Configuration->NumberOfMotions = 3;
    engine->Camera->Configuration->NumberOfSeconds = 5;

    ASSERT_NO_FATAL_FAILURE(PrepareSearch());
    // The position at the find, seen by the stop the search presses.
    std::vector<int> stoppedAt;
    const TNotifyEvent stop = form->PlayerStopButton->OnClick;
    form->PlayerStopButton->OnClick = [&](TObject* sender) {
        {
            TScopedHold hold(*engine->PlayerThread);
            stoppedAt.push_back(engine->PlayerThread->Position);
        }
        stop(sender);
    };
    const auto position = [&] {
        TScopedHold hold(*engine->PlayerThread);
        return engine->PlayerThread->Position;
    };
    const auto paused = [&] {
        TScopedHold hold(*engine->PlayerThread);
        return engine->PlayerThread->Paused || !engine->PlayerThread->Playing;
    };

    form->PlayerPlayButtonClick(form->PlayerPlayButton);
    WaitForReads();
    ASSERT_TRUE(qvtest::PumpUntil(paused));
    WaitForReads();
    ASSERT_EQ(stoppedAt.size(), 1u) << "one find";
    EXPECT_TRUE(engine->MotionFound);
    // The third hit can come no earlier than the object's third frame; the first frames are
    // the room alone.
    EXPECT_GE(stoppedAt[0], Arrives + 2);
    EXPECT_EQ(position(), stoppedAt[0] - 3) << "stepped back to where the counted motion began";
    EXPECT_TRUE(form->PlayerPlayButton->Visible());
    // The find is outlined on the player's picture.
    const TCorvaStringGrid& grid = *form->PlayerImageGrid;
    EXPECT_TRUE(grid.MotionOutline);
    EXPECT_FALSE(grid.TopEdges.empty() && grid.LeftEdges.empty()) << "the moved object's cells are outlined";

    // Play continues from the find and stops on the next three hits.
    form->PlayerPlayButtonClick(form->PlayerPlayButton);
    WaitForReads();
    ASSERT_TRUE(qvtest::PumpUntil(paused));
    WaitForReads();
    ASSERT_EQ(stoppedAt.size(), 2u);
    EXPECT_GE(stoppedAt[1], stoppedAt[0] + 3);
    EXPECT_EQ(position(), stoppedAt[1] - 3);
    form->PlayerStopButton->OnClick = stop;
    EXPECT_TRUE(reports.Items().empty());
}

// A find while another process holds the event database's lock (a copy stopped in the middle of
// a write; here a process of the test's that takes the lock once the search has found): the player
// stops on the image that completed the count, the window's thread waiting for nothing, and steps
// back to where the counted motion began once the image's time is read, after the holder let go.
TEST_F(MotionSearchWindowTest, AFindsStepBackWaitsForTheLockOffTheWindowsThread)
{
    // The holder takes the lock when the find stops the player, before the step back.
    ASSERT_NO_FATAL_FAILURE(ShowWithALockHolder());
    qvtest::THoldingChild& holder = *lockHolder;
    TakeTheLockAtTheFirstStop();
    {
        // A window's thread that waited for the lock would wait past the test's patience.
        qvtest::LongLockWaits longWaits;
        EXPECT_TRUE(qvtest::ReturnsWhileHeld(holder, [&] {
            ASSERT_NO_FATAL_FAILURE(OpenTheRecording(true));
            Click(*form->PlayerPlayButton);
            ASSERT_TRUE(qvtest::PumpUntil([&] { return !stoppedAt.empty() && form->PlayerPlayButton->Visible(); }));
        }));
        RestoreStop();
        ASSERT_EQ(stoppedAt.size(), 1u) << "one find";
        EXPECT_GE(stoppedAt[0], 14);
        // What the pane shows: the player itself is not held here, as its thread may be waiting
        // for the lock too.
        EXPECT_EQ(form->PlayerTrackBar->Position(), stoppedAt[0]) << "the step back waits for its image's time";
        holder.Kill();
        WaitForReads();
    }
    EXPECT_EQ(Position(), stoppedAt[0] - 3) << "stepped back to where the counted motion began";
    EXPECT_EQ(form->PlayerTrackBar->Position(), stoppedAt[0] - 3);
    ExpectTheFinalStateShown();
    EXPECT_TRUE(reports.Items().empty());
}

// A Stop, or a find, while another process holds the event database's lock: the player parks on
// the image it was showing without looking anything up, so the next click that holds it (here
// Play) is answered at once, and playback goes on once the holder lets go.
class PlayerParkedTest : public MotionSearchWindowTest
{
protected:
    void StopWhileTheLockIsHeld(bool find)
    {
        // The holder takes the lock at the first Stop, before the player is held for it.
        ASSERT_NO_FATAL_FAILURE(ShowWithALockHolder());
        qvtest::THoldingChild& holder = *lockHolder;
        // The player's naps at the recorded pace, counting those it takes stopped.
        std::atomic<int> napsWhileStopped{0};
        TPlayerThread& player = *engine->PlayerThread;
        {
            TScopedHold hold(player);
            player.SleepForTesting = [&](int ms) {
                if (ms == 100 && player.Playing && player.Paused)
                    ++napsWhileStopped;
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            };
        }
        struct TPaceRestored
        {
            TPlayerThread& player;
            ~TPaceRestored()
            {
                TScopedHold hold(player);
                player.SleepForTesting = nullptr;
            }
        } paceRestored{player};
        TakeTheLockAtTheFirstStop([&] { napsWhileStopped = 0; });
        ASSERT_NO_FATAL_FAILURE(OpenTheRecording(find));
        Click(*form->PlayerPlayButton);
        if (!find) {
            ASSERT_TRUE(qvtest::PumpUntil([&] { return Position() >= 2; }));
        }
        {
            // A window's thread that waited for the lock would wait past the test's patience.
            qvtest::LongLockWaits longWaits;
            EXPECT_TRUE(qvtest::ReturnsWhileHeld(holder, [&] {
                if (!find)
                    Click(*form->PlayerStopButton);
                ASSERT_TRUE(qvtest::PumpUntil([&] { return stoppedAt.size() == 1 && form->PlayerPlayButton->Visible(); }));
                // Parked while the holder holds on, not waiting for it in a look-up.
                EXPECT_TRUE(qvtest::PumpUntil([&] { return napsWhileStopped > 0; }, 30));
                // Holds the player: answered only once its thread is parked.
                Click(*form->PlayerPlayButton);
            }));
            holder.Kill();
            WaitForReads();
        }
        RestoreStop();
        // Playback went on after the lock was given back, to the next find or the end.
        ASSERT_TRUE(qvtest::PumpUntil([&] { return Stopped() && form->PlayerPlayButton->Visible(); }));
        EXPECT_GT(Position(), 2);
        EXPECT_TRUE(reports.Items().empty());
    }
};

TEST_F(PlayerParkedTest, AStopWhilePlayingLeavesThePlayerFreeWhileTheLockIsHeld)
{
    StopWhileTheLockIsHeld(false);
}

TEST_F(PlayerParkedTest, AFindLeavesThePlayerFreeWhileTheLockIsHeld)
{
    StopWhileTheLockIsHeld(true);
}

// A Stop or a step clicked while the player's thread waits for the event database's lock, which
// another process took just as the thread began the look-ups of its second image: the click is
// answered at once, the thread leaving its wait for the hold, and the player goes on from where
// the click left it once the holder lets go.
TEST_F(PlayerParkedTest, AStopOrAStepMetByALookUpUnderWayIsAnsweredAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(ShowWithALockHolder());
    ASSERT_NO_FATAL_FAILURE(OpenTheRecording(false));
    TPlayerThread& player = *engine->PlayerThread;
    std::atomic<int> from{0};
    std::atomic<bool> waiting{false};
    struct TLookUpsRestored
    {
        TPlayerThread& player;
        ~TLookUpsRestored()
        {
            TScopedHold hold(player);
            player.LookUpsForTesting = nullptr;
        }
    } lookUpsRestored{player};
    struct Case
    {
        const char* what;
        TControl* button;
        std::function<bool()> answered;  // what the click did at once
        int last;                        // where the player stops after the holder let go
    };
    const Case cases[] = {
        {"Stop", form->PlayerStopButton, [&] { return form->PlayerPlayButton->Visible(); }, -1},
        {"Forward", form->PlayerForwardButton,
         [&] { return engine->EventReader->Reading(TEventReader::TList::PlayStep); }, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c != cases) {
            ASSERT_NO_FATAL_FAILURE(StartTheLockHolder());
        }
        from = Position();
        waiting = false;
        {
            TScopedHold hold(player);
            // On the player's thread, between its safe points: what follows is the look-up.
            player.LookUpsForTesting = [&] {
                if (!waiting && player.Position > from) {
                    TakeTheLock();
                    waiting = true;
                }
            };
        }
        {
            // A window's thread that waited for the lock would wait past the test's patience.
            qvtest::LongLockWaits longWaits;
            Click(*form->PlayerPlayButton);
            ASSERT_TRUE(qvtest::PumpUntil([&] { return waiting.load(); }));
            EXPECT_TRUE(qvtest::ReturnsWhileHeld(*lockHolder, [&] {
                Click(*c.button);
                EXPECT_TRUE(c.answered());
            }));
            lockHolder->Kill();
            WaitForReads();
        }
        ASSERT_TRUE(qvtest::PumpUntil([&] { return Stopped() && form->PlayerPlayButton->Visible(); }));
        EXPECT_EQ(Position(), c.last < 0 ? from + 1 : c.last) << "from " << from.load();
        EXPECT_EQ(form->PlayerTrackBar->Position(), Position());
    }
    EXPECT_TRUE(reports.Items().empty());
}

// Without "Show All Frames" the search paints its position and status line only now and then;
// each way it ends shows where it ended at once.
TEST_F(MotionSearchWindowTest, ASearchDefersItsPositionAndStatusAndAFindShowsThemAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(Record(24, 12));
    engine->Camera->Configuration->NumberOfMotions = 3;
    std::vector<bool> deferredAtFind;
    const TNotifyEvent stop = form->PlayerStopButton->OnClick;
    form->PlayerStopButton->OnClick = [&](TObject* sender) {
        deferredAtFind.push_back(DisplayDeferred());
        stop(sender);
    };
    ASSERT_NO_FATAL_FAILURE(StartSearch());
    ASSERT_TRUE(qvtest::PumpUntil([&] { return Stopped(); }));
    WaitForReads();
    form->PlayerStopButton->OnClick = stop;
    ASSERT_EQ(deferredAtFind.size(), 1u);
    EXPECT_TRUE(deferredAtFind[0]) << "the image that completed the count was not painted on its own";
    ExpectTheFinalStateShown();
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(MotionSearchWindowTest, AStopTheRangesEndOrLeavingThePaneShowsWhereTheSearchWas)
{
    enum class TEnd { Stop, RangeEnd, Leave };
    for (const TEnd end : {TEnd::Stop, TEnd::RangeEnd, TEnd::Leave}) {
        SCOPED_TRACE(static_cast<int>(end));
        if (end == TEnd::Stop) {
            ASSERT_NO_FATAL_FAILURE(Record(400, 400));
        }
        ASSERT_NO_FATAL_FAILURE(StartSearch());
        if (end == TEnd::RangeEnd) {
            ASSERT_TRUE(qvtest::PumpUntil([&] { return Stopped(); }));
        } else {
            ASSERT_TRUE(qvtest::PumpUntil([&] { return Position() >= 20 || Stopped(); }));
            if (end == TEnd::Stop)
                form->PlayerStopButtonClick(form->PlayerStopButton);
            else
                form->PlayButtonClick(form->PlayButton);
        }
        ExpectTheFinalStateShown();
        if (end == TEnd::RangeEnd) {
            EXPECT_EQ(form->PlayerTrackBar->Position(), 399);
        }
        if (engine->PlayerMode)
            form->PlayButtonClick(form->PlayButton);
    }
    EXPECT_TRUE(reports.Items().empty());
}

TEST(ImagePreview, TheLongerSideIs320InTheFramesProportion)
{
    struct Case
    {
        int width, height, previewWidth, previewHeight;
    };
    const Case cases[] = {{640, 480, 320, 240}, {480, 640, 240, 320}, {500, 500, 320, 320}, {1920, 1080, 320, 180},
                          {352, 287, 320, 260}};
    TImagePreviewForm preview;
    preview.Show();
    EXPECT_EQ(preview.Widget()->width(), 324);
    EXPECT_EQ(preview.Widget()->height(), 244);
    for (const Case& c : cases) {
        preview.FitFrames(c.width, c.height);
        EXPECT_EQ(preview.Widget()->width(), c.previewWidth) << c.width << " x " << c.height;
        EXPECT_EQ(preview.Widget()->height(), c.previewHeight) << c.width << " x " << c.height;
        // The picture fills what the black and the white frame leave.
        QApplication::processEvents();
        EXPECT_EQ(preview.PreviewImage->Width(), c.previewWidth - 4);
        EXPECT_EQ(preview.PreviewImage->Height(), c.previewHeight - 4);
    }
}

}  // namespace
