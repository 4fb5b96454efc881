// The player's motion search: a second detector watches the frames the player shows at full speed
// and the player stops where something moved; the searched range, the outline of the motion and
// the completion notices.
#include "ui/main/corva_form.h"

#include "engine/corva.h"
#include "platform/application_state.h"
#include "platform/folders.h"
#include "runtime/sound/wave_player.h"
#include "runtime/utility.h"
#include "notify/sms.h"
#include "store/motion_search.h"
#include "store/player_thread.h"
#include "store/sequence.h"
#include "toolkit/check_box.h"
#include "toolkit/date_time_picker.h"
#include "toolkit/edit.h"
#include "toolkit/glyph_button.h"
#include "toolkit/message_pump.h"
#include "toolkit/up_down.h"
#include "ui/controls/corva_string_grid.h"
#include "video/camera.h"
#include "video/vl_generic_filter.h"
#include "video/vl_motion_detect.h"
#include "video/vl_motion_grid.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <thread>

namespace {

using TCorva = TCorvaForm::TCorva;

// Runs the player's motion search on the form. The search switch turns on the review filter and
// detector together with the search's controls, and a change to the range clamps it to the
// sequence being shown. Detections are counted in fields kept in Corva; once the count is reached,
// the player stops, steps back, repaints and sends the notices. ConnectMotionSearch has to run
// first, because it wires the events and sets the function that plays the beep. Waiting for
// notices handles messages, so other handlers can run in the meantime.
constexpr const char* SmsPlaceholder = "SMS Number...";
constexpr const char* EmailPlaceholder = "Email Address...";
constexpr const char* CompletedNotice = "Quorvane Motion Search Completed";
constexpr int NoticeKind = 2;  // a status notice
constexpr std::size_t MaxSmsLength = 12;

// The sequence the player shows; null while it shows none.
TSequence* SearchedSequence(TCorvaForm& f)
{
    // The play list changes only on this thread, under the thread's hold.
    const TPlayerThread* player = f.Corva ? f.Corva->PlayerThread.get() : nullptr;
    if (!player || !player->CurrentEntry)
        return nullptr;
    // The pointer is borrowed from the play list's entry, so it is to be used at once and not kept
    // across a change of the list.
    return player->CurrentEntry->Sequence.get();
}

// The time of a picker pair: the date of one and the time of day of the other.
TDateTime PickedTime(const TDateTimePicker& date, const TDateTimePicker& time)
{
    // The whole part of a TDateTime is the day and the fraction the time of day: a date of 45000.9
    // and a time of 12.25 give 45000.25.
    return TDateTime(std::floor(date.DateTime()) + (time.DateTime() - std::floor(time.DateTime())));
}

// The reverse of PickedTime: 45000.25 puts 45000 into the date picker and 0.25 into the time
// picker. Callers hold off the pickers' change events, as the new values would otherwise be taken
// for the user's.
void SetPickedTime(TDateTimePicker& date, TDateTimePicker& time, TDateTime value)
{
    date.SetDateTime(std::floor(value.Val));
    time.SetDateTime(value.Val - std::floor(value.Val));
}

// Waits, handling messages, until count drops below 1; false when the program began to end.
bool WaitForThreads(const int& count)
{
    // The count is a reference and is read again after each pump, since it is lowered elsewhere
    // while this loop waits; a copy would not fall.
    while (count >= 1) {
        if (ApplicationTerminated())
            return false;
        PumpMessages(100);
    }
    // Asked once more because the program may have begun to end during the last pump, when the
    // count fell as well.
    return !ApplicationTerminated();
}

// Plays a wave file to its end, but never longer than its length and a second.
bool PlayWaveToEnd(const std::string& file)
{
    // Zeroed because libsndfile expects a format of 0 when a file is opened for reading.
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    if (!sound)
        return false;
    // The file is opened here only to learn its length and is closed before the player opens it.
    sf_close(sound);
    // 44100 frames at a rate of 22050 give 2 seconds, hence a deadline after 3000 ms. A rate of 0
    // counts as no length and leaves the one extra second.
    const double seconds = info.samplerate > 0 ? static_cast<double>(info.frames) / info.samplerate : 0;
    TWavePlayer player;
    if (!player.Play(file, false))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 1000);
    // The calling thread sleeps between the checks and handles no messages until the sound ends or
    // the deadline passes. The steady clock keeps the deadline right if the system time is
    // changed.
    while (player.Playing() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    player.Stop();
    return true;
}

}  // namespace

