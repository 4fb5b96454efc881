// The window's own buttons and moves: maximise, minimise, the modes' buttons, the requests to all
// copies, the title-bar drag, and keeping the window on the screen after a resize.
#include "engine/corva.h"

#include "runtime/shared/inst_reg_data.h"
#include "runtime/system/system_control.h"
#include "runtime/utility.h"
#include "notify/update_thread.h"
#include "toolkit/image_list.h"
#include "toolkit/tray_icon.h"
#include "toolkit/window_helpers.h"
#include "toolkit/window_place.h"
#include "ui/main/tile_scale.h"
#include "ui/main/title_bar_panel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// Pictures of SysImageList: maximise 0 to 2, restore 3 to 5 (inactive, active, disabled), the
// update check's "checking" picture 25.
constexpr int MaximiseGlyphs = 0;
constexpr int RestoreGlyphs = 3;

// The screen's area a window must stay in: the whole screen in kiosk mode, else the work area.
// Empty when it cannot be read.
QRect ScreenArea(const QWidget* window, bool kiosk)
{
    // A window that has no screen yet falls back to the primary one. The result is empty when
    // neither exists, and the callers test for that before they use it.
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return kiosk ? QRect(QPoint(0, 0), screen->geometry().size()) : screen->availableGeometry();
}

// Builds a zoom button's hint. The doubled backslash puts the two characters \n into the text, not
// a line break, so a scale of 3 gives: Reduce Window Size\n[Scaled by 3].
std::string ScaleHint(const char* what, int scale)
{
    return std::string(what) + "\\n[Scaled by " + std::to_string(scale) + "]";
}

} // namespace

// Needs every control and timer named here to exist, as none is checked for null. The closures
// hold a bare this, so the form must outlive any event that can reach them.
void TCorvaForm::ConnectWindowHandlers()
{
    // Gives several controls one member handler. The sender is passed on because a handler may
    // tell its callers apart, as SysMaxButtonClick does.
    const auto bind = [this](std::initializer_list<TControl*> controls, void (TCorvaForm::*handler)(TObject*)) {
        for (TControl* control : controls)
            control->OnClick = [this, handler](TObject* sender) { (this->*handler)(sender); };
    };
    bind({SysMaxButton, Office97Button15}, &TCorvaForm::SysMaxButtonClick);
    // A double click arrives with the bar as its sender, not SysMaxButton, so in thumbnail mode it
    // goes on to the maximise or restore branch of SysMaxButtonClick.
    for (TControl* bar : std::initializer_list<TControl*>{SysButtonPanel, TitlePanel, TitlePanelImage, TitleLabel})
        bar->OnDblClick = [this](TObject* sender) { SysMaxButtonClick(sender); };
    bind({SysMinButton, Office97Button13}, &TCorvaForm::SysMinButtonClick);
    bind({SysStripButton, ShowTopToolbarButton, Office97Button19}, &TCorvaForm::SysStripButtonClick);
    bind({SysThumbnailButton, Office97Button8}, &TCorvaForm::SysThumbnailButtonClick);
    bind({SysTileButton, Office97Button11, TileWindowsButton}, &TCorvaForm::SysTileButtonClick);
    bind({SysZoomOutButton}, &TCorvaForm::SysZoomOutButtonClick);
    bind({SysZoomInButton}, &TCorvaForm::SysZoomInButtonClick);
    bind({SysZoomRestoreButton}, &TCorvaForm::SysZoomRestoreButtonClick);
    bind({SysPinButton, Office97Button16}, &TCorvaForm::SysPinButtonClick);
    bind({SysLockButton, Office97Button17}, &TCorvaForm::SysLockButtonClick);
    bind({SysHelpButton, Office97Button14}, &TCorvaForm::SysHelpButtonClick);
    bind({SysUpdateButton, Office97Button18}, &TCorvaForm::SysUpdateButtonClick);
    bind({ShowWindowsButton}, &TCorvaForm::ShowWindowsButtonClick);
    bind({SysCloseAllButton, Office97Button9}, &TCorvaForm::SysCloseAllButtonClick);
    bind({SysBringAllToFrontButton, Office97Button10}, &TCorvaForm::SysBringAllToFrontButtonClick);
    bind({HelpButton, HelpButtonTile}, &TCorvaForm::HelpButtonClick);
#if QV_HAVE_TRAY
    TileAll1->OnClick = [this](TObject* sender) { SysTileButtonClick(sender); };
    LockWorkstation1->OnClick = [this](TObject* sender) { SysLockButtonClick(sender); };
    CheckforUpdates1->OnClick = [this](TObject* sender) { SysUpdateButtonClick(sender); };
    CloseAll1->OnClick = [this](TObject* sender) { SysCloseAllButtonClick(sender); };
    BringAlltoFront1->OnClick = [this](TObject* sender) { SysBringAllToFrontButtonClick(sender); };
    Help1->OnClick = [this](TObject* sender) { HelpButtonClick(sender); };
#endif

    FormPanel->OnResize = [this](TObject* sender) { FormPanelResize(sender); };
    TitlePanel->OnResize = [this](TObject* sender) { TitlePanelResize(sender); };
    // Kept off until FormPanelResize enables it; ResizeTimerTimer turns it off again at each tick,
    // so one resize leads to one check.
    ResizeTimer->SetEnabled(false);
    ResizeTimer->OnTimer = [this](TObject* sender) { ResizeTimerTimer(sender); };
    AlignDelayTimer->SetEnabled(false);
    AlignDelayTimer->Tag = 1;
    AlignDelayTimer->OnTimer = [this](TObject* sender) { AlignDelayTimerTimer(sender); };

    OnShow = [this](TObject* sender) { FormShow(sender); };
    OnHide = [this](TObject* sender) { FormHide(sender); };
    OnDeactivate = [this](TObject* sender) { FormDeactivate(sender); };
    std::vector<TControl*> titleBars{TitlePanel, TitlePanelImage, TitleLabel, SysButtonPanel};
    // Each settings page's header is a title bar too: dragging it moves the whole window.
    for (TGroupBox* page : ConfigPages())
        for (QObject* child : page->Widget()->children())
            if (auto* header = dynamic_cast<TTitleBarPanel*>(TControl::FromWidget(qobject_cast<QWidget*>(child)))) {
                titleBars.push_back(header);
                // Ends the search of this page only. TitleBarCount stops at one header per page in
                // the same way, so the two must change together.
                break;
            }
    for (TControl* bar : titleBars) {
        bar->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
            TitlePanelMouseDown(s, b, sh, x, y);
        };
        bar->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { TitlePanelMouseMove(s, sh, x, y); };
        bar->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
            TitlePanelMouseUp(s, b, sh, x, y);
        };
    }
}

