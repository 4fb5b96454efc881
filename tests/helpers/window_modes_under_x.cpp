// Drives the main window's modes on a real X server under a window manager and checks what the
// window manager did, from its own records (xprop, xwininfo); saves a picture of each mode.
//   qvhelper_window_modes_under_x <folder>
// Prints one line per check and exits 1 when one failed. Run by scripts/screenshot-modes.
#include "engine/corva.h"
#include "runtime/utility.h"
#include "window_pictures.h"
#include "x_window_tools.h"

#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <string>

using qvtest::Check;
using qvtest::RunXTool;
using qvtest::SettleX;
using qvtest::WindowPlace;
using qvtest::WindowSize;
using qvtest::WindowState;

int main(int argc, char** argv)
{
    const QString folder = qvtest::PictureFolder(argc, argv);
    if (folder.isEmpty())
        return 2;
    QApplication app(argc, argv);
    QTemporaryDir data;
    if (!data.isValid())
        return 1;
    qvtest::PreparePictureRun(data);
    TUtility hub;
    TCorvaForm form;
    if (!qvtest::BuildPictureEngine(hub, form))
        return 1;
    TCorvaForm::TCorva& e = *form.Corva;
    QWidget* window = form.Widget();
    form.Show();
    e.ResizeWindow(-1, -1);
    window->move(120, 80);
    SettleX();
    bool ok = true;

    ok = qvtest::SavePicture(form, folder, "mode-normal") && ok;

    // Keep-above: the window manager's "above" state comes and goes with the pin.
    e.PinWindow(true);
    SettleX();
    ok = Check(WindowState(window).contains("_NET_WM_STATE_ABOVE"), "pinned: _NET_WM_STATE_ABOVE set") && ok;
    e.PinWindow(false);
    SettleX();
    ok = Check(!WindowState(window).contains("_NET_WM_STATE_ABOVE"), "unpinned: _NET_WM_STATE_ABOVE gone") && ok;

    // Dragging the title bar with the real pointer. xdotool and the X server count the screen's
    // pixels, two for each of Qt's at 200 %. A window as high as the screen is dragged sideways
    // only: restored from maximised, it would come back inside the screen.
    const double scale = window->devicePixelRatioF();
    const QPoint before = WindowPlace(window);
    const QPoint grab = form.TitlePanel->Widget()->mapToGlobal(QPoint(60, 12)) * scale;
    const int roomBelow = static_cast<int>(window->screen()->geometry().height() * scale) - before.y() -
                          WindowSize(window).height();
    const QPoint dragged(90, std::clamp(roomBelow, 0, 40));
    RunXTool("xdotool", {"mousemove", QString::number(grab.x()), QString::number(grab.y()), "mousedown", "1", "sleep",
                          "0.3", "mousemove", QString::number(grab.x() + dragged.x()),
                          QString::number(grab.y() + dragged.y()), "sleep", "0.3", "mouseup", "1"});
    SettleX();
    const QPoint after = WindowPlace(window);
    ok = Check(after - before == dragged, "title drag: moved by (" + std::to_string(after.x() - before.x()) + ", " +
                                              std::to_string(after.y() - before.y()) + "), " +
                                              std::to_string(dragged.x()) + ", " + std::to_string(dragged.y()) +
                                              " asked") &&
         ok;

    // Maximise and restore.
    const QSize normal = WindowSize(window);
    form.SysMaxButtonClick(form.SysMaxButton);
    SettleX();
    const QString maximised = WindowState(window);
    ok = Check(maximised.contains("_NET_WM_STATE_MAXIMIZED_VERT") && maximised.contains("_NET_WM_STATE_MAXIMIZED_HORZ"),
               "maximised: _NET_WM_STATE_MAXIMIZED_VERT and _HORZ set") &&
         ok;
    ok = Check(WindowSize(window).width() > normal.width(), "maximised: wider than before") && ok;
    ok = qvtest::SavePicture(form, folder, "mode-maximised") && ok;
    form.SysMaxButtonClick(form.SysMaxButton);
    SettleX();
    const QSize restoredSize = WindowSize(window);
    const QPoint restoredPlace = WindowPlace(window);
    ok = Check(!WindowState(window).contains("MAXIMIZED"), "restored: normal state") && ok;
    ok = Check(restoredSize == normal, "restored: size " + std::to_string(restoredSize.width()) + " x " +
                                           std::to_string(restoredSize.height()) + ", before " +
                                           std::to_string(normal.width()) + " x " + std::to_string(normal.height())) &&
         ok;
    ok = Check(restoredPlace == after, "restored: at " + std::to_string(restoredPlace.x()) + ", " +
                                           std::to_string(restoredPlace.y()) + ", before " + std::to_string(after.x()) +
                                           ", " + std::to_string(after.y())) &&
         ok;

    // Minimise (no tray here: minimised, not hidden) and back.
    e.MinimizeToTray = true;
    form.SysMinButtonClick(form.SysMinButton);
    SettleX();
    const QString minimised = WindowState(window);
    ok = Check(minimised.contains("Iconic") || minimised.contains("_NET_WM_STATE_HIDDEN"), "minimised: iconic") && ok;
    window->showNormal();
    window->activateWindow();
    SettleX();
    ok = Check(!WindowState(window).contains("Iconic"), "shown again: normal") && ok;

    e.StripWindow();
    SettleX();
    ok = qvtest::SavePicture(form, folder, "mode-stripped") && ok;
    e.StripWindow();
    SettleX();

    e.Thumbnail(-1, -1, -1, -1);
    SettleX();
    // The server counts the screen's pixels: two for each of Qt's at 200 % (QT_SCALE_FACTOR=2).
    const QSize thumbnail = QSize(2 * 4 + 320, 2 * 4 + 20 + 1 + 240) * window->devicePixelRatioF();
    ok = Check(WindowSize(window) == thumbnail, "thumbnail: " + std::to_string(thumbnail.width()) + " x " +
                                                    std::to_string(thumbnail.height())) &&
         ok;
    ok = qvtest::SavePicture(form, folder, "mode-thumbnail") && ok;
    e.Thumbnail(-1, -1, -1, -1);
    SettleX();

    e.ShowHideConfigPanel();
    e.ShowHideConfigGroupBox(form.ConfigGeneralGroupBox, true);
    SettleX();
    ok = qvtest::SavePicture(form, folder, "mode-configuration") && ok;
    e.ShowHideConfigPanel();
    SettleX();
    form.Corva.reset();
    return ok ? 0 : 1;
}
