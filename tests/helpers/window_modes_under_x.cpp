// Drives the main window's modes on a real X server under a window manager and checks what the
// window manager did, from its own records (xprop, xwininfo); saves a picture of each mode.
//   qvhelper_window_modes_under_x <folder>
// Prints one line per check and exits 1 when one failed. Run by scripts/screenshot-modes.
#include "engine/corva.h"
#include "runtime/utility.h"
#include "window_pictures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <string>

namespace {

// Runs a tool of the X server's while the window keeps handling its events.
QString Run(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    while (!tool.waitForFinished(20))
        QApplication::processEvents();
    QApplication::processEvents();
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

// Lets the window manager answer: events handled for a while.
void Settle(int ms = 400)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

QString State(QWidget* window)
{
    return Run("xprop", {"-id", QString::number(window->winId()), "_NET_WM_STATE", "WM_STATE"});
}

QPoint Place(QWidget* window)
{
    const QString info = Run("xwininfo", {"-id", QString::number(window->winId())});
    const auto x = QRegularExpression("Absolute upper-left X:\\s+(-?\\d+)").match(info);
    const auto y = QRegularExpression("Absolute upper-left Y:\\s+(-?\\d+)").match(info);
    return {x.captured(1).toInt(), y.captured(1).toInt()};
}

QSize Size(QWidget* window)
{
    const QString info = Run("xwininfo", {"-id", QString::number(window->winId())});
    const auto w = QRegularExpression("Width:\\s+(\\d+)").match(info);
    const auto h = QRegularExpression("Height:\\s+(\\d+)").match(info);
    return {w.captured(1).toInt(), h.captured(1).toInt()};
}

bool Check(bool ok, const std::string& what)
{
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    std::fflush(stdout);
    return ok;
}

} // namespace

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
    Settle();
    bool ok = true;

    ok = qvtest::SavePicture(form, folder, "mode-normal") && ok;

    // Keep-above: the window manager's "above" state comes and goes with the pin.
    e.PinWindow(true);
    Settle();
    ok = Check(State(window).contains("_NET_WM_STATE_ABOVE"), "pinned: _NET_WM_STATE_ABOVE set") && ok;
    e.PinWindow(false);
    Settle();
    ok = Check(!State(window).contains("_NET_WM_STATE_ABOVE"), "unpinned: _NET_WM_STATE_ABOVE gone") && ok;

    // Dragging the title bar with the real pointer.
    const QPoint before = Place(window);
    const QPoint grab = form.TitlePanel->Widget()->mapToGlobal(QPoint(60, 12));
    Run("xdotool", {"mousemove", QString::number(grab.x()), QString::number(grab.y()), "mousedown", "1", "sleep",
                    "0.3", "mousemove", QString::number(grab.x() + 90), QString::number(grab.y() + 40), "sleep", "0.3",
                    "mouseup", "1"});
    Settle();
    const QPoint after = Place(window);
    ok = Check(after - before == QPoint(90, 40), "title drag: moved by (" + std::to_string(after.x() - before.x()) +
                                                     ", " + std::to_string(after.y() - before.y()) + "), 90, 40 asked") &&
         ok;

    // Maximise and restore.
    const QSize normal = Size(window);
    form.SysMaxButtonClick(form.SysMaxButton);
    Settle();
    const QString maximised = State(window);
    ok = Check(maximised.contains("_NET_WM_STATE_MAXIMIZED_VERT") && maximised.contains("_NET_WM_STATE_MAXIMIZED_HORZ"),
               "maximised: _NET_WM_STATE_MAXIMIZED_VERT and _HORZ set") &&
         ok;
    ok = Check(Size(window).width() > normal.width(), "maximised: wider than before") && ok;
    form.SysMaxButtonClick(form.SysMaxButton);
    Settle();
    const QSize restoredSize = Size(window);
    const QPoint restoredPlace = Place(window);
    ok = Check(!State(window).contains("MAXIMIZED"), "restored: normal state") && ok;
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
    Settle();
    const QString minimised = State(window);
    ok = Check(minimised.contains("Iconic") || minimised.contains("_NET_WM_STATE_HIDDEN"), "minimised: iconic") && ok;
    window->showNormal();
    window->activateWindow();
    Settle();
    ok = Check(!State(window).contains("Iconic"), "shown again: normal") && ok;

    e.StripWindow();
    Settle();
    ok = qvtest::SavePicture(form, folder, "mode-stripped") && ok;
    e.StripWindow();
    Settle();

    e.Thumbnail(-1, -1, -1, -1);
    Settle();
    ok = Check(Size(window) == QSize(2 * 4 + 320, 2 * 4 + 20 + 1 + 240), "thumbnail: 328 x 269") && ok;
    ok = qvtest::SavePicture(form, folder, "mode-thumbnail") && ok;
    e.Thumbnail(-1, -1, -1, -1);
    Settle();

    e.ShowHideConfigPanel();
    e.ShowHideConfigGroupBox(form.ConfigGeneralGroupBox, true);
    Settle();
    ok = qvtest::SavePicture(form, folder, "mode-configuration") && ok;
    e.ShowHideConfigPanel();
    Settle();
    form.Corva.reset();
    return ok ? 0 : 1;
}
