// The player pane's handlers: entering and leaving it, the sequence list and its three builders,
// the transport (Play, Stop, the steps, the track bar, the speed) and the movie of a sequence.
// Each steers the player thread only while holding it.
#include "ui/main/corva_form.h"

#include "engine/corva.h"
#include "engine/event_reader.h"
#include "runtime/cpp_sqlite3.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "store/event_database.h"
#include "store/images.h"
#include "store/player_thread.h"
#include "store/sequence.h"
#include "toolkit/check_box.h"
#include "toolkit/combo_box.h"
#include "toolkit/date_time_picker.h"
#include "toolkit/dialog_service.h"
#include "toolkit/edit.h"
#include "toolkit/glyph_button.h"
#include "toolkit/label.h"
#include "toolkit/menu.h"
#include "toolkit/panel.h"
#include "toolkit/track_bar.h"
#include "toolkit/up_down.h"
#include "toolkit/window_helpers.h"
#include "ui/controls/corva_string_grid.h"
#include "ui/main/player_display.h"
#include "ui/windows/select_folder_form.h"
#include "video/camera.h"
#include "video/vl_generic_filter.h"
#include "video/vl_rotate.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QWidget>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>

namespace {

// The control pictured at the place Play and Stop share: exactly one of them.
void ShowPlay(TCorvaForm& f, bool play)
{
    // Both calls are made each time, so the pair stays right whichever button was showing before.
    f.PlayerPlayButton->SetVisible(play);
    f.PlayerStopButton->SetVisible(!play);
}

// A tray-menu item, where the desktop build has the tray.
TMenuItem* MenuItem(const TCorvaForm& f, const char* name)
{
    // The cast gives null for an item of another type, and callers test the result before use, so
    // the form also works without the tray menu.
    return dynamic_cast<TMenuItem*>(f.FindComponent(name));
}

// The exit button serves both to end the program and to close the player, so its wording is
// changed with the mode. The tile has its hint changed only, and the menu item is skipped when
// absent.
void SetExitControls(TCorvaForm& f, const char* caption, const char* menuCaption, const char* hint)
{
    f.ExitButton->SetCaption(caption);
    f.ExitButton->SetHint(hint);
    f.ExitButtonTile->SetHint(hint);
    if (TMenuItem* exit = MenuItem(f, "Exit1")) {
        exit->SetCaption(menuCaption);
        exit->SetHint(hint);
    }
}

// The player's page buttons are disabled while the pane shows; their disabled colour marks the
// mode (orange), and grey once the pane is left.
constexpr TColor PlayButtonsResting = TColor(0xAAAAAA);
constexpr TColor PlayButtonsInPlayer = TColor(0x3AADF2);

void SetPlayButtonsDisabledColor(TCorvaForm& f, TColor color)
{
    f.PlayButton->SetColorDisabled(color);
    f.PlayButtonTile->SetColorDisabled(color);
}

// Puts a flag back as it was when the scope ends.
struct TRestoredFlag
{
    // Initialise it as {flag, flag}: the first member refers to the flag and the second copies its
    // value. It has to be created before the flag is changed, and as a named variable, since a
    // temporary would restore the flag at once.
    bool& flag;
    bool saved;
    ~TRestoredFlag() { flag = saved; }
};

// The tests run left to right, so the entry is looked into only when the list has items and one is
// current. Call it while holding the player thread, as the list and the entry are shared with it.
bool HasEntry(const TPlayerThread& player)
{
    return !player.PlayList.empty() && player.CurrentEntry && player.CurrentEntry->Sequence;
}

} // namespace

TSelectFolderForm& TCorvaForm::FolderPicker()
{
    // Made at first use and kept, so the movie and folder buttons share one form, along with
    // whatever path and bar height was last set on it. Adopt takes over the unique_ptr;
    // folderPicker_ keeps what it returns.
    if (!folderPicker_) {
        folderPicker_ = Adopt(std::make_unique<TSelectFolderForm>(Utility, Corva ? Corva->PlayerThread.get() : nullptr));
        // Asked for at each call rather than copied, so a folder changed in the settings later is
        // seen by the form.
        folderPicker_->ImagesFolder = [this] {
            return Corva && Corva->Images ? Corva->Images->Configuration->ImageFolder : std::string();
        };
    }
    return *folderPicker_;
}

