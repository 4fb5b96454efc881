// A new author writes help with the real main window on a private X server with a window manager:
// the helper program qvhelper_authoring_under_x drives it with xdotool and reports each check.
// Skipped, with the reason, where the server, xdotool or the window manager is missing.
#include "x_session.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AuthoringUnderX, ContextHelpOpensTheAuthoringWindowAndAPopupAndAPageAreWritten)
{
    qvtest::TXSession x;
    if (const std::string why = x.Start(); !why.empty())
        GTEST_SKIP() << why;
    if (const std::string why = x.StartWindowManager("openbox"); !why.empty())
        GTEST_SKIP() << why;
    const std::string report = x.RunHelper("authoring_under_x");
    for (const char* line : {"ok Help Authoring is on", "ok a click on the start button opens the authoring window for it",
                             "ok the button is selected on the picture",
                             "ok Save writes the popup with the title and both lines", "ok Preview shows the popup",
                             "ok the preview lies over the authoring window", "ok the page's links are listed",
                             "ok Add Link puts the button's area with its title in the map",
                             "ok Mark Links marks the links", "ok View Page shows the page"})
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
}

}  // namespace
