// The security log pane: entering and leaving it, the hover preview, checking rows and opening the
// player on one, soft-deleting and clearing, sorting by the column titles, the filter panel and
// the start of the cell filter's selection on the camera grid.
#include "ui/main/corva_form.h"

#include "engine/corva.h"
#include "engine/event_reader.h"
#include "engine/window_fit.h"
#include "platform/atomic_file.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/folders.h"
#include "runtime/cpp_sqlite3.h"
#include "runtime/utility.h"
#include "store/alert.h"
#include "store/event_database.h"
#include "store/event_log.h"
#include "store/player_thread.h"
#include "toolkit/check_box.h"
#include "toolkit/combo_box.h"
#include "toolkit/date_time_picker.h"
#include "toolkit/dialog_service.h"
#include "toolkit/edit.h"
#include "toolkit/glyph_button.h"
#include "toolkit/image_control.h"
#include "toolkit/image_list.h"
#include "toolkit/label.h"
#include "toolkit/list_view.h"
#include "toolkit/menu.h"
#include "toolkit/panel.h"
#include "toolkit/timer.h"
#include "toolkit/track_bar.h"
#include "toolkit/virtual_keys.h"
#include "toolkit/window_helpers.h"
#include "ui/controls/corva_string_grid.h"
#include "ui/controls/custom_title_bar.h"
#include "ui/main/artwork.h"
#include "ui/windows/image_preview_form.h"
#include "video/camera.h"
#include "video/corva_image_list.h"

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace {

using TCorva = TCorvaForm::TCorva;

// A click at or left of this x falls on the check box instead of the row. It equals the width
// ConnectSecurityLog gives the first column.
constexpr int FirstColumnWidth = 17;
// Positions in the order ConnectSecurityLog adds the columns. A column added before one of these
// shifts them all.
constexpr int CountColumn = 3;
constexpr int CameraColumn = 4;
constexpr int DateTimeColumn = 6;
// At least the date and time title's own width; a cell's text keeps this much room beside it.
constexpr int DateTimeColumnMinWidth = 146;
constexpr int CellTextMargins = 12;
// At least the images title's own width.
constexpr int CountColumnMinWidth = 48;
// A recorder with no limit writes on past the limit of a million images: room for eight digits.
constexpr int CountColumnDigits = 8;

constexpr const char* CellHint = "Select Grid Cells: [SHIFT] = Multi-Select, [ESC] = Cancel, [ENTER] = Save";

// Column titles: plain, and the sorted one lighter at the top when ascending.
constexpr TColor PlainTitleStart = 0xBBBBBB;
constexpr TColor PlainTitleEnd = 0x666666;
constexpr TColor SortLight = 0x27BAFB;
constexpr TColor SortDeep = 0x0E78FC;
// TColor has blue in its high byte and red in its low one: 0x0992FB is red FB, green 92, blue 09,
// the same orange as QColor(0xFB, 0x92, 0x09) in ShowHidePicture.
constexpr TColor FilterHoverFont = 0x0992FB;
constexpr TColor FilterPlainFont = 0x666666;

// A check box of the list's first column.
QPixmap CheckPicture(bool checked)
{
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x66, 0x66, 0x66), 1.0));
    p.setBrush(Qt::white);
    // The half-pixel offset puts the one-pixel pen right on a row of pixels; on whole coordinates
    // antialiasing would smear it over two.
    p.drawRect(QRectF(2.5, 2.5, 11, 11));
    if (checked) {
        p.setPen(QPen(QColor(0x0E, 0x78, 0xFC), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(5, 8), QPointF(7, 11), QPointF(11.5, 5)}));
    }
    return picture;
}

QPixmap Glyph(TGlyph glyph, const QColor& colour)
{
    return QPixmap::fromImage(PaintGlyph(glyph, 16, colour));
}

// The filter title's arrow: down to show the panel, up to hide it; the hover picture is orange.
QPixmap ShowHidePicture(bool hide, bool hover)
{
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(hover ? QColor(0xFB, 0x92, 0x09) : QColor(0x66, 0x66, 0x66));
    p.drawPolygon(hide ? QPolygonF({QPointF(3, 11), QPointF(13, 11), QPointF(8, 5)})
                       : QPolygonF({QPointF(3, 5), QPointF(13, 5), QPointF(8, 11)}));
    return picture;
}

// The alert behind a row, or null for no item. The row holds a plain pointer, so whoever removes
// rows has to free the records first or take them over.
TAlert* RecordOf(const TListItem* item)
{
    return item ? static_cast<TAlert*>(item->Data) : nullptr;
}

// The playback picture in the second column doubles as the mark that a row can be played. Hovering
// and playing both ask here, so taking the picture away switches both off.
bool HasPlayback(const TListItem* item)
{
    return item && item->SubItemImage(0) == PlaybackPicture;
}

void SetTitleColours(TCustomTitleBar* title, TColor start, TColor end)
{
    title->SetStartColor(start);
    title->SetEndColor(end);
}

// Holds the window's repaints while a pane is swapped, so the change shows at once.
class TRedrawHold
{
public:
    // Remembers whether repaints were on. Inside another hold they are already off, and this one
    // then leaves it to the outer hold to turn them on.
    explicit TRedrawHold(QWidget* window) : window_(window), held_(window->updatesEnabled())
    {
        window_->setUpdatesEnabled(false);
    }
    ~TRedrawHold()
    {
        if (held_)
            window_->setUpdatesEnabled(true);
    }
    // A copy's destructor would turn the repaints on while the first hold is still in force.
    TRedrawHold(const TRedrawHold&) = delete;
    TRedrawHold& operator=(const TRedrawHold&) = delete;

private:
    QWidget* window_;
    bool held_;
};

void HidePreview(TCorvaForm& f)
{
    if (f.ImagePreviewForm)
        f.ImagePreviewForm->Hide();
}

// The player forgets what it was showing (its list, position bar and picture).
void ResetPlayer(TCorvaForm& f)
{
    // The player's thread is held while its play list is emptied, so that it does not read the
    // list half way through.
    if (f.Corva && f.Corva->PlayerThread) {
        TScopedHold hold(*f.Corva->PlayerThread);
        f.Corva->PlayerThread->ClearPlayList();
    }
    // The change handlers are muted, so that emptying the controls does not act like the user
    // picking an entry or moving the position.
    const TEventGuard<TNotifyEvent> combo(f.PlayerComboBox->OnChange);
    const TEventGuard<TNotifyEvent> track(f.PlayerTrackBar->OnChange);
    f.PlayerComboBox->ClearItems();
    f.PlayerTrackBar->SetPosition(0);
    f.PlayerTrackBar->SetRange(0, 0);
    f.PlayerTrackBar->SetFrequency(1);
    f.PlayerImageGrid->SetBackgroundBitmap(TImage());
}

