// The hub's date and time helpers: its own settings, separators per call, the file time stamp.
#include "runtime/utility.h"

#include "hub_fixture.h"
#include "runtime/text_helpers.h"

#include <gtest/gtest.h>

namespace {

struct UtilityDates : ::testing::Test
{
    hubtest::Folders folders;
    TUtility hub;
    // 17 May 2024 13:45:07.123
    TDateTime moment = EncodeDate(2024, 5, 17).Val + EncodeTime(13, 45, 7, 123).Val;

    void TearDown() override { SetClockForTesting({}); }
};

TEST_F(UtilityDates, SecondsBetweenIsAbsoluteWithWholeDays)
{
    const TDateTime later = moment.Val + 1 + EncodeTime(0, 0, 5, 0).Val;
    EXPECT_DOUBLE_EQ(hub.SecondsBetween(moment, later), 86405);
    EXPECT_DOUBLE_EQ(hub.SecondsBetween(later, moment), 86405);
    EXPECT_DOUBLE_EQ(hub.SecondsBetween(moment, moment.Val + EncodeTime(0, 0, 0, 250).Val), 0.25);
}

TEST_F(UtilityDates, TextFormsInBothDateOrders)
{
    const TDateTime day = EncodeDate(2024, 5, 17);
    const TDateTime time = EncodeTime(13, 45, 7, 0);
    EXPECT_EQ(hub.FormatDateTimeEx(moment, 0, "", 0, ""), "17/05/2024 01:45:07 PM");
    EXPECT_EQ(hub.FormatDateTimeEx(moment, '-', "mm/dd/yyyy", '.', " hh:nn"), "05-17-2024 13.45");
    EXPECT_EQ(hub.DateToStrEx(moment, '.', ""), "17.05.2024");
    EXPECT_EQ(hub.DateToStrEx(moment, 0, "mm/dd/yy"), "05/17/24");
    EXPECT_EQ(hub.TimeToStrEx(moment, 0, ""), "01:45:07 PM");

    struct Read
    {
        const char* text;
        char separator;
        const char* format;
        double value;
    } dates[] = {
        {"17/05/2024", 0, "dd/mm/yyyy", day},
        {"05/17/2024", 0, "mm/dd/yyyy", day},
        {" 5-17-2024 ", '-', "mm/dd/yyyy", day},
        {"17/05/2024", 0, "mm/dd/yyyy", 0},  // no month 17
        {"   ", 0, "", 0},
        {"soon", 0, "", 0},
    };
    for (const Read& r : dates)
        EXPECT_DOUBLE_EQ(hub.StrToDateEx(r.text, r.separator, r.format), r.value) << r.text << " " << r.format;

    EXPECT_DOUBLE_EQ(hub.StrToTimeEx("01:45:07 PM", 0, ""), time);
    EXPECT_DOUBLE_EQ(hub.StrToTimeEx("13.45.07", '.', "hh:nn:ss"), time);
    EXPECT_DOUBLE_EQ(hub.StrToTimeEx("", 0, ""), 0);
    // Seconds and the morning or afternoon text are optional.
    const double quarterToTwo = EncodeTime(13, 45, 0, 0).Val;
    struct TimeRead
    {
        const char* text;
        char separator;
        const char* format;
        double value;
    } times[] = {
        {"1:45 PM", 0, "", quarterToTwo},
        {"01:45 pm", 0, "hh:nn:ss AMPM", quarterToTwo},
        {"13:45", 0, "", quarterToTwo},
        {"13.45", '.', "hh:nn:ss", quarterToTwo},
        {"01:45:07 PM", 0, "hh:nn:ss AMPM", time},
        {"1 PM", 0, "", 0},
        {"25:45", 0, "", 0},
    };
    for (const TimeRead& t : times)
        EXPECT_DOUBLE_EQ(hub.StrToTimeEx(t.text, t.separator, t.format), t.value) << t.text << " " << t.format;
    EXPECT_DOUBLE_EQ(hub.StrToDateTimeEx("05/17/2024 01:45:07 PM", 0, "mm/dd/yyyy", 0, ""), day + time);
    EXPECT_DOUBLE_EQ(hub.StrToDateTimeEx("17/05/2024 13:45:07", 0, "", 0, " hh:nn:ss"), day + time);

    // Nothing the hub does changes what another conversion sees.
    EXPECT_EQ(hub.DateSeparator, '/');
    EXPECT_EQ(hub.DateFormat, "dd/mm/yyyy");
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy", day), "17/05/2024");
}

TEST_F(UtilityDates, FileTimeStampReadsBackByFixedPositions)
{
    const std::string stamp = hub.FileTimeStamp(moment);
    EXPECT_EQ(stamp, "_2024-05-17_13-45-07-123");
    EXPECT_DOUBLE_EQ(hub.SecondsBetween(hub.FileStampToDateTime(stamp), moment), 0);

    hub.DateSeparator = '.';  // the hub's own settings play no part
    const double withoutMs = EncodeDate(2024, 5, 17).Val + EncodeTime(13, 45, 7, 0).Val;
    struct Case
    {
        const char* text;
        double value;
    } cases[] = {
        {"_1975-05-17_13-45-07-000", EncodeDate(1975, 5, 17).Val + EncodeTime(13, 45, 7, 0).Val},  // four-digit year
        {"_2024-05-17_13-45-07", withoutMs},
        {"_2024-05-17_13-45-07-x", withoutMs},
        {"_2024-05-17_13-45", 0},
        {"_2024-05-1", 0},
        {"_2024-13-17_13-45-07-123", 0},
        {"_2024-05-17_25-45-07-123", 0},
        {"_2024/05/17_13-45-07-123", 0},
        {"  ", 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(hub.SecondsBetween(hub.FileStampToDateTime(c.text), c.value), 0) << c.text;

    SetClockForTesting([this] { return moment; });
    EXPECT_EQ(hub.FileTimeStamp(0), stamp);
}

TEST_F(UtilityDates, TextHelpersGoThroughTheHub)
{
    hubtest::Reports reports;
    hub.ErrorCallback = &hubtest::Reports::Capture;
    hub.ErrorData = &reports;
    EXPECT_EQ(hub.StrReplace(TSearchFor("\\"), TReplaceBy("/"), "a\\\\b", true), "a//b");
    EXPECT_EQ(hub.GetDigits(" COM007 ", true), "7");
    EXPECT_EQ(hub.GetDigits("0000", true), "");
    EXPECT_EQ(hub.GetDigits("COM007", false), "007");
    EXPECT_EQ(hub.IncludeTrailingBackSlosh("a/b//"), "a/b");
    EXPECT_TRUE(hub.IsValidFileName("/home/józef/a.txt", false));
    EXPECT_TRUE(reports.Items().empty());
}

} // namespace
