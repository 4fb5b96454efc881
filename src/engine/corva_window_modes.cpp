// The window's modes: pinned on top, stripped to a tool bar, a small thumbnail among the other
// copies' windows, and the configuration pane in place of the camera display.
#include "engine/corva.h"

#include "platform/atomic_file.h"
#include "platform/exception.h"
#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "toolkit/align_layout.h"
#include "toolkit/image_list.h"
#include "toolkit/window_helpers.h"
#include "toolkit/window_place.h"
#include "video/camera.h"
#include "video/vl_ds_capture.h"
#include "video/vl_motion_detect.h"
#include "video/vl_motion_grid.h"

#include <QRect>
#include <QWidget>

#include <algorithm>
#include <initializer_list>

namespace {

// The hex digits run blue, green, red: in 0x0E78FC the low byte FC is red 252, 78 is green 120 and
// 0E is blue 14.
constexpr TColor HandleRunning = 0x00FF00;  // RGB 0, 255, 0
constexpr TColor HandleActive = 0x0E78FC;  // RGB 252, 120, 14
constexpr TColor HandleInactive = 0xB2B2B2;  // RGB 178, 178, 178
constexpr TColor GridShadow = 0x6A240A;  // RGB 10, 36, 106

// Pictures of ControlButtonImages for the Configure button: the camera display's and the pane's.
constexpr int ConfigureGlyphs = 6;
// Each constant is the first of three pictures in a row: active, inactive, disabled. The pane's
// are therefore 9, 10 and 11, and the display's 6, 7 and 8.
constexpr int DisplayGlyphs = 9;

// The size a docked strip takes along its side of the parent.
void SetDockSize(TControl* control, int size)
{
    // The widget must have a parent. A parent with no layout, or with one of another kind, fails
    // the cast and the size is left alone.
    if (auto* dock = dynamic_cast<TAlignLayout*>(control->Widget()->parentWidget()->layout()))
        dock->SetSize(control->Widget(), size);
}

void SetShown(std::initializer_list<TControl*> controls, bool visible)
{
    for (TControl* control : controls)
        control->SetVisible(visible);
}

} // namespace

void TCorvaForm::TCorva::SetButtonGlyphs(TGlyphButton* button, const TImageList& images, int active, int inactive,
                                         int disabled)
{
    button->SetGlyph(TGlyphState::Active, images.Picture(active).toImage());
    button->SetGlyph(TGlyphState::Inactive, images.Picture(inactive).toImage());
    // A negative index leaves the button's disabled picture as it was.
    if (disabled >= 0)
        button->SetGlyph(TGlyphState::Disabled, images.Picture(disabled).toImage());
    button->Widget()->update();
}

void TCorvaForm::TCorva::WriteConfigurationValue(const std::string& section, const std::string& key,
                                                 const std::string& value)
{
    if (!IsRegularFile(IniFile))
        return;
    // The file rests hidden and read-only, so it has to be made normal before the edit and put
    // back after it. A configuration file that does not exist is not created here.
    if (!SetFileNormal(IniFile))
        throw Exception("Unable to access Configuration File.");
    ::IniFile(IniFile).Edit([&](IniFile::Snapshot& ini) { ini.WriteString(section, key, value); });
    if (!SetFileHiddenReadOnly(IniFile))
        throw Exception("Unable to access Configuration File.");
}

bool TCorvaForm::TCorva::PinWindow(bool on)
{
    // Asking for the state the window already has counts as success and touches nothing.
    if (on == Pinned)
        return true;
    return GuardedReport("TCorvaForm::TCorva::PinWindow", [&] {
        TCorvaForm& f = *Form;
        Pinned = on;
        if (!ContextHelp)
            f.SysHelpButton->SetEnabled(true);
        // Pinned 0 to 2, unpinned 3 to 5: active, inactive, disabled.
        const int first = on ? 0 : 3;
        SetButtonGlyphs(f.SysPinButton, *f.PinImageList, first, first + 1, first + 2);
        f.SysPinButton->SetHint(on ? "Un-pin Window from on top of all other windows"
                                   : "Pin Window on top of all other windows");
        f.SetStayOnTop(on);
    });
}