// A change of the log that the database refused (a full disk, a read-only file): said in a box and
// the log with the database's reason. The caller leaves the list as it is, so that it still shows
// what is stored.
void SayRefused(TCorva& e, const char* where, const std::string& what, const std::string& why)
{
    const std::string text = what + ": " + why;
    e.ReportError(where, text, false, true);
    Dialogs().MessageBox(text, "Security Log", TMsgIcon::Error, TMsgButtons::Ok);
}

void FreeRows(TListView& list)
{
    // Records first: after Clear no item is left to reach them through.
    FreeSecurityLogRecords(list);
    list.Clear();
}

// Hands a change of the stored events to the event reader, which waits for the database's lock
// off the window's thread (another copy may hold it for long) and reads what is asked after the
// change only once it is done. done runs on the window's thread once it is; a refusal is said
// instead (the list then still shows what is stored).
void ChangeEvents(TCorvaForm& f, const char* where, const std::string& what,
                  std::function<void(TEventDatabase& db)> change, std::function<void()> done)
{
    // The work runs after this function has returned, so the texts and callbacks are captured by
    // value. The name in where is kept as a bare pointer and must stay valid until then; the
    // callers pass string literals.
    TCorva& e = *f.Corva;
    e.EventReader->Change(e.EventDatabase->DatabasePath, std::string(where) + ": " + what,
                          [&e, where, what, change = std::move(change), done = std::move(done)](
                              TEventDatabase* db, const std::string& why) -> TEventReader::TShow {
                              // An empty refusal means success. The text is filled either because
                              // the database did not open (db is null) or because the change
                              // threw, which Guarded turns into a message.
                              std::string refusal = db ? "" : "Unable to open the event database: " + why;
                              if (db)
                                  Guarded(where, [&](const std::string&, const std::string& m) { refusal = m; },
                                          [&] { change(*db); });
                              // The first callback has done the database work; only this second
                              // one, run on the window's thread, may touch controls or show a box.
                              return [&e, where, what, refusal, done] {
                                  if (refusal.empty())
                                      done();
                                  else
                                      SayRefused(e, where, what, refusal);
                              };
                          });
}

// In the log the exit button and menu item become "Close", and the controls that open the log are
// disabled until it is left.
void ShowLogControls(TCorvaForm& f, bool inLog)
{
    f.ExitButton->SetCaption(inLog ? "  Close" : "  Exit");
    f.Exit1->SetCaption(inLog ? "Close" : "Exit");
    const char* hint = inLog ? "Close Security Log" : "Exit Quorvane Security System";
    f.ExitButton->SetHint(hint);
    f.Exit1->SetHint(hint);
    f.ExitButtonTile->SetHint(hint);
    for (TControl* c : std::initializer_list<TControl*>{f.AlertHistoryButton, f.AlertHistoryButtonTile})
        c->SetEnabled(!inLog);
    f.Alerts1->SetEnabled(!inLog);
}

// The window at least 640 x 480 around the pane, cut to the work area as the player's is: at
// 200 % on 1920 x 1080 the pane's chrome and 480 rows ran past the screen's bottom with the status
// bar. The pane gives up what the area lacks.
void FitPane(TCorvaForm& f, TCorva& e)
{
    QWidget* window = f.Widget();
    TWindowFitInput in;
    // What the window needs around the pane: a window 800 wide with a pane of 700 has 100 of
    // chrome. The pane is then asked for at its present size or 640 x 480, whichever is larger on
    // each side.
    in.ChromeWidth = window->width() - f.EventLogPanel->Width();
    in.ChromeHeight = window->height() - f.EventLogPanel->Height();
    in.ImageWidth = std::max(f.EventLogPanel->Width(), 640);
    in.ImageHeight = std::max(f.EventLogPanel->Height(), 480);
    e.ReadFitAreas(in);
    TWindowFit fit = FitPlayerWindow(in);
    // The fitted minimum may be smaller than this on a small work area, but is kept from growing
    // beyond the chrome plus 640 x 480, so the user can shrink a large window again.
    fit.MinWidth = std::min(fit.MinWidth, in.ChromeWidth + 640);
    fit.MinHeight = std::min(fit.MinHeight, in.ChromeHeight + 480);
    // The minimum goes first: a larger one left from before would stop the resize from making the
    // window smaller.
    window->setMinimumSize(fit.MinWidth, fit.MinHeight);
    if (fit.Width != window->width() || fit.Height != window->height())
        window->resize(fit.Width, fit.Height);
}

void EnterLog(TCorvaForm& f, TCorva& e)
{
    // Noted before the thumbnail is switched off, so that LeaveLog can switch it back on.
    e.ThumbnailBeforeLog = e.ThumbnailMode;
    if (e.ThumbnailMode)
        e.Thumbnail(-1, -1, -1, -1);
    // Set before the other modes are left, so that their handlers already find the log mode on.
    e.SecurityLogMode = true;
    // Configuring, choosing cells on the grid and playing are each ended through their own
    // handler, as if the user had cancelled, so that their state is put away properly. At most one
    // branch runs.
    if (e.Configuring) {
        f.CancelConfigButtonClick(nullptr);
    } else if (e.GridMode) {
        // A variable is needed because the handler takes the key by reference and may change it.
        unsigned short escape = 27;
        f.StringGridKeyDown(f.StringGrid, escape, TShiftState());
    } else if (e.PlayerMode && f.Steps.LeavePlayer) {
        f.Steps.LeavePlayer(nullptr);
    }
    ShowLogControls(f, true);
    f.GridPanel->SetVisible(false);
    e.SetStatusMessage(true, LogStatus, 0, false, false, clWhite);
    f.EventLogPanel->SetVisible(true);
    FitPane(f, e);
    // Rows from an earlier visit are kept and shown again; only an empty list is read from the
    // database. The Refresh button forces a new read.
    if (f.CameraAlertList->Count() == 0)
        e.EventLog->LoadAlerts();
    f.ListViewTimer->SetEnabled(true);
}