// Outlines the reported cell whatever its value, and besides it the cells whose value is above the
// threshold set by their sensitivity.
void TCorvaForm::OutlineMotion(TCorvaStringGrid& display, TVLMotionDetect& detector, TVLPoint cell)
{
    const TVLMotionGrid& grid = detector.MotionGrid();
    const int gridCols = static_cast<int>(grid.Cols()), gridRows = static_cast<int>(grid.Rows());
    display.OutlineCells([&](int c, int r) {
        if (c == cell.X && r == cell.Y)
            return true;
        // Cells beyond the detector's grid have no value and no sensitivity.
        if (c >= gridCols || r >= gridRows)
            return false;
        const int sensitivity = grid.GetItem(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(r));
        // A higher sensitivity lowers the threshold: 3 asks for a value above 70, 10 for one above
        // 0, and 0 for one above 100.
        return detector.GetItem(c, r) > 100 - 10 * sensitivity;
    });
}

void TCorvaForm::EnableMotionSearchCheckBoxClick(TObject*)
{
    Handler("TCorvaForm::EnableMotionSearchCheckBoxClick", [&] {
        TCorva& e = *Corva;
        const bool on = EnableMotionSearchCheckBox->Checked();
        // The Play button is brought back as for a stopped player. Its visibility is more than
        // looks: the detection handler passes "Play is hidden" to the hit count.
        PlayerPlayButton->SetVisible(true);
        PlayerStopButton->SetVisible(false);
        // Play goes directly to the right of Back: with Back at 40 and 24 wide, Play starts at 64.
        PlayerPlayButton->SetBounds(PlayerBackButton->Left() + PlayerBackButton->Width(), PlayerPlayButton->Top(),
                                    PlayerPlayButton->Width(), PlayerPlayButton->Height());
        VLGenericFilterReview->SetEnabled(on);
        // The detector takes the state the filter reports, so the two stay on or off together.
        VLMotionDetectReview->SetEnabled(VLGenericFilterReview->Enabled());
        e.MotionSearch = on;
        e.MotionFound = false;

        for (TControl* c : std::initializer_list<TControl*>{ShowAllFramesCheckBox, EnableMotionSearchStartDateCheckBox,
                                                            EnableMotionSearchStopDateCheckBox, MotionSearchBeepCheckBox,
                                                            MotionSearchSMSCheckBox, MotionSearchEmailCheckBox})
            c->SetEnabled(on);
        // A picker needs both the search and its own tick; the time picker then copies the state
        // of its date picker.
        MotionSearchStartDate->SetEnabled(on && EnableMotionSearchStartDateCheckBox->Checked());
        MotionSearchStartTime->SetEnabled(MotionSearchStartDate->Enabled());
        MotionSearchStopDate->SetEnabled(on && EnableMotionSearchStopDateCheckBox->Checked());
        MotionSearchStopTime->SetEnabled(MotionSearchStopDate->Enabled());
        MotionSearchSMSEdit->SetEnabled(on && MotionSearchSMSCheckBox->Checked());
        MotionSearchEmailEdit->SetEnabled(on && MotionSearchEmailCheckBox->Checked());
        // Clamps the range as soon as the search is turned on; the handler does not use its
        // sender, so null will do.
        if (on)
            MotionSearchStartStopChange(nullptr);
        // The search runs at full speed.
        PlayerSpeedEdit->SetEnabled(!on);
        PlayerUpDown->SetEnabled(!on);
    });
}