// Counts the settings pages whose header can start a drag, at most one per page. The main window's
// own four bars are not included: four pages with a wired header and one without give 4.
int TCorvaForm::TitleBarCount() const
{
    int count = 0;
    for (TGroupBox* page : ConfigPages())
        for (QObject* child : page->Widget()->children())
            if (auto* header = dynamic_cast<TTitleBarPanel*>(TControl::FromWidget(qobject_cast<QWidget*>(child)));
                header && header->OnMouseDown) {
                ++count;
                break;
            }
    return count;
}

// ---------------------------------------------------------------------------------------------
// Maximise, minimise and the modes
// ---------------------------------------------------------------------------------------------

void TCorvaForm::RequestAlign()
{
    Handler("TCorvaForm::RequestAlign", [&] {
        const bool kiosk = Corva && Corva->KioskMode;
        const QRect area = ScreenArea(Widget(), kiosk);
        // With a work area that starts at row 0 and is 1040 high the limit is 1039; a kiosk screen
        // 1080 high gives 1080. An empty area leaves the earlier limit in place.
        if (!area.isEmpty())
            Widget()->setMaximumHeight(kiosk ? area.height() : area.bottom());  // bottom(): the last row, less one
    });
}

void TCorvaForm::SysMaxButtonClick(TObject* Sender)
{
    Handler("TCorvaForm::SysMaxButtonClick", [&] {
        TCorva& e = *Corva;
        QWidget* window = Widget();
        // The button itself takes this path in thumbnail mode. Stay-on-top is set again from
        // Pinned after the Thumbnail call, and the early return leaves the picture and hint alone.
        if (e.ThumbnailMode && Sender == SysMaxButton) {
            e.Thumbnail(-1, -1, -1, -1);
            SetStayOnTop(e.Pinned);
            BringToFront();
            return;
        }
        {
            // The inner braces end this object's life before the update() below, so the repaint is
            // requested once the hold is gone.
            TRedrawHeld held(FormPanel->Widget());
            if (window->isMaximized() || window->isMinimized()) {
                // The size saved at maximise: under a window manager the window still has its
                // maximised size here (the manager answers later), and asking for that size
                // kept the window filling the screen.
                const QSize normal = e.RestoreWidth > 0 && e.RestoreHeight > 0
                                         ? QSize(e.RestoreWidth, e.RestoreHeight)
                                         : window->normalGeometry().size();
                window->showNormal();
                window->move(e.RestoreLeft, e.RestoreTop);
                // In thumbnail mode only the place is restored. Otherwise the panel's minimum wins
                // over a smaller saved size: 300 saved with a minimum of 480 gives 480.
                if (!e.ThumbnailMode)
                    window->resize(std::max(normal.width(), FormPanel->MinWidth()),
                                   std::max(normal.height(), FormPanel->MinHeight()));
            } else {
                // Must be read before showMaximized(), after which the window may report its
                // maximised place and size. The restore branch above uses these four values.
                e.RestoreLeft = window->x();
                e.RestoreTop = window->y();
                e.RestoreWidth = window->width();
                e.RestoreHeight = window->height();
                // The height limit has to be in place before the window is maximised.
                RequestAlign();
                window->showMaximized();
            }
        }
        FormPanel->Widget()->update();
        if (e.ThumbnailMode)
            return;  // glyph and hint stay
        // Asks the window for its state instead of assuming that the request took effect.
        // Maximised gives pictures 3, 4 and 5, otherwise 0, 1 and 2.
        const bool maximised = window->isMaximized();
        TCorva::SetButtonGlyphs(SysMaxButton, *SysImageList, maximised ? RestoreGlyphs : MaximiseGlyphs,
                                (maximised ? RestoreGlyphs : MaximiseGlyphs) + 1,
                                (maximised ? RestoreGlyphs : MaximiseGlyphs) + 2);
        SysMaxButton->SetHint(maximised ? "Restore Window" : "Maximise Window");
    });
}