// Undoes EnterLog. With a Sender the window also returns to its size from before the log,
// thumbnail included; with a null Sender it is only resized, and the note about the thumbnail
// stays for later.
void LeaveLog(TCorvaForm& f, TCorva& e, TObject* sender)
{
    HidePreview(f);
    // Forgets the row, so that the first mouse move on the next visit is taken as a new hover.
    f.HoveredAlertRow = -1;
    ShowLogControls(f, false);
    f.EventLogPanel->SetVisible(false);
    f.GridPanel->SetVisible(true);
    // Lifts the minimum FitPane set, which would otherwise keep the window from shrinking to the
    // sizes asked for below.
    f.Widget()->setMinimumSize(0, 0);
    // A cell selection still in progress is ended through the grid's own handler before the grid
    // goes back to normal use.
    if (f.StringGrid->SelectionMode)
        f.StringGridMouseUp(nullptr, TMouseButton::mbLeft, TShiftState(), 0, 0);
    f.StringGrid->SetGridLineWidth(e.Camera->Configuration->ShowGrid ? 1 : 0);
    e.SecurityLogMode = false;
    if (sender) {
        if (e.ThumbnailBeforeLog) {
            e.Thumbnail(-1, -1, -1, -1);
            e.ThumbnailBeforeLog = false;
        }
        if (e.ThumbnailMode) {
            e.ResizeWindow(e.ThumbnailWidth, e.ThumbnailHeight);
            // A negative coordinate means that no position was saved, and the window stays where
            // it is.
            if (e.ThumbnailLeft >= 0 && e.ThumbnailTop >= 0)
                f.Widget()->move(e.ThumbnailLeft, e.ThumbnailTop);
        } else {
            e.ResizeWindow(-1, -1);
        }
    } else {
        e.ResizeWindow(-1, -1);
    }
    e.SetStatusMessage(false);
}

// The check pictures from the row after the anchor to the clicked one take the anchor's; a plain
// click (or one whose anchor is gone) toggles the row and makes it the anchor.
void CheckRows(TListView& list, int clicked, bool shift)
{
    // The anchor is the row last toggled, kept in the list's Tag, with -1 for none. It may also
    // lie past the end once rows have been removed, hence the range check.
    const int anchor = static_cast<int>(list.Tag);
    if (!shift || anchor < 0 || anchor >= list.Count()) {
        TListItem* item = list.Item(clicked);
        item->SetImageIndex(item->ImageIndex() == CheckedPicture ? UncheckedPicture : CheckedPicture);
        list.Tag = clicked;
        return;
    }
    // With anchor 2 ticked, a Shift-click on row 5 ticks rows 2 to 5, and one on row 0 walks back
    // over 2, 1 and 0. The anchor stays put, so a second Shift-click stretches from the same row.
    const int picture = list.Item(anchor)->ImageIndex();
    const int step = clicked >= anchor ? 1 : -1;
    // Ends one step beyond the clicked row, so that row is included in either direction.
    for (int i = anchor; i != clicked + step; i += step)
        list.Item(i)->SetImageIndex(picture);
}

// The file the preview shows for a row: the trigger image of an alert, the first image of a
// recording, else (or when it is gone) the placeholder beside the program.
std::string PreviewFile(TListItem* item)
{
    std::string file;
    // Type 1 is an alert and type 2 a recording. Any other type, or a row without a record, leaves
    // the name empty and so ends at the placeholder.
    if (TAlert* alert = RecordOf(item)) {
        if (alert->Type == 1)
            file = ImageFileAt(*alert, alert->AlertTime);
        else if (alert->Type == 2)
            file = ImageFileAt(*alert, alert->StartTime);
    }
    if (file.empty() || !IsRegularFile(file))
        file = ProgramFolder() + "noimage.jpg";
    return file;
}

// The date and time column holds its longest text whole in the list's font: 146 pixels cut the
// time off in the fonts of a Linux desktop.
int DateTimeColumnWidth(TListView& list)
{
    const QFontMetrics metrics(list.Widget()->font());
    int widest = 0;
    for (int month = 1; month <= 12; ++month) {
        // One sample for each month, as month names differ in width. Day 28 exists in every month,
        // and the digits give two places to each part of the time. A date is whole days and a time
        // a fraction of one, so the sum is the moment.
        const TDateTime sample = EncodeDate(2000, month, 28).Val + EncodeTime(10, 58, 58, 0).Val;
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(FormatDateTime(LogDateFormat, sample))));
    }
    return std::max(DateTimeColumnMinWidth, widest + CellTextMargins);
}

// The images column holds the largest count of a recording whole in the list's font: 48 pixels cut
// a recording of 100,000 images to "1000...".
int CountColumnWidth(TListView& list)
{
    const QFontMetrics metrics(list.Widget()->font());
    int widestDigit = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        widestDigit = std::max(widestDigit, metrics.horizontalAdvance(QChar(digit)));
    // With digits 7 pixels wide this is 8 * 7 + 12 = 68. In a narrow font, say 4 pixels, the sum
    // is 44 and the minimum of 48 holds.
    return std::max(CountColumnMinWidth, CountColumnDigits * widestDigit + CellTextMargins);
}

// Loads the row's picture into the preview and places the window beside the pointer, just below
// the hovered row. A window already on screen only changes its picture and moves.
void ShowPreview(TCorvaForm& f, TCorva& e, TListItem* item, int x)
{
    TImagePreviewForm* preview = f.ImagePreviewForm;
    if (!preview)
        return;
    // The program's own reader, which refuses what would take ages to decode; a picture that
    // does not decode hides the preview rather than leave the last row's picture on show.
    const QImage picture = preview->PictureOf(PreviewFile(item));
    if (picture.isNull()) {
        HidePreview(f);
        return;
    }
    preview->PreviewImage->SetPicture(picture);
    QWidget* window = preview->Widget();
    // Showing and raising are done only when the preview is hidden, so that moving from row to row
    // does not restack the windows each time.
    if (!window->isVisible()) {
        if (e.Pinned)
            e.PinWindow(false);
        window->show();
        window->raise();
    }
    TListView& list = *f.CameraAlertList;
    // At least one row, as the count is divided by next. The row height is the list's height
    // shared among the visible rows and rounded: 400 pixels over 23 rows give 17.
    const int rows = std::max(1, list.VisibleRowCount());
    const int rowHeight = static_cast<int>(std::floor(list.Height() / static_cast<double>(rows) + 0.5));
    auto* area = dynamic_cast<QAbstractScrollArea*>(list.Widget());
    // In a scroll area the rows are drawn in the viewport, inside the frame, so the position has
    // to be mapped to the screen from there.
    QWidget* rowsPart = area ? area->viewport() : list.Widget();
    const QPoint at = rowsPart->mapToGlobal(QPoint(x, list.ItemTop(item->Index()) + rowHeight));
    // Set off to the right and below the row, so that the preview does not lie under the pointer
    // and cover the row being hovered.
    window->move(at.x() + 20, at.y());
}