// Toggles between the control column and the tool bar. ShowHideConfigPanel relies on this being a
// plain flip of Stripped that also redoes the whole layout. A thumbnail shows neither strip, so
// there the call does nothing.
void TCorvaForm::TCorva::StripWindow()
{
    GuardedReport("TCorvaForm::TCorva::StripWindow", [&] {
        if (ThumbnailMode)
            return;
        TCorvaForm& f = *Form;
        // The pane is left before Stripped flips, because the layout below is the camera
        // display's.
        if (Configuring && f.Steps.LeaveConfiguration)
            f.Steps.LeaveConfiguration(nullptr);
        Stripped = !Stripped;
        SetShown({f.ControlPanelBorder, f.ControlPanel}, !Stripped);
        // A hidden strip is docked at size 0 and gets its width back when shown. This comes before
        // ResizeWindow, which adds the column's width to the window when it is not stripped.
        SetDockSize(f.ControlPanel, Stripped ? 0 : 124);
        SetDockSize(f.ControlPanelBorder, Stripped ? 0 : 1);
        SetShown({f.ToolBarPanel, f.ToolBarBorder}, Stripped);
        SetShown({f.StatusBarPanelBorder, f.StatusBarPanel}, true);
        WriteConfigurationValue("General", "Stripped", Stripped ? "1" : "0");
        f.SysStripButton->Widget()->update();
        // The two sizes are used only as a thumbnail's, so -1 just asks for a fresh fit to the new
        // strips.
        ResizeWindow(-1, -1);
        if (Stripped) {
            // The status the window showed: the caption, or the whole text in the hint while the
            // caption scrolls a window of it. Outside a scroll the hint may hold the placeholder
            // that a redraw of the indicators leaves there.
            const bool scrolling = TitleScrollTimer && TitleScrollTimer->Enabled() && TitleScrollTimer->Tag > 0;
            const std::string shown = scrolling ? f.StatusLabel->Hint() : f.StatusLabel->Caption();
            if (shown.empty())
                SetStatusMessage(false, "", 0, false, false, clWhite);
            else
                SetStatusMessage(true, shown, 0, false, true, clWhite);
        }
    });
}

// Derives what is visible from ThumbnailMode, Stripped and Configuring without changing them, so
// callers must set the flags first. Thumbnail and ShowHideConfigGUI both use it, and calling it
// again with the same flags gives the same layout.
void TCorvaForm::TCorva::ApplyThumbnailLayout()
{
    TCorvaForm& f = *Form;
    const bool t = ThumbnailMode, s = Stripped;
    // This line and the next test Stripped in opposite ways, so the control column and the tool
    // bar are not shown together; a thumbnail or the open pane hides both.
    SetShown({f.ControlPanelBorder, f.ControlPanel}, !t && !s && !Configuring);
    SetShown({f.ToolBarBorder, f.ToolBarPanel}, s && !t && !Configuring);
    SetShown({f.StatusLabelBorder, f.StatusLabel, f.StatusBarPanelBorder, f.StatusBarPanel}, !t && !Configuring);
    SetShown({f.ApplicationImage, f.TitleLabel, f.TitlePanelImage, f.SysUpdateButton, f.SysPinButton, f.SysStripButton,
          f.DateTimeLabel, f.DateTimeLabelBorder},
         !t);
    SetShown({f.SysStartStopButton, f.SysBringAllToFrontButton, f.SysZoomOutButton, f.SysZoomInButton,
          f.SysZoomRestoreButton},
         t);
    if (f.StatusBarPanel->Visible())
        f.PackStatusBar();
    f.PlaceSysButtons(t);
    // ResizeWindow adds the title's height and twice the frame width to the picture, so these must
    // be set before it runs. A thumbnail's frame takes 2 * 4 = 8 pixels across instead of 12.
    SetDockSize(f.TitlePanelOuter, t ? 20 : 30);
    f.FormPanel->SetFrameWidth(t ? 4 : 6);
    f.FormPanel->SetHandleLength(t ? 16 : 24);
}

