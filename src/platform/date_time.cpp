/*
 * Converts between calendar fields and a double that counts days, and formats and parses such
 * values as text. Encoding validates the fields, then combines a whole day number with a fraction
 * of a day; decoding goes through Split, which rounds to milliseconds before the fields are taken
 * apart. Formatting and parsing both work from the token list that Tokenize makes of a format, so
 * a format means the same in both directions. The replaceable clocks are shared by all threads
 * under one mutex, while the cache of tokenized formats belongs to each thread. Parsing reads the
 * current clock too, when a year is missing or has at most two digits.
 */
#include "platform/date_time.h"

#include "platform/exception.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr long long kMsPerDay = 86400000;

const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// --- calendar --------------------------------------------------------------------------------

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must already be 1 to 12, since it indexes the table directly.
int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's civil calendar algorithm).
long long DaysFromCivil(long long y, int m, int d)
{
    // Years run from March here, so January and February belong to the year before and a leap day
    // comes last, where it shifts no other month.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    // Day of the March-based year, 0 for 1 March. (153 * n + 2) / 5 is the number of days before
    // month n: for 30 December n is 9, giving 275 + 30 - 1 = 304.
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 Gregorian years always hold 146097 days; 719468 is the distance from 1 March of year 0
    // to 1970-01-01.
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, using the same March-based years and 400-year eras.
void CivilFromDays(long long z, int& year, int& month, int& day)
{
    z += 719468;
    // Division truncates towards zero, so negative day numbers are shifted first to make the era
    // round down and keep doe within 0 to 146096.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters on the final day of an
    // era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// This is -25569, so subtracting it makes 1970-01-01 day 25569.
const long long kEpochOffset = DaysFromCivil(1899, 12, 30);

bool ValidDate(int year, int month, int day)
{
    // The month is tested before DaysInMonth is called, because that function indexes its table
    // without a check.
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool ValidTime(int hour, int minute, int second, int ms)
{
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 && ms >= 0 &&
           ms < 1000;
}

double DateValue(int year, int month, int day)
{
    return static_cast<double>(DaysFromCivil(year, month, day) - kEpochOffset);
}

double TimeValue(int hour, int minute, int second, int ms)
{
    // The sum is made in whole milliseconds and divided once, so a valid time gives a fraction
    // below 1: 06:00 is 21600000 / 86400000 = 0.25.
    return static_cast<double>(((hour * 60LL + minute) * 60 + second) * 1000 + ms) / kMsPerDay;
}

// Before day 0 the fraction counts forward from midnight, so it is subtracted.
double Combine(double date, double time)
{
    // Day -1 at 06:00 is -1 - 0.25 = -1.25; adding would give -0.75, which truncates to day 0
    // instead.
    return date < 0 ? date - time : date + time;
}

// The calendar day (days from 1899-12-30) and the millisecond of that day, rounded.
// Values outside the years 1 to 9999 (or not numbers at all, say from a damaged file) count as day
// 0 rather than overflow the conversions below.
void Split(double value, long long& day, long long& ms)
{
    // 1 January of year 1 is day -693593, and its times run down towards -693594 because the
    // fraction is subtracted. 31 December 9999 is day 2958465, with times running up towards
    // 2958466.
    if (!std::isfinite(value) || value < -693594.0 || value > 2958466.0)
        value = 0;
    // Truncation, not floor, matches Combine: -1.25 splits into day -1 and a fraction of 0.25.
    const double whole = std::trunc(value);
    day = static_cast<long long>(whole);
    ms = std::llround(std::fabs(value - whole) * kMsPerDay);
    // Rounding can reach a full day: 1.999999999 gives 86400000 ms, which becomes day 2 at 00:00.
    // Adding a day is right for negative days too, as their time also runs forward from midnight.
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        ++day;
    }
}

struct Parts
{
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, ms = 0;
    int dayOfWeek = 7; // 1 = Sunday
};

Parts Decode(double value)
{
    long long day, ms;
    Split(value, day, ms);
    Parts p;
    CivilFromDays(day + kEpochOffset, p.year, p.month, p.day);
    // Day 0 was a Saturday, so it must give 7. The second + 7 and % 7 bring the negative
    // remainders of early days into range: day -10 gives -4, then 3, then 4, a Wednesday.
    p.dayOfWeek = static_cast<int>(((day + 6) % 7 + 7) % 7) + 1;
    p.hour = static_cast<int>(ms / 3600000);
    p.minute = static_cast<int>(ms / 60000 % 60);
    p.second = static_cast<int>(ms / 1000 % 60);
    p.ms = static_cast<int>(ms % 1000);
    return p;
}

// --- clock -----------------------------------------------------------------------------------

std::mutex clockLock;
// clockLock guards both replaceable clocks; an empty function means the real clock is used.
std::function<TDateTime()> testClock;
std::function<double()> testSteadyClock;

TDateTime SystemNow()
{
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // Rounds down rather than towards zero for times before 1970: -1500 ms becomes second -2, and
    // the millisecond expression below gives the matching 500.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm local {};
    localtime_r(&seconds, &local);
    // tm_year counts from 1900 and tm_mon from 0. A leap second may be reported as 60, so it is
    // held at 59 to keep the time within TimeValue's range.
    return Combine(DateValue(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                   TimeValue(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                             static_cast<int>(((ms % 1000) + 1000) % 1000)));
}

// --- the format engine -----------------------------------------------------------------------

enum class Field { Literal, Day, Month, Year, Hour, Minute, Second, Milli, AmPm, DateSep, TimeSep };

struct Token
{
    Field field;
    int width = 0;       // Day/Month: 1..4; Year: 2 or 4; Hour..Second: 1 or 2; Milli: 1 or 3
    std::string literal; // Literal only
};

char Upper(char c)
{
    // Handles ASCII only, so the result does not vary with the locale and other bytes pass through
    // unchanged.
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool StartsWithNoCase(const std::string& text, std::size_t at, const std::string& word)
{
    // at must not exceed the text's length, or the unsigned subtraction would wrap round and let
    // the loop read past the end.
    if (text.size() - at < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (Upper(text[at + i]) != Upper(word[i]))
            return false;
    return true;
}

void AddLiteral(std::vector<Token>& tokens, const std::string& text)
{
    // Neighbouring literal pieces are merged, so plain and quoted text side by side become one
    // token.
    if (!tokens.empty() && tokens.back().field == Field::Literal)
        tokens.back().literal += text;
    else
        tokens.push_back({Field::Literal, 0, text});
}

// Accepts any format: a character with no meaning of its own becomes literal text, so there is no
// error result.
std::vector<Token> Tokenize(const std::string& format)
{
    std::vector<Token> tokens;
    char lastLetter = 0; // the last unquoted letter, which decides whether "m" means minutes
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c == '\'' || c == '"') {
            // A quote that is never closed runs to the end of the format. Quoted text leaves
            // lastLetter alone, so in h'x'm the m still means minutes.
            std::size_t close = format.find(c, i + 1);
            if (close == std::string::npos)
                close = format.size();
            AddLiteral(tokens, format.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        if (c == '/') {
            tokens.push_back({Field::DateSep, 0, {}});
            ++i;
            continue;
        }
        if (c == ':') {
            tokens.push_back({Field::TimeSep, 0, {}});
            ++i;
            continue;
        }
        const char u = Upper(c);
        // Must come before the letter runs below, which would otherwise take the A as literal text
        // and the M as a month.
        if (u == 'A' && StartsWithNoCase(format, i, "AMPM")) {
            tokens.push_back({Field::AmPm, 0, {}});
            i += 4;
            lastLetter = 'A';
            continue;
        }
        std::size_t run = 1;
        // Upper and lower case count as the same run, so "Dd" is a two-digit day.
        while (i + run < format.size() && Upper(format[i + run]) == u)
            ++run;
        const int count = static_cast<int>(run);
        switch (u) {
        case 'D':
            tokens.push_back({Field::Day, std::min(count, 4), {}});
            break;
        case 'M':
            // Only letters change lastLetter, so the colon in "hh:mm" does not stop mm from
            // meaning minutes.
            if (lastLetter == 'H')
                tokens.push_back({Field::Minute, std::min(count, 2), {}});
            else
                tokens.push_back({Field::Month, std::min(count, 4), {}});
            break;
        case 'Y':
            tokens.push_back({Field::Year, count <= 2 ? 2 : 4, {}});
            break;
        case 'H':
            tokens.push_back({Field::Hour, std::min(count, 2), {}});
            break;
        case 'N':
            tokens.push_back({Field::Minute, std::min(count, 2), {}});
            break;
        case 'S':
            tokens.push_back({Field::Second, std::min(count, 2), {}});
            break;
        case 'Z':
            tokens.push_back({Field::Milli, count < 3 ? 1 : 3, {}});
            break;
        default:
            AddLiteral(tokens, format.substr(i, run));
            break;
        }
        // Minutes are recorded as N, so a second m is a month again: in "hh:mm mm" the first mm is
        // minutes and the second the month.
        if (IsLetter(c))
            lastLetter = (u == 'M' && lastLetter == 'H') ? 'N' : u;
        i += run;
    }
    return tokens;
}

// Tokenize for a format used again and again, as in a loop over rows or images: each thread keeps
// the tokens of the last few formats it used.
const std::vector<Token>& TokensOf(const std::string& format)
{
    constexpr std::size_t Kept = 8;
    thread_local std::vector<std::pair<std::string, std::vector<Token>>> kept;
    thread_local std::size_t next = 0;
    // Never reallocated: the tokens returned last stay where they are until the next call.
    if (kept.capacity() < Kept)
        kept.reserve(Kept);
    for (const auto& [text, tokens] : kept)
        if (text == format)
            return tokens;
    if (kept.size() < Kept) {
        kept.emplace_back(format, Tokenize(format));
        return kept.back().second;
    }
    // Once all slots are full they are replaced in turn, the entry stored longest ago first,
    // however recently it was used.
    auto& slot = kept[next];
    next = (next + 1) % Kept;
    slot = {format, Tokenize(format)};
    return slot.second;
}

bool HasAmPm(const std::vector<Token>& tokens)
{
    for (const Token& t : tokens)
        if (t.field == Field::AmPm)
            return true;
    return false;
}

// The width is a minimum and nothing is cut off: 5 at width 2 gives "05", and 123 at width 1 gives
// "123".
std::string Padded(int value, int width)
{
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    return digits;
}

std::string DefaultFormat(const TFormatSettings& settings, bool withTime)
{
    return withTime ? settings.ShortDateFormat + " " + settings.LongTimeFormat : settings.ShortDateFormat;
}

// --- parsing helpers -------------------------------------------------------------------------

struct Cursor
{
    const std::string& text;
    std::size_t at = 0;

    bool AtEnd() const { return at >= text.size(); }
    void SkipBlanks()
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
    }
    // Reads 1 to maxDigits digits.
    bool Number(int maxDigits, int& value, int* digitsRead = nullptr)
    {
        int n = 0;
        value = 0;
        // Stopping at maxDigits lets fields stand without separators: "17052024" read as ddmmyyyy
        // gives 17, 5 and 2024. It also keeps value well within an int, as callers ask for four
        // digits at most.
        while (n < maxDigits && at < text.size() && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + (text[at] - '0');
            ++at;
            ++n;
        }
        if (digitsRead)
            *digitsRead = n;
        return n > 0;
    }
    // The index of the longest of the names that the text holds here, or -1.
    int Name(const char* const* names, int count)
    {
        int best = -1;
        std::size_t bestLength = 0;
        for (int i = 0; i < count; ++i) {
            std::string name = names[i];
            if (name.size() > bestLength && StartsWithNoCase(text, at, name)) {
                best = i;
                bestLength = name.size();
            }
        }
        // With no match bestLength is still 0, so the position stays where it was.
        at += bestLength;
        return best;
    }
    bool Literal(const std::string& literal)
    {
        for (char c : literal) {
            // A blank in the format also matches no blank at all, so "17/05/2024" and "17 / 05"
            // differ only where the format itself has blanks.
            if (c == ' ' || c == '\t') {
                SkipBlanks();
                continue;
            }
            if (at >= text.size() || Upper(text[at]) != Upper(c))
                return false;
            ++at;
        }
        return true;
    }
};

bool IsTimeToken(const Token& t)
{
    switch (t.field) {
    case Field::Hour:
    case Field::Minute:
    case Field::Second:
    case Field::Milli:
    case Field::AmPm:
    case Field::TimeSep:
        return true;
    // A literal made only of blanks counts as time, so that the blank between date and time does
    // not stop the time from being left out.
    case Field::Literal:
        return t.literal.find_first_not_of(" \t") == std::string::npos;
    default:
        return false;
    }
}

int CurrentYear()
{
    return Decode(Now()).year;
}

// Picks the one year with these last two digits in the 100-year window around the current year. In
// 2024, 73 gives 2073, while 80 gives 2080, which is past 2073 and so becomes 1980.
int ExpandTwoDigitYear(int twoDigits)
{
    const int current = CurrentYear();
    int year = current - current % 100 + twoDigits;
    if (year < current - 50)
        year += 100;
    else if (year > current + 49)
        year -= 100;
    return year;
}

// Walks the tokens and the text together, collects raw fields, and checks their ranges only at the
// end, because AM/PM may come after the hour it changes. out is written only on success.
bool Parse(const std::string& text, const std::vector<Token>& tokens, const TFormatSettings& settings, double& out)
{
    Cursor cur{text};
    cur.SkipBlanks();
    if (cur.AtEnd())
        return false;
    // -1 marks a date field that was not given, which is filled in later; missing time fields
    // simply stay 0.
    int year = -1, month = -1, day = -1, hour = 0, minute = 0, second = 0, ms = 0;
    int ampm = -1; // 0 AM, 1 PM, -1 none given
    bool hasDate = false, hasTime = false;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        if (cur.AtEnd()) {
            // Trailing time fields may be left out ("17/05/2024" for a date-and-time format).
            bool rest = true;
            for (std::size_t j = k; j < tokens.size(); ++j)
                rest = rest && IsTimeToken(tokens[j]);
            if (rest)
                break;
            return false;
        }
        int digits = 0;
        switch (t.field) {
        case Field::Literal:
            if (!cur.Literal(t.literal))
                return false;
            break;
        case Field::DateSep:
            // Going through Literal means that a blank used as separator matches any run of
            // blanks.
            if (!cur.Literal(std::string(1, settings.DateSeparator)))
                return false;
            break;
        case Field::TimeSep:
            if (!cur.Literal(std::string(1, settings.TimeSeparator)))
                return false;
            break;
        case Field::Day:
            hasDate = true;
            if (t.width >= 3) {
                // The weekday name is checked but the date comes from the other fields.
                if ((t.width == 3 ? cur.Name(kShortDays, 7) : cur.Name(kLongDays, 7)) < 0)
                    return false;
            } else if (!cur.Number(2, day)) {
                return false;
            }
            break;
        case Field::Month:
            hasDate = true;
            if (t.width >= 3) {
                int index = t.width == 3 ? cur.Name(kShortMonths, 12) : cur.Name(kLongMonths, 12);
                if (index < 0)
                    return false;
                month = index + 1;
            } else if (!cur.Number(2, month)) {
                return false;
            }
            break;
        case Field::Year:
            hasDate = true;
            if (!cur.Number(t.width, year, &digits))
                return false;
            // Decided by the digits actually read, not the field's width, so "24" in a yyyy field
            // is expanded as well, while "0024" stays year 24.
            if (digits <= 2)
                year = ExpandTwoDigitYear(year);
            break;
        case Field::Hour:
            hasTime = true;
            if (!cur.Number(2, hour))
                return false;
            break;
        case Field::Minute:
            hasTime = true;
            if (!cur.Number(2, minute))
                return false;
            break;
        case Field::Second:
            hasTime = true;
            if (!cur.Number(2, second))
                return false;
            break;
        case Field::Milli:
            hasTime = true;
            // The digits are a plain count of milliseconds, not a decimal fraction: "5" is 5 ms,
            // not half a second.
            if (!cur.Number(3, ms))
                return false;
            break;
        case Field::AmPm:
            if (StartsWithNoCase(text, cur.at, "AM"))
                ampm = 0;
            else if (StartsWithNoCase(text, cur.at, "PM"))
                ampm = 1;
            else
                break; // no AM/PM given: a 24-hour time
            cur.at += 2;
            break;
        }
    }
    cur.SkipBlanks();
    // Text left over fails the parse: a yy field takes only "20" of "2024", and the remaining "24"
    // is not ignored.
    if (!cur.AtEnd())
        return false;

    if (ampm >= 0) {
        if (hour > 12)
            return false;
        // hour % 12 turns 12 into 0 before the afternoon is added: 12 AM is 0, 12 PM is 12 and 1
        // PM is 13.
        hour = hour % 12 + (ampm == 1 ? 12 : 0);
    }
    if (!ValidTime(hour, minute, second, ms))
        return false;
    // Without a date field the result is on day 0, a bare time of day.
    double date = 0;
    if (hasDate) {
        // Gaps are filled with the current year, January and the 1st, so "05/2024" read as mm/yyyy
        // is 1 May 2024. The range check follows, as it needs all three values.
        if (year < 0)
            year = CurrentYear();
        if (month < 0)
            month = 1;
        if (day < 0)
            day = 1;
        if (!ValidDate(year, month, day))
            return false;
        date = DateValue(year, month, day);
    }
    out = Combine(date, hasTime ? TimeValue(hour, minute, second, ms) : 0.0);
    return true;
}

} // namespace

TDateTime EncodeDate(int year, int month, int day)
{
    if (!ValidDate(year, month, day))
        throw Exception("Invalid date");
    return DateValue(year, month, day);
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond)
{
    if (!ValidTime(hour, minute, second, millisecond))
        throw Exception("Invalid time");
    return TimeValue(hour, minute, second, millisecond);
}

void DecodeDate(TDateTime value, int& year, int& month, int& day)
{
    const Parts p = Decode(value.Val);
    year = p.year;
    month = p.month;
    day = p.day;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond)
{
    const Parts p = Decode(value.Val);
    hour = p.hour;
    minute = p.minute;
    second = p.second;
    millisecond = p.ms;
}

int DayOfWeek(TDateTime value)
{
    return Decode(value.Val).dayOfWeek;
}

TDateTime Now()
{
    std::function<TDateTime()> clock;
    {
        std::lock_guard<std::mutex> lock(clockLock);
        // The function is copied under the lock but called after its release, so a test clock may
        // itself set a clock without deadlocking on the non-recursive mutex.
        clock = testClock;
    }
    return clock ? clock() : SystemNow();
}

TDateTime Date()
{
    // Truncating towards zero keeps the right day before day 0 as well: -1.25 gives -1.
    return std::trunc(Now().Val);
}

TDateTime Time()
{
    // The clock is read once, so the day and the fraction come from the same moment.
    const double now = Now().Val;
    return std::fabs(now - std::trunc(now));
}

void SetClockForTesting(std::function<TDateTime()> clock)
{
    std::lock_guard<std::mutex> lock(clockLock);
    // A Now() call that has already copied the old function still finishes with it.
    testClock = std::move(clock);
}

double SteadySeconds()
{
    std::function<double()> clock;
    {
        std::lock_guard<std::mutex> lock(clockLock);
        clock = testSteadyClock;
    }
    // A test clock's value is returned as it is, without the added second, so it must itself stay
    // above 0 where callers rely on that.
    if (clock)
        return clock();
    // Counted from boot; one second on keeps it above 0 even in the first moments after boot.
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return 1.0 + std::chrono::duration<double>(since).count();
}

void SetSteadyClockForTesting(std::function<double()> clock)
{
    std::lock_guard<std::mutex> lock(clockLock);
    testSteadyClock = std::move(clock);
}

std::string FormatDateTime(const std::string& format, TDateTime value, const TFormatSettings& settings)
{
    const Parts p = Decode(value.Val);
    // Judged after rounding, so a value a fifth of a millisecond past midnight counts as midnight.
    // It matters only for an empty format.
    const bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0 && p.ms == 0;
    const std::vector<Token>& tokens = TokensOf(format.empty() ? DefaultFormat(settings, !midnight) : format);
    // Found before the loop, because the AM/PM token usually follows the hour that it changes.
    const bool twelveHour = HasAmPm(tokens);
    std::string out;
    for (const Token& t : tokens) {
        switch (t.field) {
        case Field::Literal:
            out += t.literal;
            break;
        case Field::DateSep:
            out += settings.DateSeparator;
            break;
        case Field::TimeSep:
            out += settings.TimeSeparator;
            break;
        case Field::Day:
            if (t.width <= 2)
                out += Padded(p.day, t.width);
            else
                out += (t.width == 3 ? kShortDays : kLongDays)[p.dayOfWeek - 1];
            break;
        case Field::Month:
            if (t.width <= 2)
                out += Padded(p.month, t.width);
            else
                out += (t.width == 3 ? kShortMonths : kLongMonths)[p.month - 1];
            break;
        case Field::Year:
            out += t.width == 2 ? Padded(p.year % 100, 2) : Padded(p.year, 4);
            break;
        case Field::Hour: {
            int hour = p.hour;
            if (twelveHour) {
                // Hour 0 becomes 12, 12 stays 12 and 13 becomes 1.
                hour %= 12;
                if (hour == 0)
                    hour = 12;
            }
            out += Padded(hour, t.width);
            break;
        }
        case Field::Minute:
            out += Padded(p.minute, t.width);
            break;
        case Field::Second:
            out += Padded(p.second, t.width);
            break;
        case Field::Milli:
            out += Padded(p.ms, t.width);
            break;
        case Field::AmPm:
            out += p.hour < 12 ? "AM" : "PM";
            break;
        }
    }
    return out;
}

bool TryParseDateTime(const std::string& text, const std::string& format, TDateTime& out,
                      const TFormatSettings& settings)
{
    double value = 0;
    // The default format includes the time here even if the text has none, since Parse lets
    // trailing time fields be missing. The local value keeps out unchanged on failure.
    if (!Parse(text, Tokenize(format.empty() ? DefaultFormat(settings, true) : format), settings, value))
        return false;
    out = value;
    return true;
}
