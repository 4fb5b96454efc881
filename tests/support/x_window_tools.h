// What the programs that drive the main window on a real X server share: running the X tools
// (xprop, xwininfo, xdotool) while the window keeps handling its events, letting the window
// manager answer, reading its records of the window, and printing one line per check.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QWidget>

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

inline bool MoveTo(QPoint global)
{
    return XdoTool({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())});
}

inline bool ClickAt(QPoint global)
{
    return MoveTo(global) && XdoTool({"click", "1"});
}

// A click in the middle of the widget.
inline bool ClickOnWidget(QWidget* widget)
{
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