void TCorvaForm::ConnectPlayerPane()
{
    const auto click = [this](void (TCorvaForm::*handler)(TObject*)) {
        return [this, handler](TObject* sender) { (this->*handler)(sender); };
    };
    PlayButton->OnClick = click(&TCorvaForm::PlayButtonClick);
    // Passes on PlayButton as the sender. A null sender has a meaning of its own in
    // PlayButtonClick: it leaves the window's size and place alone.
    PlayButtonTile->OnClick = [this](TObject*) { PlayButtonClick(PlayButton); };
    PlayerComboBox->OnChange = click(&TCorvaForm::PlayerComboBoxChange);
    PlayerPlayButton->OnClick = click(&TCorvaForm::PlayerPlayButtonClick);
    PlayerStopButton->OnClick = click(&TCorvaForm::PlayerStopButtonClick);
    PlayerBackButton->OnClick = click(&TCorvaForm::PlayerBackButtonClick);
    PlayerForwardButton->OnClick = click(&TCorvaForm::PlayerForwardButtonClick);
    PlayerStartButton->OnClick = click(&TCorvaForm::PlayerStartButtonClick);
    PlayerEndButton->OnClick = click(&TCorvaForm::PlayerEndButtonClick);
    PlayerTrackBar->OnChange = click(&TCorvaForm::PlayerTrackBarChange);
    // These two events carry more than a sender, so the helper above does not fit. The key goes by
    // reference so that the handler can cancel it.
    PlayerUpDown->OnClick = [this](TObject* sender, TUDBtnType button) { PlayerUpDownClick(sender, button); };
    PlayerSpeedEdit->OnKeyPress = [this](TObject* sender, char& key) { PlayerSpeedEditKeyPress(sender, key); };
    PlayerCreateAVIButton->OnClick = click(&TCorvaForm::PlayerCreateAVIButtonClick);
    ImageFolderButton->OnClick = click(&TCorvaForm::ImageFolderButtonClick);
    RecorderFolderButton->OnClick = click(&TCorvaForm::RecorderFolderButtonClick);
    PlayerFolderButton->OnClick = click(&TCorvaForm::PlayerFolderButtonClick);
    DeleteImageSequenceButton->OnClick = click(&TCorvaForm::DeleteImageSequenceButtonClick);

    // The list takes the room its line leaves free: sized by its items, it stayed as narrow as an
    // empty list when the pane was first shown before anything was listed.
    QWidget* list = PlayerComboBox->Widget();
    if (QWidget* line = list->parentWidget(); line && line->layout())
        for (auto* row : line->layout()->findChildren<QHBoxLayout*>())
            if (const int at = row->indexOf(list); at >= 0)
                row->setStretch(at, 10);
}

// ---- Entering and leaving ----

