// The player pane on the engine's side: one stored image shown, the play lists built from the
// event database, and the pane's parts that follow the list (track bar, interval caption,
// motion-search pickers, "No Images").
#include "engine/corva.h"

#include "engine/event_reader.h"
#include "engine/window_fit.h"

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "runtime/cpp_sqlite3.h"
#include "runtime/shared/log.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "store/alert.h"
#include "store/event_database.h"
#include "store/event_log.h"
#include "store/player_thread.h"
#include "store/sequence.h"
#include "toolkit/check_box.h"
#include "toolkit/combo_box.h"
#include "toolkit/date_time_picker.h"
#include "toolkit/dialog_service.h"
#include "toolkit/glyph_button.h"
#include "toolkit/label.h"
#include "toolkit/message_pump.h"
#include "toolkit/panel.h"
#include "toolkit/track_bar.h"
#include "toolkit/window_helpers.h"
#include "ui/controls/corva_string_grid.h"
#include "ui/controls/custom_canvas_frame.h"
#include "ui/main/player_display.h"
#include "ui/windows/select_folder_form.h"
#include "video/image_files.h"
#include "video/vl_generic_filter.h"

#include <QWidget>

#include <cctype>
#include <cmath>
#include <memory>
#include <sqlite3.h>

namespace {

constexpr const char* NoImages = "No Images";
// The file stamp every stored image ends with: "_yyyy-mm-dd_hh-nn-ss-zzz".
constexpr size_t FileStampLength = 24;
// The enabled sequences, to which the list's condition is added.
const std::string SequenceQuery = std::string("SELECT ") + SequenceColumns + " FROM [sequences] WHERE [enabled] = 1 AND ";

// The label and the time of a stored image's name: the stamp is the last 24 characters of the
// base name (a prefix may hold "_" itself), the label what precedes it. A name that ends in no
// stamp gives neither.
void SplitImageName(TUtility& hub, const std::string& fileName, std::string& label, double& time)
{
    // For "Cam_1_2024-05-06_07-08-09-123.jpg" the base name loses folder and extension, its last
    // 24 characters "_2024-05-06_07-08-09-123" are the stamp, and the label is "Cam_1".
    const std::string base = ExtractFileBaseName(ExtractFileNameEx(fileName));
    label.clear();
    time = 0;
    // The length is tested first because the subtraction is unsigned: a shorter name would wrap to
    // a huge index. Only the leading "_" of the stamp is checked here; its digits are left to
    // FileStampToDateTime.
    if (base.size() < FileStampLength || base[base.size() - FileStampLength] != '_')
        return;
    label = base.substr(0, base.size() - FileStampLength);
    time = hub.FileStampToDateTime(base.substr(base.size() - FileStampLength));
}

// Positions count images while the hint counts steps from 1: position 20 at step 10 gives 20 / 10
// + 1, "Image 3". A step of 0 is taken as 1 so that the division holds.
std::string ImageHint(int position, int step, int steps)
{
    return "Image " + std::to_string(position / std::max(step, 1) + 1) + " of " + std::to_string(steps);
}

// SQL text literal, quotes doubled.
std::string SqlLiteral(const std::string& text)
{
    // %Q also puts the outer quotes on, so O'Hara becomes 'O''Hara' and the caller adds none. It
    // gives null when memory runs out, which becomes an empty literal to keep the statement well
    // formed. The buffer belongs to SQLite and goes back through sqlite3_free, which accepts null.
    char* quoted = sqlite3_mprintf("%Q", text.c_str());
    std::string out = quoted ? quoted : "''";
    sqlite3_free(quoted);
    return out;
}

bool IsJpegExtension(const std::string& fileName)
{
    // The extension is compared without its case, so "JPG" and "jpg" both match. The cast to
    // unsigned char is needed because tolower is undefined for the negative values a plain char
    // may hold.
    std::string extension = TrimText(ExtractFileExtension(fileName));
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "jpg";
}

std::string WithSeparator(const std::string& folder)
{
    // The folder is compared with [filepath] for equality, so "/a/b" has to become "/a/b/" to
    // match a path stored with its ending separator. An empty folder stays empty rather than
    // turning into the root.
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

} // namespace

// ---- One image ----

void TCorvaForm::TCorva::PlayerImageArea(int width, int height, int& areaWidth, int& areaHeight)
{
    // Small pictures get a larger area of their own orientation: 320 x 240 is given 640 x 480, and
    // 240 x 320 is given 480 x 640. Square pictures and those at least 640 on the long side keep
    // their size.
    if (height < width && width < 640) {
        areaWidth = 640;
        areaHeight = 480;
    } else if (width < height && height < 640) {
        areaWidth = 480;
        areaHeight = 640;
    } else {
        areaWidth = width;
        areaHeight = height;
    }
}

// Adds up everything around the picture as chrome and lets FitPlayerWindow find a window that
// holds both. A panel newly placed around the picture has to be added to these sums, or the fit
// will be too small by its size.
void TCorvaForm::TCorva::SizePlayerPane(int imageWidth, int imageHeight)
{
    TCorvaForm& f = *Form;
    TWindowFitInput in;
    PlayerImageArea(imageWidth, imageHeight, in.ImageWidth, in.ImageHeight);
    const int frame = f.FormPanel->FrameWidth();
    in.ChromeWidth = 2 * frame;
    if (f.ControlPanelBorder->Visible())
        in.ChromeWidth += f.ControlPanelBorder->Width();
    if (f.ControlPanel->Visible())
        in.ChromeWidth += f.ControlPanel->Width();
    in.ChromeHeight = 2 * frame + f.TitlePanelOuter->Height() + f.TitlePanelBorder->Height() +
                      f.StatusLabel->Height() + f.StatusLabelBorder->Height() + f.StatusBarPanel->Height() +
                      f.StatusBarPanelBorder->Height() + f.PlaybackTitleBar->Height() +
                      f.PlayerSelectPanel->Height() + f.PlayerSetupPanel->Height();
    // The tool bar's heights count only when Stripped is set; otherwise they are left out of the
    // chrome.
    if (Stripped)
        in.ChromeHeight += f.ToolBarPanel->Height() + f.ToolBarBorder->Height();
    // At 200 % on 1920 x 1080 the 640 x 480 area and the panels under it (777 x 781) ran past
    // the 540-high work area: the picture shrinks so that the pane's controls stay on it.
    ReadFitAreas(in);
    ApplyWindowFit(FitPlayerWindow(in));
}

// Reads the file, puts it on the grid, then brings track bar, hints, status and buttons in line
// with the player's position. The result is true when the picture decoded, even if a search kept
// it off the grid. Callers such as ShowPlayList already hold the player, so the holds taken here
// have to nest within theirs.
bool TCorvaForm::TCorva::ShowPlayerImage(const std::string& fileName)
{
    bool shown = false;
    GuardedReport("TCorvaForm::TCorva::ShowPlayerImage", [&] {
        TCorvaForm& f = *Form;
        TPlayerThread& player = *PlayerThread;
        // Direct means the picture goes to the grid. During a search it does so only with
        // ShowAllFrames; otherwise the picture is read for the motion filter alone and the grid
        // keeps what it has.
        bool direct = true;
        int rowId = -1;
        {
            TScopedHold hold(player);
            direct = !player.SearchMode || ShowAllFrames;
            if (player.CurrentEntry && player.CurrentEntry->Sequence)
                rowId = player.CurrentEntry->Sequence->RowId;
        }
        std::string label;
        double time = 0;
        SplitImageName(*Utility, fileName, label, time);

        // A damaged recording would otherwise report every image: once per sequence.
        const auto unreadable = [&](const std::string& why) {
            // The row is remembered before writing, so the next damaged image of the same sequence
            // is passed over. Changing to another sequence and back makes the first one report
            // again, since one row is remembered.
            if (PlayerUnreadableRowId != rowId && Log) {
                PlayerUnreadableRowId = rowId;
                Log->WriteRecord("Player: unreadable image " + fileName + " (" + why + ")");
            }
        };
        // A file that is not there shows no picture and is not reported.
        TImage picture;
        // A JPEG played on the shown grid is decoded by the grid's paint, straight into the
        // window's image, painted at once so that whether it decodes is known here.
        TStoredJpeg played;
        const bool jpeg = IsJpegExtension(fileName);
        // The player's read-ahead may have decoded the file already: the read here takes that
        // picture when the file still holds the bytes it was made of.
        try {
            // The direct JPEG path needs a visible grid to paint on and yields no TImage. A search
            // needs the picture for the filter, and a hidden grid needs its width and height to
            // size the pane, so both of these take the other branch.
            if (jpeg && direct && !player.SearchMode && f.PlayerImageGrid->Visible())
                played = ReadStoredJpegFile(fileName, player.ReadAhead.TakeJpeg(fileName));
            else
                picture = ReadStoredImageFile(fileName, jpeg, player.ReadAhead.TakePicture(fileName, jpeg));
        } catch (const std::exception& error) {
            // The error ends here and not in the outer guard: both pictures stay empty, the grid
            // is hidden below, and the track bar and status still follow the position.
            unreadable(error.what());
        }
        bool settled = false;
        // The order matters: the grid takes over the bytes, PaintNow decodes them, and only then
        // can SettleBackground tell whether that worked. On a fault settled goes back to false,
        // and as picture is empty on this path the grid is hidden next.
        if (!played.Empty()) {
            f.PlayerImageGrid->SetBackgroundJpeg(std::move(played));
            f.PlayerImageGrid->PaintNow();
            settled = true;
            if (const std::string fault = f.PlayerImageGrid->SettleBackground(); !fault.empty()) {
                unreadable(StoredImageFault(fileName, true, fault));
                settled = false;
            }
        }
        // When a picture was read but is not direct, neither branch runs and the grid is left as
        // it is.
        if (!settled && picture.Empty()) {
            f.PlayerImageGrid->SetVisible(false);
        } else if (!picture.Empty() && direct) {
            f.PlayerImageGrid->SetBackgroundBitmap(picture);
            f.PlayerImageGrid->Repaint();
            // The window is sized only when the grid comes out of hiding, as with the first
            // picture after a list was loaded. Later pictures are drawn into the size the pane
            // then has, so playing does not resize the window.
            if (!f.PlayerImageGrid->Visible()) {
                f.PlayerImageGrid->SetVisible(true);
                SizePlayerPane(picture.Width(), picture.Height());
            }
        }
        shown = settled || !picture.Empty();

        // Held again because what follows reads position, step and entry together. They are read
        // afresh and not taken from the first hold, since the player may have moved on while the
        // file was read.
        TScopedHold hold(player);
        {
            // OnChange is kept off while the code moves the track bar, so that the move is not
            // handled as one made by the user.
            TEventGuard<TNotifyEvent> quiet(f.PlayerTrackBar->OnChange);
            const int step = std::max(player.Step, 1);
            const TSequence* sequence = player.CurrentEntry ? player.CurrentEntry->Sequence.get() : nullptr;
            const int count = sequence ? sequence->Count : 0;
            // The last position from which another whole step follows. With 100 images and step 10
            // it is 89: position 80 can still go on, while 90 is past it and brings the Play
            // button back below. In a search with an end set, the end takes the place of the
            // count.
            const int last = player.SearchMode && player.SearchEnd != 0 ? player.SearchEnd - step : count - step - 1;
            // While a search runs without showing its frames, the display may lag behind, so its
            // updates are deferred. The final position, a pause or a stop takes the other branch,
            // so the figures left standing are the true ones.
            if (!direct && player.SearchMode && player.Playing && !player.Paused && last >= player.Position)
                DeferPlayerDisplay(*f.PlayerTrackBar, *f.StatusLabel);
            else
                ShowPlayerDisplay(*f.PlayerTrackBar, *f.StatusLabel);
            // The track bar counts steps, not images: position 20 at step 10 is tick 2, which the
            // status shows as "[3]".
            f.PlayerTrackBar->SetPosition(player.Position / step);
            const int steps = player.CurrentEntry ? player.CurrentEntry->Steps : 0;
            const std::string hint = ImageHint(player.Position, step, steps);
            f.PlayerImageGrid->SetHint(hint);
            f.PlayerTrackBar->SetHint(hint);
            SetStatusMessage(true,
                             "[" + std::to_string(player.Position / step + 1) + "]  " + label + " " +
                                 FormatDateTime("ddd, d mmm yyyy [h:nn:ss:zzz AMPM]", time),
                             0, false, false, clWhite);
            // Play has reached its end, so the buttons go back to the stopped state and the track
            // bar can be moved again.
            if (last < player.Position) {
                f.PlayerPlayButton->SetVisible(true);
                f.PlayerStopButton->SetVisible(false);
                f.PlayerTrackBar->SetEnabled(true);
            }
            if (player.SearchMode) {
                f.PlayerImageGrid->ClearOutline();
                if (MotionSearch && !picture.Empty() && f.VLGenericFilterReview) {
                    // The filter gets its start command, with the picture size and mean interval,
                    // before the first data. FirstSearchFrame makes that happen once per search;
                    // it is cleared only when a picture was really there, so an unreadable first
                    // file does not use it up.
                    if (player.FirstSearchFrame) {
                        player.FirstSearchFrame = false;
                        const int mean = player.CurrentEntry ? player.CurrentEntry->MeanInterval : 0;
                        // The mean is widened to 64 bits before the multiplication: as an int the
                        // product would overflow for means above 214748 ms, less than four minutes
                        // between images.
                        f.VLGenericFilterReview->SendStartCommand(picture.Width(), picture.Height(),
                                                                  static_cast<std::int64_t>(mean) * 10000);
                    }
                    f.VLGenericFilterReview->SendData(TVideoFrame(picture));
                }
            }
            // Pending window messages are handled here, while the player is still held and the
            // track bar's OnChange is still kept off.
            ProcessMessages();
        }
    });
    return shown;
}

// ---- The pane's parts that follow the list ----

void TCorvaForm::TCorva::SetPlayerTrackBar(int steps)
{
    // The range is set in steps from 0, so 101 steps give 0 to 100. Fewer than two steps leave
    // nothing to move through, and the bar gets the single position 0. The thumb goes back to the
    // start in both cases.
    TCorvaForm& f = *Form;
    TEventGuard<TNotifyEvent> quiet(f.PlayerTrackBar->OnChange);
    if (steps >= 2) {
        f.PlayerTrackBar->SetRange(0, steps - 1);
        // The tick spacing is the power of ten at or below half the range: for 101 steps, 100 *
        // 0.5 = 50, its logarithm 1.7 is floored to 1, and a tick stands at every 10.
        f.PlayerTrackBar->SetFrequency(static_cast<int>(std::pow(10.0, std::floor(std::log10((steps - 1) * 0.5)))));
    } else {
        f.PlayerTrackBar->SetRange(0, 0);
        f.PlayerTrackBar->SetFrequency(1);
    }
    f.PlayerTrackBar->SetPosition(0);
}

// Picks the smallest unit whose upper limit still holds the interval, so a limit itself stays in
// the smaller unit: 60000 ms is "(60 s)" and 90000 ms is "(1.5 m)". Up to 1000 ms the figure is
// shown as it is, and 0 reads "(0 ms)".
std::string TCorvaForm::TCorva::IntervalCaption(int meanMs)
{
    if (meanMs <= 1000)
        return "(" + std::to_string(meanMs) + " ms)";
    struct Unit
    {
        double size;
        double upTo;
        const char* name;
    } units[] = {{1000, 60000, " s"},           {60000, 3600000, " m"},       {3600000, 86400000, " h"},
                 {86400000, 604800000, " d"},   {604800000, 1e300, " w"}};
    // The rows have to stay in rising order, because the first one that fits is taken. The limit
    // of the weeks is beyond what an int can hold, so longer intervals end there.
    for (const Unit& u : units) {
        if (meanMs > u.upTo)
            continue;
        // Half up to one decimal, in its shortest form: 1.6, 2.
        const long tenths = static_cast<long>(std::floor(meanMs / u.size * 10 + 0.5));
        std::string value = std::to_string(tenths / 10);
        if (tenths % 10 != 0)
            value += "." + std::to_string(tenths % 10);
        return "(" + value + u.name + ")";
    }
    return "(0s)";
}

void TCorvaForm::TCorva::SetMotionSearchPickers(const TSequence& sequence)
{
    TCorvaForm& f = *Form;
    // All four pickers are kept quiet until the method ends; otherwise setting the first would run
    // its handler while the others still show the previous sequence.
    TEventGuard<TNotifyEvent> a(f.MotionSearchStartDate->OnChange);
    TEventGuard<TNotifyEvent> b(f.MotionSearchStartTime->OnChange);
    TEventGuard<TNotifyEvent> c(f.MotionSearchStopDate->OnChange);
    TEventGuard<TNotifyEvent> d(f.MotionSearchStopTime->OnChange);
    const double start = sequence.StartTime.GetDateTime();
    const double finish = sequence.FinishTime.GetDateTime();
    // A date-time is a count of days with the time of day as its fraction: 45000.75 puts 45000 in
    // the date picker and 0.75, six in the evening, in the time picker.
    f.MotionSearchStartDate->SetDateTime(std::floor(start));
    f.MotionSearchStartTime->SetDateTime(start - std::floor(start));
    f.MotionSearchStopDate->SetDateTime(std::floor(finish));
    f.MotionSearchStopTime->SetDateTime(finish - std::floor(finish));
}

void TCorvaForm::TCorva::ShowNoImages()
{
    TCorvaForm& f = *Form;
    // PresentPlayerEntry undoes this: it enables the panel again, sets new hints and shows the
    // interval label.
    EnableControls(f.PlayerSetupPanel, false);
    f.PlayerImageGrid->SetHint(NoImages);
    f.PlayerTrackBar->SetHint(NoImages);
    f.AvFrameLabel->SetVisible(false);
    f.AvFrameLabel->SetCaption("(0s)");
}

std::string TCorvaForm::TCorva::PlayerEntryLine(const TSequence& sequence, int step) const
{
    const char* startFormat = USDateFormat ? "[ddd m/d/yy hh:nn:ss - " : "[ddd d/m/yy hh:nn:ss - ";
    const char* finishFormat = USDateFormat ? "m/d/yy hh:nn:ss]" : "d/m/yy hh:nn:ss]";
    TFormatSettings settings;
    settings.DateSeparator = Utility->DateSeparator;
    // The figure counts steps, rounded down, as ReadSequence does for the entry's Steps: 95 images
    // at step 10 read "[9 images]".
    return sequence.FilePrefix + " " + FormatDateTime(startFormat, sequence.StartTime.GetDateTime(), settings) +
           FormatDateTime(finishFormat, sequence.FinishTime.GetDateTime(), settings) + " [" +
           std::to_string(sequence.Count / std::max(step, 1)) + " images]";
}

// ---- Play lists ----

namespace {

constexpr const char* LoadingStatus = "Loading Image Sequences from Database... Please wait.";
constexpr const char* PlayerStatus = "Press ESC to close Player";

// A plain record of the sequence's values, whose queries go to db (the reader's, for a sequence
// the player may be using meanwhile), with the [sequences] row rowId (an alert's is its image
// set's).
std::unique_ptr<TSequence> RecordOf(TEventDatabase* db, const TSequence& sequence, int rowId)
{
    // With a null db the copy only carries values to the worker, so that it does not touch a
    // sequence the player may change. The worker copies it once more with its own database before
    // it looks up images. The copy is a plain TSequence even when an alert is given.
    auto scratch = std::make_unique<TSequence>(db);
    scratch->RowId = rowId;
    scratch->Type = sequence.Type;
    scratch->Count = sequence.Count;
    scratch->StartTime = sequence.StartTime;
    scratch->FinishTime = sequence.FinishTime;
    scratch->FilePath = sequence.FilePath;
    scratch->FilePrefix = sequence.FilePrefix;
    scratch->FileExt = sequence.FileExt;
    return scratch;
}

// What a read for the play list is shown on: the list as cleared last, and whether the pane
// showed (the top bit), so that a list read while the pane showed is dropped once it was left:
// shown then, its first picture would size the window for a pane that is not there.
std::uint64_t ListAsked(const TPlayerThread& player, bool paneShown)
{
    // The top bit is set while the pane is not shown. Comparing this one number therefore tests
    // both conditions: a clear changes the low bits, and entering or leaving the pane flips the
    // top one.
    return player.Clears | (paneShown ? 0 : std::uint64_t(1) << 63);
}

// Has the event reader read where the player moves in its current entry (read(db, a scratch copy
// of the entry's sequence) on the worker); then, the player held and the list and the entry still
// the ones asked for, moved(player, what was read) runs on the window's thread.
template <class Result>
void ReadPlayerMove(TCorvaForm::TCorva& e, TEventReader::TList kind,
                    std::function<Result(TEventDatabase* db, const TSequence& sequence)> read,
                    std::function<void(TPlayerThread& player, const Result& result)> moved)
{
    TPlayerThread& player = *e.PlayerThread;
    // The entry is kept as a mere address to compare later, as it may be gone by the time the read
    // is done. Without an entry or a sequence nothing is queued and moved does not run.
    const TPlayerList* entry = player.CurrentEntry;
    if (!entry || !entry->Sequence)
        return;
    const std::uint64_t list = ListAsked(player, e.PlayerMode);
    std::shared_ptr<const TSequence> scratch = RecordOf(nullptr, *entry->Sequence, entry->Sequence->RowId);
    // The outer function runs on the worker and works on the scratch copy alone; the function it
    // returns runs on the window's thread and takes the player up anew. The database's reason is
    // ignored here, so read has to cope with a null db.
    e.EventReader->Read(kind, e.EventDatabase->DatabasePath,
                        [&e, list, entry, scratch, read = std::move(read), moved = std::move(moved)](
                            TEventDatabase* db, const std::string&) {
                            const Result result = read(db, *scratch);
                            return [&e, list, entry, result, moved] {
                                TPlayerThread& player = *e.PlayerThread;
                                TScopedHold hold(player);
                                // Both tests are needed: the entry may have changed within the
                                // same list, and after a clear a new entry could lie at the old
                                // one's address, which the count of clears tells apart. A dropped
                                // result leaves the player as it is.
                                if (ListAsked(player, e.PlayerMode) != list || player.CurrentEntry != entry)
                                    return;
                                moved(player, result);
                            };
                        });
}

} // namespace

// The sequences of one reading of a play list, newest first.
struct TCorvaForm::TCorva::TPlayListRead
{
    std::vector<std::unique_ptr<TSequence>> Sequences;
    int Unreadable = 0;  // rows whose values did not read, left out
    TEntryRead First;  // what the first one's images are
    std::string NotOpened;  // why the database did not open; "" when it did
    std::string Failure;  // why the query failed; "" when it ran
};

// Runs on the worker, so it asks the given db and changes only its own copy. The stored count is
// corrected later by ReadSequence, on the window's thread, from the Rows returned here. No
// database or a negative row gives the default result.
TCorvaForm::TCorva::TEntryRead TCorvaForm::TCorva::ReadEntry(TEventDatabase* db, const TSequence& sequence)
{
    TEntryRead read;
    if (!db || sequence.RowId < 0)
        return read;
    read.Rows = db->GetCount(sequence.RowId);
    // [count] is only a number in a file: the images are the rows that exist.
    auto scratch = RecordOf(db, sequence, sequence.RowId);
    // A stored count of 500 with 320 rows becomes 320, and a negative one becomes 0. Then no first
    // image is looked up and FirstImage keeps its default.
    scratch->Count = std::clamp(scratch->Count, 0, std::max(read.Rows, 0));
    if (scratch->Count > 0)
        read.FirstImage = scratch->GetImageTime(0);
    return read;
}

// Turns the row count from ReadEntry into the current entry's Steps and MeanInterval, without a
// query of its own. The argument only decides whether there is a stored row; the figures are
// written to CurrentEntry, so callers pass that entry's own sequence. The player has to be held.
// True means the sequence has a row, not that it has images.
bool TCorvaForm::TCorva::ReadSequence(TSequence* sequence, int rows)
{
    bool result = false;
    GuardedReport("TCorvaForm::TCorva::ReadSequence", [&] {
        if (!sequence || sequence->RowId < 0)
            return;
        if (sequence->IsAlert && static_cast<TAlert*>(sequence)->SequenceRowId < 0)
            return;
        result = true;
        TPlayerThread& player = *PlayerThread;
        TPlayerList* entry = player.CurrentEntry;
        if (!entry || !entry->Sequence)
            return;
        // Cleared first, so that the early returns below leave an entry that reads as empty. Steps
        // of 0 is what PresentPlayerEntry and SetMotionSearchChoice take as nothing to show.
        entry->MeanInterval = 0;
        entry->Steps = 0;
        // A count far above the rows would give the track bar billions of ticks to draw.
        TSequence& stored = *entry->Sequence;
        stored.Count = std::clamp(stored.Count, 0, std::max(stored.RowId < 0 ? 0 : rows, 0));
        const int count = stored.Count;
        if (count <= 0)
            return;
        const int step = std::max(player.Step, 1);
        // Whole steps only: 95 images at step 10 make 9. A single image at step 1 gives one step
        // and, having no neighbour, keeps a mean of 0.
        entry->Steps = count / step;
        if (count <= 1)
            return;
        // The span is divided by the gaps, one fewer than the images, and rounded half up: 11
        // images over 10 seconds give 10000 / 10 = 1000 ms. The return above keeps the divisor
        // from being 0.
        const double m = std::floor((entry->Sequence->FinishTime.TotalMilliseconds() -
                                     entry->Sequence->StartTime.TotalMilliseconds()) /
                                        (count - 1) +
                                    0.5);
        // The mean is weighted by the share of images that fall in whole steps. With 11 images,
        // step 5 and 1000 ms, n is 10 and the result is 10 / 11 * 1000, rounded to 909. At step 1
        // it stays as it was.
        const double n = static_cast<double>(step) * (count / step);
        entry->MeanInterval = static_cast<int>(std::floor(n / count * m + 0.5));
    });
    return result;
}

// Starts a new play list: type 0 takes the picker's folder, dates and step, another type takes the
// sequences of that type from every folder. The old list is cleared at once, but the new one
// arrives later through ReadPlayList on the worker and ShowPlayList on the window's thread.
void TCorvaForm::TCorva::PlayerFolderSelected(int type)
{
    TCorvaForm& f = *Form;
    TPlayerThread& player = *PlayerThread;
    TScopedHold hold(player);
    GuardedReport("TCorvaForm::TCorva::PlayerFolderSelected", [&] {
        SetStatusMessage(true, LoadingStatus, 0, false, false, clWhite);
        f.PlayerImageGrid->SetVisible(false);
        // This has to come before ListAsked below: the number taken there must already count this
        // clear, or the finished read would look outdated and be dropped.
        player.ClearPlayList();
        player.ResetPlayer();

        TSelectFolderForm& picker = f.FolderPicker();
        player.StartDateOn = picker.EnablePlayerStartDateCheckBox->Checked();
        player.EndDateOn = picker.EnablePlayerEndDateCheckBox->Checked();
        // The floor drops the time of day, so the start bound is midnight of the chosen day and
        // the end bound, one day added, the midnight after it.
        player.StartDate = std::floor(picker.PlayerStartDate->DateTime());
        player.EndDate = std::floor(picker.PlayerEndDate->DateTime());
        player.Step = Utility->StrToIntSafe(picker.PlayerStepEdit->Text());

        std::string sql = SequenceQuery;
        if (type != 0) {
            sql += "[type] = " + std::to_string(type) + " ORDER BY [ROWID] DESC;";
            // The type lists are every folder's sequences, one image per step.
            player.Step = 1;
        } else {
            sql += "[filepath] = " + SqlLiteral(WithSeparator(picker.Path()));
            // The start bound includes its midnight, the end bound excludes the next one: for 3 to
            // 5 March a sequence has to start at or after the 3rd at 00:00 and finish before the
            // 6th at 00:00.
            if (player.StartDateOn)
                sql += " AND [start] >= strftime('%Y-%m-%d %H:%M:%f', " +
                       SqlLiteral(TCorvaDateTime(player.StartDate).ToSqlStamp()) + ")";
            // The end date includes its own day.
            if (player.EndDateOn)
                sql += " AND [finish] < strftime('%Y-%m-%d %H:%M:%f', " +
                       SqlLiteral(TCorvaDateTime(player.EndDate + 1).ToSqlStamp()) + ")";
            sql += " ORDER BY [ROWID] DESC;";
        }
        // An empty, zero or negative step would break the divisions by step and stop play from
        // moving, so 1 is the least.
        if (player.Step < 1)
            player.Step = 1;
        player.MaxPlayerImages = MaxPlayerImages;
        player.MaxImageDelta = MaxImageDelta;
        {
            TEventGuard<TNotifyEvent> quiet(f.PlayerComboBox->OnChange);
            f.PlayerComboBox->ClearItems();
        }

        // A list read while the pane shows is not shown once the pane was left.
        const std::uint64_t list = ListAsked(player, PlayerMode);
        // Taken here on the window's thread for the worker to hand to the new sequences; the
        // worker's own queries go through db.
        TEventDatabase* engineDatabase = EventDatabase.get();
        EventReader->Read(TEventReader::TList::PlayList, EventDatabase->DatabasePath,
                          [this, list, sql, engineDatabase](TEventDatabase* db, const std::string& why) {
                              // Shared, because the result travels inside a function object that
                              // has to be copyable, while the list owns its sequences through
                              // unique_ptr and cannot be copied.
                              auto read = std::make_shared<TPlayListRead>();
                              if (!db)
                                  read->NotOpened = why;
                              else
                                  ReadPlayList(*db, sql, engineDatabase, *read);
                              return [this, list, read] { ShowPlayList(list, *read); };
                          });
    });
    // With the read under way, ShowPlayList finishes the work below once the result is in. This
    // part runs when no read is pending, for instance after an error before it was queued, so that
    // the loading message does not stay.
    if (EventReader->Reading(TEventReader::TList::PlayList))
        return;
    SetStatusMessage(true, PlayerStatus, 0, false, false, clWhite);
    if (!EnablePlayerListControls())
        ShowNoImages();
    SetMotionSearchChoice();
}

void TCorvaForm::TCorva::ReadPlayList(TEventDatabase& db, const std::string& sql, TEventDatabase* engineDatabase,
                                      TPlayListRead& read)
{
    // An error on the worker is kept as text in Failure and reported by ShowPlayList on the
    // window's thread. Sequences read before the error stay in the result and are still listed.
    Guarded("TCorvaForm::TCorva::PlayerFolderSelected",
            [&](const std::string&, const std::string& message) { read.Failure = message; },
            [&] {
                // LoadSequenceRecord relies on the columns of SequenceColumns, so a table with
                // another number of fields is not read. Returning true for a row with NULLs passes
                // over it without counting it as unreadable.
                CppSQLite3Table table = db.Database.GetTable(sql);
                if (table.RowCount() >= 1 && table.FieldCount() == SequenceColumnCount)
                    read.Unreadable = ReadStoredRows(table, [&] {
                        // A sequence still being written has NULLs: it is not listed yet.
                        for (int field = 0; field < SequenceColumnCount; ++field)
                            if (table.FieldIsNull(field))
                                return true;
                        // The player looks its images up on the engine's connection.
                        auto sequence = std::make_unique<TSequence>(engineDatabase);
                        LoadSequenceRecord(*sequence, table);
                        read.Sequences.push_back(std::move(sequence));
                        return true;
                    });
                // Only the newest sequence is looked into, because it is the one shown first. The
                // others get their rows and first image when SelectPlayerEntry picks them.
                if (!read.Sequences.empty())
                    read.First = ReadEntry(&db, *read.Sequences.front());
            });
}

// Runs on the window's thread with what ReadPlayList gathered. An outdated result returns before
// the status or the controls change, which leaves them to the newer list. The player is held only
// for the inner block; the controls are settled after it is released.
void TCorvaForm::TCorva::ShowPlayList(std::uint64_t list, TPlayListRead& read)
{
    TCorvaForm& f = *Form;
    TPlayerThread& player = *PlayerThread;
    {
        TScopedHold hold(player);
        // A list cleared since (another list, an alert of the security log) is not this one's.
        if (ListAsked(player, PlayerMode) != list)
            return;
        GuardedReport("TCorvaForm::TCorva::PlayerFolderSelected", [&] {
            {
                TEventGuard<TNotifyEvent> quiet(f.PlayerComboBox->OnChange);
                std::vector<std::string> lines;
                lines.reserve(read.Sequences.size());
                for (auto& sequence : read.Sequences) {
                    auto entry = std::make_unique<TPlayerList>(&player);
                    // The line has to be made before the sequence is moved into the entry on the
                    // next line. The list and the combo box are filled in the same order, so an
                    // index in one is valid in the other.
                    entry->Text = PlayerEntryLine(*sequence, player.Step);
                    entry->Sequence = std::move(sequence);
                    lines.push_back(entry->Text);
                    player.PlayList.push_back(std::move(entry));
                }
                f.PlayerComboBox->SetItems(lines);
                if (!lines.empty())
                    f.PlayerComboBox->SetItemIndex(0);
            }
            if (!read.NotOpened.empty())
                Utility->ReportError("TCorvaForm::TCorva::OpenDatabase", read.NotOpened);
            if (!read.Failure.empty())
                ReportError("TCorvaForm::TCorva::PlayerFolderSelected", read.Failure);
            if (read.Unreadable > 0)
                ReportError("TCorvaForm::TCorva::PlayerFolderSelected",
                            UnreadableRowsMessage(read.Unreadable, "sequences"));
            // The front entry is the newest, and the one read.First was taken from. ReadSequence
            // goes before PresentPlayerEntry because the latter shows the Steps and MeanInterval
            // it works out, and the position is set before the image's file name is asked for.
            if (!player.PlayList.empty()) {
                player.CurrentEntry = player.PlayList.front().get();
                ReadSequence(player.CurrentEntry->Sequence.get(), read.First.Rows);
                player.SetPlayerPosition(0, read.First.FirstImage);
                player.Playing = false;
                player.Paused = true;
                PresentPlayerEntry();
                f.PlayerPlayButton->SetVisible(true);
                f.PlayerStopButton->SetVisible(false);
            }
        });
    }
    SetStatusMessage(true, PlayerStatus, 0, false, false, clWhite);
    if (!EnablePlayerListControls())
        ShowNoImages();
    SetMotionSearchChoice();
    f.RefreshPlayerLists();
}

// Shows the current entry on the whole pane. Callers hold the player, have made sure that
// CurrentEntry and its sequence exist, and have run ReadSequence. An entry without steps keeps its
// controls but hides the grid.
void TCorvaForm::TCorva::PresentPlayerEntry()
{
    TCorvaForm& f = *Form;
    TPlayerThread& player = *PlayerThread;
    TPlayerList& entry = *player.CurrentEntry;
    EnableControls(f.PlayerSetupPanel, true);
    const std::string hint = ImageHint(player.Position, player.Step, entry.Steps);
    f.PlayerImageGrid->SetHint(hint);
    f.PlayerTrackBar->SetHint(hint);
    SetPlayerTrackBar(entry.Steps);
    f.AvFrameLabel->SetVisible(true);
    f.AvFrameLabel->SetCaption(IntervalCaption(entry.MeanInterval));
    entry.Sequence->GetStartTime(true);
    if (entry.Steps > 0)
        ShowPlayerImage(entry.GetImageFileName());
    else
        f.PlayerImageGrid->SetVisible(false);
}

// The combo box decides: deleting and exporting need an entry to work on. The result lets callers
// go on to ShowNoImages when the list is empty.
bool TCorvaForm::TCorva::EnablePlayerListControls()
{
    TCorvaForm& f = *Form;
    const bool any = f.PlayerComboBox->ItemCount() > 0;
    f.PlayerComboBox->SetEnabled(any);
    f.DeleteImageSequenceButton->SetEnabled(any);
    f.PlayerCreateAVIButton->SetEnabled(any);
    return any;
}

// Call this after the picture was shown or hidden, since the choice depends on the grid being
// visible. The check box is cleared each time, so a search chosen for one entry does not carry
// over to the next, and the pickers are set to the new sequence's span.
void TCorvaForm::TCorva::SetMotionSearchChoice()
{
    TCorvaForm& f = *Form;
    const TPlayerList* entry = PlayerThread->CurrentEntry;
    const bool playable = entry && entry->Steps > 0 && entry->Sequence;
    // Only recordings are searched: an alert's images are the motion already.
    f.EnableMotionSearchCheckBox->SetEnabled(f.PlayerImageGrid->Visible() && playable && entry->Sequence->Type == 2);
    f.EnableMotionSearchCheckBox->SetChecked(false);
    if (playable)
        SetMotionSearchPickers(*entry->Sequence);
}

// Makes a play list of one entry from an alert. Null and alerts of fewer than two images are
// refused before anything changes. True means that the read was queued without an error; the
// images appear later through ShowPlayerEntry.
bool TCorvaForm::TCorva::LoadAlertImages(const TAlert* alert)
{
    if (!alert || alert->Count < 2)
        return false;
    TCorvaForm& f = *Form;
    TPlayerThread& player = *PlayerThread;
    TScopedHold hold(player);
    return GuardedReport("TCorvaForm::TCorva::LoadAlertImages", [&] {
        f.PlayerImageGrid->SetVisible(false);
        player.ClearPlayList();
        player.Speed = 1;
        player.Step = 1;
        player.MaxPlayerImages = MaxPlayerImages;
        player.MaxImageDelta = MaxImageDelta;
        auto entry = std::make_unique<TPlayerList>(&player);
        // The copy takes the row of the alert's image set in place of the alert's own, as that is
        // the row its images are counted and looked up by. It gets the engine's database because
        // the player will use this sequence.
        entry->Sequence = RecordOf(EventDatabase.get(), *alert, alert->SequenceRowId);
        // The address is taken before the entry is moved into the list, which owns it from then
        // on.
        player.CurrentEntry = entry.get();
        player.PlayList.push_back(std::move(entry));
        {
            TEventGuard<TNotifyEvent> quiet(f.PlayerComboBox->OnChange);
            f.PlayerComboBox->ClearItems();
        }
        SetStatusMessage(true, LoadingStatus, 0, false, false, clWhite);
        ReadPlayerEntry(0, true);
    });
}

// Switches the current entry at once and stops play, then has its images read. An index outside
// the list, such as -1 for no choice, changes nothing.
void TCorvaForm::TCorva::SelectPlayerEntry(int index)
{
    TPlayerThread& player = *PlayerThread;
    TScopedHold hold(player);
    if (index < 0 || index >= static_cast<int>(player.PlayList.size()))
        return;
    player.CurrentEntry = player.PlayList[static_cast<size_t>(index)].get();
    player.Playing = false;
    player.Paused = true;
    ReadPlayerEntry(index, false);
}

// The index has to be valid and its entry to have a sequence; both callers see to that while they
// hold the player. ReadEntry works on the copy, and the entry's address travels along only to be
// compared in ShowPlayerEntry.
void TCorvaForm::TCorva::ReadPlayerEntry(int index, bool alertOfLog)
{
    TPlayerThread& player = *PlayerThread;
    TPlayerList* entry = player.PlayList[static_cast<size_t>(index)].get();
    const std::uint64_t list = ListAsked(player, PlayerMode);
    std::shared_ptr<const TSequence> scratch = RecordOf(nullptr, *entry->Sequence, entry->Sequence->RowId);
    EventReader->Read(TEventReader::TList::PlayEntry, EventDatabase->DatabasePath,
                      [this, list, index, entry, alertOfLog, scratch](TEventDatabase* db, const std::string&) {
                          const TEntryRead read = ReadEntry(db, *scratch);
                          return [this, list, index, entry, alertOfLog, read] {
                              ShowPlayerEntry(list, index, entry, alertOfLog, read);
                          };
                      });
}

void TCorvaForm::TCorva::ShowPlayerEntry(std::uint64_t list, int index, const TPlayerList* shown, bool alertOfLog,
                                         const TEntryRead& read)
{
    TCorvaForm& f = *Form;
    TPlayerThread& player = *PlayerThread;
    {
        TScopedHold hold(player);
        // Only on the list it was read for, and for the entry still there and current.
        if (ListAsked(player, PlayerMode) != list || index >= static_cast<int>(player.PlayList.size()) ||
            player.PlayList[static_cast<size_t>(index)].get() != shown || player.CurrentEntry != shown)
            return;
        TPlayerList& entry = *player.CurrentEntry;
        // An entry picked from the list needs only its picture, track bar and caption, as the
        // combo box and controls are already set up for the list. The alert's path goes on below
        // and builds these too.
        if (!alertOfLog) {
            // Steps still at 0 means the entry was not worked out yet or had nothing to show. One
            // visited earlier keeps its figures, and only its position is set back to the start.
            if (entry.Steps == 0)
                ReadSequence(entry.Sequence.get(), read.Rows);
            SetPlayerTrackBar(entry.Steps);
            player.SetPlayerPosition(0, read.FirstImage);
            player.Playing = false;
            player.Paused = true;
            if (entry.Steps > 0) {
                f.PlayerImageGrid->ClearOutline();
                ShowPlayerImage(entry.GetImageFileName());
            } else {
                f.PlayerImageGrid->SetVisible(false);
            }
            f.PlayerPlayButton->SetVisible(true);
            f.PlayerStopButton->SetVisible(false);
            SetMotionSearchChoice();
            f.AvFrameLabel->SetCaption(IntervalCaption(entry.MeanInterval));
            return;
        }
        SetStatusMessage(true, PlayerStatus, 0, false, false, clWhite);
        const bool loaded = GuardedReport("TCorvaForm::TCorva::LoadAlertImages", [&] {
            // ReadSequence runs before the line is written, so the count in the combo box is the
            // one corrected to the rows that exist.
            ReadSequence(entry.Sequence.get(), read.Rows);
            entry.Text = PlayerEntryLine(*entry.Sequence, player.Step);
            {
                TEventGuard<TNotifyEvent> quiet(f.PlayerComboBox->OnChange);
                f.PlayerComboBox->SetItems({entry.Text});
                f.PlayerComboBox->SetItemIndex(0);
            }
            PresentPlayerEntry();
        });
        if (!loaded)
            return;
    }
    // The visibility is settled before SetMotionSearchChoice, which reads it.
    f.PlayerImageGrid->SetVisible(EnablePlayerListControls());
    SetMotionSearchChoice();
    // Held on the first image, as the Start button holds it.
    TScopedHold hold(player);
    // The player was released in between, so the entry is looked at again before it is used.
    if (!player.CurrentEntry)
        return;
    // What an earlier search left is cleared, so the image is now shown as normal play shows it
    // and the end test goes by the sequence's count.
    MotionFound = false;
    player.FirstSearchFrame = player.SearchMode = false;
    SearchHitCount = 0;
    player.SetPlayerPosition(0, read.FirstImage);
    player.Paused = true;
    ShowPlayerImage(player.CurrentEntry->GetImageFileName());
    f.PlayerPlayButton->SetVisible(true);
    f.PlayerStopButton->SetVisible(false);
}

// ---- Steps ----

TCorvaForm::TCorva::TStepRead TCorvaForm::TCorva::ReadStep(TEventDatabase* db, const TSequence& sequence, int index,
                                                           const std::optional<TCorvaDateTime>& nearest)
{
    TStepRead read;
    if (!db || sequence.Count <= 0)
        return read;
    auto scratch = RecordOf(db, sequence, sequence.RowId);
    // A time not found reads as the first image, as the position's own clamping takes it.
    const int at = nearest ? scratch->FindNearestImage(*nearest) : index;
    // The test for an empty sequence above is what makes this valid: with a count of 0 the upper
    // bound would be -1, below the lower one, which std::clamp does not allow.
    read.Index = std::clamp(at, 0, scratch->Count - 1);
    read.Time = scratch->GetImageTime(read.Index);
    return read;
}

// Has the position moved to an index or, when nearest is given, to the image closest to that time.
// The position changes only when the read is back; shown then runs with the player held, and does
// not run if the list or entry has changed meanwhile.
void TCorvaForm::TCorva::StepPlayer(int index, const std::optional<TCorvaDateTime>& nearest,
                                    std::function<void(TPlayerThread& player)> shown)
{
    TPlayerThread& player = *PlayerThread;
    const TPlayerList* entry = player.CurrentEntry;
    if (!entry || !entry->Sequence)
        return;
    PlayerStepEntry = entry;
    // Remembered for PlayerStepBase and limited to the same range as in ReadStep, so it matches
    // where the read will land. For a time the index is not known yet, which -1 marks.
    PlayerStepTarget = nearest ? -1 : std::clamp(index, 0, std::max(entry->Sequence->Count - 1, 0));
    ReadPlayerMove<TStepRead>(
        *this, TEventReader::TList::PlayStep,
        [index, nearest](TEventDatabase* db, const TSequence& sequence) { return ReadStep(db, sequence, index, nearest); },
        [this, shown = std::move(shown)](TPlayerThread& p, const TStepRead& read) {
            PlayerStepEntry = nullptr;
            p.SetPlayerPosition(read.Index, read.Time);
            shown(p);
        });
}

// Without a search, a start moves when less than a whole step is left: with 100 images and step 5
// that is from 95 on, not at 94. A search moves when it is to advance, has no end yet, or stands
// at or past its end.
bool TCorvaForm::TCorva::PlayStartMoves(const TPlayAsk& ask, int count)
{
    if (!ask.Search)
        return ask.From >= count - ask.Step;
    return ask.Advance != 0 || ask.End == 0 || ask.From >= ask.End;
}

TCorvaForm::TCorva::TPlayRead TCorvaForm::TCorva::ReadPlayStart(TEventDatabase* db, const TSequence& sequence,
                                                                const TPlayAsk& ask)
{
    // Without a database or images the answer is what was asked: the same position and end, with
    // no time.
    TPlayRead read{ask.From, {}, ask.End};
    if (!db || sequence.Count <= 0)
        return read;
    auto scratch = RecordOf(db, sequence, sequence.RowId);
    const int last = scratch->Count - 1;
    // An index into the sequence where its image has a time; otherwise kept.
    const auto timed = [&](int index, int kept) {
        index = std::clamp(index, 0, last);
        return IsZeroTime(scratch->GetImageTime(index)) ? kept : index;
    };
    int at = ask.From;
    // A target whose image has no time is given up and the position stays. An advance past the
    // last image is first drawn back to it.
    if (ask.Advance != 0)
        at = timed(at + ask.Advance, at);
    // An end of 0 means none is set, and the last image with a time becomes the end. From 99 of
    // 100 images with SearchStart 10, the end becomes 99, and as the position has reached it the
    // search begins again at 10.
    if (ask.Search) {
        if (read.End == 0)
            read.End = timed(last, 0);
        if (at >= read.End)
            at = timed(ask.SearchStart, at);
    } else if (at >= scratch->Count - ask.Step) {
        at = timed(0, at);
    }
    read.Index = std::clamp(at, 0, last);
    read.Time = scratch->GetImageTime(read.Index);
    return read;
}

// Finds the start position on the worker and applies it before started runs, so started sees the
// final position and search end with the player held. It does not run when the list or entry is no
// longer the one asked for.
void TCorvaForm::TCorva::StartPlayer(const TPlayAsk& ask, std::function<void(TPlayerThread& player)> started)
{
    ReadPlayerMove<TPlayRead>(
        *this, TEventReader::TList::PlayStart,
        [ask](TEventDatabase* db, const TSequence& sequence) { return ReadPlayStart(db, sequence, ask); },
        [ask, started = std::move(started)](TPlayerThread& p, const TPlayRead& read) {
            p.SetPlayerPosition(read.Index, read.Time);
            // The end found is kept, so ShowPlayerImage measures the last position by it and the
            // next start need not look for it again.
            if (ask.Search)
                p.SearchEnd = read.End;
            started(p);
        });
}

// The index a further step is counted from. While a step is still being read its target is used,
// so quick steps add up: from 10 with step 5 the first asks for 15 and the second for 20, where
// Position would give 15 twice. A newly chosen entry counts from 0 until it is read.
int TCorvaForm::TCorva::PlayerStepBase() const
{
    const TPlayerThread& player = *PlayerThread;
    if (EventReader->Reading(TEventReader::TList::PlayEntry))
        return 0;
    if (EventReader->Reading(TEventReader::TList::PlayStep) && PlayerStepEntry == player.CurrentEntry &&
        PlayerStepTarget >= 0)
        return PlayerStepTarget;
    return player.Position;
}

void TCorvaForm::TCorva::DisablePlayerSequence(int rowId)
{
    EventReader->Change(EventDatabase->DatabasePath,
                        "TCorvaForm::DeleteImageSequenceButtonClick: The image sequence was not deleted",
                        [this, rowId](TEventDatabase* db, const std::string& why) {
        // An empty text stands for success. A database that did not open gives its reason, and an
        // error in the change gives its message; both are carried to the returned function and
        // reported there.
        std::string failure = db ? "" : why;
        if (db)
            Guarded("TCorvaForm::DeleteImageSequenceButtonClick",
                    [&](const std::string&, const std::string& message) { failure = message; },
                    [&] { db->DisableSequence(rowId); });
        return [this, failure] {
            if (!failure.empty())
                ReportError("TCorvaForm::DeleteImageSequenceButtonClick", failure);
        };
    });
}
