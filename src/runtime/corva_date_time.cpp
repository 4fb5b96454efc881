#include "runtime/corva_date_time.h"

#include "runtime/text_helpers.h"

#include <boost/regex.hpp>

#include <charconv>
#include <cmath>

namespace {

constexpr double MsPerDay = 86400000.0;

const boost::regex& FileStampPattern()
{
    static const boost::regex pattern(
        "([0-9]{4}\\-[0-9]{2}\\-[0-9]{2})_([0-9]{2})\\-([0-9]{2})\\-([0-9]{2})\\-([0-9]{3})");
    return pattern;
}

// A stamp that is the whole text, in the form the program writes ("2011-05-03 14:05:09.042" or
// "2011-05-03_14-05-09-042"), is read without the regular expression: the security log reads three
// per row, and the search cost more than the rest of the row. The groups are the ones the pattern
// would give; any other text goes to the pattern.
bool SplitExactStamp(const std::string& text, bool sqlForm, std::vector<std::string>& groups)
{
    static constexpr char SqlShape[] = "dddd-dd-dd dd:dd:dd.ddd";
    static constexpr char FileShape[] = "dddd-dd-dd_dd-dd-dd-ddd";
    const char* shape = sqlForm ? SqlShape : FileShape;
    if (text.size() != sizeof SqlShape - 1)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (shape[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != shape[i])
            return false;
    groups = {text, text.substr(0, 10), text.substr(11, 2), text.substr(14, 2), text.substr(17, 2),
              text.substr(20, 3)};
    return true;
}

// The day of a "yyyy-mm-dd" group, as the date reader gives it; 0 for no calendar date. Both
// patterns and the exact split give the group in that shape; the date reader's format parsing
// cost as much as the rest of reading a stamp.
TDateTime CalendarDay(const std::string& group)
{
    const auto digits = [&](std::size_t at, std::size_t count) {
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (group[i] < '0' || group[i] > '9')
                return -1;
            value = value * 10 + (group[i] - '0');
        }
        return value;
    };
    if (group.size() != 10 || group[4] != '-' || group[7] != '-') {
        TDateTime day(0.0);
        TryParseDateTime(group, "yyyy-mm-dd", day);
        return day;
    }
    const int year = digits(0, 4), month = digits(5, 2), dayOfMonth = digits(8, 2);
    try {
        if (year >= 0 && month >= 0 && dayOfMonth >= 0)
            return EncodeDate(year, month, dayOfMonth);
    } catch (...) {
        // not a calendar date
    }
    return TDateTime(0.0);
}

const boost::regex& SqlStampPattern()
{
    static const boost::regex pattern(
        "([0-9]{4}\\-[0-9]{2}\\-[0-9]{2}) ([0-9]{2}):([0-9]{2}):([0-9]{2})\\.([0-9]{3})");
    return pattern;
}

// Appends the number as IntToStrPadded(number, width, true, '0') and the date formatter's fields
// write it: zeros in front up to the width.
void AppendPadded(std::string& out, int number, int width)
{
    char digits[16];
    const char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    const int length = static_cast<int>(end - digits);
    if (length < width)
        out.append(static_cast<std::size_t>(width - length), '0');
    out.append(digits, static_cast<std::size_t>(end - digits));
}

// The two stamp forms, "2011-05-03 14:05:09.042" and "_2011-05-03_14-05-09-042", written straight
// into one text: the player forms two for every image it shows.
std::string StampText(const TCorvaDateTime& t, bool fileForm)
{
    int year = 0;
    int month = 0;
    int day = 0;
    DecodeDate(TDateTime(double(t.Days)), year, month, day);
    std::string out;
    out.reserve(32);
    if (fileForm)
        out += '_';
    AppendPadded(out, year, 4);  // as "yyyy-mm-dd" formats the day
    out += '-';
    AppendPadded(out, month, 2);
    out += '-';
    AppendPadded(out, day, 2);
    out += fileForm ? '_' : ' ';
    const char separator = fileForm ? '-' : ':';
    AppendPadded(out, static_cast<int>(t.Hours), 2);
    out += separator;
    AppendPadded(out, static_cast<int>(t.Minutes), 2);
    out += separator;
    AppendPadded(out, static_cast<int>(t.Seconds), 2);
    out += fileForm ? '-' : '.';
    AppendPadded(out, static_cast<int>(t.Milliseconds), 3);
    return out;
}

double TotalMs(const TCorvaDateTime& t)
{
    return double(t.Milliseconds) + double(t.Seconds) * 1000.0 + double(t.Minutes) * 60000.0 +
           double(t.Hours) * 3600000.0 + double(t.Days) * MsPerDay;
}

} // namespace

TCorvaDateTime::TCorvaDateTime(const TCorvaDateTime& other)
    : Days(other.Days), Hours(other.Hours), Minutes(other.Minutes), Seconds(other.Seconds),
      Milliseconds(other.Milliseconds)
{
}

TCorvaDateTime::TCorvaDateTime(TDateTime value)
{
    SetDateTime(value);
}

TCorvaDateTime& TCorvaDateTime::operator=(const TCorvaDateTime& other)
{
    // Only the time fields travel; formats and match state are each object's own.
    Days = other.Days;
    Hours = other.Hours;
    Minutes = other.Minutes;
    Seconds = other.Seconds;
    Milliseconds = other.Milliseconds;
    return *this;
}

