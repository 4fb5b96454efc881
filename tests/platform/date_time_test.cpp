/*
 * Checks building, splitting, formatting and parsing of TDateTime values, and the replaceable
 * clock, against fixed texts and numbers. At builds the inputs, and Show turns results into a
 * fixed text through DecodeDate and DecodeTime, so those comparisons don't lean on FormatDateTime,
 * which is itself under test. FormatRows feeds two tests: one takes each format once, the other
 * reuses them in changing order. The fixture pins the clock before each test and releases it
 * after, so a test that needs the real clock has to clear it itself.
 */
#include "platform/date_time.h"

#include "platform/exception.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

TDateTime At(int y, int mo, int d, int h = 0, int n = 0, int s = 0, int ms = 0)
{
    // The whole part counts days and the fraction is the part of a day, so date and time simply
    // add: 1899-12-31 at noon is 1 + 0.5 = 1.5.
    return EncodeDate(y, mo, d).Val + EncodeTime(h, n, s, ms).Val;
}

std::string Show(TDateTime t)
{
    int y, mo, d, h, n, s, ms;
    DecodeDate(t, y, mo, d);
    DecodeTime(t, h, n, s, ms);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, n, s, ms);
    return text;
}

struct FormatRow
{
    const char* format;
    TDateTime value;
    TFormatSettings settings;
    const char* expected;
};

// More formats than a thread keeps tokenized, so that running them in turn reuses every slot.
std::vector<FormatRow> FormatRows()
{
    // Hour 13, minute 4, month 5 and day 7 all differ, so a field that takes the wrong value shows
    // in the text.
    const TDateTime t = At(2024, 5, 7, 13, 4, 9, 23); // a Tuesday
    TFormatSettings dashes;
    dashes.DateSeparator = '-';
    dashes.TimeSeparator = '.';
    // Slashes and colons in a format stand for the separators in the settings, so "hh:nn:ss" can
    // give 13.04.09, while hyphens and underscores are copied as they are.
    return {
        {"dd/mm/yyyy", t, {}, "07/05/2024"},
        {"d/m/yy", t, dashes, "7-5-24"},
        {"ddd dddd mmm mmmm", t, {}, "Tue Tuesday May May"},
        {"hh:nn:ss", t, dashes, "13.04.09"},
        {"h:m", t, {}, "13:4"},             // m after h is minutes
        {"hh:mm:ss mm", t, {}, "13:04:09 05"}, // only right after h
        {"hh 'mm' mm", t, {}, "13 mm 04"},     // quoted text is not a field
        {"\"at\" h AMPM", t, {}, "at 1 PM"},
        {"z zzz", t, {}, "23 023"},
        {"_yyyy-mm-dd_hh-nn-ss-zzz", At(2024, 5, 17, 13, 45, 7, 123), {}, "_2024-05-17_13-45-07-123"},
        {"hh:nn AMPM", At(2024, 5, 7), {}, "12:00 AM"},
        {"hh:nn AMPM", At(2024, 5, 7, 12), {}, "12:00 PM"},
        {"h:nn AMPM", At(2024, 5, 7, 0, 30), {}, "12:30 AM"},
        {"h:nn AMPM", At(2024, 5, 7, 23, 59), {}, "11:59 PM"},
        {"", t, {}, "07/05/2024 01:04:09 PM"},
        {"", At(2024, 5, 7), {}, "07/05/2024"}, // midnight: the date alone
        {"yyyy x", At(987, 6, 5), {}, "0987 x"},
    };
}

// Parsing expands two-digit years around the current year, so the clock is pinned.
class DateTimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetClockForTesting([] { return At(2024, 5, 17, 13, 45, 7, 123); });
    }
    // An empty function brings the real clock back, so the pinned time doesn't outlive the test.
    void TearDown() override { SetClockForTesting({}); }
};

