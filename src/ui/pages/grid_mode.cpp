// Grid mode: the motion grid's sensitivities (0 to 9) edited in the cells of the camera display
// over the camera's last frame, saved by the second click of "Set Grid" and cancelled by Escape;
// and the keys that end the security log's cell selection.
#include "ui/main/corva_form.h"
#include "ui/main/corva_form_look.h"

#include "engine/corva.h"
#include "runtime/text_helpers.h"
#include "toolkit/dialog_service.h"
#include "toolkit/list_view.h"
#include "toolkit/panel.h"
#include "toolkit/timer.h"
#include "toolkit/virtual_keys.h"
#include "ui/controls/custom_canvas_frame.h"
#include "video/camera.h"
#include "video/corva_image_list.h"
#include "video/vl_ds_capture.h"
#include "video/vl_motion_detect.h"
#include "video/vl_motion_grid.h"

#include <QCursor>
#include <QWidget>

#include <algorithm>
#include <initializer_list>

namespace {

using TCorva = TCorvaForm::TCorva;

// Turns the camera display into an editor for the motion grid and back again.
// SensitivityButtonClick flips GridMode: the first click runs EnterGridMode, which stops a running
// camera and copies the motion grid into the cells, and the second runs SaveGridMode, which copies
// the cells back and writes the settings. Keys arrive in StringGridKeyDown, which leads to
// CancelGridMode or, while SelectionMode is on, to EndCellSelection. Saving and cancelling share
// LeaveGridDisplay, which empties the cells, so they must have been read before it runs. Running
// is passed back to StartStopCamera when the mode ends.
constexpr TColor GridModeGround = 0x2D9600;   // RGB 0, 150, 45: shows only where no picture lies
// TColor keeps blue in the high byte and red in the low one: 0x45C5EE is blue 0x45 (69), green
// 0xC5 (197) and red 0xEE (238).
constexpr TColor FrameGridThumbnail = 0x45C5EE;  // RGB 238, 197, 69
constexpr TColor FrameGrid = 0x91BBF5;           // RGB 245, 187, 145
constexpr TColor FrameInactive = 0xDDDDDD;
constexpr int MaxCellValue = 9;

constexpr const char* CancelHint = "Press ESC to cancel";
constexpr const char* DisplayHint = "Motion Activity";
// The doubled backslash puts a backslash and an n into the text, not a line break; the hint on the
// configure button is written the same way.
constexpr const char* SetGridHint = "Set values in motion detection mask grid\\n(Camera will be stopped)";

// The grid buttons, the tray item and the exit controls as grid mode shows them (saving: true)
// or as they are outside it.
void ShowGridControls(TCorvaForm& f, bool saving)
{
    ShowGridButtonGlyphs(f, saving);
    f.SensitivityButton->SetCaption(saving ? "  Save Grid" : "  Set Grid");
    f.Sensitivity1->SetCaption(saving ? "Save Grid" : "Set Grid...");
    const char* gridHint = saving ? "Save values in motion detection mask grid" : SetGridHint;
    f.SensitivityButton->SetHint(gridHint);
    f.SetGridButtonTile->SetHint(gridHint);
    f.ExitButton->SetCaption(saving ? "  Close" : "  Exit");
    f.Exit1->SetCaption(saving ? "Close" : "Exit");
    const char* exitHint = saving ? "Cancel Setting Grid" : "Exit Quorvane Security System";
    f.ExitButton->SetHint(exitHint);
    f.ExitButtonTile->SetHint(exitHint);
    f.Exit1->SetHint(exitHint);
    // The fill command writes straight into the display's cells, so it is enabled only while they
    // are being edited.
    f.GridValueCommand->SetEnabled(saving);
}

// Concerns the local device alone: in network mode the answer is false even when the device name
// is empty or "None".
bool NoCamera(TCorvaForm& f, const TCorva& e)
{
    const std::string device = f.VLDSCapture->DeviceName();
    return !e.Camera->Configuration->NetworkMode && (device.empty() || device == "None");
}

// The display back to the camera's activity after grid mode (saved or cancelled).
void LeaveGridDisplay(TCorvaForm& f, TCorva& e)
{
    TCorvaStringGrid& grid = *f.StringGrid;
    // Editing ends before the cells are cleared: closing the editor moves its pending text into
    // its cell, and ClearCells then has to remove that text too.
    grid.SetAllowEdit(false);
    grid.SetGridLineWidth(e.Camera->Configuration->ShowGrid ? 1 : 0);
    grid.SetHint(DisplayHint);
    grid.ClearCells();
    grid.SelectedCol = grid.SelectedRow = -1;
    if (NoCamera(f, e))
        e.ShowNoCamera();
    grid.SetColor(clWhite);
}

void PaintStatusPanels(TCorvaForm& f, const std::string& caption)
{
    for (TPanel* panel : {f.StatusPanel, f.StatusPanelTop}) {
        panel->SetColor(clInfoBk);
        panel->SetFontColor(clBlack);
        panel->SetCaption(caption);
    }
}

// The background of grid mode: the player's picture when its motion search was on, else the
// newest frame of the buffer.
void LayLastFrame(TCorvaForm& f, const TCorva& e, bool playerWasOpen)
{
    const TImage& played = f.PlayerImageGrid->BackgroundBitmap();
    // The button's handler asks the player to close before this runs, so playerWasOpen carries the
    // state from before. An empty player picture falls through to the buffer.
    if (playerWasOpen && f.EnableMotionSearchCheckBox->Checked() && !played.Empty()) {
        f.StringGrid->SetBackgroundBitmap(played);
        return;
    }
    // The newest frame has the last index, Count() - 1, so the count is tested first. With no
    // buffer or no frame the background is left as it was.
    if (e.ImageBuffer && e.ImageBuffer->Count() > 0) {
        TImage newest;
        e.ImageBuffer->GetBitmap(e.ImageBuffer->Count() - 1, newest);
        f.StringGrid->SetBackgroundBitmap(newest);
    }
}

void EnterGridMode(TCorvaForm& f, TCorva& e, bool playerWasOpen)
{
    // Noted before Thumbnail is called below, since CancelGridMode uses it to decide whether to
    // call Thumbnail again.
    e.PaneFromThumbnail = e.ThumbnailMode;
    if (e.ThumbnailMode)
        e.Thumbnail(-1, -1, -1, -1);
    ShowGridControls(f, true);
    if (e.Running) {
        // Running is not changed here, and saving and cancelling read it to decide what the camera
        // does next.
        e.StartStopCamera(false, true, true);
        e.ActivationCountdown = 0;
    }
    LayLastFrame(f, e, playerWasOpen);

    TCorvaStringGrid& grid = *f.StringGrid;
    const TVLMotionGrid& cells = f.VLMotionDetect->MotionGrid();
    const int cols = static_cast<int>(cells.Cols());
    const int rows = static_cast<int>(cells.Rows());
    // The display takes the motion grid's dimensions before it is filled, because the loops below
    // address the cells by those dimensions.
    if (grid.RowCount() != rows || grid.ColCount() != cols) {
        grid.SetColCount(cols);
        grid.SetRowCount(rows);
    }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            grid.SetCells(c, r, std::to_string(cells.GetItem(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(r))));
    grid.SetGridLineWidth(1);
    grid.SetColor(GridModeGround);
    grid.SetAllowEdit(true);
    grid.SelectedCol = grid.SelectedRow = -1;
    grid.SetHint(CancelHint);
    // Puts the mouse in the middle of the top left cell, the one the button's handler selects
    // next. A display 640 wide with 16 columns gives 640 / 16 / 2 = 20. The test also keeps an
    // empty grid from dividing by zero.
    if (cols > 0 && rows > 0)
        QCursor::setPos(grid.Widget()->mapToGlobal(QPoint(grid.Width() / cols / 2, grid.Height() / rows / 2)));

    e.SetStatusMessage(true, CancelHint, 0, false, false, clWhite);
    PaintStatusPanels(f, "Setting Grid");
    // An inactive window takes precedence over both grid colours; the thumbnail colour is
    // considered only for an active one.
    f.FormPanel->SetFrameColor(!f.Active() ? FrameInactive : e.ThumbnailMode ? FrameGridThumbnail : FrameGrid);
}

void SaveGridMode(TCorvaForm& f, TCorva& e)
{
    e.SetStatusMessage(false);
    ShowGridControls(f, false);
    TCorvaStringGrid& grid = *f.StringGrid;
    grid.SetAllowEdit(false);  // the editor's pending text goes into its cell first
    TVLMotionGrid& cells = f.VLMotionDetect->MotionGrid();
    for (int r = 0; r < grid.RowCount(); ++r)
        for (int c = 0; c < grid.ColCount(); ++c) {
            // What was typed is limited here and not while typing: 12 is saved as 9 and -3 as 0,
            // which also keeps the value within the byte it is cast to.
            const int value = std::clamp(StrToIntSafe(TrimText(grid.Cells(c, r))), 0, MaxCellValue);
            cells.SetItem(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(r), static_cast<std::uint8_t>(value));
        }
    // The review detector receives the same grid, so both detectors work with the saved values.
    f.VLMotionDetectReview->SetMotionGrid(cells);
    // The cells are emptied before the no-camera text goes in, so that the text stays.
    LeaveGridDisplay(f, e);
    e.WriteToIniFile();  // reports its own failure
    // A camera that was running when grid mode began is started again; one that was stopped is
    // passed false.
    e.StartStopCamera(e.Running, true, true);
}

void CancelGridMode(TCorvaForm& f, TCorva& e, TObject* sender)
{
    // On saving, the button's handler has already flipped the flag; Escape arrives here directly,
    // so it is cleared here, before the calls below. The motion grid itself is not written, which
    // is what drops the edits.
    e.GridMode = false;
    ShowGridControls(f, false);
    LeaveGridDisplay(f, e);
    // Focus goes to the button only when both it and its panel are visible.
    if (f.ControlPanel->Visible() && f.SensitivityButton->Visible())
        f.SensitivityButton->SetFocus();
    e.SetStatusMessage(false);
    if (e.PaneFromThumbnail) {
        e.Thumbnail(-1, -1, -1, -1);
        e.PaneFromThumbnail = false;
    }
    // Tested afresh and not as an else, because the Thumbnail call above may just have changed the
    // mode.
    if (e.ThumbnailMode) {
        e.ResizeWindow(e.ThumbnailWidth, e.ThumbnailHeight);
        // A negative coordinate means that the position is not applied: with -1 in either one the
        // window stays where it is.
        if (e.ThumbnailLeft >= 0 && e.ThumbnailTop >= 0)
            f.Widget()->move(e.ThumbnailLeft, e.ThumbnailTop);
    }
    // The key handler passes its sender on. A call without one leaves the camera untouched.
    if (sender)
        e.StartStopCamera(e.Running, false, true);
    f.StringGrid->Repaint();
}

// Escape (restore: the cells chosen before go back) or Enter ends the security log's cell
// selection and puts the control column back.
void EndCellSelection(TCorvaForm& f, TCorva& e, bool restore, TObject* sender)
{
    TCorvaStringGrid& grid = *f.StringGrid;
    // Cleared first, because StringGridKeyDown and the grid button choose their path by this flag.
    grid.SelectionMode = false;
    for (TControl* c : std::initializer_list<TControl*>{f.PlayButton, f.AlertHistoryButton, f.HelpButton, f.ExitButton})
        c->SetVisible(true);
    f.StartStopButton->SetCaption(e.Running ? "   Stop" : "   Start");
    for (TControl* c : std::initializer_list<TControl*>{f.StartStopButton, f.StartStopButtonTile, f.SysStartStopButton})
        c->SetHint("Start/Stop the Quorvane Security System");
    f.ConfigButton->SetCaption("  Configure");
    f.ConfigButton->SetHint("Configure Quorvane Security System\\n(Camera will be stopped)");
    // Copied from the button after its hint is set, so the tile and the button cannot differ.
    f.ConfigButtonTile->SetHint(f.ConfigButton->Hint());
    f.SensitivityButton->SetCaption("  Set Grid");
    f.SensitivityButton->SetHint("Set values in motion detection mask grid");
    f.SetGridButtonTile->SetHint(f.SensitivityButton->Hint());
    // Enter skips this and keeps the cells as they are now chosen.
    if (restore)
        grid.SelectedCells = e.SavedCellSelection;
    grid.Widget()->unsetCursor();
    grid.SetHint(DisplayHint);
    grid.SetColor(clWhite);
    f.GridPanel->SetVisible(false);
    if (NoCamera(f, e)) {
        e.ShowNoCamera();
    } else {
        const TVLMotionGrid& cells = f.VLMotionDetect->MotionGrid();
        grid.SetColCount(static_cast<int>(cells.Cols()));
        grid.SetRowCount(static_cast<int>(cells.Rows()));
        grid.ClearCells();
    }
    // With the log's mode off and no sender, the selection ends without bringing the log panel up.
    if (e.SecurityLogMode || sender) {
        f.EventLogPanel->SetVisible(true);
        e.SetStatusMessage(true, "Press ESC to close Security Log", 0, false, false, clWhite);
        f.CameraAlertList->SetFocus();
        f.ListViewTimer->SetEnabled(true);
    }
}

} // namespace