void TCorvaForm::EnableMotionSearchStartDateCheckBoxClick(TObject* Sender)
{
    Handler("TCorvaForm::EnableMotionSearchStartDateCheckBoxClick", [&] {
        // The tick's own state is enough here: while the search is off,
        // EnableMotionSearchCheckBoxClick keeps this box disabled, so the user cannot click it.
        MotionSearchStartDate->SetEnabled(EnableMotionSearchStartDateCheckBox->Checked());
        MotionSearchStartTime->SetEnabled(MotionSearchStartDate->Enabled());
        MotionSearchStartStopChange(Sender);
    });
}

void TCorvaForm::EnableMotionSearchStopDateCheckBoxClick(TObject* Sender)
{
    Handler("TCorvaForm::EnableMotionSearchStopDateCheckBoxClick", [&] {
        MotionSearchStopDate->SetEnabled(EnableMotionSearchStopDateCheckBox->Checked());
        MotionSearchStopTime->SetEnabled(MotionSearchStopDate->Enabled());
        // Runs whether the tick was set or cleared, so the range is brought back inside the
        // sequence in both cases.
        MotionSearchStartStopChange(Sender);
    });
}

void TCorvaForm::MotionSearchStartStopChange(TObject*)
{
    Handler("TCorvaForm::MotionSearchStartStopChange", [&] {
        TDateTimePicker* pickers[] = {MotionSearchStartDate, MotionSearchStartTime, MotionSearchStopDate,
                                      MotionSearchStopTime};
        // Writing a picker below would raise its change event and lead back into this handler, so
        // the four are held off until it returns.
        const TEventGuard<TNotifyEvent> g0(pickers[0]->OnChange), g1(pickers[1]->OnChange), g2(pickers[2]->OnChange),
            g3(pickers[3]->OnChange);
        TSequence* sequence = SearchedSequence(*this);
        // Without a sequence there are no limits, and the pickers stay as they are.
        if (!sequence)
            return;
        TDateTime start = PickedTime(*MotionSearchStartDate, *MotionSearchStartTime);
        TDateTime stop = PickedTime(*MotionSearchStopDate, *MotionSearchStopTime);
        // Changes `start` and `stop` in place and tells which of them moved; only a moved end is
        // written back, so the other pair of pickers is not touched.
        const TRangeMoves moved =
            ClampSearchRange(start, stop, sequence->StartTime.GetDateTime(), sequence->FinishTime.GetDateTime());
        if (moved.Start)
            SetPickedTime(*MotionSearchStartDate, *MotionSearchStartTime, start);
        if (moved.Stop)
            SetPickedTime(*MotionSearchStopDate, *MotionSearchStopTime, stop);
    });
}

