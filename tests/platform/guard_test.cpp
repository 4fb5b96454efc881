/*
 * Checks that Guarded runs a body, returns true if it finishes, and otherwise returns false after
 * handing the reporter the given name and a message. The message is the exception's own text, or
 * "Unknown Exception" for a thrown value of another type. A reporter that throws or is empty
 * changes nothing for the caller, who still just gets false.
 */
#include "platform/guard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Report
{
    std::string where;
    std::string message;
};

struct GuardCase
{
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*body)();
    bool finished;
    std::vector<std::string> messages;
};

TEST(Guarded, ReportsEachKindOfFailureUnderTheQualifiedName)
{
    const GuardCase cases[] = {
        {"finishes", [] {}, true, {}},
        {"own exception", [] { throw Exception("Unable to acquire Mutex"); }, false,
         {"Unable to acquire Mutex"}},
        {"std exception", [] { throw std::runtime_error("disk full"); }, false, {"disk full"}},
        {"anything else", [] { throw 42; }, false, {"Unknown Exception"}},
    };
    for (const auto& c : cases) {
        std::vector<Report> reports;
        bool finished = Guarded("TMutex::Acquire",
                                [&](const std::string& where, const std::string& message) {
                                    reports.push_back({where, message});
                                },
                                c.body);
        EXPECT_EQ(finished, c.finished) << c.name;
        // The counts must agree before the loop, which uses the index of a report to read
        // c.messages.
        ASSERT_EQ(reports.size(), c.messages.size()) << c.name;
        for (std::size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].where, "TMutex::Acquire") << c.name;
            EXPECT_EQ(reports[i].message, c.messages[i]) << c.name;
        }
    }
}

TEST(Guarded, NothingEscapesAThrowingOrMissingReporter)
{
    auto throwing = [](const std::string&, const std::string&) { throw std::logic_error("x"); };
    EXPECT_FALSE(Guarded("T::M", throwing, [] { throw Exception("a"); }));
    EXPECT_FALSE(Guarded("T::M", TReportFn(), [] { throw 1; }));
}

} // namespace