void TCorvaForm::PlayButtonClick(TObject* Sender)
{
    Handler("TCorvaForm::PlayButtonClick", [&] {
        TCorva& e = *Corva;
        TPlayerThread& player = *e.PlayerThread;
        // The panes change under a held redraw: hiding the window would let the window manager
        // move it.
        TRedrawHeld held(Widget());
        TMenuItem* playItem = MenuItem(*this, "Play1");
        // The same handler enters and leaves the pane, with PlayerMode telling which; this branch
        // leaves and returns.
        if (e.PlayerMode) {
            SetPlayButtonsDisabledColor(*this, PlayButtonsResting);
            SetExitControls(*this, "  Exit", "Exit", "Exit Quorvane Security System");
            // Held while the pane is not shown.
            player.Suspend();
            ShowPlayerDisplay(*PlayerTrackBar, *StatusLabel);
            PlayButton->SetEnabled(true);
            PlayButtonTile->SetEnabled(true);
            if (playItem)
                playItem->SetEnabled(true);
            PlayerPanel->SetVisible(false);
            PlayerImageGrid->SetVisible(false);
            GridPanel->SetVisible(true);
            // Brings the grid lines back as the ShowGrid setting has them for the live picture.
            StringGrid->SetGridLineWidth(e.Camera->Configuration->ShowGrid ? 1 : 0);
            e.PlayerMode = false;
            // With a null sender the caller only wants the pane closed: the thumbnail, the window
            // size and the status message are then left as they are.
            if (Sender) {
                // PaneFromThumbnail was set on entry when the pane was opened from the thumbnail
                // window, and the same call that left that window is made again to go back.
                // ThumbnailMode is looked at only afterwards, to choose the size and place.
                if (e.PaneFromThumbnail) {
                    e.Thumbnail(-1, -1, -1, -1);
                    e.PaneFromThumbnail = false;
                }
                if (e.ThumbnailMode) {
                    e.ResizeWindow(e.ThumbnailWidth, e.ThumbnailHeight);
                    Widget()->move(e.ThumbnailLeft, e.ThumbnailTop);
                } else {
                    e.ResizeWindow(-1, -1);
                }
                e.SetStatusMessage(false, "", 0, false, false, clWhite);
            }
            // Done for either kind of sender, after the player thread was suspended above.
            e.EventDatabase->CloseDatabase(true);
            e.EventReader->Disconnect();
            return;
        }

        if (e.ThumbnailMode) {
            e.PaneFromThumbnail = true;
            e.Thumbnail(-1, -1, -1, -1);
        } else {
            e.PaneFromThumbnail = false;
        }
        // Set before another mode is left, so the steps called below already find the player mode
        // on. At most one of the three modes is left, and an unset step is skipped.
        e.PlayerMode = true;
        if (e.Configuring) {
            if (Steps.LeaveConfiguration)
                Steps.LeaveConfiguration(nullptr);
        } else if (e.GridMode) {
            if (Steps.LeaveGrid)
                Steps.LeaveGrid(nullptr);
        } else if (e.SecurityLogMode) {
            if (Steps.LeaveSecurityLog)
                Steps.LeaveSecurityLog(nullptr);
        }
        SetPlayButtonsDisabledColor(*this, PlayButtonsInPlayer);
        SetExitControls(*this, "  Close", "Close", "Close Playback Pane");
        e.SizePlayerPane(VLRotate->Width(), VLRotate->Height());
        PlayButton->SetEnabled(false);
        PlayButtonTile->SetEnabled(false);
        if (playItem)
            playItem->SetEnabled(false);
        ShowPlay(*this, true);
        std::string current;
        {
            // The name is copied inside a short hold, which ends before the picture is shown and
            // before the thread is resumed below.
            TScopedHold hold(player);
            if (player.CurrentEntry)
                current = player.CurrentEntry->GetImageFileName();
        }
        // A picture already in the grid is kept; the current entry's image is shown only when
        // there is none.
        if (PlayerImageGrid->BackgroundBitmap().Empty() && !current.empty())
            e.ShowPlayerImage(current);
        // Tested again because the call above may have just filled the grid. If it is still empty,
        // it stays hidden.
        if (!PlayerImageGrid->BackgroundBitmap().Empty())
            PlayerImageGrid->SetVisible(true);
        // A blank field gets a prompt as its text, so code that reads the field can meet the
        // prompt instead of a number. The e-mail field below works the same way.
        if (TrimText(MotionSearchSMSEdit->Text()).empty())
            MotionSearchSMSEdit->SetText("SMS Number...");
        if (TrimText(MotionSearchEmailEdit->Text()).empty())
            MotionSearchEmailEdit->SetText("Email Address...");
        PlayerTrackBar->SetEnabled(true);
        GridPanel->SetVisible(false);
        PlayerPanel->SetVisible(true);
        // Leaving the pane suspended the thread. Resume is repeated until the thread no longer
        // reports itself suspended, because one call need not undo several suspensions.
        while (player.Suspended())
            player.Resume();
        // A null sender refreshes the list and its buttons without opening the folder dialog.
        PlayerFolderButtonClick(nullptr);
    });
}

// ---- The sequence list ----

