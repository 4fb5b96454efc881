// Runs the main window with its engine on a real X server under a window manager and checks, from
// the X server's own records (xwininfo, xprop), one behaviour that only a window manager shows:
//   qvhelper_window_under_wm tray      the tray menu's "Hide Window" really hides (jwm's tray)
//   qvhelper_window_under_wm restore   restore after maximise returns the saved size and place
//   qvhelper_window_under_wm zoom      zoom up and down change the window's size
//   qvhelper_window_under_wm place     a thumbnail's place is taken where the window really is elsewhere
//   qvhelper_window_under_wm onscreen  the keep-on-screen check leaves a window that really is on it
//   qvhelper_window_under_wm scaled    at 200 % the window keeps its size and a tiling's place on the
//                                      server, two of its pixels for each of Qt's
//   qvhelper_window_under_wm pinnedbox a box asked for while the window is pinned lies above it and
//                                      takes the click on its button
// Prints one line per check and exits 1 when one failed. Every wait bounds only a hang.
#include "engine/corva.h"
#include "runtime/utility.h"
#include "toolkit/dialog_service.h"
#include "toolkit/glyph_button.h"
#include "toolkit/menu.h"
#include "toolkit/tray_icon.h"
#include "window_pictures.h"
#include "x_window_tools.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

using qvtest::Check;
using qvtest::SettleUntil;
using qvtest::Text;

namespace {

// The tray icon's own window, docked into the window manager's panel.
QWidget* TrayIconWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->inherits("QSystemTrayIconSys"))
            return window;
    return nullptr;
}

bool TrayHide(TCorvaForm& form)
{
    QWidget* window = form.Widget();
    bool ok = Check(SettleUntil([] { return TTrayIcon::Available(); }), "the window manager's tray is there");
    ok = Check(SettleUntil([&] { return qvtest::WindowViewable(window); }), "the window is shown") && ok;
    if (!ok)
        return false;
    // Twice: the second hide comes after a show from the tray, as a user goes back and forth.
    for (int round = 1; round <= 2; ++round) {
        const std::string n = " (" + std::to_string(round) + ")";
        form.ShowWindowCommand->Click();
        ok = Check(SettleUntil([&] { return !qvtest::WindowViewable(window); }),
                   "Hide Window: the window is unmapped" + n) &&
             ok;
        // What the window manager then does with it: a late map would show it again.
        qvtest::SettleX();
        ok = Check(!qvtest::WindowViewable(window) && !window->isVisible(), "Hide Window: it stays hidden" + n) && ok;
        ok = Check(form.ShowWindowCommand->Caption() == "Show Window", "the menu then offers \"Show Window\"" + n) &&
             ok;
        QWidget* icon = TrayIconWindow();
        ok = Check(icon && qvtest::WindowViewable(icon), "the tray icon stays in the tray" + n) && ok;
        form.ShowWindowCommand->Click();
        ok = Check(SettleUntil([&] { return qvtest::WindowViewable(window); }), "Show Window: shown again" + n) && ok;
        ok = Check(form.ShowWindowCommand->Caption() == "Hide Window", "the menu then offers \"Hide Window\"" + n) &&
             ok;
    }
    return ok;
}

bool RestoreAfterMaximise(TCorvaForm& form)
{
    QWidget* window = form.Widget();
    bool ok = Check(SettleUntil([&] { return qvtest::WindowViewable(window); }), "the window is shown");
    window->move(150, 90);
    qvtest::SettleX();
    const QSize normal = qvtest::WindowSize(window);
    const QPoint place = qvtest::WindowPlace(window);
    for (int round = 1; round <= 2; ++round) {
        const std::string n = " (" + std::to_string(round) + ")";
        form.SysMaxButtonClick(form.SysMaxButton);
        ok = Check(SettleUntil([&] { return qvtest::WindowState(window).contains("_NET_WM_STATE_MAXIMIZED_VERT"); }),
                   "maximised" + n) &&
             ok;
        form.SysMaxButtonClick(form.SysMaxButton);
        const bool back = SettleUntil([&] {
            return !qvtest::WindowState(window).contains("MAXIMIZED") && qvtest::WindowSize(window) == normal &&
                   qvtest::WindowPlace(window) == place;
        });
        // Whatever the window manager still had queued has arrived by now.
        qvtest::SettleX();
        const QSize size = qvtest::WindowSize(window);
        const QPoint at = qvtest::WindowPlace(window);
        ok = Check(back && size == normal && at == place, "restored to " + Text(size) + " at " + Text(at) +
                                                              ", before " + Text(normal) + " at " + Text(place) + n) &&
             ok;
    }
    return ok;
}

