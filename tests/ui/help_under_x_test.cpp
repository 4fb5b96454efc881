// A new user finds help in the main window on a private X server with a window manager: the helper
// program qvhelper_help_under_x drives it with xdotool and reports each check. Skipped, with the
// reason, where the server, xdotool or the window manager is missing.
#include "x_session.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HelpUnderX, F1ALinkAnAreaAndContextHelpShowWhatANewUserLooksFor)
{
    qvtest::TXSession x;
    if (const std::string why = x.Start(); !why.empty())
        GTEST_SKIP() << why;
    if (const std::string why = x.StartWindowManager("openbox"); !why.empty())
        GTEST_SKIP() << why;
    const std::string report = x.RunHelper("help_under_x");
    for (const char* line : {"ok F1 opens the contents", "ok the link leads to the main window's page",
                             "ok a click on the area shows its popup", "ok home shows the contents",
                             "ok a click on the start button shows its popup", "ok the popup is beside the button",
                             "ok the popup lies whole on the screen", "ok back returns to the contents",
                             "ok the popup is as wide as its page"})
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
}

}  // namespace