// Switches the thumbnail on or off, or puts it at a given place. Four negative arguments toggle
// the mode; one that is zero or more means the window is to be a thumbnail, and a negative one
// among them leaves that value open.
bool TCorvaForm::TCorva::Thumbnail(int top, int left, int width, int height)
{
    TCorvaForm& f = *Form;
    QWidget* window = f.Widget();
    // Judged on the window's real place: Qt's record of it can be one that never came about.
    const QRect asked(left, top, width, height);
    const bool placing = top >= 0 && left >= 0 && width >= 0 && height >= 0;
    if (QRect shown; placing && DisplayedRect(window, shown) && shown == asked)
        return true;
    return GuardedReport("TCorvaForm::TCorva::Thumbnail", [&] {
        if (Configuring) {
            if (f.Steps.LeaveConfiguration)
                f.Steps.LeaveConfiguration(nullptr);
        } else if (!ThumbnailMode) {
            // Only one of these modes is left, the first that holds and has a step set. A window
            // that is already a thumbnail skips this.
            if (PlayerMode && f.Steps.LeavePlayer)
                f.Steps.LeavePlayer(nullptr);
            else if (SecurityLogMode && f.Steps.LeaveSecurityLog)
                f.Steps.LeaveSecurityLog(nullptr);
            else if (GridMode && f.Steps.LeaveGrid)
                f.Steps.LeaveGrid(f.StringGrid);
        }
        if (window->isMaximized())
            f.SysMaxButtonClick(nullptr);
        else if (window->isMinimized())
            window->showNormal();

        const bool all = top < 0 && left < 0 && width < 0 && height < 0;
        // With -1 four times a thumbnail gives !(true && true) = false and goes back to full size;
        // a full window gives true. With a place given the result is true either way, so placing a
        // thumbnail twice does not turn it off.
        ThumbnailMode = !(all && ThumbnailMode);
        // Taken before the layout changes, as the centring further down needs the size the window
        // had.
        const int oldWidth = f.FormPanel->Width(), oldHeight = f.FormPanel->Height();
        // Redrawing is held rather than the window hidden: a hidden X11 window may come back where
        // the window manager chooses.
        TRedrawHeld held(window);
        ApplyThumbnailLayout();
        if (placing) {
            // Place and size in one request. One after the other, the window stood for a moment
            // at its new place with its old size, partly off the screen; the window manager's
            // answer to that came after the final size had been asked, and the check that keeps
            // a resized window on the screen then moved it back in with its old size.
            window->setMinimumSize(std::min(window->minimumWidth(), width), std::min(window->minimumHeight(), height));
            // Qt keeps a geometry within the widget's minimum size, which is why the minimum is
            // lowered first: with a least width of 320 and 200 asked, it becomes 200.
            window->setGeometry(asked);
        } else {
            if (top >= 0)
                window->move(window->x(), top);
            if (left >= 0)
                window->move(left, window->y());
        }
        ResizeWindow(width, height);
        // Comes after ResizeWindow, which sets a size of its own.
        if (placing)
            AskDisplayedRect(window, asked);
        f.SysStartStopButton->SetBounds(1, 1, f.SysStartStopButton->Width(), f.SysStartStopButton->Height());

        // Red is set elsewhere and must survive a change of mode. Otherwise running wins over
        // active, and active over inactive.
        if (f.FormPanel->HandleColor() != clRed)
            f.FormPanel->SetHandleColor(Running ? HandleRunning : f.Active() ? HandleActive : HandleInactive);
        // From y 100, a height going from 600 to 200 gives 100 - (200 - 600) / 2 = 300, so the
        // middle stays at 400.
        if (top < 0 && left < 0) {
            // The window shrinks or grows about its centre.
            const int newTop = window->y() - (window->height() - oldHeight) / 2;
            const int newLeft = window->x() - (window->width() - oldWidth) / 2;
            window->move(newLeft, newTop);
        }
        // Kept where the window ends up, so that a pane opened from the thumbnail returns to it.
        if (!PaneFromThumbnail) {
            // -1 stands for nothing kept. The sizes are those asked for, so they too can be -1 in
            // a thumbnail that was toggled on.
            ThumbnailLeft = ThumbnailMode ? window->x() : -1;
            ThumbnailTop = ThumbnailMode ? window->y() : -1;
            ThumbnailWidth = ThumbnailMode ? width : -1;
            ThumbnailHeight = ThumbnailMode ? height : -1;
        }
        f.SetStayOnTop(Pinned);
        if (window->isVisible())
            f.BringToFront();
        if (ThumbnailMode) {
            if (CancelCountdown > 0)
                f.SysStartStopButton->SetEnabled(true);
            SetStatusMessage(true, f.StatusLabel->Hint(), 0, false, true, clWhite);
        }
    });
}

