// Moments as day counts: the integer part counts days from 30 December 1899, the fraction is the
// time of day (0.5 is noon). Before that day the integer part is negative and the fraction still
// counts forward from midnight (-1.25 is 29 December 1899, 06:00).
//
// One engine formats and parses the format texts: d dd ddd dddd, m mm mmm mmmm, yy yyyy, h hh,
// n nn, s ss, z zzz, AMPM (which turns h into the 12-hour clock), "/" and ":" for the separators
// passed in, quoted text ('...' or "...") and every other character literally. An "m" right after
// "h" or "hh" means minutes. Names are English and numbers never depend on the process locale.
#pragma once

#include <functional>
#include <string>

class TDateTime
{
public:
    TDateTime() = default;
    TDateTime(double value)
        : Val(value)
    {
    }
    operator double() const { return Val; }

    TDateTime& operator+=(double days)
    {
        Val += days;
        return *this;
    }
    TDateTime& operator-=(double days)
    {
        Val -= days;
        return *this;
    }

    double Val = 0;
};

// The separators and default formats for one conversion; nothing here is process-wide.
struct TFormatSettings
{
    char DateSeparator = '/';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "dd/mm/yyyy";
    std::string LongTimeFormat = "hh:nn:ss AMPM";
};

// Throw Exception for a date or time that does not exist.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
// Both round to the nearest millisecond, carrying into the next day when the time rounds up to
// midnight.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);
// 1 is Sunday, 7 Saturday.
int DayOfWeek(TDateTime value);

// Local time now, today at midnight, and the time of day; all from the settable clock.
TDateTime Now();
TDateTime Date();
TDateTime Time();
// Test seam: the clock that Now() reads. An empty function restores the system clock.
void SetClockForTesting(std::function<TDateTime()> clock);

// Seconds on the machine's steady clock, which only moves forward and which setting the wall
// clock (an NTP correction, the user) never moves: for measuring how long something took, where
// Now() is for the times shown and stored. Always above 0, so 0 can stand for "never".
double SteadySeconds();
// Test seam: the clock that SteadySeconds() reads. An empty function restores the system's.
void SetSteadyClockForTesting(std::function<double()> clock);

// An empty format means the settings' short date, a blank and the long time, the time left out
// when it is exactly midnight.
std::string FormatDateTime(const std::string& format, TDateTime value, const TFormatSettings& settings = {});
// Reads text written in the format. Leniencies: numbers may have fewer digits than the field,
// blanks in the format match any run of blanks, letters match in any case, a missing AM/PM reads
// the hour as 24-hour, and time fields missing at the end of the text count as 0. A two-digit
// year lies from 50 years before to 49 years after the current year; a format without a year
// takes the current year. False (and out untouched) when the text does not fit.
bool TryParseDateTime(const std::string& text, const std::string& format, TDateTime& out,
                      const TFormatSettings& settings = {});