TEST_F(DateTimeTest, EncodesDaysFromTheEpochAndDecodesBack)
{
    EXPECT_EQ(EncodeDate(1899, 12, 30).Val, 0.0);
    EXPECT_EQ(EncodeDate(2000, 1, 1).Val, 36526.0);
    EXPECT_EQ(EncodeDate(1899, 12, 29).Val, -1.0);
    EXPECT_EQ(EncodeTime(12, 0, 0, 0).Val, 0.5);
    EXPECT_EQ(Show(-1.25), "1899-12-29 06:00:00.000"); // the fraction counts forward before day 0
    EXPECT_EQ(Show(At(2024, 2, 29, 23, 59, 59, 999)), "2024-02-29 23:59:59.999");
    // A time that rounds up to midnight belongs to the next day.
    EXPECT_EQ(Show(EncodeDate(2024, 12, 31).Val + 0.99999999999), "2025-01-01 00:00:00.000");

    // Days run from 1 for Sunday to 7 for Saturday. For -1.25 the day number is cut toward zero to
    // -1, a Friday; rounding down to -2 would give Thursday.
    EXPECT_EQ(DayOfWeek(0.0), 7);                      // Saturday
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 5, 19)), 1);  // Sunday
    EXPECT_EQ(DayOfWeek(-1.25), 6);                    // Friday

    EXPECT_EQ(Show(std::nan("")), "1899-12-30 00:00:00.000"); // damaged values do not overflow
    EXPECT_EQ(Show(1e300), "1899-12-30 00:00:00.000");

    EXPECT_THROW(EncodeDate(2023, 2, 29), Exception);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), Exception);
}

TEST_F(DateTimeTest, EveryMillisecondSurvivesTheRoundTrip)
{
    // Near day 45429 neighbouring doubles lie about 0.0006 ms apart, so the sum can fall just
    // below a whole millisecond. DecodeTime has to round to the nearest one; cutting off could
    // turn ms into ms - 1.
    const double day = EncodeDate(2024, 5, 17).Val;
    for (int ms = 0; ms < 1000; ++ms) {
        int h, n, s, got;
        DecodeTime(day + EncodeTime(14, 5, 9, ms).Val, h, n, s, got);
        ASSERT_EQ(got, ms);
        ASSERT_EQ(s, 9);
    }
    const TDateTime t = At(2024, 5, 17, 14, 5, 9, 42);
    const std::string text = FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", t);
    EXPECT_EQ(text, "2024-05-17 14:05:09.042");
    TDateTime back;
    ASSERT_TRUE(TryParseDateTime(text, "yyyy-mm-dd hh:nn:ss.zzz", back));
    EXPECT_EQ(Show(back), "2024-05-17 14:05:09.042");
}

TEST_F(DateTimeTest, FormatsEveryField)
{
    for (const auto& r : FormatRows())
        EXPECT_EQ(FormatDateTime(r.format, r.value, r.settings), r.expected) << r.format;
}

TEST_F(DateTimeTest, FormatsUsedInTurnKeepTheirOwnTexts)
{
    const std::vector<FormatRow> rows = FormatRows();
    // Rounds 0 and 2 go forward. With 17 rows, i * 2 % 17 runs 0, 2, ..., 16, 1, 3, ..., 15, so
    // round 3 still visits each row once; an even row count would leave the odd rows out of it.
    for (int round = 0; round < 4; ++round)
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Forward, backward, then every other one twice.
            const FormatRow& r = rows[round == 1 ? rows.size() - 1 - i : round == 3 ? (i * 2) % rows.size() : i];
            EXPECT_EQ(FormatDateTime(r.format, r.value, r.settings), r.expected) << r.format << ", round " << round;
        }
}