void TCorvaForm::PlayerComboBoxChange(TObject* Sender)
{
    // A null sender asks for the entry to be read even if it is already current.
    // DeleteImageSequenceButtonClick relies on this, as it sets CurrentEntry itself before
    // calling.
    Handler("TCorvaForm::PlayerComboBoxChange", [&] {
        TCorva& e = *Corva;
        TPlayerThread& player = *e.PlayerThread;
        TScopedHold hold(player);
        if (!player.CurrentEntry)
            return;
        const int index = PlayerComboBox->ItemIndex();
        // The box's index is used directly as an index into PlayList, so the two must be kept in
        // the same order. An index of -1, nothing selected, falls through to the caption.
        if (index >= 0 && index < static_cast<int>(player.PlayList.size())) {
            const TPlayerList* entry = player.PlayList[static_cast<size_t>(index)].get();
            if (!Sender || entry != player.CurrentEntry) {
                // The entry's images are read off the window's thread; the pane shows them then.
                e.SelectPlayerEntry(index);
                return;
            }
        }
        // Reached when the current entry was picked again or nothing valid is selected: only the
        // interval caption is renewed.
        AvFrameLabel->SetCaption(TCorva::IntervalCaption(player.CurrentEntry->MeanInterval));
    });
}

// Brings the pane's buttons in line with the list. The movie button follows the visible picture
// instead of the item count.
void TCorvaForm::RefreshPlayerLists()
{
    const bool any = PlayerComboBox->ItemCount() > 0;
    PlayerComboBox->SetEnabled(any);
    DeleteImageSequenceButton->SetEnabled(any);
    PlayerCreateAVIButton->SetEnabled(PlayerImageGrid->Visible());
    // A list still being read says so until it is shown, and is refreshed then.
    const TEventReader& reader = *Corva->EventReader;
    if (!any && !reader.Reading(TEventReader::TList::PlayList) && !reader.Reading(TEventReader::TList::PlayEntry)) {
        Corva->ShowNoImages();
        Corva->SetStatusMessage(false, "", 0, false, false, clWhite);
    }
}

void TCorvaForm::ImageFolderButtonClick(TObject*)
{
    // Step is set back to 1 inside a short hold, which is released before the folder is selected,
    // so that call does not run under this hold.
    Handler("TCorvaForm::ImageFolderButtonClick", [&] {
        {
            TScopedHold hold(*Corva->PlayerThread);
            Corva->PlayerThread->Step = 1;
        }
        // The argument tells the source: 1 here, 2 from the recorder's button and 0 for a folder
        // chosen in the dialog.
        Corva->PlayerFolderSelected(1);
        RefreshPlayerLists();
    });
}

void TCorvaForm::RecorderFolderButtonClick(TObject*)
{
    Handler("TCorvaForm::RecorderFolderButtonClick", [&] {
        {
            TScopedHold hold(*Corva->PlayerThread);
            Corva->PlayerThread->Step = 1;
        }
        Corva->PlayerFolderSelected(2);
        RefreshPlayerLists();
    });
}

void TCorvaForm::PlayerFolderButtonClick(TObject* Sender)
{
    Handler("TCorvaForm::PlayerFolderButtonClick", [&] {
        TSelectFolderForm& picker = FolderPicker();
        // Set at each use because the movie button sets the height to 0 on this same form.
        picker.SetDateStepBarHeight(TSelectFolderForm::DateStepBarHeight);
        // A null sender never reaches Pick, so no dialog opens. The lists are refreshed even when
        // the dialog is cancelled.
        if (Sender && picker.Pick(this) == mrOk)
            Corva->PlayerFolderSelected(0);
        RefreshPlayerLists();
    });
}