// The hover ends: nothing selected, the default status, no preview.
void EndHover(TCorvaForm& f, TCorva& e)
{
    HidePreview(f);
    f.CameraAlertList->Widget()->unsetCursor();
    f.CameraAlertList->SetItemIndex(-1);
    e.SetStatusMessage(true, LogStatus, 0, false, false, clWhite);
}

void SetFilterTitleLook(TCorvaForm& f, bool hover)
{
    const bool shown = f.EventFilterOptionsPanel->Visible();
    // The picture's index is 2 for an open panel plus 1 for hover, so open and hovered is 3.
    // ConnectSecurityLog adds the pictures in that order.
    if (f.ShowHideImages)
        f.ShowHideEventFilterOptionsImage->SetFromList(*f.ShowHideImages, (shown ? 2 : 0) + (hover ? 1 : 0));
    f.ShowHideEventFilterOptionsLabel->SetFontColor(hover ? FilterHoverFont : FilterPlainFont);
    TFont font = f.ShowHideEventFilterOptionsLabel->Font();
    // Leaving the strip clears every font style, not only the underline.
    font.Style = hover ? (font.Style | fsUnderline) : 0;
    f.ShowHideEventFilterOptionsLabel->SetFont(font);
}

}  // namespace

// One handler for both ways: it opens the log when it is closed and closes it when it is open. The
// Sender matters only on leaving, where LeaveLog uses it to decide about the window's size.
void TCorvaForm::AlertHistoryButtonClick(TObject* Sender)
{
    Handler("TCorvaForm::AlertHistoryButtonClick", [&] {
        TCorva& e = *Corva;
        // These objects are undone in reverse order: the list is enabled and focused first, then
        // its update ends, then the cursor returns, and the window repaints last, with everything
        // in place.
        TRedrawHold hold(Widget());
        TCursorGuard busy;
        TListView& list = *CameraAlertList;
        TListUpdate update(list);
        list.SetEnabled(false);
        // As a destructor, this also runs when entering or leaving throws, so the list cannot stay
        // disabled. Enabling comes before the focus, which a disabled control does not accept.
        struct TRestore
        {
            TCorvaForm& f;
            ~TRestore()
            {
                f.CameraAlertList->SetEnabled(true);
                if (f.Corva->SecurityLogMode)
                    f.CameraAlertList->SetFocus();
            }
        } restore{*this};
        if (!e.SecurityLogMode)
            EnterLog(*this, e);
        else
            LeaveLog(*this, e, Sender);
    });
}

void TCorvaForm::CameraAlertListMouseMove(TObject*, TShiftState, int X, int Y)
{
    Handler("TCorvaForm::CameraAlertListMouseMove", [&] {
        TCorva& e = *Corva;
        if (!e.SecurityLogMode)
            return;
        TListView& list = *CameraAlertList;
        const int row = list.ItemAt(Y);
        // Mouse moves come in great numbers; only a change of row does any work. The picture is
        // therefore loaded once for each row entered.
        if (row == HoveredAlertRow)
            return;
        HoveredAlertRow = row;
        TListItem* item = row >= 0 ? list.Item(row) : nullptr;
        // Space below the rows (null item) and rows that cannot be played are treated alike: the
        // selection and the preview go.
        if (!HasPlayback(item)) {
            EndHover(*this, e);
            return;
        }
        {
            // The block ends the list's update before the preview is loaded and placed.
            TListUpdate update(list);
            list.Widget()->setCursor(Qt::PointingHandCursor);
            list.SetItemIndex(row);
            // Sub-items count from the second column, so 3, 4 and 5 are columns 4, 5 and 6: the
            // camera, the day, and the date and time.
            e.SetStatusMessage(true, item->SubItem(3) + " " + item->SubItem(4) + ", " + item->SubItem(5), 0, false,
                               false, clWhite);
        }
        if (ShowPreviewWindowCheckBox->Checked())
            ShowPreview(*this, e, item, X);
    });
}

// The hovered row is forgotten, so coming back to the same row shows its preview again. The row
// stays selected, which leaves the keys something to work on.
void TCorvaForm::CameraAlertListMouseLeave(TObject*)
{
    Handler("TCorvaForm::CameraAlertListMouseLeave", [&] {
        HoveredAlertRow = -1;
        HidePreview(*this);
    });
}

// Nothing happens on the press; a click takes effect on release, in CameraAlertListMouseUp.
void TCorvaForm::CameraAlertListMouseDown(TObject*, TMouseButton, TShiftState, int, int) {}

void TCorvaForm::CameraAlertListMouseUp(TObject*, TMouseButton, TShiftState Shift, int X, int Y)
{
    Handler("TCorvaForm::CameraAlertListMouseUp", [&] {
        TListView& list = *CameraAlertList;
        const int row = list.ItemAt(Y);
        // A release below the last row hits nothing.
        if (row < 0 || row >= list.Count())
            return;
        if (X <= FirstColumnWidth)
            CheckRows(list, row, (Shift & ssShift) != 0);
        else
            PlayAlertRow(row);
    });
}

// The keys of a desktop's list on the selected row: Space ticks it as a click on its box does
// (with Shift, the range from the anchor), Return plays it as a click on the row does.
void TCorvaForm::CameraAlertListKeyDown(TObject*, unsigned short& Key, TShiftState Shift)
{
    // Other keys pass through unchanged, so the list keeps its own handling of arrows and the
    // like.
    if (Key != vk::Space && Key != vk::Return)
        return;
    Handler("TCorvaForm::CameraAlertListKeyDown", [&] {
        TListView& list = *CameraAlertList;
        const int row = list.ItemIndex();
        if (row < 0 || row >= list.Count())
            return;
        // The key is remembered before it is set to 0, which marks it as used so that the list
        // does not act on it again. With no row selected it is not consumed.
        const bool space = Key == vk::Space;
        Key = 0;
        if (space)
            CheckRows(list, row, (Shift & ssShift) != 0);
        else
            PlayAlertRow(row);
    });
}