bool Zoom(TCorvaForm& form)
{
    QWidget* window = form.Widget();
    bool ok = Check(SettleUntil([&] { return qvtest::WindowViewable(window); }), "the window is shown");
    window->move(40, 40);
    qvtest::SettleX();
    const QSize before = qvtest::WindowSize(window);
    form.ZoomPlusButtonClick(form.ZoomPlusButton);
    QSize larger;
    ok = Check(SettleUntil([&] {
                   larger = qvtest::WindowSize(window);
                   return larger.width() > before.width() && larger.height() > before.height();
               }),
               "zoom up: " + Text(before) + " grew to " + Text(qvtest::WindowSize(window))) &&
         ok;
    form.ZoomMinusButtonClick(form.ZoomMinusButton);
    ok = Check(SettleUntil([&] { return qvtest::WindowSize(window) == before; }),
               "zoom down: back to " + Text(qvtest::WindowSize(window)) + ", before " + Text(before)) &&
         ok;
    return ok;
}

// A tiling's place asked again while the window is elsewhere than Qt's record says: moved there
// by someone else, and the window manager's answer not yet handled (as with a place asked before
// the window manager took the window on, which can be lost while Qt records it as done).
bool PlaceAskedAgain(TCorvaForm& form)
{
    QWidget* window = form.Widget();
    TCorvaForm::TCorva& e = *form.Corva;
    bool ok = Check(SettleUntil([&] { return qvtest::WindowViewable(window); }), "the window is shown");
    const QPoint place(200, 100);
    const QSize size(320, 240);
    const auto there = [&] { return qvtest::WindowPlace(window) == place && qvtest::WindowSize(window) == size; };
    const auto where = [&] { return Text(qvtest::WindowSize(window)) + " at " + Text(qvtest::WindowPlace(window)); };
    e.Thumbnail(place.y(), place.x(), size.width(), size.height());
    ok = Check(SettleUntil(there), "placed: " + where()) && ok;
    // No events are handled from the move to the request.
    const std::string move = "xdotool windowmove --sync " + std::to_string(window->winId()) + " 500 400";
    ok = Check(std::system(move.c_str()) == 0, "moved away by xdotool") && ok;
    e.Thumbnail(place.y(), place.x(), size.width(), size.height());
    ok = Check(SettleUntil(there), "asked again: " + where() + ", " + Text(size) + " at " + Text(place) + " asked") &&
         ok;
    return ok;
}

// The check that keeps a resized window on the screen, run while Qt's record still has the window
// hanging off the bottom and the window is in fact well on the screen (moved there by someone else,
// the window manager's answer not yet handled): the window stays where it is.
bool KeptOnScreen(TCorvaForm& form)
{
    QWidget* window = form.Widget();
    bool ok = Check(SettleUntil([&] { return qvtest::WindowViewable(window); }), "the window is shown");
    const QPoint place(100, 100);
    window->move(place);
    ok = Check(SettleUntil([&] { return qvtest::WindowPlace(window) == place; }), "at " + Text(place)) && ok;
    // No events are handled from here to the check.
    window->move(place.x(), 1024 - window->height() / 2);
    const std::string move = "xdotool windowmove --sync " + std::to_string(window->winId()) + " 100 100";
    ok = Check(std::system(move.c_str()) == 0, "moved back by xdotool") && ok;
    form.ResizeTimerTimer(form.ResizeTimer);
    qvtest::SettleX(1000);
    ok = Check(qvtest::WindowPlace(window) == place, "left at " + Text(qvtest::WindowPlace(window)) + ", was at " +
                                                         Text(place)) &&
         ok;
    return ok;
}

// At 200 % (QT_SCALE_FACTOR=2, set below) the X server counts two pixels for each of Qt's. The
// keep-on-screen check that follows every resize reads the window's place from the server: read
// as Qt's pixels, it doubled the window to 1554 wide on 1920 x 1080, where Qt's screen is 960
// wide. A tiling's place is asked of the server the same way.
bool KeptAtScale(TCorvaForm& form)
{
    QWidget* window = form.Widget();
    bool ok = Check(SettleUntil([&] { return qvtest::WindowViewable(window); }), "the window is shown");
    const QSize screen = window->screen()->geometry().size();
    // The keep-on-screen check runs on its timer after the window's first resize.
    qvtest::SettleX(1500);
    const QSize size = qvtest::WindowSize(window);
    const QPoint at = qvtest::WindowPlace(window);
    ok = Check(size == window->size() * 2 && window->width() <= screen.width() && window->height() <= screen.height() &&
                   at.x() >= 0 && at.y() >= 0 && at.x() + size.width() <= 2 * screen.width() &&
                   at.y() + size.height() <= 2 * screen.height(),
               "on the screen at 200 %: " + Text(size) + " at " + Text(at) + ", Qt's " + Text(window->size()) +
                   " of " + Text(screen)) &&
         ok;
    const QPoint place(60, 50);
    const QSize cell(200, 150);
    form.Corva->Thumbnail(place.y(), place.x(), cell.width(), cell.height());
    ok = Check(SettleUntil([&] {
                   return qvtest::WindowPlace(window) == place * 2 && qvtest::WindowSize(window) == cell * 2;
               }),
               "tiling's place at 200 %: " + Text(qvtest::WindowSize(window)) + " at " +
                   Text(qvtest::WindowPlace(window)) + ", " + Text(cell * 2) + " at " + Text(place * 2) + " asked") &&
         ok;
    return ok;
}


