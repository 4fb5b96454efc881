// The camera display's mouse and the zoom buttons: the display doubles as the window's handle,
// chooses cells for the security log's filter, and the status bar's buttons zoom the picture.
#include "engine/corva.h"

#include "platform/atomic_file.h"
#include "platform/exception.h"
#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "platform/named_lock.h"
#include "runtime/shared/proc_reg_data.h"
#include "runtime/utility.h"
#include "toolkit/window_place.h"
#include "ui/pages/camera_zoom.h"
#include "video/camera.h"

#include <QApplication>
#include <QCursor>
#include <QRect>
#include <QWidget>

#include <algorithm>

namespace {

// Every cell of the rectangle between two corners, columns outer, rows inner, both ascending.
std::vector<TGridCell> CellsBetween(TGridCell a, TGridCell b)
{
    std::vector<TGridCell> cells;
    // Taking the smaller and larger of each coordinate lets a drag run in any direction: corners
    // (3,1) and (1,2) give (1,1), (1,2), (2,1), (2,2), (3,1), (3,2). Equal corners give that one
    // cell.
    for (int c = std::min(a.Column, b.Column); c <= std::max(a.Column, b.Column); ++c)
        for (int r = std::min(a.Row, b.Row); r <= std::max(a.Row, b.Row); ++r)
            cells.push_back({c, r});
    return cells;
}

TGridCell CellAt(const TCorvaStringGrid& grid, int x, int y)
{
    TGridCell cell;
    grid.MouseToCell(x, y, cell.Column, cell.Row);
    return cell;
}

// The first of the other copies' windows that holds the screen point; null for none.
const TWindowRect* OtherWindowAt(const std::vector<TWindowRect>& windows, QPoint point)
{
    // Right and Bottom are exclusive, so a point on the border of two adjoining windows belongs to
    // one of them. The result points into the list and is good only until the list is refilled.
    for (const TWindowRect& window : windows)
        if (point.x() >= window.Left && point.x() < window.Right && point.y() >= window.Top &&
            point.y() < window.Bottom)
            return &window;
    return nullptr;
}

// A point of the control under the mouse (the camera display without a sender) on the screen.
QPoint OnScreen(TObject* sender, TControl* display, int x, int y)
{
    const auto* control = dynamic_cast<TControl*>(sender);
    // X and Y are relative to the control that raised the event, so mapping them through the other
    // grid would shift the point.
    return (control ? control : display)->Widget()->mapToGlobal(QPoint(x, y));
}

} // namespace

void TCorvaForm::ReadOtherWindows()
{
    TCorva& e = *Corva;
    // Emptied before the early return, so that a copy without records keeps no drop targets from
    // an earlier drag.
    e.GridItems.clear();
    if (!e.ProcRegData)
        return;
    {
        // While another process holds the state file's lock, the records of the last tick do.
        NamedLockWaits tryOnly(false);
        e.ProcRegData->ReadFromRegistry();
    }
    // Looked up after the re-read, which rebuilds the record list; a pointer taken earlier would
    // not match this copy's record and its own window could become a target.
    const TProcRegData* own = e.GetProcRegData();
    for (const auto& record : e.ProcRegData->Records) {
        const TProcRegData::TRegData* data = record->RegData.get();
        if (record.get() == own || !data || !data->Running || data->Minimised || data->Handle == 0)
            continue;
        // In this window's pixels, as the pointer it is matched against.
        QRect rect;
        if (!OtherDisplayedRect(Widget(), static_cast<std::uint64_t>(data->Handle), rect))
            continue;  // not on this display, or gone
        // The edges are left plus width, not QRect::right(), which is one less: left 100 and width
        // 50 give Right 150, and the exclusive test in OtherWindowAt then covers pixels 100 to
        // 149.
        e.GridItems.push_back({data->InstanceId, static_cast<AppReceiverId>(data->Handle), rect.left(), rect.top(),
                               rect.left() + rect.width(), rect.top() + rect.height()});
    }
}