void TCorvaForm::PlayAlertRow(int row)
{
    TListView& list = *CameraAlertList;
    TListItem* item = list.Item(row);
    // The configuration panel is disabled while an alert is being processed, and serves here as
    // the sign of it.
    if (!ConfigPanel->Enabled()) {
        Dialogs().MessageBox("System is currently processing an Alert.", "Player Unavailable", TMsgIcon::Information,
                             TMsgButtons::Ok);
        return;
    }
    if (!HasPlayback(item))
        return;
    TCursorGuard busy;
    // Disabled while the player opens, so that a second click cannot start another one. The local
    // object enables the list again on every way out, exceptions included.
    list.SetEnabled(false);
    struct TEnable
    {
        TListView& list;
        ~TEnable() { list.SetEnabled(true); }
    } enable{list};
    TAlert* alert = RecordOf(item);
    // Only a stored alert with images, whose trigger lies among them, can be played: of 10 images
    // the trigger may be 0 to 9.
    const bool playable = alert && alert->RowId >= 0 && alert->Count > 0 && alert->TriggerIndex < alert->Count;
    const std::string first = playable ? ImageFileAt(*alert, alert->StartTime) : "";
    // Checked from left to right, so the player opens only once the first image is known to exist.
    // If any step fails the row loses its playback picture, and HasPlayback then keeps it from
    // being hovered or played again.
    if (first.empty() || !IsRegularFile(first) || !OpenPlayerOnAlert(item))
        item->SetSubItemImage(0, -1);
}

// Returns false when there is no record, the play button has no handler, or the images do not
// load; PlayAlertRow then takes the row's playback mark away.
bool TCorvaForm::OpenPlayerOnAlert(TListItem* item)
{
    // The player's pane opens (leaving the log, whose rows stay) with the row's images as its one
    // entry, held on the first.
    const TAlert* alert = RecordOf(item);
    if (!alert || !PlayButton->OnClick)
        return false;
    // The player is opened before the images are loaded, as they are shown in its pane.
    PlayButton->OnClick(nullptr);
    return Corva->LoadAlertImages(alert);
}

// Gives the camera column the width left over by the others, then lines the titles above up with
// the columns.
void TCorvaForm::CameraAlertListResize(TObject*)
{
    // While the pane is hidden its sizes mean nothing.
    if (!Corva || !EventLogPanel->Visible())
        return;
    TListView& list = *CameraAlertList;
    auto* area = dynamic_cast<QAbstractScrollArea*>(list.Widget());
    const int scrollBar = VerticalScrollBarWidth(&list);
    AlertScrollSpacePanel->SetBounds(AlertScrollSpacePanel->Left(), 0, scrollBar > 0 ? scrollBar - 2 : 0, 20);
    int fixedColumns = 0;
    for (int column = 0; column < list.ColumnCount(); ++column)
        if (column != CameraColumn)
            fixedColumns += list.Column(column)->Width();
    // With a list 700 wide, a 1-pixel frame, a scroll bar of 17 and 300 in the other columns, the
    // camera gets 700 - 2 - 17 - 300 = 381. Zero is the floor for a list too narrow for the rest.
    if (list.ColumnCount() > CameraColumn)
        list.Column(CameraColumn)->SetWidth(
            std::max(0, list.Width() - (area ? 2 * area->frameWidth() : 0) - scrollBar - fixedColumns));
    // The camera column already takes up what is left, so sideways scrolling is switched off.
    if (area)
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    EventSensorColumnTitle->SetBounds(EventSensorColumnTitle->Left(), 0, list.ColumnCount() > 4 ? list.Column(4)->Width() : 246,
                                      20);
    // The gap or overlap between the camera's title and the next one. If the camera's title ends
    // at 400 and the day's starts at 380, all later titles move by 20. Calling this again gives 0,
    // so repeated resizes do not add up. It is worked out before the loop, which moves the day's
    // title itself.
    const int shift = EventSensorColumnTitle->Left() + EventSensorColumnTitle->Width() - EventDayColumnTitle->Left();
    for (TControl* c : std::initializer_list<TControl*>{EventDayColumnTitle, EventDateTimeColumnTitle, EventNotifyColumnTitle,
                                                       EventNotifySaveColumnTitleImage, EventNotifyUploadColumnTitleImage,
                                                       EventNotifyRunColumnTitleImage, EventNotifyEmailColumnTitleImage,
                                                       EventNotifySMSColumnTitleImage, EventNotifySirenColumnTitleImage})
        c->SetBounds(c->Left() + shift, c->Top(), c->Width(), c->Height());
}

void TCorvaForm::DeleteCameraAlertButtonClick(TObject*)
{
    Handler("TCorvaForm::DeleteCameraAlertButtonClick", [&] {
        const TListView& list = *CameraAlertList;
        // Returns the focus from the button to the list on every way out, as long as the log is
        // showing.
        struct TFocus
        {
            TCorvaForm& f;
            ~TFocus()
            {
                if (f.EventLogPanel->Visible())
                    f.CameraAlertList->SetFocus();
            }
        } focus{*this};

        // Events are noted by their row ids, not by their place in the list, because the list may
        // have changed by the time the database is done.
        std::vector<std::pair<long long, long long>> checked;
        for (int i = 0; i < list.Count(); ++i)
            if (const TAlert* alert = RecordOf(list.Item(i)); alert && list.Item(i)->ImageIndex() == CheckedPicture)
                checked.emplace_back(alert->RowId, alert->SequenceRowId);
        // Runs now or later, so it looks at the list afresh and carries its own copy of the ids.
        const auto removeRows = [this, gone = std::set(checked.begin(), checked.end())] {
            TListView& list = *CameraAlertList;
            TListUpdate update(list);
            // The rows that stay are listed afresh: removing rows one by one from a long list costs
            // a pass over the rows below each.
            struct TKept
            {
                std::unique_ptr<TAlert> record;
                bool playable;
                int check;
            };
            std::vector<TKept> kept;
            for (int i = 0; i < list.Count(); ++i) {
                TListItem* item = list.Item(i);
                // Takes the record over from the item, whose pointer is then cleared so that it
                // has one owner. A record that is not kept is freed at the end of the pass.
                std::unique_ptr<TAlert> record(RecordOf(item));
                item->Data = nullptr;
                if (record && !gone.contains({record->RowId, record->SequenceRowId}))
                    kept.push_back({std::move(record), HasPlayback(item), item->ImageIndex()});
            }
            list.Clear();
            // Listed in the old order, each with its playback mark and tick as they were.
            for (auto& [record, playable, check] : kept)
                AddSecurityLogRow(list, std::move(record), false, playable)->SetImageIndex(check);
            // Row numbers have changed, so the remembered hover no longer means anything.
            HoveredAlertRow = -1;
            ResetPlayer(*this);
        };
        // With nothing ticked there is no change to store, so the database is left alone and the
        // list is rebuilt at once.
        if (checked.empty()) {
            removeRows();
            return;
        }
        // The rows go once the database has them disabled; rows checked meanwhile stay checked.
        ChangeEvents(*this, "TCorvaForm::DeleteCameraAlertButtonClick", "The checked events were not deleted",
                     [checked](TEventDatabase& db) { db.DisableEvents(checked); }, removeRows);
    });
}

