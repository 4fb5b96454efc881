// What the programs that drive the main window on a real X server share: running the X tools
// (xprop, xwininfo, xdotool) while the window keeps handling its events, letting the window
// manager answer, reading its records of the window, and printing one line per check.
#pragma once

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <string>

namespace qvtest {

// Runs a tool of the X server's while the window keeps handling its events; its output. The
// events handled in between can reap the tool, after which waitForFinished() answers false for
// good: the loop asks the process's state, and a minute bounds a hang.
template <class HandleEvents>
QString RunXToolWith(const QString& program, const QStringList& arguments, HandleEvents handleEvents)
{
    QProcess tool;
    tool.start(program, arguments);
    QElapsedTimer clock;
    clock.start();
    while (tool.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
        tool.waitForFinished(20);
        handleEvents();
    }
    if (tool.state() != QProcess::NotRunning) {
        tool.kill();
        tool.waitForFinished(1000);
    }
    handleEvents();
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

inline QString RunXTool(const QString& program, const QStringList& arguments)
{
    return RunXToolWith(program, arguments, [] { QApplication::processEvents(); });
}

// Lets the window manager answer: events handled for a while.
inline void SettleX(int ms = 400)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

// Handles events until the condition holds; false when it still does not after the limit,
// which bounds only a hang.
template <class Condition>
bool SettleUntil(Condition condition, int limitMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limitMs)
            return false;
        SettleX(50);
    }
    return true;
}

inline QString WindowState(QWidget* window)
{
    return RunXTool("xprop", {"-id", QString::number(window->winId()), "_NET_WM_STATE", "WM_STATE"});
}

inline QString WindowInfo(QWidget* window)
{
    return RunXTool("xwininfo", {"-id", QString::number(window->winId())});
}

inline QPoint WindowPlace(QWidget* window)
{
    const QString info = WindowInfo(window);
    const auto x = QRegularExpression("Absolute upper-left X:\\s+(-?\\d+)").match(info);
    const auto y = QRegularExpression("Absolute upper-left Y:\\s+(-?\\d+)").match(info);
    return {x.captured(1).toInt(), y.captured(1).toInt()};
}

inline QSize WindowSize(QWidget* window)
{
    const QString info = WindowInfo(window);
    const auto w = QRegularExpression("Width:\\s+(\\d+)").match(info);
    const auto h = QRegularExpression("Height:\\s+(\\d+)").match(info);
    return {w.captured(1).toInt(), h.captured(1).toInt()};
}

// The window shown where the window manager put it, and Qt told of the place: points reckoned
// from its widgets (mapToGlobal) are then where a click of xdotool lands. The manager places a new
// window after it is mapped, later still on a loaded machine.
inline bool Placed(QWidget* window)
{
    return window->windowHandle() && window->windowHandle()->isExposed() &&
           WindowPlace(window) == window->mapToGlobal(QPoint(0, 0)) * window->devicePixelRatioF();
}

// Whether the X server shows the window (mapped and viewable), as xwininfo reports it.
inline bool WindowViewable(QWidget* window)
{
    return WindowInfo(window).contains("IsViewable");
}

inline bool Check(bool ok, const std::string& what)
{
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    std::fflush(stdout);
    return ok;
}

// The walks of a user's session print "ok <what>" or "FAIL <what>: <detail>" and end with the
// count of failures.
inline int& WalkFailures()
{
    static int failures = 0;
    return failures;
}

inline void WalkCheck(bool held, const std::string& what, const std::string& detail = "")
{
    if (!held)
        ++WalkFailures();
    std::printf("%s %s%s%s\n", held ? "ok" : "FAIL", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    std::fflush(stdout);
}

// Runs xdotool, as a user's keyboard and mouse, while the window keeps handling its events; false
// when it fails or hangs.
inline bool XdoTool(const QStringList& args)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    if (!SettleUntil([&] { return tool.state() == QProcess::NotRunning; }, 60000))
        return false;
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// The X server counts the screen's pixels, Qt's points (two pixels a point at 200 %).
inline double XScale()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

// The pointer to a point of Qt's.
inline bool MoveTo(QPoint global)
{
    const QPoint pixel = global * XScale();
    return XdoTool({"mousemove", "--sync", QString::number(pixel.x()), QString::number(pixel.y())});
}

inline bool ClickAt(QPoint global)
{
    return MoveTo(global) && XdoTool({"click", "1"});
}

// Whether the X server has the window where Qt's record has it: until the answer to a move or a
// resize is handled, the widgets are laid out for a place the window no longer has.
inline bool WindowPlaceSettled(QWidget* window)
{
    const QString info = WindowInfo(window);
    const auto number = [&](const char* pattern) {
        return QRegularExpression(QString::fromLatin1(pattern) + "\\s+(-?\\d+)").match(info).captured(1).toInt();
    };
    const double scale = window->devicePixelRatioF();
    const QRect geometry = window->geometry();
    return QRect(number("Absolute upper-left X:"), number("Absolute upper-left Y:"), number("Width:"),
                 number("Height:")) == QRect(geometry.topLeft() * scale, geometry.size() * scale);
}

// A click in the middle of the widget, given once the pointer rests over it on a window the X
// server shows where Qt has it: a window still being placed or laid out would take the click
// elsewhere. A widget that never comes under the pointer is clicked after 20 s all the same, with
// the reason on standard output.
inline bool ClickOnWidget(QWidget* widget)
{
    QElapsedTimer clock;
    clock.start();
    QPoint at;
    QWidget* under = nullptr;
    while (clock.elapsed() < 20000) {
        // A window whose record stays apart from the server's (5 s) is clicked on the pointer's
        // check alone.
        if (!widget->isVisible() || (clock.elapsed() < 5000 && !WindowPlaceSettled(widget->window()))) {
            SettleX(50);
            continue;
        }
        at = widget->mapToGlobal(widget->rect().center());
        if (!MoveTo(at))
            return false;
        QApplication::processEvents();
        under = QApplication::widgetAt(QCursor::pos());
        if (QCursor::pos() == at && widget->mapToGlobal(widget->rect().center()) == at &&
            (under == widget || widget->isAncestorOf(under)))
            return XdoTool({"click", "1"});
        SettleX(50);
    }
    std::printf("the pointer never rested on %s at %d,%d (%s was there); clicked there all the same\n",
                widget->objectName().toLocal8Bit().constData(), at.x(), at.y(),
                under ? under->objectName().toLocal8Bit().constData() : "nothing");
    return ClickAt(widget->mapToGlobal(widget->rect().center()));
}

// Keys pressed as a user types them ("shift+F1", "ctrl+a"), with no modifier held from before.
inline bool PressKeys(const QString& keys)
{
    return XdoTool({"key", "--clearmodifiers", keys});
}

inline std::string Text(QSize size)
{
    return std::to_string(size.width()) + " x " + std::to_string(size.height());
}

inline std::string Text(QPoint place)
{
    return std::to_string(place.x()) + ", " + std::to_string(place.y());
}

}  // namespace qvtest