void TCorvaForm::ConnectDisplay()
{
    // Both grids share the mouse handlers, which keep the selection in StringGrid whichever grid
    // was used. The sender serves to map the pointer to the screen and, on release, to allow a
    // cell to be toggled.
    for (TCorvaStringGrid* grid : {StringGrid, PlayerImageGrid}) {
        grid->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
            StringGridMouseDown(s, b, sh, x, y);
        };
        grid->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { StringGridMouseMove(s, sh, x, y); };
        grid->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
            StringGridMouseUp(s, b, sh, x, y);
        };
    }
    StringGrid->OnDblClick = [this](TObject* s) { StringGridDblClick(s); };
    ZoomPlusButton->OnClick = [this](TObject* s) { ZoomPlusButtonClick(s); };
    ZoomMinusButton->OnClick = [this](TObject* s) { ZoomMinusButtonClick(s); };
}

void TCorvaForm::StringGridMouseDown(TObject*, TMouseButton Button, TShiftState Shift, int X, int Y)
{
    Handler("TCorvaForm::StringGridMouseDown", [&] {
        TCorvaStringGrid& grid = *StringGrid;
        if (grid.SelectionMode) {
            // Only a press with Shift begins a rectangle. A plain press changes nothing here; its
            // cell is toggled on release.
            if (Shift & ssShift) {
                grid.DragStart = CellAt(grid, X, Y);
                Corva->GridMouseDown = true;
            }
            return;
        }
        if (Button != TMouseButton::mbLeft)
            return;
        // Qt stacks override cursors, so this one must be popped once; StringGridMouseUp does it
        // where it clears displayDragging_.
        QApplication::setOverrideCursor(Qt::SizeAllCursor);
        displayDragging_ = true;
        // The press point stays fixed for the whole drag. Pressed at X 40, a move to 55 shifts the
        // window by 15, which puts the pointer at 40 in the display again.
        displayDragX_ = X;
        displayDragY_ = Y;
        // Read once for each drag: the moves and the drop test against this list instead of
        // reading the shared records at every mouse event.
        if (Corva->ThumbnailMode)
            ReadOtherWindows();
    });
}

void TCorvaForm::StringGridMouseMove(TObject* Sender, TShiftState Shift, int X, int Y)
{
    Handler("TCorvaForm::StringGridMouseMove", [&] {
        TCorvaStringGrid& grid = *StringGrid;
        if (grid.SelectionMode) {
            const TGridCell cell = CellAt(grid, X, Y);
            // Within one cell neither the highlight nor the rectangle can change, so the repaint
            // is spared.
            if (cell == hoverCell_)
                return;
            if (!(Shift & ssShift) || !Corva->GridMouseDown) {
                hoverCell_ = cell;
            } else {
                auto& chosen = grid.SelectedCells;
                // The previous rectangle is taken out before the new one goes in, so the selection
                // can shrink: from (1,1) dragged to (3,1) and back to (2,1), column 3 drops out
                // again.
                if (grid.DragEnd.Column >= 0)
                    for (const TGridCell& gone : CellsBetween(grid.DragStart, grid.DragEnd))
                        chosen.erase(std::remove(chosen.begin(), chosen.end(), gone), chosen.end());
                // Kept for the next move, which erases up to here, and for the release, which
                // tells a drag from a click by it.
                grid.DragEnd = cell;
                for (const TGridCell& added : CellsBetween(grid.DragStart, cell))
                    chosen.push_back(added);
                hoverCell_ = cell;
            }
            grid.Repaint();
            return;
        }
        QWidget* window = Widget()->window();
        if (!displayDragging_ || window->isMaximized())
            return;
        const QPoint pointer = OnScreen(Sender, StringGrid, X, Y);  // before the window moves
        // The grabbed point stays under the mouse.
        window->move(window->x() + X - displayDragX_, window->y() + Y - displayDragY_);
        // Lime marks that a release here would swap; the release applies the same test to the same
        // list.
        if (Corva->ThumbnailMode)
            FormPanel->SetFrameColor(OtherWindowAt(Corva->GridItems, pointer) ? clLime : Corva->FrameColor());
    });
}