// Hands over a change without any ids or filter. The rows are dropped only in the last callback,
// which runs after the database has accepted the change, so a refusal leaves the list untouched.
void TCorvaForm::ClearCameraAlertsButtonClick(TObject*)
{
    Handler("TCorvaForm::ClearCameraAlertsButtonClick", [&] {
        ChangeEvents(*this, "TCorvaForm::ClearCameraAlertsButtonClick", "The security log was not cleared",
                     [](TEventDatabase& db) { db.DisableAllEvents(); },
                     [this] {
                         FreeRows(*CameraAlertList);
                         HoveredAlertRow = -1;
                         ResetPlayer(*this);
                     });
    });
}

void TCorvaForm::RefreshCameraAlertsButtonClick(TObject*)
{
    Handler("TCorvaForm::RefreshCameraAlertsButtonClick", [&] {
        // The old rows go at once and the new ones come when the read is done, so the list is
        // empty in between.
        FreeRows(*CameraAlertList);
        HoveredAlertRow = -1;
        ResetPlayer(*this);
        Corva->EventLog->LoadAlerts();
    });
}

void TCorvaForm::EventLogColumnClick(TObject* Sender)
{
    Handler("TCorvaForm::EventLogColumnClick", [&] {
        TEventLog& log = *Corva->EventLog;
        // Key 0, the date and time, is also what any control not named below gives, such as the
        // spacer above the scroll bar.
        int key = 0;
        TCustomTitleBar* title = EventDateTimeColumnTitle;
        if (Sender == EventDayColumnTitle) {
            key = 1;
            title = EventDayColumnTitle;
        } else if (Sender == EventSensorColumnTitle) {
            key = 2;
            title = EventSensorColumnTitle;
        } else if (Sender == EventTypeColumnTitleImage || Sender == EventTypeColumnTitle) {
            key = 3;
            title = EventTypeColumnTitle;
        } else if (Sender == EventCountColumnTitle) {
            key = 4;
            title = EventCountColumnTitle;
        } else {
            // The "Notify" title and its six pictures all sort by the same key, 5, and light up
            // the one title.
            for (TObject* image :
                 std::initializer_list<TObject*>{EventNotifySaveColumnTitleImage, EventNotifyUploadColumnTitleImage,
                                                 EventNotifyRunColumnTitleImage, EventNotifyEmailColumnTitleImage,
                                                 EventNotifySMSColumnTitleImage, EventNotifySirenColumnTitleImage,
                                                 EventNotifyColumnTitle})
                if (Sender == image) {
                    key = 5;
                    title = EventNotifyColumnTitle;
                }
        }
        // The old title is made plain before SortTitle moves on, as afterwards it could no longer
        // be found.
        SetTitleColours(SortTitle, PlainTitleStart, PlainTitleEnd);
        log.SortKey = key;
        // A second click on the same title turns the order round; a new title starts ascending.
        // From date and time, one click on the day gives key 1 ascending, the next gives key 1
        // descending.
        if (title == SortTitle) {
            log.Descending = !log.Descending;
        } else {
            log.Descending = false;
            SortTitle = title;
        }
        if (log.Descending)
            SetTitleColours(title, SortDeep, SortLight);
        else
            SetTitleColours(title, SortLight, SortDeep);
        // The rows are not sorted in place: the log is read again, and LoadAlerts passes the new
        // key and direction along.
        RefreshCameraAlertsButtonClick(nullptr);
    });
}

void TCorvaForm::ShowHideEventsFilterTitleBarMouseMove(TObject*, TShiftState, int, int)
{
    Handler("TCorvaForm::ShowHideEventsFilterTitleBarMouseMove", [&] { SetFilterTitleLook(*this, true); });
}

void TCorvaForm::ShowHideEventsFilterTitleBarMouseLeave(TObject*)
{
    // The strip keeps its lit look while it has the keyboard's focus.
    Handler("TCorvaForm::ShowHideEventsFilterTitleBarMouseLeave",
            [&] { SetFilterTitleLook(*this, ShowHideEventsFilterTitleBar->Focused()); });
}

// Shows or hides the filter options. Hiding them does not switch the conditions off:
// ReadEventFilter goes by the check boxes, whether the panel is visible or not.
void TCorvaForm::ShowHideEventsFilterTitleBarClick(TObject*)
{
    Handler("TCorvaForm::ShowHideEventsFilterTitleBarClick", [&] {
        TPanel& panel = *EventFilterOptionsPanel;
        panel.SetVisible(!panel.Visible());
        const bool shown = panel.Visible();
        const std::string hint = std::string("Click to ") + (shown ? "hide" : "show") + " Event filtering options";
        for (TControl* c : std::initializer_list<TControl*>{ShowHideEventFilterOptionsImage,
                                                            ShowHideEventFilterOptionsLabel, ShowHideEventsFilterTitleBar})
            c->SetHint(hint);
        ShowHideEventFilterOptionsLabel->SetCaption(shown ? "Hide Filter Options" : "Show Filter Options");
        // Each opening sets the values back to their defaults, 0 to 1000 images and today's date,
        // but leaves the ticks that put them to use as they are.
        if (shown) {
            TypeFilterComboBox->SetItemIndex(0);
            CountLessFilterEdit->SetText("1000");
            CountMoreFilterEdit->SetText("0");
            const TDateTime now = Now();
            for (TDateTimePicker* picker : {BeforeTimeFilterDateTimePicker, AfterTimeFilterDateTimePicker})
                picker->SetDateTime(now.Val);
            // The date filters take whole days: from the first to the last millisecond.
            const double today = std::floor(now.Val);
            AfterDateFilterDateTimePicker->SetDateTime(today);
            BeforeDateFilterDateTimePicker->SetDateTime(today + EncodeTime(23, 59, 59, 999).Val);
        }
        // After the panel's change, because the arrow is chosen by whether the panel is visible.
        SetFilterTitleLook(*this, ShowHideEventsFilterTitleBar->Focused());
        if (shown)
            panel.SetFocus();
    });
}

void TCorvaForm::ShowPreviewWindowCheckBoxClick(TObject*)
{
    Handler("TCorvaForm::ShowPreviewWindowCheckBoxClick", [&] {
        CameraAlertList->SetFocus();
        // The hint stands in for the preview and would be in its way while previews are on.
        CameraAlertList->SetHint(ShowPreviewWindowCheckBox->Checked() ? "" : "Click on an alert to view its images");
        if (!ShowPreviewWindowCheckBox->Checked())
            HidePreview(*this);
    });
}

