/*
 * Tests the date and time value that is written as a file name stamp and as an SQL stamp, read
 * back from both, and subtracted. Two helpers carry most checks: one builds a value from calendar
 * fields, the other compares the four time fields. Several tests compare two routes to the same
 * result, such as the stamp writer against the general formatter, or a stamp alone against the
 * same stamp inside a longer text. Parsing is tolerant throughout: what cannot be read becomes
 * zero and the call still returns true.
 */
#include "runtime/corva_date_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Date and time are added as one floating-point day number: whole days before the point, the time
// of day as the fraction.
TCorvaDateTime Stamp(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return TCorvaDateTime(TDateTime(static_cast<double>(EncodeDate(y, mo, d)) +
                                    static_cast<double>(EncodeTime(h, mi, s, ms))));
}

// Compares the time of day only; callers check Days themselves, as it often differs from the
// calendar date in the text.
void ExpectFields(const TCorvaDateTime& t, unsigned h, unsigned mi, unsigned s, unsigned ms)
{
    EXPECT_EQ(t.Hours, h);
    EXPECT_EQ(t.Minutes, mi);
    EXPECT_EQ(t.Seconds, s);
    EXPECT_EQ(t.Milliseconds, ms);
}

} // namespace

TEST(CorvaDateTime, TextFormsRoundTrip)
{
    const TCorvaDateTime t = Stamp(2011, 5, 3, 14, 5, 9, 42);
    EXPECT_EQ(t.ToFileStamp(), "_2011-05-03_14-05-09-042");
    EXPECT_EQ(t.ToSqlStamp(), "2011-05-03 14:05:09.042");

    // Each form is read by its own parser, and both must arrive at the same day count and time.
    TCorvaDateTime fromFile, fromSql;
    ASSERT_TRUE(fromFile.FromFileStamp("_2011-05-03_14-05-09-042"));
    ASSERT_TRUE(fromSql.FromSqlStamp("2011-05-03 14:05:09.042"));
    for (const TCorvaDateTime* p : {&fromFile, &fromSql}) {
        EXPECT_EQ(p->Days, t.Days);
        ExpectFields(*p, 14, 5, 9, 42);
    }
    // Through the floating-point value and back keeps 042.
    TCorvaDateTime again(t.GetDateTime());
    EXPECT_EQ(again.ToSqlStamp(), "2011-05-03 14:05:09.042");
}

// The stamps are written without the general date formatter; every field must still come out as
// "yyyy-mm-dd" and zero-padded numbers give it, at the calendar's edges and for fields out of range.
TEST(CorvaDateTime, StampsAreTheDateFormattersTextAtEveryEdge)
{
    // Day counts around the origin, around the ends of February and the year, on both sides of
    // 9999-12-31 (2958465), and up to the largest 32-bit values.
    const std::uint32_t days[] = {0, 1, 2, 59, 60, 61, 366, 40665, 45351, 2958465, 2958466, 3000000, 2147483647u,
                                  4294967295u};
    const std::uint32_t fields[][4] = {{0, 0, 0, 0},     {14, 5, 9, 42},     {23, 59, 59, 999},  {9, 9, 9, 9},
                                       {24, 60, 60, 1000}, {99, 100, 123, 12345}, {4294967295u, 2147483648u, 7, 4294967295u}};
    // The expected text for a field. The value is taken as a signed int first, so 4294967295 is
    // "-1" at width 2 and "0-1" at width 3. Zeros go in front of the whole text, sign included,
    // and longer numbers such as 12345 are not cut.
    const auto padded = [](std::uint32_t value, int width) {
        std::string text = std::to_string(static_cast<int>(value));
        return std::string(text.size() < static_cast<std::size_t>(width) ? width - text.size() : 0, '0') + text;
    };
    for (const std::uint32_t day : days) {
        for (const auto& f : fields) {
            TCorvaDateTime t;
            t.Days = day;
            t.Hours = f[0];
            t.Minutes = f[1];
            t.Seconds = f[2];
            t.Milliseconds = f[3];
            // The date part is taken from the general formatter, so out-of-range days are held to
            // whatever it gives for them.
            const std::string date = FormatDateTime("yyyy-mm-dd", TDateTime(double(day)));
            SCOPED_TRACE(date);
            EXPECT_EQ(t.ToSqlStamp(), date + " " + padded(f[0], 2) + ":" + padded(f[1], 2) + ":" + padded(f[2], 2) +
                                          "." + padded(f[3], 3));
            EXPECT_EQ(t.ToFileStamp(), "_" + date + "_" + padded(f[0], 2) + "-" + padded(f[1], 2) + "-" +
                                           padded(f[2], 2) + "-" + padded(f[3], 3));
        }
    }
    TCorvaDateTime leap;
    leap.Days = 45351;  // 2024-02-29
    leap.Milliseconds = 7;
    EXPECT_EQ(leap.ToSqlStamp(), "2024-02-29 00:00:00.007");
    EXPECT_EQ(leap.ToFileStamp(), "_2024-02-29_00-00-00-007");
}

TEST(CorvaDateTime, ParsesStampsInsideFileNamesAndTolerantlyWithout)
{
    TCorvaDateTime t;
    // The stamp is found in the middle of a path, with text before and after it.
    ASSERT_TRUE(t.FromFileStamp("/home/u/Images/Garage_2011-05-03_14-05-09-042.jpg"));
    ExpectFields(t, 14, 5, 9, 42);
    EXPECT_EQ(t.Matches.size(), 6u);

    // A month 13 is no date: the day count is 0, the time is still read.
    TCorvaDateTime odd;
    ASSERT_TRUE(odd.FromFileStamp("_2011-13-05_01-02-03-004"));
    EXPECT_EQ(odd.Days, 0u);
    ExpectFields(odd, 1, 2, 3, 4);

    // Starts from a filled value, so the zeros below show that a text without a stamp clears the
    // old fields and does not leave them.
    TCorvaDateTime none = Stamp(2020, 1, 1, 1, 1, 1, 1);
    ASSERT_TRUE(none.FromFileStamp("no stamp here.jpg"));
    EXPECT_EQ(none.Days, 0u);
    ExpectFields(none, 0, 0, 0, 0);
}