TCorvaDateTime& TCorvaDateTime::operator=(TDateTime value)
{
    SetDateTime(value);
    return *this;
}

bool TCorvaDateTime::Initialise()
{
    DateSeparator = '/';
    TimeSeparator = ':';
    DateFormat = "dd/mm/yyyy";
    TimeFormat = "hh:nn:ss AMPM";
    Days = Hours = Minutes = Seconds = Milliseconds = 0;
    ClearMatches(true);
    return true;
}

void TCorvaDateTime::SetDateTime(TDateTime value)
{
    const double v = static_cast<double>(value);
    if (!std::isfinite(v) || v < 0 || v > 2958466.0) { // before 1899-12-30 or after 9999-12-31
        Initialise();
        return;
    }
    // Round the whole value to the millisecond first, so 14:05:09.042 never reads back as .041
    // and a time that rounds up to midnight carries into the next day.
    const auto total = static_cast<std::uint64_t>(std::llround(v * MsPerDay));
    Days = static_cast<std::uint32_t>(total / 86400000u);
    std::uint64_t rest = total % 86400000u;
    Hours = static_cast<std::uint32_t>(rest / 3600000u);
    rest %= 3600000u;
    Minutes = static_cast<std::uint32_t>(rest / 60000u);
    rest %= 60000u;
    Seconds = static_cast<std::uint32_t>(rest / 1000u);
    Milliseconds = static_cast<std::uint32_t>(rest % 1000u);
}

TDateTime TCorvaDateTime::GetDateTime() const
{
    return TDateTime(double(Days) + double(Hours) / 24.0 + double(Minutes) / 1440.0 + double(Seconds) / 86400.0 +
                     double(Milliseconds) / MsPerDay);
}

double TCorvaDateTime::TotalSeconds() const
{
    return static_cast<double>(GetDateTime()) * 86400.0;
}

double TCorvaDateTime::TotalMilliseconds() const
{
    return static_cast<double>(GetDateTime()) * MsPerDay;
}

TCorvaDateTime operator-(const TCorvaDateTime& a, const TCorvaDateTime& b)
{
    TCorvaDateTime result(a);
    double d = TotalMs(a) - TotalMs(b);
    if (d < 0)
        d = 0; // a duration never wraps around to a huge unsigned count
    const double days = std::floor(d / MsPerDay);
    d -= days * MsPerDay;
    const double hours = std::floor(d / 3600000.0);
    d -= hours * 3600000.0;
    const double minutes = std::floor(d / 60000.0);
    d -= minutes * 60000.0;
    const double seconds = std::floor(d / 1000.0);
    d -= seconds * 1000.0;
    result.Days = static_cast<std::uint32_t>(days);
    result.Hours = static_cast<std::uint32_t>(hours);
    result.Minutes = static_cast<std::uint32_t>(minutes);
    result.Seconds = static_cast<std::uint32_t>(seconds);
    result.Milliseconds = static_cast<std::uint32_t>(d);
    return result;
}

std::string TCorvaDateTime::DatePart(const char* format) const
{
    return FormatDateTime(format, TDateTime(double(Days)));
}

std::string TCorvaDateTime::ToFileStamp() const
{
    try {
        return StampText(*this, true);
    } catch (...) {
        return "";
    }
}

std::string TCorvaDateTime::ToSqlStamp() const
{
    try {
        return StampText(*this, false);
    } catch (...) {
        return "";
    }
}

bool TCorvaDateTime::FromFileStamp(const std::string& text)
{
    return FromStamp(text, false);
}

bool TCorvaDateTime::FromSqlStamp(const std::string& text)
{
    return FromStamp(text, true);
}

bool TCorvaDateTime::FromStamp(const std::string& text, bool sqlForm)
{
    try {
        ClearMatches(true);
        if (SplitExactStamp(text, sqlForm, Matches)) {
            MatchPositions = {1, 1, 12, 15, 18, 21};
        } else {
            boost::smatch match;
            if (!boost::regex_search(text, match, sqlForm ? SqlStampPattern() : FileStampPattern())) {
                Days = Hours = Minutes = Seconds = Milliseconds = 0;
                return true;
            }
            for (std::size_t i = 0; i < match.size(); ++i) {
                Matches.push_back(match[i].str());
                MatchPositions.push_back(match[i].matched ? static_cast<int>(match.position(i)) + 1 : 0);
            }
        }
        // A text that is no calendar date leaves day 0, as the date reader answers.
        const TDateTime day = CalendarDay(Matches[1]);
        // A date before the origin has no unsigned day count: it reads as day 0 like non-dates.
        const double days = std::trunc(static_cast<double>(day));
        Days = days > 0 ? static_cast<std::uint32_t>(days) : 0u;
        Hours = static_cast<std::uint32_t>(StrToIntSafe(Matches[2]));
        Minutes = static_cast<std::uint32_t>(StrToIntSafe(Matches[3]));
        Seconds = static_cast<std::uint32_t>(StrToIntSafe(Matches[4]));
        Milliseconds = static_cast<std::uint32_t>(StrToIntSafe(Matches[5]));
        return true;
    } catch (...) {
        return false;
    }
}

void TCorvaDateTime::ClearMatches(bool clearTexts)
{
    MatchPositions.clear();
    if (clearTexts)
        Matches.clear();
}
