/*
 * Checks how TVersion splits text at its dots into whole-number parts and how two versions are
 * ordered by them. Parts are compared as numbers and only as far as both versions have them,
 * except that an empty version sorts below one with parts.
 */
#include "runtime/version.h"

#include <gtest/gtest.h>

namespace {
// TVersion only needs a hub pointer to parse; it never calls into it.
TUtility* const AnyHub = reinterpret_cast<TUtility*>(0x1);
} // namespace

TEST(Version, ParsesTextAndParts)
{
    struct Case {
        const char* text;
        const char* parsed;
        std::vector<int> parts;
    } cases[] = {
        {"3.0.0.0", "3.0.0.0", {3, 0, 0, 0}},
        {" 3 . 1 ", "3.1", {3, 1}},
        {"V3.0", "V3.0", {0, 0}}, // "V3" is no number
        {"abc", "", {}},
        {"", "", {}},
        {"   ", "", {}},
        {"1..2", "1..2", {1, 0, 2}},
    };
    for (const auto& c : cases) {
        TVersion v(AnyHub, c.text);
        EXPECT_EQ(v.Text(), c.parsed) << c.text;
        // Must stop the test on a mismatch, because the loop below indexes the expected parts by
        // the count of the parsed version.
        ASSERT_EQ(v.GetCount(), int(c.parts.size())) << c.text;
        for (int i = 0; i < v.GetCount(); ++i)
            EXPECT_EQ(v.GetPart(i), c.parts[std::size_t(i)]) << c.text;
    }
}

TEST(Version, ComparesPartByPart)
{
    // As numbers 10 is above 9, so "3.10" beats "3.9", which a text comparison would reverse.
    // "1.2" equals "1.2.1" because the third part has no counterpart.
    struct Case {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"3.10", "3.9", 1}, {"3.9", "3.10", -1}, {"1.2", "1.2.1", 0}, {"1.2.1", "1.2", 0},
        {"", "1", -1},      {"1", "", 1},        {"", "", 0},         {"2.0", "10.0", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TVersion::Compare(TVersion(AnyHub, c.a), TVersion(AnyHub, c.b)), c.result) << c.a << " " << c.b;

    TVersion a(AnyHub, "1.2"), b(AnyHub, "1.2.1");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
}

TEST(Version, PartsOutOfRangeAndWithoutHub)
{
    TVersion v(AnyHub, "4.5");
    // An index outside the parts reads as 0 instead of failing.
    EXPECT_EQ(v.GetPart(-1), 0);
    EXPECT_EQ(v.GetPart(2), 0);

    TVersion copy(v);
    EXPECT_EQ(copy.Text(), "4.5");
    EXPECT_EQ(copy.GetPart(1), 5);

    TVersion noHub;
    noHub.Parse("3.0");
    // Without a hub, Parse leaves the version empty even for valid text.
    EXPECT_EQ(noHub.GetCount(), 0);
}