void TCorvaForm::SysMinButtonClick(TObject*)
{
    Handler("TCorvaForm::SysMinButtonClick", [&] {
        TCorva& e = *Corva;
        if (e.KioskMode)
            return;
        // Without a notification area a hidden window could not be reached again: it is
        // minimised instead.
        if (e.MinimizeToTray && TTrayIcon::Available())
            Hide();
        else
            Widget()->showMinimized();
    });
}

void TCorvaForm::SysStripButtonClick(TObject*)
{
    Handler("TCorvaForm::SysStripButtonClick", [&] { Corva->StripWindow(); });
}

void TCorvaForm::SysThumbnailButtonClick(TObject*)
{
    Handler("TCorvaForm::SysThumbnailButtonClick", [&] { Corva->Thumbnail(-1, -1, -1, -1); });
}

void TCorvaForm::SysTileButtonClick(TObject*)
{
    Handler("TCorvaForm::SysTileButtonClick", [&] {
        // A single copy has nothing to tile with, so the click goes to Thumbnail. Otherwise it
        // just raises a flag; no window is moved here.
        if (CopiesRunning() == 1)
            Corva->Thumbnail(-1, -1, -1, -1);
        else
            Corva->TileRequest = true;
    });
}

// Queues the step first and then tries to apply the queue. If that fails the step stays in
// tileSteps_, so a later call, such as the one from the next click, applies it in its turn.
void TCorvaForm::ScaleTile(const char* where, int step)
{
    Handler(where, [&] {
        tileSteps_.push_back(step);
        if (!MakeTileSteps())
            Corva->SetStatusMessage(true, "The window size changes once another copy releases the state file", 10);
    });
}

// Applies the queued steps to the stored scale. An empty queue counts as success; ScaleTile takes
// false to mean that another copy holds the state file.
bool TCorvaForm::MakeTileSteps()
{
    TCorva& e = *Corva;
    if (tileSteps_.empty())
        return true;
    // The record is read and written under one hold, so no other copy's write falls between.
    return e.UnderStateLockNow([&] {
        // The queue is emptied inside the hold, so a failed attempt to get it loses no step. The
        // clear() is needed because a moved-from vector has no guaranteed content.
        const std::vector<int> steps = std::move(tileSteps_);
        tileSteps_.clear();
        TInstRegData* record = e.GetInstRegData();
        if (!record || !record->RegData || !record->ReadFromRegistry())
            return;
        // A reference into the record: changing scale changes what WriteToRegistry stores.
        int& scale = record->RegData->WindowSize;
        bool asked = false;
        // Steps are applied in order and written once. From a stored 3, three reductions give 2,
        // then 1, and the third is skipped.
        for (const int step : steps) {
            // A scale out of range in the file steps from 1 (and never runs past the largest int).
            const int now = TileScaleOf(e.Log, record->RegData->InstanceId, scale);
            if (step < 0) {
                if (scale == 1)
                    continue;  // the smallest: nothing to re-tile
                // When the stored value was out of range, now differs from it and the result is 1.
                // A stored 0 is read as 1 and becomes 1, where now - 1 would give 0 again.
                scale = now == scale ? scale - 1 : 1;
            } else if (step > 0) {
                // At the upper limit the value stays as it is, but asked is still set, so the
                // windows are tiled again. Step 0 does the same when the scale is already 1.
                scale = std::min(now + 1, TCorva::MaxTileRows - 1);
            } else {
                scale = 1;
            }
            asked = true;
        }
        // Reached when every step was a reduction at scale 1: no tiling is requested and nothing
        // is written.
        if (!asked)
            return;
        e.TileRequest = true;
        // The hints change only after a successful write, so they do not show a scale that was not
        // stored.
        if (record->WriteToRegistry())
            ShowTileScale(scale);
    });
}