void TCorvaForm::DeleteImageSequenceButtonClick(TObject*)
{
    Handler("TCorvaForm::DeleteImageSequenceButtonClick", [&] {
        TCorva& e = *Corva;
        TPlayerThread& player = *e.PlayerThread;
        TScopedHold hold(player);
        if (!player.CurrentEntry)
            return;
        const int index = PlayerComboBox->ItemIndex();
        // Also guards the erase calls below, which would be undefined for an index out of range.
        if (index < 0 || index >= static_cast<int>(player.PlayList.size()))
            return;
        // The rows are disabled by the event reader, which may wait for another copy's lock; the
        // next entry's images are read behind it.
        if (const TSequence* sequence = player.CurrentEntry->Sequence.get())
            e.DisablePlayerSequence(sequence->RowId);
        // The selected entry is the current one.
        player.CurrentEntry = nullptr;
        // CurrentEntry is a bare pointer to an item owned by the list, so it had to be cleared
        // before this erase.
        player.PlayList.erase(player.PlayList.begin() + index);
        {
            // Changing the items and the index could fire the change handler while the box and
            // PlayList disagree, so it is silenced until both have lost the same position.
            TEventGuard<TNotifyEvent> quiet(PlayerComboBox->OnChange);
            std::vector<std::string> items = PlayerComboBox->Items();
            items.erase(items.begin() + index);
            PlayerComboBox->SetItems(items);
            if (items.empty()) {
                PlayerComboBox->SetEnabled(false);
                DeleteImageSequenceButton->SetEnabled(false);
                PlayerCreateAVIButton->SetEnabled(false);
                PlayerImageGrid->SetVisible(false);
                e.ShowNoImages();
                e.SetStatusMessage(false, "", 0, false, false, clWhite);
                return;
            }
            // The entry that moved up takes the place of the deleted one, or the new last one
            // does: deleting index 4 of 5 items leaves 4, and min(4, 3) selects index 3.
            const int next = std::min(index, static_cast<int>(items.size()) - 1);
            player.CurrentEntry = player.PlayList[static_cast<size_t>(next)].get();
            PlayerComboBox->SetItemIndex(next);
        }
        // The handler was silent while the index was set, so it is called by hand; null makes it
        // load the entry although that is already current.
        PlayerComboBoxChange(nullptr);
    });
}

// ---- The transport ----

void TCorvaForm::PlayerHandler(const char* where, const std::function<void(TCorva&, TPlayerThread&)>& body)
{
    Handler(where, [&] {
        TCorva& e = *Corva;
        TPlayerThread& player = *e.PlayerThread;
        // The hold lasts for the whole body, and the body runs only when there is an entry with a
        // sequence. Bodies may therefore use CurrentEntry->Sequence without testing it.
        TScopedHold hold(player);
        if (HasEntry(player))
            body(e, player);
    });
}

void TCorvaForm::PlayerStep(const char* where, const std::function<void(TPlayerThread&)>& body)
{
    PlayerHandler(where, [&](TCorva& e, TPlayerThread& player) {
        // An image a step shows is not one the motion search found.
        TRestoredFlag counting{e.MotionSearch, e.MotionSearch};
        // MotionSearch comes back at the end of this scope, but MotionFound stays false: a step
        // drops the last find for good.
        e.MotionSearch = false;
        e.MotionFound = false;
        body(player);
    });
}

void TCorvaForm::PlayerPlayButtonClick(TObject*)
{
    PlayerHandler("TCorvaForm::PlayerPlayButtonClick", [&](TCorva& e, TPlayerThread& player) {
        PlayerImageGrid->ClearOutline();
        PlayerImageGrid->Repaint();
        // Gathers the starting index, step and search bounds in one value, since the start may be
        // carried out later, after this handler has returned.
        TCorva::TPlayAsk ask;
        ask.From = e.PlayerStepBase();
        ask.Step = player.Step;
        ask.Search = EnableMotionSearchCheckBox->Checked();
        if (ask.Search) {
            player.FirstSearchFrame = true;
            player.SearchMode = true;
            e.ShowAllFrames = ShowAllFramesCheckBox->Checked();
            // A search continued after a find begins further on: with NumberOfMotions 3 and Step 2
            // it advances 6 images.
            if (e.MotionFound)
                ask.Advance = e.Camera->Configuration->NumberOfMotions * player.Step;
            ask.SearchStart = player.SearchStart;
            ask.End = player.SearchEnd;
        } else {
            player.FirstSearchFrame = false;
            player.SearchMode = false;
            // Playback needs a speed of at least 1, so an edit holding 0 counts as 1. A search
            // leaves Speed as it was.
            player.Speed = std::max(Utility->StrToIntSafe(PlayerSpeedEdit->Text()), 1);
        }
        // Captures only the form and works on the thread passed to it, because it may run at once
        // or only after the image's time was read. The buttons turn here, so they show Stop when
        // playback really begins.
        const auto start = [this](TPlayerThread& p) {
            p.Playing = true;
            p.Paused = false;
            PlayerTrackBar->SetEnabled(false);
            ShowPlay(*this, false);
        };
        // A start that moves has its image's time read by the event reader, which may wait for
        // another copy's lock; playback starts once it is read, in order with the steps before.
        if (TCorva::PlayStartMoves(ask, player.CurrentEntry->Sequence->Count) ||
            e.EventReader->Reading(TEventReader::TList::PlayStep))
            e.StartPlayer(ask, start);
        else
            start(player);
    });
}