void TCorvaForm::SensitivityButtonClick(TObject* Sender)
{
    Handler("TCorvaForm::SensitivityButtonClick", [&] {
        TCorva& e = *Corva;
        // During cell selection the grid button serves as cancel: it sends Escape through the key
        // handler, which restores the earlier cells. The key is a local variable because the
        // handler takes it by reference.
        if (StringGrid->SelectionMode && (Sender == SensitivityButton || Sender == SetGridButtonTile)) {
            unsigned short escape = vk::Escape;
            StringGridKeyDown(StringGrid, escape, TShiftState());
            return;
        }
        // Read before LeavePlayer runs, as closing the player may change PlayerMode and
        // EnterGridMode needs the earlier state.
        const bool playerWasOpen = e.PlayerMode;
        if (!e.GridMode) {
            if (e.PlayerMode && Steps.LeavePlayer)
                Steps.LeavePlayer(nullptr);
            if (e.SecurityLogMode && Steps.LeaveSecurityLog)
                Steps.LeaveSecurityLog(nullptr);
        }
        e.GridMode = !e.GridMode;
        if (e.GridMode)
            EnterGridMode(*this, e, playerWasOpen);
        else
            SaveGridMode(*this, e);
        StringGrid->Repaint();
        // Entering has reset the selection to -1, so the first cell is selected before its editor
        // is asked for; the editor may be null.
        if (e.GridMode) {
            StringGrid->SelectCell(0, 0);
            if (TEdit* editor = StringGrid->CellEdit())
                editor->SetFocus();
        }
    });
}