TEST_F(DateTimeTest, ParsesWhatTheFormatsWrite)
{
    TFormatSettings dots;
    dots.DateSeparator = '.';
    struct Row
    {
        const char* text;
        const char* format;
        TFormatSettings settings;
        const char* expected; // nullptr: refused
    };
    // A two-digit year is placed near the pinned 2024: 24 becomes 2024, but 80 becomes 1980, not
    // 2080. A time without a date lands on day 0, 1899-12-30. The seconds, or the time part of the
    // empty format, may be absent, but a date without its year is refused. Where the format has
    // AMPM, a text without the marker is read as 24-hour, so 13:45:07 passes and 13:00 PM doesn't.
    const Row rows[] = {
        {"17/05/2024", "dd/mm/yyyy", {}, "2024-05-17 00:00:00.000"},
        {" 7/5/2024 ", "dd/mm/yyyy", {}, "2024-05-07 00:00:00.000"},
        {"17.05.2024", "dd/mm/yyyy", dots, "2024-05-17 00:00:00.000"},
        {"17/05/24", "dd/mm/yy", {}, "2024-05-17 00:00:00.000"},
        {"17/05/80", "dd/mm/yy", {}, "1980-05-17 00:00:00.000"},
        {"17/05/2024 01:45:07 PM", "", {}, "2024-05-17 13:45:07.000"},
        {"17/05/2024", "", {}, "2024-05-17 00:00:00.000"},
        {"12:00:00 AM", "hh:nn:ss AMPM", {}, "1899-12-30 00:00:00.000"},
        {"12:00:00 pm", "hh:nn:ss AMPM", {}, "1899-12-30 12:00:00.000"},
        {"13:45:07", "hh:nn:ss AMPM", {}, "1899-12-30 13:45:07.000"},
        {"13:45", "hh:nn:ss", {}, "1899-12-30 13:45:00.000"},
        {"Friday, 17 may 2024", "dddd, d mmmm yyyy", {}, "2024-05-17 00:00:00.000"},
        {"17 Dec 2024", "d mmm yyyy", {}, "2024-12-17 00:00:00.000"},
        {"_2024-05-17_13-45-07-123", "_yyyy-mm-dd_hh-nn-ss-zzz", {}, "2024-05-17 13:45:07.123"},
        {"32/05/2024", "dd/mm/yyyy", {}, nullptr},
        {"29/02/2023", "dd/mm/yyyy", {}, nullptr},
        {"17/05", "dd/mm/yyyy", {}, nullptr},
        {"17-05-2024", "dd/mm/yyyy", {}, nullptr},
        {"17/05/2024x", "dd/mm/yyyy", {}, nullptr},
        {"25:00:00", "hh:nn:ss", {}, nullptr},
        {"13:00 PM", "hh:nn AMPM", {}, nullptr},
        {"17 Mai 2024", "d mmm yyyy", {}, nullptr},
        {"", "hh:nn:ss", {}, nullptr},
    };
    for (const auto& r : rows) {
        // The start value shows whether a refused text leaves the output untouched.
        TDateTime out = 123.0;
        const bool ok = TryParseDateTime(r.text, r.format, out, r.settings);
        if (r.expected) {
            EXPECT_TRUE(ok) << r.text;
            EXPECT_EQ(Show(out), r.expected) << r.text;
        } else {
            EXPECT_FALSE(ok) << r.text;
            EXPECT_EQ(out.Val, 123.0) << r.text;
        }
    }
}

TEST_F(DateTimeTest, ClockIsSettableAndSplitsIntoDateAndTime)
{
    EXPECT_EQ(Show(Now()), "2024-05-17 13:45:07.123");
    // Date keeps the whole days and Time the fraction, which Show therefore prints on day 0.
    EXPECT_EQ(Show(Date()), "2024-05-17 00:00:00.000");
    EXPECT_EQ(Show(Time()), "1899-12-30 13:45:07.123");
    SetClockForTesting({});
    EXPECT_GT(Now().Val, EncodeDate(2020, 1, 1).Val);
}

TEST_F(DateTimeTest, NumbersIgnoreTheProcessLocale)
{
    std::string why;
    const std::string locale = qvtest::SetCommaDecimalLocale(why);
    ASSERT_FALSE(locale.empty()) << why;
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the locale must really use a comma";
    const char* chosen = locale.c_str();
    const TDateTime t = At(2024, 5, 17, 14, 5, 9, 42);
    const std::string text = FormatDateTime("dddd d mmmm yyyy hh:nn:ss.zzz", t);
    TDateTime back;
    const bool ok = TryParseDateTime(text, "dddd d mmmm yyyy hh:nn:ss.zzz", back);
    // The locale is process-wide, so it goes back to "C" before the results are checked: a failing
    // ASSERT_TRUE leaves the test at once and would pass the comma on to later tests.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(text, "Friday 17 May 2024 14:05:09.042") << chosen;
    ASSERT_TRUE(ok);
    EXPECT_EQ(Show(back), "2024-05-17 14:05:09.042");
}

} // namespace
