// The hub's number, text and date helpers. The number and text rules live in text_helpers.cpp so
// that classes without a hub share them; these members add the hub's error reports and its
// date and time settings.
#include "runtime/utility.h"

#include "runtime/text_helpers.h"

#include <cmath>
#include <vector>
#include <cctype>

int TUtility::StrToIntSafe(const std::string& text)
{
    return ::StrToIntSafe(text);
}

std::string TUtility::IntToStrPadded(int number, int width, bool pad, char padChar)
{
    return ::IntToStrPadded(number, width, pad, padChar);
}

double TUtility::StrToFloatSafe(const std::string& text)
{
    return ::StrToFloatSafe(text);
}

std::string TUtility::FloatToStrFixed(double value, int decimals)
{
    return ::FloatToStrFixed(value, decimals);
}

double TUtility::RoundTo(double value, int decimals)
{
    return ::RoundTo(value, decimals);
}

bool TUtility::IsInteger(const std::string& text)
{
    return ::IsInteger(text);
}

std::string TUtility::RemoveSpaces(const std::string& text)
{
    return ::RemoveSpaces(text);
}

int TUtility::FindText(const std::string& part, const std::string& text)
{
    return ::FindText(part, text);
}

std::string TUtility::StrReplace(const TSearchFor& search, const TReplaceBy& replacement, const std::string& text,
                                 bool caseSensitive)
{
    std::string result;
    Guard("TUtility::StrReplace", [&] { result = ::StrReplace(search, replacement, text, caseSensitive); });
    return result;
}

std::string TUtility::GetDigits(const std::string& text, bool dropLeadingZeros)
{
    std::string result;
    Guard("TUtility::GetDigits", [&] { result = GetDigitsOf(text, dropLeadingZeros); });
    return result;
}

std::string TUtility::IncludeTrailingBackSlosh(const std::string& text)
{
    std::string result;
    Guard("TUtility::IncludeTrailingBackSlosh", [&] { result = WithoutTrailingSlashes(text); });
    return result;
}

bool TUtility::SplitString(const std::string& text, const std::string& delimiter, std::vector<std::string>& list)
{
    return ::SplitString(text, delimiter, list);
}

int TUtility::StrPos(const std::string& text, const std::string& part, bool caseSensitive)
{
    return ::StrPos(text, part, caseSensitive);
}

bool TUtility::IsValidFileName(const std::string& path, bool mustExist)
{
    bool valid = false;
    Guard("TUtility::IsValidFileName", [&] { valid = ::IsValidFileName(path, mustExist); });
    return valid;
}

// ----- dates and times -----