// The window's order among the others on the server, bottom first, as the window manager keeps it.
QStringList StackingOrder()
{
    const QString list = qvtest::RunXTool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    QStringList ids;
    for (const QString& id : list.section('#', 1).split(',', Qt::SkipEmptyParts))
        ids << QString::number(id.trimmed().toULongLong(nullptr, 16));
    return ids;
}

// A box asked for while the window is pinned above the others (the pin button, and context help
// pins it too) lies above the window: beneath it the box waited unseen, the click on its button
// went to the window, and the window, held by the box, answered nothing.
bool BoxAbovePinnedWindow(TCorvaForm& form)
{
    QWidget* window = form.Widget();
    bool ok = Check(SettleUntil([&] { return qvtest::WindowViewable(window); }), "the window is shown");
    // Where a box without a window of its own comes up: the screen's middle.
    const QRect screen = window->screen()->geometry();
    window->move(screen.center() - QPoint(window->width() / 2, window->height() / 2));
    ok = Check(qvtest::ClickOnWidget(form.SysPinButton->Widget()), "the pin button clicked") && ok;
    ok = Check(SettleUntil([&] { return qvtest::WindowState(window).contains("_NET_WM_STATE_ABOVE"); }),
               "pinned above the other windows") &&
         ok;
    bool shown = false;
    QTimer watch;
    watch.setInterval(100);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !qvtest::WindowViewable(box))
            return;
        watch.stop();
        shown = true;
        qvtest::SettleX();
        const QStringList order = StackingOrder();
        const qsizetype boxAt = order.indexOf(QString::number(box->winId()));
        const qsizetype windowAt = order.indexOf(QString::number(window->winId()));
        ok = Check(boxAt >= 0 && windowAt >= 0 && boxAt > windowAt,
                   "the box lies above the pinned window (" + std::to_string(boxAt) + " over " +
                       std::to_string(windowAt) + " from the bottom)") &&
             ok;
        const QPointer<QMessageBox> alive(box);
        qvtest::ClickOnWidget(box->buttons().value(0));
        ok = Check(SettleUntil([&] { return !alive || !alive->isVisible(); }, 5000),
                   "a click on the box's button closes it") &&
             ok;
        // A box the click missed goes all the same, so the run ends.
        if (alive && alive->isVisible())
            alive->done(0);
    });
    watch.start();
    Dialogs().MessageBox("Unable to check for updates.", "Update Error", TMsgIcon::Error, TMsgButtons::Ok);
    watch.stop();
    return Check(shown, "the box was shown") && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string check = argc > 1 ? argv[1] : "";
    if (check != "tray" && check != "restore" && check != "zoom" && check != "place" &&
        check != "onscreen" && check != "scaled" && check != "pinnedbox") {
        std::fprintf(stderr, "usage: %s tray|restore|zoom|place|onscreen|scaled|pinnedbox\n", argv[0]);
        return 2;
    }
    if (check == "scaled")
        qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    QTemporaryDir data;
    if (!data.isValid())
        return 1;
    qvtest::PreparePictureRun(data);
    TUtility hub;
    TCorvaForm form;
    if (!qvtest::BuildPictureEngine(hub, form))
        return 1;
    form.Show();
    form.Corva->ResizeWindow(-1, -1);
    bool ok = false;
    if (check == "tray")
        ok = TrayHide(form);
    else if (check == "restore")
        ok = RestoreAfterMaximise(form);
    else if (check == "place")
        ok = PlaceAskedAgain(form);
    else if (check == "onscreen")
        ok = KeptOnScreen(form);
    else if (check == "scaled")
        ok = KeptAtScale(form);
    else if (check == "pinnedbox")
        ok = BoxAbovePinnedWindow(form);
    else
        ok = Zoom(form);
    form.Corva.reset();
    return ok ? 0 : 1;
}