void TCorvaForm::ShowTileScale(int scale)
{
    SysZoomOutButton->SetHint(ScaleHint("Reduce Window Size", scale));
    SysZoomInButton->SetHint(ScaleHint("Increase Window Size", scale));
}

// Hands ScreenArea out as plain numbers. On false the four outputs keep their old values, so the
// result must be tested first.
bool TCorvaForm::UsableArea(bool kiosk, int& left, int& top, int& width, int& height) const
{
    const QRect area = ScreenArea(Widget(), kiosk);
    if (area.isEmpty())
        return false;
    left = area.left();
    top = area.top();
    width = area.width();
    height = area.height();
    return true;
}

// The sign of the step selects the action in MakeTileSteps: below zero reduces, above zero
// enlarges, and zero goes back to 1.
void TCorvaForm::SysZoomOutButtonClick(TObject*) { ScaleTile("TCorvaForm::SysZoomOutButtonClick", -1); }
void TCorvaForm::SysZoomInButtonClick(TObject*) { ScaleTile("TCorvaForm::SysZoomInButtonClick", 1); }
void TCorvaForm::SysZoomRestoreButtonClick(TObject*) { ScaleTile("TCorvaForm::SysZoomRestoreButtonClick", 0); }

void TCorvaForm::SysPinButtonClick(TObject*)
{
    Handler("TCorvaForm::SysPinButtonClick", [&] { Corva->PinWindow(!Corva->Pinned); });
}

void TCorvaForm::SysLockButtonClick(TObject*)
{
    SessionLockBackEnd().LockSession();
}

void TCorvaForm::SysHelpButtonClick(TObject*)
{
    Handler("TCorvaForm::SysHelpButtonClick", [&] { Corva->SetContextHelp(); });
}

// The title bar's button does what the general page's does.
void TCorvaForm::SysUpdateButtonClick(TObject* sender)
{
    CheckForUpdatesButtonClick(sender);
}

void TCorvaForm::ShowWindowsButtonClick(TObject*)
{
    Handler("TCorvaForm::ShowWindowsButtonClick", [&] { Corva->ShowAllRequested = true; });
}

// Raises the same flag as ShowWindowsButtonClick, so a change to how that flag is served affects
// both buttons.
void TCorvaForm::SysBringAllToFrontButtonClick(TObject*)
{
    Handler("TCorvaForm::SysBringAllToFrontButtonClick", [&] { Corva->ShowAllRequested = true; });
}

void TCorvaForm::SysCloseAllButtonClick(TObject*)
{
    Handler("TCorvaForm::SysCloseAllButtonClick", [&] {
        if (!Corva->KioskMode)
            Corva->CloseAllRequested = true;
    });
}

// ---------------------------------------------------------------------------------------------
// Resizing
// ---------------------------------------------------------------------------------------------

void TCorvaForm::FormPanelResize(TObject*)
{
    Handler("TCorvaForm::FormPanelResize", [&] {
        TCorva& e = *Corva;
        TTimer* scroll = e.TitleScrollTimer.get();
        // The hint is measured because the captions are blanked below and could not tell the
        // text's length. A scroll that is already running is not started again; it falls to the
        // next branch, which resets Tag to 0.
        if (scroll && !scroll->Enabled() && StatusLabel->TextWidth(StatusLabel->Hint()) > StatusLabel->TextRoom()) {
            scroll->Tag = 1;
            scroll->SetInterval(100);
            scroll->SetEnabled(true);
            StatusLabel->SetCentred(false);
            StatusLabel->SetCaption("");
            ConfigStatusLabel->SetCaption("");
        } else if (scroll) {
            scroll->Tag = 0;
        }
        // The window is not moved from inside its own resize event; the check waits for the timer.
        ResizeTimer->SetEnabled(true);
        if (ConfigPanel->Visible() || EventLogPanel->Visible())
            ListViewTimer->SetEnabled(true);
        if (e.ThumbnailMode)
            SysStartStopButton->SetBounds(1, 1, SysStartStopButton->Width(), SysStartStopButton->Height());
    });
}