void TCorvaForm::PlayerStopButtonClick(TObject*)
{
    PlayerHandler("TCorvaForm::PlayerStopButtonClick", [&](TCorva& e, TPlayerThread& player) {
        e.MotionFound = false;
        // The filter used for the search is told to stop only with the search box ticked, and only
        // if it exists.
        if (EnableMotionSearchCheckBox->Checked()) {
            player.FirstSearchFrame = false;
            player.SearchMode = false;
            if (VLGenericFilterReview)
                VLGenericFilterReview->SendStopCommand();
        }
        // Stop pauses: Playing is left alone, and the position is kept for the next Play.
        player.Paused = true;
        PlayerTrackBar->SetEnabled(true);
        ShowPlayerDisplay(*PlayerTrackBar, *StatusLabel);
        ShowPlay(*this, true);
    });
}

namespace {

// Back and Forward enter the search with the box ticked and leave it without.
void StepSearchMode(TCorvaForm& f, TCorvaForm::TCorva& e, TPlayerThread& player)
{
    if (f.EnableMotionSearchCheckBox->Checked()) {
        // The flags are set only on entering the search. A second step must not mark its image as
        // the first frame again, nor take up a changed "show all frames" box midway.
        if (!player.SearchMode) {
            player.FirstSearchFrame = true;
            player.SearchMode = true;
            e.ShowAllFrames = f.ShowAllFramesCheckBox->Checked();
        }
    } else {
        player.FirstSearchFrame = false;
        player.SearchMode = false;
    }
}

// The day of one picker and the time of day of the other.
TCorvaDateTime PickedMoment(const TDateTimePicker& date, const TDateTimePicker& time)
{
    const double t = time.DateTime();
    // The whole part of a date is its day and the fraction its time: 45000.75 from the date picker
    // and 45100.25 from the time picker give 45000.25.
    return TCorvaDateTime(std::floor(date.DateTime()) + t - std::floor(t));
}

// The current image, shown whatever the search shows.
void ShowCurrent(TCorvaForm::TCorva& e, TPlayerThread& player)
{
    // ShowAllFrames is forced on for this one call and then put back, so the search's own choice
    // is kept.
    const bool saved = e.ShowAllFrames;
    e.ShowAllFrames = true;
    e.ShowPlayerImage(player.CurrentEntry->GetImageFileName());
    e.ShowAllFrames = saved;
}

// A step's image, once its time is read: not one the motion search found.
std::function<void(TPlayerThread&)> Uncounted(TCorvaForm::TCorva& e, std::function<void(TPlayerThread&)> show)
{
    // The step's callback may run after PlayerStep has already restored MotionSearch, so the flag
    // has to be cleared again around the showing itself. The engine is captured by reference and
    // must outlive the callback.
    return [&e, show = std::move(show)](TPlayerThread& player) {
        TRestoredFlag counting{e.MotionSearch, e.MotionSearch};
        e.MotionSearch = false;
        show(player);
    };
}

} // namespace