// Handles one detection in the order count, stop and step back, repaint, notify. MotionFound is
// cleared first, so it tells about the latest detection and not an earlier one.
void TCorvaForm::VLMotionDetectReviewMotionDetect(TObject*, int, TVLPoint ACell)
{
    Handler("TCorvaForm::VLMotionDetectReviewMotionDetect", [&] {
        TCorva& e = *Corva;
        e.MotionFound = false;
        if (!e.MotionSearch)
            return;
        TSequence* sequence = SearchedSequence(*this);
        if (!sequence)
            return;
        // The time is that of the recording, not of the clock, so the seconds counted do not
        // depend on how fast the player runs.
        const TDateTime t = sequence->CurrentTime.GetDateTime();
        const TCamera::TConfiguration& camera = *e.Camera->Configuration;
        // The running count lives in Corva between detections; it is copied out, updated and
        // stored again, also when this hit does not complete it.
        TSearchHits hits{e.SearchHitCount, e.SearchFirstHitTime};
        const bool found = CountSearchHit(hits, t, !PlayerPlayButton->Visible(), camera.NumberOfMotions,
                                          camera.NumberOfSeconds);
        e.SearchHitCount = hits.Count;
        e.SearchFirstHitTime = hits.FirstHitTime;
        if (found) {
            // The player stops and steps back to where the counted motion began; Play moves on
            // by as much again.
            if (PlayerStopButton->OnClick)
                PlayerStopButton->OnClick(nullptr);
            {
                // The time of the image moved back to is read by the event reader, which may wait
                // for another copy's lock; the pane shows it once it is read.
                TPlayerThread& player = *e.PlayerThread;
                // Held while the entry, position and step are read, so the step back is worked out
                // from values that belong together.
                TScopedHold hold(player);
                // The entry is tested again because the stop handler has run since the sequence
                // was found. From position 50, with 3 motions and a step of 2, the player goes
                // back to 50 - 3 * 2 = 44; a step of 0 counts as 1 and gives 47.
                if (player.CurrentEntry)
                    e.StepPlayer(player.Position - camera.NumberOfMotions * std::max(player.Step, 1), std::nullopt,
                                 [&e](TPlayerThread& p) { e.ShowPlayerImage(p.CurrentEntry->GetImageFileName()); });
            }
            e.MotionFound = true;
        }
        // Other detections leave the picture alone unless the user wants the frames shown.
        if (e.MotionFound || ShowAllFramesCheckBox->Checked()) {
            TCorvaStringGrid& grid = *PlayerImageGrid;
            // The outline can take in many cells, the highlight marks just the reported one; when
            // both are switched on, the outline wins.
            if (grid.MotionOutline)
                OutlineMotion(grid, *VLMotionDetectReview, ACell);
            else if (grid.HighlightCell) {
                grid.SelectedCol = ACell.X;
                grid.SelectedRow = ACell.Y;
            }
            grid.Repaint();
        }
        // Last, because the notices may wait a long time; by now the count is stored and the
        // motion is drawn.
        if (found)
            SendMotionSearchNotices();
    });
}

// Sends by SMS, then by e-mail, then beeps, finishing one kind before the next. False means that
// the program began to end during a wait, and the remaining kinds are skipped.
bool TCorvaForm::SendMotionSearchNotices()
{
    TCorva& e = *Corva;
    if (MotionSearchSMSCheckBox->Checked() && !MotionSearchSMSEdit->Text().empty()) {
        const int gateways = static_cast<int>(e.SMS->Configuration->Gateways.size());
        // The messages for the gateways are all started first, so the single wait below covers
        // them together.
        for (int i = 0; i < gateways; ++i)
            e.SendSMS(i, CompletedNotice, NoticeKind);
        if (!WaitForThreads(e.SMSThreadCount))
            return false;
    }
    if (MotionSearchEmailCheckBox->Checked() && !MotionSearchEmailEdit->Text().empty()) {
        e.SendEmail(CompletedNotice, false, NoticeKind);
        if (!WaitForThreads(e.EmailThreadCount))
            return false;
    }
    if (MotionSearchBeepCheckBox->Checked()) {
        const std::string beep = ProgramFolder() + "beep.wav";
        // A beep that fails is reported and the second is still tried; neither failure changes the
        // result.
        for (int i = 0; i < 2; ++i)
            if (!PlayWaveSync(beep))
                e.ReportError("TCorvaForm::VLMotionDetectReviewMotionDetect", "Unable to play " + beep);
    }
    return true;
}

void TCorvaForm::ShowAllFramesCheckBoxClick(TObject*)
{
    // The tick is copied for Corva's use; the detection handler on this form reads the box itself.
    Handler("TCorvaForm::ShowAllFramesCheckBoxClick",
            [&] { Corva->ShowAllFrames = ShowAllFramesCheckBox->Checked(); });
}

void TCorvaForm::MotionSearchSMSCheckBoxClick(TObject*)
{
    Handler("TCorvaForm::MotionSearchSMSCheckBoxClick",
            [&] { MotionSearchSMSEdit->SetEnabled(MotionSearchSMSCheckBox->Checked()); });
}

void TCorvaForm::MotionSearchEmailCheckBoxClick(TObject*)
{
    Handler("TCorvaForm::MotionSearchEmailCheckBoxClick",
            [&] { MotionSearchEmailEdit->SetEnabled(MotionSearchEmailCheckBox->Checked()); });
}

