// The main window under real window managers on a private X server: what only a window manager
// shows. The helper program qvhelper_window_under_wm runs the window there and reports each check
// from the X server's own records. Skipped, with the reason, where the server, xdotool or the
// window manager is missing.
#include "x_session.h"
#include "x_window_tools.h"

#include <gtest/gtest.h>

#include <QThread>

#include <string>
#include <vector>

namespace {

struct TUnderAWindowManager
{
    const char* Manager;  // jwm has a tray; openbox none
    const char* Check;    // the helper's argument
    std::vector<const char*> Lines;  // lines its report must hold
    const char* Screen = "1280x1024x24";
};

class WindowManagerTest : public ::testing::TestWithParam<TUnderAWindowManager>
{
};

TEST_P(WindowManagerTest, TheWindowManagerDoesWhatTheWindowAsked)
{
    const TUnderAWindowManager& c = GetParam();
    qvtest::TXSession x;
    if (const std::string why = x.Start(c.Screen); !why.empty())
        GTEST_SKIP() << why;
    if (const std::string why = x.StartWindowManager(c.Manager); !why.empty())
        GTEST_SKIP() << why;
    const std::string report = x.RunHelper("window_under_wm", {c.Check});
    for (const char* line : c.Lines)
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Checks, WindowManagerTest,
    ::testing::Values(
        // The tray menu's "Hide Window" unmaps the window and leaves the tray icon docked.
        TUnderAWindowManager{"jwm", "tray",
                             {"ok   Hide Window: the window is unmapped (2)", "ok   Hide Window: it stays hidden (2)",
                              "ok   the tray icon stays in the tray (2)", "ok   Show Window: shown again (2)"}},
        // Restore after maximise returns the size and place the window had.
        TUnderAWindowManager{"openbox", "restore", {"ok   maximised (2)", "ok   restored to"}},
        // Zoom up and down change the real window's size, and back.
        TUnderAWindowManager{"openbox", "zoom", {"ok   zoom up", "ok   zoom down"}},
        // A tiling's place asked where Qt's record has the window but the X server does not.
        TUnderAWindowManager{"openbox", "place", {"ok   placed", "ok   asked again"}},
        // The keep-on-screen check leaves a window alone that Qt's late record has hanging off.
        TUnderAWindowManager{"openbox", "onscreen", {"ok   moved back", "ok   left at 100, 100"}},
        // At 200 % the window's place on the server is two of its pixels for each of Qt's.
        TUnderAWindowManager{"openbox", "scaled", {"ok   on the screen at 200 %", "ok   tiling's place at 200 %"},
                             "1920x1080x24"},
        // A box shown while the window is pinned lies above it and takes the click on its button.
        TUnderAWindowManager{"openbox", "pinnedbox",
                             {"ok   pinned above the other windows", "ok   the box lies above the pinned window",
                              "ok   a click on the box's button closes it"}}),
    [](const ::testing::TestParamInfo<TUnderAWindowManager>& info) {
        return std::string(info.param.Manager) + "_" + info.param.Check;
    });

// The X tools are run while the window handles its events, and those events can reap a tool that
// has ended: the wait must end then too (it waited for good, and the helper hung under load).
TEST(XToolsTest, AToolReapedWhileEventsAreHandledEndsTheWait)
{
    const QString output = qvtest::RunXToolWith(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.1; echo done")}, [] {
        QThread::msleep(300);  // the tool has ended by now
        QCoreApplication::processEvents();
    });
    EXPECT_EQ(output, QStringLiteral("done\n"));
}

}  // namespace