void TCorvaForm::ResizeTimerTimer(TObject*)
{
    Handler("TCorvaForm::ResizeTimerTimer", [&] {
        // Stopped before anything else, so the early returns below also leave it off. A resize
        // caused by setGeometry can start it again.
        ResizeTimer->SetEnabled(false);
        QWidget* window = Widget();
        const QRect area = ScreenArea(window, Corva->KioskMode);
        if (area.width() <= 0 || area.height() <= 0)
            return;
        // Judged on where the window really is: Qt's record can join the size of a late answer
        // from the window manager (to a request since overtaken) with the window's current place,
        // and a window moved in on that record kept the old size and left its tiling cell.
        QRect shown;
        // Without a real position nothing is moved, since any correction would rest on a guess.
        if (!DisplayedRect(window, shown))
            return;
        QPoint place = shown.topLeft();
        // Computed as x plus width because QRect::right() and bottom() give the last pixel inside,
        // one less than the edge needed here.
        const int areaRight = area.x() + area.width(), areaBottom = area.y() + area.height();
        // With an area 1920 wide from 0, a window 400 wide at x 1700 ends at 2100 and is moved to
        // 1520.
        if (place.x() + shown.width() > areaRight)
            place.setX(areaRight - shown.width());
        if (place.y() + shown.height() > areaBottom)
            place.setY(areaBottom - shown.height());
        // Comes after the right and bottom corrections so that the top left corner wins for a
        // window too large to fit: 2000 wide on 1920 gives -80, then 0.
        place.setX(std::max(place.x(), 0));
        place.setY(std::max(place.y(), 0));
        // A window already in place gets no request, so the check does not set off further
        // resizes. The size passed is the one just measured.
        if (place != shown.topLeft())
            window->setGeometry(QRect(place, shown.size()));
    });
}

void TCorvaForm::TitlePanelResize(TObject*)
{
    Handler("TCorvaForm::TitlePanelResize", [&] {
        // Leaves 8 free at the right: a panel 300 wide with the label at 40 gives 252. A panel
        // narrower than that margin gives 0, not a negative width.
        TitleLabel->SetBounds(TitleLabel->Left(), TitleLabel->Top(),
                              std::max(0, TitlePanel->Width() - TitleLabel->Left() - 8), TitleLabel->Height());
    });
}

void TCorvaForm::AlignDelayTimerTimer(TObject*)
{
    if (AlignDelayTimer->Tag != 1)
        return;
    // Clearing Tag makes later ticks return at once until something sets it to 1 again.
    AlignDelayTimer->Tag = 0;
    AlignDelayTimer->SetEnabled(false);
}

// ---------------------------------------------------------------------------------------------
// Dragging the window by a title bar
// ---------------------------------------------------------------------------------------------

void TCorvaForm::TitlePanelMouseDown(TObject*, TMouseButton Button, TShiftState, int X, int Y)
{
    if (Button != TMouseButton::mbLeft || !Corva)
        return;
    // The grab point in the window's coordinates, from the pointer's place on the screen: the
    // press's own coordinates lag behind a window the window manager has not moved yet.
    (void)X;
    (void)Y;
    // With the pointer at (500, 300) and the window at (420, 280) the grab is (80, 20). When the
    // pointer reaches (530, 310), TitlePanelMouseMove puts the window at (450, 290).
    const QPoint grab = QCursor::pos() - Widget()->pos();
    Corva->TitleDragging = true;
    Corva->DragX = grab.x();
    Corva->DragY = grab.y();
}

void TCorvaForm::TitlePanelMouseMove(TObject*, TShiftState, int X, int Y)
{
    Handler("TCorvaForm::TitlePanelMouseMove", [&] {
        TCorva& e = *Corva;
        QWidget* window = Widget();
        // Moves without a grab are ignored, and a maximised window is not dragged out of its
        // place, although the drag itself stays open until the button is released.
        if (!e.TitleDragging || window->isMaximized())
            return;
        // The grab point stays under the pointer.
        (void)X;
        (void)Y;
        window->move(QCursor::pos() - QPoint(e.DragX, e.DragY));
    });
}

void TCorvaForm::TitlePanelMouseUp(TObject*, TMouseButton Button, TShiftState, int, int)
{
    if (Button == TMouseButton::mbLeft && Corva)
        Corva->TitleDragging = false;
}

// Ends the drag when the window loses activation, because the button's release may then go
// elsewhere and the window would keep following the pointer.
void TCorvaForm::FormDeactivate(TObject*)
{
    if (Corva)
        Corva->TitleDragging = false;
}