// Swaps the camera display and the configuration pane. The flags are set first, because
// ShowHideConfigGUI and the resize after it lay the window out by them. Grid mode blocks the swap.
void TCorvaForm::TCorva::ShowHideConfigPanel()
{
    GuardedReport("TCorvaForm::TCorva::ShowHideConfigPanel", [&] {
        if (GridMode)
            return;
        TCorvaForm& f = *Form;
        TRedrawHeld held(f.Widget());
        // Visibility is read before the swap: a visible camera grid means that the pane is about
        // to open.
        if (f.GridPanel->Visible()) {
            Configuring = true;
            // Taken once here: the pages' own refills while editing must not move what Cancel
            // returns to.
            TakeListSnapshots();
            WriteConfigurationToPanel();
        } else {
            Configuring = false;
            Configured = true;
        }
        ShowHideConfigGUI();
        // ThumbnailMode is off at this point, so four times -1 turns it on again.
        // PaneFromThumbnail is cleared only afterwards: while it is set, Thumbnail does not
        // overwrite the place and size that are restored below. With the player open the return
        // waits.
        if (!Configuring && !PlayerMode && PaneFromThumbnail) {
            Thumbnail(-1, -1, -1, -1);
            PaneFromThumbnail = false;
        }
        if (ThumbnailMode) {
            ResizeWindow(ThumbnailWidth, ThumbnailHeight);
            if (ThumbnailLeft >= 0 && ThumbnailTop >= 0)
                f.Widget()->move(ThumbnailLeft, ThumbnailTop);
        } else {
            if (!Configuring) {
                // Stripping twice puts the current layout back.
                Stripped = !Stripped;
                // With Stripped false, the line above makes it true and this call makes it false
                // again, showing the control column on the way. Configuring is already false, so
                // the pane is not left a second time.
                StripWindow();
            }
            ResizeWindow(-1, -1);
        }
    });
}