void TCorvaForm::PlayerBackButtonClick(TObject*)
{
    PlayerStep("TCorvaForm::PlayerBackButtonClick", [&](TPlayerThread& player) {
        StepSearchMode(*this, *Corva, player);
        const int from = Corva->PlayerStepBase();
        // From index 10 with Step 5 this goes to 5. At index 0 it asks for 0 again, so the first
        // image is simply shown once more.
        Corva->StepPlayer(from > 0 ? from - player.Step : from, std::nullopt,
                          Uncounted(*Corva, [this](TPlayerThread& p) { ShowCurrent(*Corva, p); }));
    });
}

void TCorvaForm::PlayerForwardButtonClick(TObject*)
{
    PlayerStep("TCorvaForm::PlayerForwardButtonClick", [&](TPlayerThread& player) {
        StepSearchMode(*this, *Corva, player);
        const int from = Corva->PlayerStepBase();
        // Moves only if the target lies inside the sequence: with Count 100 and Step 5, index 94
        // goes to 99, while 95 stays where it is.
        Corva->StepPlayer(from < player.CurrentEntry->Sequence->Count - player.Step ? from + player.Step : from,
                          std::nullopt, Uncounted(*Corva, [this](TPlayerThread& p) { ShowCurrent(*Corva, p); }));
    });
}

// Start and End: the search's own bound when its date is ticked, else the sequence's end;
// playback is held there.
void TCorvaForm::PlayerStartButtonClick(TObject*)
{
    PlayerStep("TCorvaForm::PlayerStartButtonClick", [&](TPlayerThread& player) { MoveToEnd(player, false); });
}

void TCorvaForm::PlayerEndButtonClick(TObject*)
{
    PlayerStep("TCorvaForm::PlayerEndButtonClick", [&](TPlayerThread& player) { MoveToEnd(player, true); });
}

// Works out an index and, for a search bounded by a date, a moment as well, and gives both to
// StepPlayer. Callers come through PlayerStep, which guarantees the hold and the entry used here.
void TCorvaForm::MoveToEnd(TPlayerThread& player, bool last)
{
    TCorva& e = *Corva;
    TSequence& sequence = *player.CurrentEntry->Sequence;
    const bool search = EnableMotionSearchCheckBox->Checked();
    if (!search) {
        player.FirstSearchFrame = player.SearchMode = false;
        e.SearchHitCount = 0;
    }
    const bool dated = last ? EnableMotionSearchStopDateCheckBox->Checked() : EnableMotionSearchStartDateCheckBox->Checked();
    std::optional<TCorvaDateTime> nearest;
    // Stays empty unless the search box and the matching date box are both ticked, so a date left
    // in the pickers has no effect on a plain Start or End.
    if (search && dated)
        nearest = last ? PickedMoment(*MotionSearchStopDate, *MotionSearchStopTime)
                       : PickedMoment(*MotionSearchStartDate, *MotionSearchStartTime);
    // Start is index 0. End without a search is one step before the count: with Count 100 and Step
    // 5 that is 95.
    const int index = !last ? 0 : search ? sequence.Count : sequence.Count - player.Step;
    e.StepPlayer(index, nearest, Uncounted(e, [this, last](TPlayerThread& p) {
                     // Paused before the image is shown, so that playback is already held when the
                     // picture appears.
                     p.Paused = true;
                     Corva->ShowPlayerImage(p.CurrentEntry->GetImageFileName());
                     // At the end the shown image turns the buttons itself.
                     if (!last)
                         ShowPlay(*this, true);
                 }));
}

void TCorvaForm::PlayerTrackBarChange(TObject*)
{
    Handler("TCorvaForm::PlayerTrackBarChange", [&] {
        TCorva& e = *Corva;
        TPlayerThread& player = *e.PlayerThread;
        TScopedHold hold(player);
        e.MotionFound = false;
        if (!HasEntry(player)) {
            PlayerImageGrid->SetHint("No Images");
            PlayerTrackBar->SetHint("No Images");
            return;
        }
        // The bar counts steps, not images: position 7 with Step 10 is image 70.
        const int at = PlayerTrackBar->Position() * player.Step;
        // Setting the bar to the place already reached, as when it follows the playback, must not
        // cause another step.
        if (at == e.PlayerStepBase())
            return;
        e.StepPlayer(at, std::nullopt, Uncounted(e, [&e](TPlayerThread& p) {
                         // During running playback the callback shows nothing. When stopped or
                         // paused, the image has to be shown from here.
                         if (!p.Playing || p.Paused) {
                             e.ShowPlayerImage(p.CurrentEntry->GetImageFileName());
                             // Held on the new image: playback goes on from here with Play.
                             p.Playing = true;
                         }
                     }));
    });
}