namespace {

constexpr double MillisecondsPerDay = 86400000.0;

// Runs a conversion; any failure gives the fallback (these helpers report nothing).
template <class T, class Body>
T OrFallback(T fallback, Body&& body)
{
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

// Reads the digits text[first, first + count) as a number; false unless all are digits.
bool FixedNumber(const std::string& text, std::size_t first, std::size_t count, int& value)
{
    if (first + count > text.size() || count == 0)
        return false;
    value = 0;
    for (std::size_t i = first; i < first + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

namespace {

TFormatSettings Separators(char dateSeparator, char timeSeparator, const TUtility& hub)
{
    TFormatSettings settings;
    settings.DateSeparator = dateSeparator ? dateSeparator : hub.DateSeparator;
    settings.TimeSeparator = timeSeparator ? timeSeparator : hub.TimeSeparator;
    return settings;
}

// A date format followed by a time format; an empty time format is a blank and the hub's.
std::string JoinedFormat(const std::string& dateFormat, const std::string& timeFormat, const TUtility& hub)
{
    return (dateFormat.empty() ? hub.DateFormat : dateFormat) + (timeFormat.empty() ? " " + hub.TimeFormat : timeFormat);
}

// 0 for a blank text or one that does not fit the format.
double ReadMoment(const std::string& text, const std::string& format, const TFormatSettings& settings)
{
    return OrFallback(0.0, [&] {
        const std::string trimmed = TrimText(text);
        TDateTime value;
        if (trimmed.empty() || !TryParseDateTime(trimmed, format, value, settings))
            return 0.0;
        return value.Val;
    });
}

// The format without the first field given by its text (searched without regard to case), and
// the blank or separator before it; the format itself when the field is not there.
std::string WithoutField(const std::string& format, const std::string& field)
{
    std::string upper = format;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::size_t at = upper.find(field);
    if (at == std::string::npos || at == 0)
        return format;
    return format.substr(0, at - 1) + format.substr(at + field.size());
}

// A time is read with its seconds and its morning or afternoon text optional: "1:45 PM" and
// "13:45" both read under "hh:nn:ss AMPM".
double ReadTime(const std::string& text, const std::string& format, const TFormatSettings& settings)
{
    std::vector<std::string> formats{format};
    const std::string noSeconds = WithoutField(format, "SS");
    std::string noMarker = format;
    for (const char* marker : {"AMPM", "AM/PM", "A/P"})
        noMarker = WithoutField(noMarker, marker);
    formats.push_back(noSeconds);
    formats.push_back(noMarker);
    formats.push_back(WithoutField(noMarker, "SS"));
    for (const std::string& f : formats)
        if (const double value = ReadMoment(text, f, settings); value != 0.0)
            return value;
    return 0.0;
}

} // namespace

double TUtility::SecondsBetween(TDateTime t1, TDateTime t2)
{
    const double days = std::fabs(t2.Val - t1.Val);
    if (!std::isfinite(days))
        return 0;
    return std::round(days * MillisecondsPerDay) / 1000.0;
}

std::string TUtility::DateToStrEx(TDateTime value, char dateSeparator, const std::string& dateFormat)
{
    return OrFallback(std::string(), [&] {
        return FormatDateTime(dateFormat.empty() ? DateFormat : dateFormat, value,
                              Separators(dateSeparator, 0, *this));
    });
}

std::string TUtility::TimeToStrEx(TDateTime value, char timeSeparator, const std::string& timeFormat)
{
    return OrFallback(std::string(), [&] {
        return FormatDateTime(timeFormat.empty() ? TimeFormat : timeFormat, value,
                              Separators(0, timeSeparator, *this));
    });
}

double TUtility::StrToDateEx(const std::string& text, char dateSeparator, const std::string& dateFormat)
{
    return ReadMoment(text, dateFormat.empty() ? DateFormat : dateFormat, Separators(dateSeparator, 0, *this));
}

double TUtility::StrToTimeEx(const std::string& text, char timeSeparator, const std::string& timeFormat)
{
    return ReadTime(text, timeFormat.empty() ? TimeFormat : timeFormat, Separators(0, timeSeparator, *this));
}

double TUtility::StrToDateTimeEx(const std::string& text, char dateSeparator, const std::string& dateFormat,
                                 char timeSeparator, const std::string& timeFormat)
{
    return ReadMoment(text, JoinedFormat(dateFormat, timeFormat, *this),
                      Separators(dateSeparator, timeSeparator, *this));
}

std::string TUtility::FormatDateTimeEx(TDateTime value, char dateSeparator, const std::string& dateFormat,
                                       char timeSeparator, const std::string& timeFormat)
{
    return OrFallback(std::string(), [&] {
        return FormatDateTime(JoinedFormat(dateFormat, timeFormat, *this), value,
                              Separators(dateSeparator, timeSeparator, *this));
    });
}

std::string TUtility::FileTimeStamp(TDateTime value)
{
    return OrFallback(std::string(), [&] {
        TFormatSettings settings;
        settings.DateSeparator = '-';
        settings.TimeSeparator = '-';
        return FormatDateTime("_yyyy-mm-dd_hh-nn-ss-zzz", value.Val == 0 ? Now() : value, settings);
    });
}

double TUtility::FileStampToDateTime(const std::string& text)
{
    // "_yyyy-mm-dd_hh-nn-ss-zzz": fixed positions, the year in full.
    return OrFallback(0.0, [&] {
        if (TrimText(text).empty())
            return 0.0;
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
        const auto hyphen = [&](std::size_t at) { return at < text.size() && text[at] == '-'; };
        if (!FixedNumber(text, 1, 4, year) || !hyphen(5) || !FixedNumber(text, 6, 2, month) || !hyphen(8) ||
            !FixedNumber(text, 9, 2, day))
            return 0.0;
        if (!FixedNumber(text, 12, 2, hour) || !hyphen(14) || !FixedNumber(text, 15, 2, minute) || !hyphen(17) ||
            !FixedNumber(text, 18, 2, second))
            return 0.0;
        // Raises for a date or time that does not exist, which gives 0 as well.
        double value = EncodeDate(year, month, day).Val + EncodeTime(hour, minute, second, 0).Val;
        if (FixedNumber(text, 21, std::min<std::size_t>(3, text.size() > 21 ? text.size() - 21 : 0), ms))
            value += ms / MillisecondsPerDay;
        return value;
    });
}