// Flips both panels, so exactly one of them must be visible beforehand. It then sets the buttons
// and their menu items alike, and on the way back to the display also sizes the grid.
void TCorvaForm::TCorva::ShowHideConfigGUI()
{
    TCorvaForm& f = *Form;
    f.GridPanel->SetVisible(!f.GridPanel->Visible());
    f.ConfigPanel->SetVisible(!f.ConfigPanel->Visible());
    if (f.ConfigPanel->Visible()) {
        SetShown({f.ControlPanel, f.ControlPanelBorder, f.StatusLabelBorder, f.StatusLabel, f.StatusBarPanelBorder,
              f.StatusBarPanel, f.ToolBarPanel, f.ToolBarBorder},
             false);
        SetButtonGlyphs(f.ConfigButton, *f.ControlButtonImages, DisplayGlyphs, DisplayGlyphs + 1, DisplayGlyphs + 2);
        f.ConfigButton->SetCaption("  Display");
        f.ConfigButton->SetHint("Close Configuration Pane");
        f.ConfigButtonTile->SetHint("Close Configuration Pane");
        f.StartStopButton->SetEnabled(false);
        f.SensitivityButton->SetEnabled(false);
        f.Configure1->SetImageIndex(3);
        f.Configure1->SetCaption("Display");
        f.Configure1->SetHint("Close Configuration Pane");
        f.Start1->SetEnabled(false);
        f.Sensitivity1->SetEnabled(false);
        return;
    }

    // Configuring must be false by now, or the strips and the status bar would stay hidden.
    ApplyThumbnailLayout();
    // While cells are being selected the Configure button keeps the look it has; the menu item
    // below then copies whatever hint that is.
    if (!CellSelecting) {
        SetButtonGlyphs(f.ConfigButton, *f.ControlButtonImages, ConfigureGlyphs, ConfigureGlyphs + 1,
                        ConfigureGlyphs + 2);
        ShowConfigExitControls(false);
        f.ConfigButton->SetCaption("  Configure");
        f.ConfigButton->SetHint("Configure Quorvane Security System\\n(Camera will be stopped)");
        f.ConfigButtonTile->SetHint(f.ConfigButton->Hint());
    }
    f.Configure1->SetImageIndex(2);
    f.Configure1->SetCaption("Configure");
    f.Configure1->SetHint(f.ConfigButton->Hint());

    TCamera::TConfiguration& camera = *Camera->Configuration;
    const std::string device = f.VLDSCapture->DeviceName();
    // With no network camera and no capture device there is nothing to start, but Configure stays
    // enabled so that a camera can be chosen. The return keeps the notice from being overwritten
    // by the motion grid's cells.
    if (!GridMode && !CellSelecting && !camera.NetworkMode && (device.empty() || device == "None")) {
        f.StartStopButton->SetEnabled(false);
        f.ConfigButton->SetEnabled(true);
        f.SensitivityButton->SetEnabled(true);
        f.Start1->SetEnabled(false);
        f.Configure1->SetEnabled(true);
        f.Sensitivity1->SetEnabled(true);
        ShowNoCamera();
        return;
    }
    TCorvaStringGrid& grid = *f.StringGrid;
    const TVLMotionGrid& cells = f.VLMotionDetect->MotionGrid();
    // An empty motion grid still gives one cell, so that cell 0, 0 exists for the text set below.
    grid.SetColCount(std::max(1, static_cast<int>(cells.Cols())));
    grid.SetRowCount(std::max(1, static_cast<int>(cells.Rows())));
    if (CellSelecting)
        grid.ClearCells();
    else
        grid.SetCells(0, 0, "");
    // Font colour and shadow are set each time because ShowNoCamera may have left its silver and
    // gray behind; clearing cell 0, 0 above removes its text in the same way.
    TFont font = grid.Font();
    font.Color = clWhite;
    grid.SetFont(font);
    grid.SetShadowColor(GridShadow);

    if (GridMode) {
        for (TControl* c : std::initializer_list<TControl*>{f.StartStopButton, f.StartStopButtonTile,
                                                             f.SysStartStopButton, f.ConfigButton})
            c->SetEnabled(false);
        f.SensitivityButton->SetEnabled(true);
        f.Start1->SetEnabled(false);
        f.Configure1->SetEnabled(false);
        f.Sensitivity1->SetEnabled(true);
    } else if (f.SysCloseButton->Enabled()) {
        for (TControl* c : std::initializer_list<TControl*>{f.StartStopButton, f.StartStopButtonTile,
                                                             f.SysStartStopButton})
            c->SetEnabled(camera.Enabled);
        f.ConfigButton->SetEnabled(true);
        f.SensitivityButton->SetEnabled(true);
        f.Start1->SetEnabled(f.StartStopButton->Enabled());
        f.Configure1->SetEnabled(true);
        f.Sensitivity1->SetEnabled(true);
    }
}

// Turns the grid into a one-cell notice. The next pass of ShowHideConfigGUI that finds a camera
// restores the rows, columns, font and shadow.
void TCorvaForm::TCorva::ShowNoCamera()
{
    TCorvaStringGrid& grid = *Form->StringGrid;
    grid.SetColCount(1);
    grid.SetRowCount(1);
    grid.SetColor(clWhite);
    TFont font = grid.Font();
    font.Color = clSilver;
    grid.SetFont(font);
    grid.SetShadowColor(clGray);
    grid.SetCells(0, 0, "No Camera Selected...");
}