void TCorvaForm::StringGridMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)
{
    Handler("TCorvaForm::StringGridMouseUp", [&] {
        TCorvaStringGrid& grid = *StringGrid;
        if (grid.SelectionMode) {
            const TGridCell cell = CellAt(grid, X, Y);
            Corva->GridMouseDown = false;
            // A Shift drag that reached a cell has already built its selection in the moves. A
            // plain click, or a Shift click without a drag, toggles a single cell; a null sender
            // only ends the drag.
            if ((!(Shift & ssShift) || grid.DragEnd.Column < 0) && Sender) {
                auto& chosen = grid.SelectedCells;
                const auto held = std::find(chosen.begin(), chosen.end(), hoverCell_);
                if (held != chosen.end())
                    chosen.erase(held);
                else if (cell.Column >= 0)
                    chosen.push_back(cell);
            }
            // Both corners are cleared so that the next drag's first move does not erase the
            // rectangle just finished.
            grid.DragStart = grid.DragEnd = TGridCell{};
            grid.Repaint();
            return;
        }
        // A release that ends no window drag must not pop a cursor that was never pushed.
        if (Button != TMouseButton::mbLeft || !displayDragging_)
            return;
        QApplication::restoreOverrideCursor();
        displayDragging_ = false;
        TCorva& e = *Corva;
        if (!e.ThumbnailMode)
            return;
        // Restored before the swap, which can poll for about a second and throws when the other
        // copy does not answer.
        FormPanel->SetFrameColor(e.FrameColor());
        // Dropped on another copy's tiled window: the two swap their places in the tiling.
        if (const TWindowRect* target = OtherWindowAt(e.GridItems, OnScreen(Sender, StringGrid, X, Y)))
            SwapTiledWindow(target->SlotNumber);
    });
}

void TCorvaForm::StringGridDblClick(TObject*)
{
    Handler("TCorvaForm::StringGridDblClick", [&] {
        TCorva& e = *Corva;
        if (e.ThumbnailMode) {
            // Out of the thumbnail and straight to the whole screen.
            e.Thumbnail(-1, -1, -1, -1);
            SysMaxButtonClick(nullptr);
        } else if (Widget()->window()->isMaximized()) {
            SysMaxButtonClick(nullptr);
        } else if (CopiesRunning() == 1) {
            e.Thumbnail(-1, -1, -1, -1);
        } else {
            // Only a request: the coordination timer does the tiling, and keeps the request for a
            // later tick while it cannot have the tile lock.
            e.TileRequest = true;
        }
    });
}

void TCorvaForm::ZoomPlusButtonClick(TObject* Sender)
{
    Zoom("TCorvaForm::ZoomPlusButtonClick", dynamic_cast<TControl*>(Sender), 0.2);
}

void TCorvaForm::ZoomMinusButtonClick(TObject* Sender)
{
    Zoom("TCorvaForm::ZoomMinusButtonClick", dynamic_cast<TControl*>(Sender), -0.2);
}

void TCorvaForm::Zoom(const char* where, TControl* button, double by)
{
    Handler(where, [&] {
        TCorva& e = *Corva;
        TCamera::TConfiguration& camera = *e.Camera->Configuration;
        // Rounded before and after the step because 0.2 has no exact binary form: three unrounded
        // steps from zero give 0.6000000000000001, and the limit tests below would miss.
        const double zoom = RoundZoom(camera.ZoomFactor);
        // Plus stops at 8.0 and minus at 0.2, so the factor never reaches zero: 0.4 steps down to
        // 0.2, and the next click does nothing.
        if (by > 0 ? zoom >= 8.0 : zoom <= 0.2)
            return;
        camera.ZoomFactor = RoundZoom(zoom + by);
        // Set before the resize, so it keeps the factor asked for even when ZoomFactor is reduced
        // to fit.
        camera.ChosenZoomFactor = camera.ZoomFactor;
        e.ResizeWindow(-1, -1);  // may take the factor back to fit the screen
        ShowZoom(*this, camera.ZoomFactor);
        // The resize can move the button away from the pointer; putting the pointer back on its
        // centre lets the user click again. A sender that is no control arrives as null and leaves
        // the pointer alone.
        if (button)
            QCursor::setPos(button->Widget()->mapToGlobal(button->Widget()->rect().center()));
        // Written after the resize, so the stored value is the factor in effect, not the chosen
        // one.
        e.WriteConfigurationValue("Camera", "Zoom Factor", ConfigurationRealText(camera.ZoomFactor));
    });
}