// Swaps the log for the camera grid so that the filter's cells can be picked there. The log mode
// stays on, and three of the main buttons serve as Save, Clear and Cancel meanwhile.
void TCorvaForm::SelectCellButtonClick(TObject*)
{
    Handler("TCorvaForm::SelectCellButtonClick", [&] {
        TCorva& e = *Corva;
        HidePreview(*this);
        EventLogPanel->SetVisible(false);
        GridPanel->SetVisible(true);
        for (TControl* c : std::initializer_list<TControl*>{PlayButton, AlertHistoryButton, HelpButton, ExitButton})
            c->SetVisible(false);
        StartStopButton->SetCaption("  Save");
        StartStopButton->SetHint("Save Selected Cells");
        TCorva::SetButtonGlyphs(StartStopButton, *ControlButtonImages, 20, 20, 19);
        ConfigButton->SetCaption("  Clear");
        ConfigButton->SetHint("Clear Selected Cells");
        TCorva::SetButtonGlyphs(ConfigButton, *ControlButtonImages, 24, 24, 23);
        ConfigButtonTile->SetHint(ConfigButton->Hint());
        SensitivityButton->SetCaption("  Cancel");
        SensitivityButton->SetHint("Cancel Selecting Cells");
        TCorva::SetButtonGlyphs(SensitivityButton, *ControlButtonImages, 12, 13, 14);
        SetGridButtonTile->SetHint(SensitivityButton->Hint());

        TCorvaStringGrid& grid = *StringGrid;
        e.GridMouseDown = false;
        // -1 stands for no cell, so that the end of an earlier drag is not taken for the start of
        // a new one.
        grid.SelectedCol = grid.SelectedRow = -1;
        grid.DragStart = grid.DragEnd = TGridCell{-1, -1};
        // A copy of the cells as they stood before the user starts changing them.
        e.SavedCellSelection = grid.SelectedCells;
        // The newest image, at Count - 1, becomes the backdrop for choosing cells; with an empty
        // buffer the grid keeps what it shows.
        if (e.ImageBuffer && e.ImageBuffer->Count() > 0) {
            TImage newest;
            e.ImageBuffer->GetBitmap(e.ImageBuffer->Count() - 1, newest);
            grid.SetBackgroundBitmap(newest);
        }
        grid.Widget()->setCursor(Qt::PointingHandCursor);
        grid.SetHint(CellHint);
        grid.SetColor(0x2D9600);
        // LeaveLog looks at this flag to end a selection that is still open.
        grid.SelectionMode = true;
        grid.SetFocus();
        e.ResizeWindow(-1, -1);
        e.SetStatusMessage(true, CellHint, 0, false, false, clWhite);
    });
}

void TCorvaForm::CountLessFilterEditKeyPress(TObject*, char& Key)
{
    // Lets through digits and Backspace (8); a key set to 0 is dropped. Both count boxes use this
    // handler.
    if (Key != 8 && (Key < '0' || Key > '9'))
        Key = 0;
}

