/*
 * These tests check that TApplicationEvents reports minimising, restoring and activation for the
 * application as a whole, not for a single window. A fixture attaches handlers that append a word
 * to one log, and the tests compare that log after window states or the focus change. Both tests
 * build the fixture after their first windows are shown, so that setup leaves no entries.
 */
#include "toolkit/application_events.h"
#include "toolkit/form.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The handlers capture this, so a fixture has to stay where it was built and must not be copied or
// moved.
struct AppFixture
{
    TApplicationEvents events;
    std::vector<std::string> log;

    AppFixture()
    {
        events.OnMinimize = [this](TObject* sender) {
            EXPECT_EQ(sender, &events);
            log.push_back("minimise");
        };
        events.OnRestore = [this](TObject*) { log.push_back("restore"); };
        events.OnActivate = [this](TObject*) { log.push_back("activate"); };
        events.OnDeactivate = [this](TObject*) { log.push_back("deactivate"); };
    }
};

} // namespace

// The application is minimised once all its shown windows are, and restored with the first.
TEST(ApplicationEvents, MinimiseAndRestoreFollowAllShownWindows)
{
    TForm main(nullptr, "MainForm");
    TForm other(nullptr, "OtherForm");
    TForm hidden(nullptr, "HiddenForm");
    main.Show();
    other.Show();
    AppFixture f;
    // With these two cleared, a change of active window during the steps cannot add entries to the
    // log.
    f.events.OnActivate = f.events.OnDeactivate = nullptr;

    struct Step { TForm* form; Qt::WindowState state; std::vector<std::string> log; };
    // Each log is the whole history so far. The second step adds "minimise" because main is
    // minimised already; the fourth adds "restore" although other is still minimised.
    const Step steps[] = {
        {&main, Qt::WindowMinimized, {}},
        {&other, Qt::WindowMinimized, {"minimise"}},
        {&other, Qt::WindowMinimized, {"minimise"}},
        {&main, Qt::WindowNoState, {"minimise", "restore"}},
        {&main, Qt::WindowMaximized, {"minimise", "restore"}},
        {&main, Qt::WindowMinimized, {"minimise", "restore", "minimise"}},
        {&other, Qt::WindowNoState, {"minimise", "restore", "minimise", "restore"}},
    };
    int n = 0;
    for (const Step& s : steps) {
        s.form->Widget()->setWindowState(s.state);
        EXPECT_EQ(f.log, s.log) << "step " << n++;
    }
    EXPECT_FALSE(f.events.Minimized());
    // The form never shown took no part: it is neither minimised nor counted.
    EXPECT_FALSE(hidden.Widget()->isMinimized());
}

TEST(ApplicationEvents, ActivationOfTheWholeApplication)
{
    TForm form(nullptr, "MainForm");
    form.Show();
    form.Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    AppFixture f;
    EXPECT_TRUE(f.events.Active());
    TForm second(nullptr, "SecondForm");
    second.Show();
    second.Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(second.Widget()));
    // Moving between its own windows is no change of the application's.
    EXPECT_TRUE(f.log.empty());
    // Another program takes the focus.
    QApplication::setActiveWindow(nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.log.empty(); }, 5000));
    EXPECT_EQ(f.log, std::vector<std::string>{"deactivate"});
    form.Widget()->activateWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.log.size() >= 2; }, 5000));
    EXPECT_EQ(f.log, (std::vector<std::string>{"deactivate", "activate"}));
}
