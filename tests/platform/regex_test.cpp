/*
 * Checks TRegex through its public fields: a test fills in the expression, subject and options,
 * calls Search or Grep, then reads Matches, MatchPositions and LastError. A match puts its whole
 * text, its groups, the text before it and the text after it into Matches, and the 1-based start
 * of each part at the same index of MatchPositions. A failed Search empties both lists, while Grep
 * adds to what they already hold. The event handlers get the same parts, one match at a time.
 */
#include "platform/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;
using Positions = std::vector<int>;

// Leaves the options as a new TRegex has them. The http row below relies on that: it matches HTTP
// because case is ignored by default.
TRegex Make(const std::string& expression, const std::string& subject)
{
    TRegex r;
    r.Expression = expression;
    r.Subject = subject;
    return r;
}

TEST(TRegex, SearchStoresMatchGroupsThenTextBeforeAndAfter)
{
    struct Row
    {
        const char* expression;
        const char* subject;
        Texts texts;
        Positions positions;
    };
    // In the first row "size " takes characters 1 to 5, so the match and its first group start at
    // 6, the second group at 12 and the rest at 15. An empty rest still gets a position, one past
    // the end: 17 for the 16 characters of the last row.
    const Row rows[] = {
        {"([0-9]+)[^0-9]+([0-9]+)", "size 640 x 480 px",
         {"640 x 480", "640", "480", "size ", " px"}, {6, 6, 12, 1, 15}},
        // A group that took no part: empty text, position 0.
        {"(a)|(b)", "xb", {"b", "", "b", "x", ""}, {2, 0, 2, 1, 3}},
        {"^http://(.+)$", "HTTP://Cam.local", {"HTTP://Cam.local", "Cam.local", "", ""}, {1, 8, 1, 17}},
    };
    for (const auto& r : rows) {
        TRegex re = Make(r.expression, r.subject);
        ASSERT_TRUE(re.Search()) << r.expression;
        EXPECT_EQ(re.Matches, r.texts) << r.expression;
        EXPECT_EQ(re.MatchPositions, r.positions) << r.expression;
    }
}

TEST(TRegex, GrepAppendsEveryMatch)
{
    TRegex re = Make("([a-z])([0-9])", "a1-b2c3");
    re.Matches = {"kept"};
    re.MatchPositions = {7};
    // The result counts the matches found by this call, not the entries in the lists, which
    // already held one.
    EXPECT_EQ(re.Grep(), 3);
    EXPECT_EQ(re.Matches, (Texts{"kept",                         //
                                 "a1", "a", "1", "", "-b2c3",    //
                                 "b2", "b", "2", "-", "c3",      // before: from the previous match
                                 "c3", "c", "3", "", ""}));
    // After the kept 7 come five positions per match. The third match, c3, touches b2, so its
    // empty text before sits at 6, where the match itself starts.
    EXPECT_EQ(re.MatchPositions, (Positions{7, 1, 1, 2, 1, 3, 4, 4, 5, 3, 6, 6, 6, 7, 6, 8}));

    TRegex none = Make("z", "abc");
    EXPECT_EQ(none.Grep(), 0);
    EXPECT_TRUE(none.Matches.empty());
}

TEST(TRegex, SyntaxAndOptions)
{
    struct Row
    {
        const char* expression;
        const char* subject;
        bool caseInsensitive;
        bool singleLine;
        bool matches;
    };
    const Row rows[] = {
        {"(ab)\\1", "xABabx", true, false, true},       // back reference, ignoring case
        {"ABC", "abc", false, false, false},            // case switched on
        {"^[[:digit:]]{2,3}$", "123", true, true, true}, // class and interval
        {"^[[:digit:]]{2,3}$", "1234", true, true, false},
        {"^[0-9|\\.|\\s]+$", "1. 2", true, true, true}, // escapes inside a set
        {"^[0-9]+$", "ab\n12", true, false, true},     // line anchors by default
        {"^[0-9]+$", "ab\n12", true, true, false},     // validation: whole subject only
        {"^[0-9]+$", "12\n", true, true, false},
        {"^.+$", "a\nb", true, true, false},
    };
    for (const auto& r : rows) {
        TRegex re = Make(r.expression, r.subject);
        re.CaseInsensitive = r.caseInsensitive;
        re.SingleLine = r.singleLine;
        EXPECT_EQ(re.Search(), r.matches) << r.expression << " on " << r.subject;
        // A subject that does not match is no error, so LastError stays empty on those rows too.
        EXPECT_TRUE(re.LastError.empty());
    }
}

TEST(TRegex, FailuresLeaveNoStaleMatches)
{
    TRegex re = Make("([0-9]+)", "cam 7");
    // This search must succeed first, so that the failing one has old matches to clear.
    ASSERT_TRUE(re.Search());
    re.Subject = "no digits";
    EXPECT_FALSE(re.Search());
    EXPECT_TRUE(re.Matches.empty());
    EXPECT_TRUE(re.MatchPositions.empty());

    re.Expression = "([0-9";
    EXPECT_FALSE(re.Search());
    EXPECT_FALSE(re.LastError.empty());
    re.Matches = {"kept"};
    re.MatchPositions = {1};
    // Unlike Search, Grep leaves the caller's entries alone when the expression is bad.
    EXPECT_EQ(re.Grep(), 0);
    EXPECT_EQ(re.Matches, Texts{"kept"});
    EXPECT_FALSE(re.LastError.empty());

    re.Expression = "(\\d)";
    re.Subject = "a5";
    EXPECT_TRUE(re.Search()); // recovers once the expression is good again
    EXPECT_TRUE(re.LastError.empty());
    EXPECT_EQ(re.Matches[1], "5");
}

// The owner's events see each search's parts and each grep match's parts, and a handler that
// clears goOn gets no further match; a failed search or a bad expression sends nothing.
TEST(TRegex, EventsDeliverThePartsOfEachMatch)
{
    TRegex re = Make("([a-z])([0-9])", "a1 b2 c3");
    std::vector<Texts> searched;
    std::vector<Texts> grepped;
    std::vector<Positions> grepPositions;
    re.OnSearching = [&](const TRegex&, const Texts& texts, const Positions&) { searched.push_back(texts); };
    re.OnGrepping = [&](const TRegex&, const Texts& texts, const Positions& positions, bool& goOn) {
        grepped.push_back(texts);
        grepPositions.push_back(positions);
        // Turns false at the second match, so c3 is not delivered, yet Grep below still returns 3.
        goOn = grepped.size() < 2;
    };
    ASSERT_TRUE(re.Search());
    EXPECT_EQ(searched, (std::vector<Texts>{{"a1", "a", "1", "", " b2 c3"}}));
    EXPECT_EQ(re.Grep(), 3);
    EXPECT_EQ(grepped, (std::vector<Texts>{{"a1", "a", "1", "", " b2 c3"}, {"b2", "b", "2", " ", " c3"}}));
    // A handler gets only its own match's five positions, not the growing list.
    EXPECT_EQ(grepPositions[1], (Positions{4, 4, 5, 3, 6}));

    searched.clear();
    re.Subject = "none";
    EXPECT_FALSE(re.Search());
    re.Expression = "([a-z]";
    EXPECT_FALSE(re.Search());
    EXPECT_EQ(re.Grep(), 0);
    EXPECT_TRUE(searched.empty());
    EXPECT_EQ(grepped.size(), 2u);

    // A copy does not take the handlers along, so searching with it cannot reach the locals they
    // capture by reference.
    const TRegex copy(re);
    EXPECT_FALSE(copy.OnSearching);
    EXPECT_FALSE(copy.OnGrepping);
}

} // namespace