void TCorvaForm::MotionSearchSMSEditEnter(TObject*)
{
    Handler("TCorvaForm::MotionSearchSMSEditEnter", [&] {
        // Only the placeholder is cleared on entry; a number typed earlier stays.
        if (MotionSearchSMSEdit->Text() == SmsPlaceholder)
            MotionSearchSMSEdit->SetText("");
    });
}

void TCorvaForm::MotionSearchEmailEditEnter(TObject*)
{
    Handler("TCorvaForm::MotionSearchEmailEditEnter", [&] {
        if (MotionSearchEmailEdit->Text() == EmailPlaceholder)
            MotionSearchEmailEdit->SetText("");
    });
}

void TCorvaForm::MotionSearchSMSEditKeyPress(TObject*, char& Key)
{
    constexpr char Backspace = 8;
    // Let through before the tests, since it is not among the allowed characters and has to work
    // in a full box too.
    if (Key == Backspace)
        return;
    const bool allowed = (Key >= '0' && Key <= '9') || (Key >= 'A' && Key <= 'Z') || (Key >= 'a' && Key <= 'z') ||
                         Key == '-' || Key == '_' || Key == ' ';
    // Setting the key to 0 drops it. The length is that before the key is added: at 11 characters
    // a twelfth is accepted, at 12 a further one is not.
    if (MotionSearchSMSEdit->Text().size() >= MaxSmsLength || !allowed)
        Key = 0;
}

// Needs the form's controls to exist already, as it sets their events directly.
void TCorvaForm::ConnectMotionSearch()
{
    // SendMotionSearchNotices plays its beeps through this member, so it has to be set before a
    // search can complete.
    PlayWaveSync = PlayWaveToEnd;

    // Turns a member function into an event handler; the form and the member pointer are captured
    // by value, so the result outlives this function.
    auto click = [this](void (TCorvaForm::*handler)(TObject*)) {
        return [this, handler](TObject* sender) { (this->*handler)(sender); };
    };
    EnableMotionSearchCheckBox->OnClick = click(&TCorvaForm::EnableMotionSearchCheckBoxClick);
    EnableMotionSearchStartDateCheckBox->OnClick = click(&TCorvaForm::EnableMotionSearchStartDateCheckBoxClick);
    EnableMotionSearchStopDateCheckBox->OnClick = click(&TCorvaForm::EnableMotionSearchStopDateCheckBoxClick);
    for (TDateTimePicker* picker :
         {MotionSearchStartDate, MotionSearchStartTime, MotionSearchStopDate, MotionSearchStopTime})
        picker->OnChange = click(&TCorvaForm::MotionSearchStartStopChange);
    ShowAllFramesCheckBox->OnClick = click(&TCorvaForm::ShowAllFramesCheckBoxClick);
    MotionSearchSMSCheckBox->OnClick = click(&TCorvaForm::MotionSearchSMSCheckBoxClick);
    MotionSearchEmailCheckBox->OnClick = click(&TCorvaForm::MotionSearchEmailCheckBoxClick);
    MotionSearchSMSEdit->OnEnter = click(&TCorvaForm::MotionSearchSMSEditEnter);
    MotionSearchEmailEdit->OnEnter = click(&TCorvaForm::MotionSearchEmailEditEnter);
    MotionSearchSMSEdit->OnKeyPress = [this](TObject* s, char& key) { MotionSearchSMSEditKeyPress(s, key); };
    // The event passes a TVLMotionDetect, while the handler wants a TObject as sender, so the
    // component is looked up once by name. The handler ignores the sender, so a null result would
    // change nothing.
    TObject* detector = FindComponent("VLMotionDetectReview");
    VLMotionDetectReview->OnMotionDetect = [this, detector](TVLMotionDetect*, int value, TVLPoint cell) {
        VLMotionDetectReviewMotionDetect(detector, value, cell);
    };
}