void TCorvaForm::PlayerUpDownClick(TObject*, TUDBtnType Button)
{
    Handler("TCorvaForm::PlayerUpDownClick", [&] {
        TScopedHold hold(*Corva->PlayerThread);
        int speed = LeadingDigitFloor(Utility->StrToIntSafe(PlayerSpeedEdit->Text()));
        // When no step is possible in that direction the text is left alone. Only the edit is
        // changed here; PlayerPlayButtonClick reads it when playback starts.
        if (!LeadingDigitStep(speed, Button == TUDBtnType::btNext))
            return;
        PlayerSpeedEdit->SetText(std::to_string(speed));
    });
}

void TCorvaForm::PlayerSpeedEditKeyPress(TObject*, char& Key)
{
    // A key of 0 cancels the character. Backspace is let through so that digits can be deleted.
    if (!(Key >= '0' && Key <= '9') && Key != '\b')
        Key = 0;
}

void TCorvaForm::PlayerCreateAVIButtonClick(TObject*)
{
    Handler("TCorvaForm::PlayerCreateAVIButtonClick", [&] {
        TCorva& e = *Corva;
        TPlayerThread& player = *e.PlayerThread;
        {
            // An early way out when nothing is selected. The hold ends before the dialog opens, so
            // the thread is not held up while the user chooses.
            TScopedHold hold(player);
            if (!player.CurrentEntry)
                return;
        }
        TImages::TConfiguration& images = *e.Images->Configuration;
        // The settings are held by reference, so the default folder is stored in them and not just
        // used for this movie.
        if (images.ImageFolder.empty()) {
            images.ImageFolder = Utility->DataFolder + "Images/";
        } else {
            std::error_code ignored;
            // The error_code form does not throw, so a folder that cannot be created does not stop
            // the dialog from opening.
            std::filesystem::create_directories(images.ImageFolder, ignored);
        }
        TSelectFolderForm& picker = FolderPicker();
        picker.SetPath(images.ImageFolder);
        picker.SetDateStepBarHeight(0);
        if (picker.Pick(this) != mrOk)
            return;
        const std::string folder = picker.Path();
        TCursorGuard busy;
        // Kept so that the status line can be put back once the movie is done or has failed.
        const std::string caption = StatusLabel->Caption();
        e.SetStatusMessage(true, "Creating AVI Movie, Please wait...", 0, false, true, clWhite);
        {
            TScopedHold hold(player);
            // Looked up again because the current entry may have changed while the dialog was
            // open. This hold then lasts until the movie is written and the message closed, which
            // keeps the sequence in place.
            TSequence* sequence = player.CurrentEntry ? player.CurrentEntry->Sequence.get() : nullptr;
            // A sequence of one image makes no movie and shows no message; only the status line is
            // restored.
            if (sequence && sequence->Count > 1) {
                // CreateAVIMovie is given a folder ending in a slash: "/movies" becomes
                // "/movies/", while an empty path is passed on as it is. An empty name in return
                // is taken as failure.
                const std::string name =
                    e.CreateAVIMovie(folder.empty() || folder.back() == '/' ? folder : folder + "/", sequence,
                                     Utility->StrToIntSafe(PlayerSpeedEdit->Text()));
                Dialogs().MessageBox(name.empty() ? "Failed to create AVI Movie.\r\n[" + name + "]"
                                                  : "AVI Movie successfully created.\r\n[" + name + "]",
                                     "AVI Movie Creator", name.empty() ? TMsgIcon::Error : TMsgIcon::Information,
                                     TMsgButtons::Ok);
            }
        }
        e.SetStatusMessage(true, caption, 0, false, false, clWhite);
    });
}
