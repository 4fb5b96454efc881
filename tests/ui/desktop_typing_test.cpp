// The settings pages under a real X server, typed into by xdotool as a user's keyboard and mouse,
// with and without a window manager: the helper program qvhelper_typing_under_x runs the main
// window there and reports each check. Skipped, with the reason, where no X server can be started.
#include "x_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Each test gets its own X session in x_. SetUp starts the session, a test may add a window
// manager to it, and then the helper runs once inside it and its text report is searched for the
// expected lines.
class DesktopTypingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Start and StartWindowManager both hand back the reason for a failure, so an empty string
        // means success. A skip raised here in SetUp also keeps the test body from running.
        if (const std::string why = x_.Start(); !why.empty())
            GTEST_SKIP() << why;
    }

    bool StartWindowManager(std::string& why)
    {
        why = x_.StartWindowManager("openbox");
        return why.empty();
    }

    std::string RunHelper() { return x_.RunHelper("typing_under_x"); }

    // The report is checked in both directions. Each expected line must be present, so a helper
    // that stops early fails the test even if it never wrote a failure, and the word FAIL must
    // appear nowhere.
    void ExpectEveryCheckHeld(const std::string& report)
    {
        // The searches are for substrings, so an entry may be just part of a report line, as the
        // key pad entry without its leading "ok" is. The order of the report's lines does not
        // matter.
        for (const char* check :
             {"ok the first key replaces the password placeholder", "ok the password is masked from the first key",
              "ok dead keys, Compose and paste all type into a plain field",
              "ok the port field refuses every accented character", "ok the address survives a page switch",
              "ok the address survives a resize", "ok no accented character reaches the key pad code",
              "is refused as a key pad code", "ok Configure opens the settings pane", "ok Ok closes the settings pane",
              "ok Ok saves the configuration with the typed address", "ok no other box showed",
              "ok the first Shift+F1 turns context help on", "ok the second Shift+F1 turns it off",
              "ok a double click 100 ms apart shrinks to the thumbnail", "ok a second double click leaves the thumbnail",
              "ok a click on the strip button strips the window", "ok a second click puts the control column back",
              "ok Tab reaches every control of every page",
              "ok the scheduler's day boxes show their captions on the screen",
              "ok Tab and Space from the strip button minimise the window",
              "ok the page list reaches every page by Tab and Space", "ok Tab goes down the page list",
              "ok Tab goes through each page as it lies on the screen",
              "ok Tab goes from each page along the Ok row from Open to Ok",
              "ok Shift+Tab goes back from Ok to the page list the same way",
              "ok no control takes the focus out of sight",
              "ok keys after Tab and Shift+Tab in the port go to the field that has the focus",
              "ok Esc leaves the security log", "ok Esc leaves the player",
              "ok Tab goes through the security log as it lies on the screen",
              "ok Tab goes through the player as it lies on the screen"})
            EXPECT_NE(report.find(check), std::string::npos) << check;
        EXPECT_EQ(report.find("FAIL"), std::string::npos);
    }

    qvtest::TXSession x_;
};

TEST_F(DesktopTypingTest, WithoutAWindowManager)
{
    const std::string report = RunHelper();
    ExpectEveryCheckHeld(report);
    // The expectations do not end the test when they fail, so the whole report can still be
    // printed here for the reader of the test log.
    if (HasFailure())
        std::fprintf(stderr, "%s", report.c_str());
}

TEST_F(DesktopTypingTest, UnderAWindowManager)
{
    std::string why;
    // The window manager has to run before the helper opens its window. GTEST_SKIP returns from
    // the test body, so the helper is not started without one.
    if (!StartWindowManager(why))
        GTEST_SKIP() << why;
    const std::string report = RunHelper();
    ExpectEveryCheckHeld(report);
    if (HasFailure())
        std::fprintf(stderr, "%s", report.c_str());
}

}  // namespace