// Sets the log up once: pictures, columns, titles and then handlers. The columns come before the
// titles, which are widened to match them, and the pictures before whatever shows one of them.
void TCorvaForm::ConnectSecurityLog()
{
    // The list's pictures: 1 notified, 2 playback, 3 and 4 the check box, 5 alert, 6 recording.
    auto* pictures = Adopt(std::make_unique<TImageList>(16, 16));
    QPixmap none(16, 16);  // index 0 is never shown, but holds its place
    none.fill(Qt::transparent);
    pictures->Add(none);
    pictures->Add(Glyph(TGlyph::Test, QColor(0x2D, 0x96, 0x00)));
    pictures->Add(Glyph(TGlyph::Start, QColor(0x0E, 0x78, 0xFC)));
    pictures->Add(CheckPicture(false));
    pictures->Add(CheckPicture(true));
    pictures->Add(Glyph(TGlyph::Log, QColor(0xCC, 0x22, 0x22)));
    pictures->Add(Glyph(TGlyph::Record, QColor(0x44, 0x44, 0x44)));
    auto* showHide = Adopt(std::make_unique<TImageList>(16, 16));
    // The outer loop is the panel's state and the inner one the hover, which gives the order
    // SetFilterTitleLook counts on: 0 closed, 1 closed and hovered, 2 open, 3 open and hovered.
    for (bool hide : {false, true})
        for (bool hover : {false, true})
            showHide->Add(ShowHidePicture(hide, hover));
    ShowHideImages = showHide;

    TListView& list = *CameraAlertList;
    list.SetSmallImages(pictures);
    list.AddColumn("", 17);
    list.AddColumn("", 16);
    list.AddColumn("", 16);
    // Measured in the list's own font, which must therefore be set by now.
    list.AddColumn("", CountColumnWidth(list), TAlignment::taRightJustify);
    list.AddColumn("", 246);
    list.AddColumn("", 35);
    list.AddColumn("", DateTimeColumnWidth(list));
    for (int i = 0; i < 6; ++i)
        list.AddColumn("", 19);
    // The images title takes its column's width and the camera's title starts after it (the titles
    // after the camera's follow its width as the list is sized).
    const int countWider = list.Column(CountColumn)->Width() - EventCountColumnTitle->Width();
    EventCountColumnTitle->SetBounds(EventCountColumnTitle->Left(), EventCountColumnTitle->Top(),
                                     EventCountColumnTitle->Width() + countWider, EventCountColumnTitle->Height());
    EventSensorColumnTitle->SetBounds(EventSensorColumnTitle->Left() + countWider, EventSensorColumnTitle->Top(),
                                      EventSensorColumnTitle->Width(), EventSensorColumnTitle->Height());
    // The date and time title takes its column's width and the notification titles move along.
    const int wider = list.Column(DateTimeColumn)->Width() - EventDateTimeColumnTitle->Width();
    EventDateTimeColumnTitle->SetBounds(EventDateTimeColumnTitle->Left(), EventDateTimeColumnTitle->Top(),
                                        EventDateTimeColumnTitle->Width() + wider, EventDateTimeColumnTitle->Height());
    for (TControl* c : std::initializer_list<TControl*>{EventNotifyColumnTitle, EventNotifySaveColumnTitleImage,
                                                       EventNotifyUploadColumnTitleImage, EventNotifyRunColumnTitleImage,
                                                       EventNotifyEmailColumnTitleImage, EventNotifySMSColumnTitleImage,
                                                       EventNotifySirenColumnTitleImage})
        c->SetBounds(c->Left() + wider, c->Top(), c->Width(), c->Height());
    // No anchor yet, so the first click toggles its row even with Shift held.
    list.Tag = -1;
    // Qt reports mouse moves without a pressed button only when tracking is on; without it the
    // hover preview would never start.
    if (auto* area = dynamic_cast<QAbstractScrollArea*>(list.Widget()))
        area->viewport()->setMouseTracking(true);

    // The order matters: ReadEventFilter takes the item's position plus 1 as the type.
    TypeFilterComboBox->SetItems({"Security Alerts", "Recorded Images"});
    TypeFilterComboBox->SetItemIndex(0);
    // The cameras are added by ShowAlerts once the log has been read.
    SensorsFilterComboBox->SetItems({"All"});
    SensorsFilterComboBox->SetItemIndex(0);

    for (TCustomTitleBar* title : {EventTypeColumnTitle, EventCountColumnTitle, EventSensorColumnTitle,
                                   EventDayColumnTitle, EventDateTimeColumnTitle, EventNotifyColumnTitle})
        SetTitleColours(title, PlainTitleStart, PlainTitleEnd);
    // The date and time is the sort title from the start, so a first click on it already reverses
    // the order. Its colours stay plain until a title is clicked.
    SortTitle = EventDateTimeColumnTitle;
    EventTypeColumnTitleImage->SetFromList(*pictures, AlertPicture);
    // Runs parallel to the array of title pictures below: entry i of one belongs to entry i of the
    // other.
    const TGlyph notifyGlyphs[] = {TGlyph::Images, TGlyph::Upload, TGlyph::Programs,
                                   TGlyph::Email,  TGlyph::Mobile, TGlyph::Output};
    TImageControl* notifyImages[] = {EventNotifySaveColumnTitleImage,  EventNotifyUploadColumnTitleImage,
                                     EventNotifyRunColumnTitleImage,   EventNotifyEmailColumnTitleImage,
                                     EventNotifySMSColumnTitleImage,   EventNotifySirenColumnTitleImage};
    auto* titleGlyphs = Adopt(std::make_unique<TImageList>(16, 16));
    for (int i = 0; i < 6; ++i) {
        titleGlyphs->Add(Glyph(notifyGlyphs[i], Qt::white));
        notifyImages[i]->SetFromList(*titleGlyphs, i);
    }
    ShowHideEventFilterOptionsImage->SetFromList(*showHide, 0);

    auto click = [this](void (TCorvaForm::*handler)(TObject*)) {
        return [this, handler](TObject* sender) { (this->*handler)(sender); };
    };
    AlertHistoryButton->OnClick = click(&TCorvaForm::AlertHistoryButtonClick);
    AlertHistoryButtonTile->OnClick = click(&TCorvaForm::AlertHistoryButtonClick);
    list.OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { CameraAlertListMouseMove(s, sh, x, y); };
    list.OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        CameraAlertListMouseDown(s, b, sh, x, y);
    };
    list.OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        CameraAlertListMouseUp(s, b, sh, x, y);
    };
    list.OnMouseLeave = click(&TCorvaForm::CameraAlertListMouseLeave);
    list.OnKeyDown = [this](TObject* s, unsigned short& key, TShiftState sh) { CameraAlertListKeyDown(s, key, sh); };
    list.OnResize = click(&TCorvaForm::CameraAlertListResize);
    DeleteCameraAlertButton->OnClick = click(&TCorvaForm::DeleteCameraAlertButtonClick);
    ClearCameraAlertsButton->OnClick = click(&TCorvaForm::ClearCameraAlertsButtonClick);
    RefreshCameraAlertsButton->OnClick = click(&TCorvaForm::RefreshCameraAlertsButtonClick);
    for (TControl* c : std::initializer_list<TControl*>{
             EventDateTimeColumnTitle, EventDayColumnTitle, EventSensorColumnTitle, EventTypeColumnTitle,
             EventTypeColumnTitleImage, EventCountColumnTitle, EventNotifyColumnTitle, EventNotifySaveColumnTitleImage,
             EventNotifyUploadColumnTitleImage, EventNotifyRunColumnTitleImage, EventNotifyEmailColumnTitleImage,
             EventNotifySMSColumnTitleImage, EventNotifySirenColumnTitleImage, CustomTitleBar1, AlertScrollSpacePanel})
        c->OnClick = click(&TCorvaForm::EventLogColumnClick);
    for (TControl* c : std::initializer_list<TControl*>{ShowHideEventsFilterTitleBar, ShowHideEventFilterOptionsLabel,
                                                        ShowHideEventFilterOptionsImage}) {
        c->OnClick = click(&TCorvaForm::ShowHideEventsFilterTitleBarClick);
        c->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) {
            ShowHideEventsFilterTitleBarMouseMove(s, sh, x, y);
        };
    }
    ShowHideEventsFilterTitleBar->OnMouseLeave = click(&TCorvaForm::ShowHideEventsFilterTitleBarMouseLeave);
    // The filter's strip is worked by key too: Tab stops at it, showing it as the mouse does, and
    // Space or Enter opens or closes the options.
    ShowHideEventsFilterTitleBar->SetTabStop(true);
    // Entering and leaving by key share one handler, as it only asks whether the strip has the
    // focus: on entering it lights up, on leaving it goes plain.
    ShowHideEventsFilterTitleBar->OnEnter = click(&TCorvaForm::ShowHideEventsFilterTitleBarMouseLeave);
    ShowHideEventsFilterTitleBar->OnExit = click(&TCorvaForm::ShowHideEventsFilterTitleBarMouseLeave);
    ShowHideEventsFilterTitleBar->OnKeyDown = [this](TObject* s, unsigned short& key, TShiftState shift) {
        // Only without modifier keys. The key is set to 0 so that it is not handled a second time.
        if ((key == vk::Space || key == vk::Return) && shift == 0) {
            key = 0;
            ShowHideEventsFilterTitleBarClick(s);
        }
    };
    ShowPreviewWindowCheckBox->OnClick = click(&TCorvaForm::ShowPreviewWindowCheckBoxClick);
    SelectCellButton->OnClick = click(&TCorvaForm::SelectCellButtonClick);
    CountLessFilterEdit->OnKeyPress = [this](TObject* s, char& key) { CountLessFilterEditKeyPress(s, key); };
    CountMoreFilterEdit->OnKeyPress = [this](TObject* s, char& key) { CountLessFilterEditKeyPress(s, key); };
}
