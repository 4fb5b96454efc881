/*
 * Runs the logind power back end against a private mock of logind and checks which answers let a
 * request through. For each case Behave sets the mock's answer, its refusal and a log file, so it
 * has to come before RequestShutdown; the result and the log are then compared.
 */
#include "runtime/system/system_control.h"

#include "loopback_http_server.h"
#include "private_logind.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

using qvtest::PrivateLogind;

TEST(LogindPowerBackEnd, OnlyAPlainYesSendsTheRequestAndItsRefusalIsAFailure)
{
    PrivateLogind logind;
    if (logind.Address().empty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_TRUE(logind.Ready()) << "python3-dbusmock's logind did not come up";
    qvtest::TempDir dir;

    struct Case
    {
        bool reboot;
        std::string can;
        bool refuse;
        bool accepted;
        std::string sent;  // what reached logind
    };
    // A refused request has still been sent, so it is logged although the call returns false. With
    // "challenge", "no" or "na" nothing is sent at all.
    const Case cases[] = {
        {false, "yes", false, true, "PowerOff 0\n"},
        {true, "yes", false, true, "Reboot 0\n"},
        {false, "yes", true, false, "PowerOff 0\n"},
        {true, "yes", true, false, "Reboot 0\n"},
        {false, "challenge", false, false, ""},
        {true, "challenge", false, false, ""},
        {false, "no", false, false, ""},
        {false, "na", false, false, ""},
    };
    TLogindPowerBackEnd backEnd(logind.Address());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE((c.reboot ? "reboot, " : "power off, ") + c.can + (c.refuse ? ", refused" : ""));
        const std::string log = dir.File("requests" + std::to_string(++n));
        ASSERT_TRUE(logind.Behave(c.can, c.refuse, log));
        EXPECT_EQ(backEnd.RequestShutdown(c.reboot, false, "", 0), c.accepted);
        EXPECT_EQ(qvtest::ReadFile(log), c.sent);
    }

    // A bus without logind on it.
    logind.Behave("yes", false, dir.File("unused"));
    // Nothing listens at this path, so the connection fails, and the empty log shows that the
    // request did not go to the private bus instead.
    TLogindPowerBackEnd nowhere("unix:path=" + dir.File("no-bus"));
    EXPECT_FALSE(nowhere.RequestShutdown(false, false, "", 0));
    EXPECT_EQ(qvtest::ReadFile(dir.File("unused")), "");
}

} // namespace