void TCorvaForm::Sensitivity1Click(TObject*)
{
    Handler("TCorvaForm::Sensitivity1Click", [&] {
        if (!ApplicationVisible())
            ShowApplication();
        SensitivityButtonClick(nullptr);
    });
}

void TCorvaForm::GridValueCommandClick(TObject*)
{
    // In the standard guard: an exception must not leave a Qt slot.
    Handler("TCorvaForm::GridValueCommandClick", [&] {
        std::string answer;
        if (!Dialogs().InputBox("Change All Grid Cell Values", "Cell Value:", answer))
            return;
        answer = TrimText(answer);
        // Text that is no integer changes nothing, just like a cancelled dialog.
        if (!IsInteger(answer))
            return;
        const int value = StrToIntSafe(answer);
        // Limits the fill value by its text: -4 gives "0", 12 gives "9", and 7 goes in as typed.
        const std::string cell = value < 0 ? "0" : value > MaxCellValue ? "9" : answer;
        TCorvaStringGrid& grid = *StringGrid;
        for (int r = 0; r < grid.RowCount(); ++r)
            for (int c = 0; c < grid.ColCount(); ++c)
                grid.SetCells(c, r, cell);
        // An open editor holds its own text, which goes into its cell when editing ends. Without
        // this line that cell would get its old value back.
        if (TEdit* editor = grid.CellEdit())
            editor->SetText(cell);
        grid.Repaint();
    });
}

void TCorvaForm::StringGridKeyDown(TObject* Sender, unsigned short& Key, TShiftState)
{
    Handler("TCorvaForm::StringGridKeyDown", [&] {
        TCorva& e = *Corva;
        // Selection takes precedence over grid mode: while it is on, keys other than Escape and
        // Enter are ignored here, and none reaches the grid mode test below.
        if (StringGrid->SelectionMode) {
            if (Key == vk::Escape || Key == vk::Return)
                EndCellSelection(*this, e, Key == vk::Escape, Sender);
            return;
        }
        if (e.GridMode && Key == vk::Escape)
            CancelGridMode(*this, e, Sender);
    });
}