// A stamp that is the whole text is read by a shortcut; the same stamp inside a longer text goes
// through the pattern. Both must give the same fields and groups, one place further for the latter.
TEST(CorvaDateTime, AWholeTextStampReadsAsTheSameStampInsideAText)
{
    struct Case {
        const char* text;
        bool sql;
    } cases[] = {
        {"2011-05-03 14:05:09.042", true},  {"2011-05-03_14-05-09-042", false},
        {"2011-13-05 01:02:03.004", true},  {"2011-02-30_01-02-03-004", false},  // no calendar dates
        {"1899-12-31 99:99:99.999", true},  {"0049-01-01 00:00:00.000", true},
        {"2011-05-03_14:05:09.042", true},  {"2011-05-03 14-05-09-042", false},  // the other form
        {"2011-05-03 14:05:09.04", true},   {"2011-05-03 14:05:09,042", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Both values start with the same nonzero fields, so a field that one of the two routes
        // forgets to set shows up as a difference.
        TCorvaDateTime whole = Stamp(2020, 1, 1, 9, 9, 9, 9);
        TCorvaDateTime inside = whole;
        ASSERT_TRUE(c.sql ? whole.FromSqlStamp(c.text) : whole.FromFileStamp(c.text));
        // One letter in front is enough to make the stamp no longer the whole text, and it moves
        // each found group by exactly one place.
        const std::string longer = std::string("x") + c.text;
        ASSERT_TRUE(c.sql ? inside.FromSqlStamp(longer) : inside.FromFileStamp(longer));
        EXPECT_EQ(whole.Days, inside.Days);
        ExpectFields(whole, inside.Hours, inside.Minutes, inside.Seconds, inside.Milliseconds);
        EXPECT_EQ(whole.Matches, inside.Matches);
        std::vector<int> shifted = whole.MatchPositions;
        // Only positions above 0 move; the others are left as they are and must be equal in both.
        for (int& position : shifted)
            position += position > 0 ? 1 : 0;
        EXPECT_EQ(shifted, inside.MatchPositions);
    }
}

// Day 0 is 1899-12-30, so 1899-12-31 is 1 and 1900-01-01 is 2. Earlier dates would be negative,
// which the unsigned day count cannot hold, so they read as 0 while the time is kept.
TEST(CorvaDateTime, DatesBeforeTheOriginReadAsDayZero)
{
    struct Case {
        const char* text;
        bool sql;
        unsigned days;
    } cases[] = {
        {"_1899-12-29_01-02-03-004", false, 0},
        {"_1800-01-01_01-02-03-004", false, 0},
        {"_0001-01-01_01-02-03-004", false, 0},
        {"1066-10-14 01:02:03.004", true, 0},
        {"_1899-12-30_01-02-03-004", false, 0},
        {"_1899-12-31_01-02-03-004", false, 1},
        {"1900-01-01 01:02:03.004", true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TCorvaDateTime t = Stamp(2020, 1, 1, 9, 9, 9, 9);
        ASSERT_TRUE(c.sql ? t.FromSqlStamp(c.text) : t.FromFileStamp(c.text));
        EXPECT_EQ(t.Days, c.days);
        ExpectFields(t, 1, 2, 3, 4);
    }
}

TEST(CorvaDateTime, MidnightAndDifferences)
{
    EXPECT_EQ(Stamp(2024, 2, 29, 0, 0, 0, 0).ToFileStamp(), "_2024-02-29_00-00-00-000");

    // Differences borrow across fields: 00:00:01 less 23:59:59 of the day before is 2 seconds and
    // 0 days, though the calendar day differs.
    struct Case {
        TCorvaDateTime a, b;
        unsigned days, h, mi, s, ms;
    } cases[] = {
        {Stamp(2011, 5, 3, 14, 5, 10, 500), Stamp(2011, 5, 3, 14, 5, 9, 0), 0, 0, 0, 1, 500},
        {Stamp(2011, 5, 4, 0, 0, 1, 0), Stamp(2011, 5, 3, 23, 59, 59, 0), 0, 0, 0, 2, 0},
        {Stamp(2011, 5, 5, 1, 0, 0, 0), Stamp(2011, 5, 3, 0, 0, 0, 0), 2, 1, 0, 0, 0},
        // An earlier first stamp is a zero duration, not a wrapped one.
        {Stamp(2011, 5, 3, 0, 0, 0, 0), Stamp(2011, 5, 3, 0, 0, 1, 0), 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const TCorvaDateTime d = c.a - c.b;
        EXPECT_EQ(d.Days, c.days);
        ExpectFields(d, c.h, c.mi, c.s, c.ms);
    }
    const TCorvaDateTime d = Stamp(2011, 5, 3, 14, 5, 10, 500) - Stamp(2011, 5, 3, 14, 5, 9, 0);
    // Compared with a tolerance, since the stamps are built from fractions of a day that floating
    // point cannot hold exactly.
    EXPECT_NEAR(d.TotalSeconds(), 1.5, 1e-6);
    EXPECT_NEAR(d.TotalMilliseconds(), 1500, 1e-3);
}
