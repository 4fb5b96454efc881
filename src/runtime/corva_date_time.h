// A time stamp with millisecond resolution, kept as day, hour, minute, second and millisecond
// counts, with the two text forms the program stores: the file-name stamp
// "_2011-05-03_14-05-09-042" and the database stamp "2011-05-03 14:05:09.042".
// It holds no utility hub and no shared matching state, so it can be used on any thread.
#pragma once

#include "platform/date_time.h"

#include <cstdint>
#include <string>
#include <vector>

class TCorvaDateTime
{
public:
    TCorvaDateTime() { Initialise(); }
    TCorvaDateTime(const TCorvaDateTime& other);
    explicit TCorvaDateTime(TDateTime value);
    TCorvaDateTime& operator=(const TCorvaDateTime& other);
    TCorvaDateTime& operator=(TDateTime value);

    bool Initialise();
    void SetDateTime(TDateTime value);
    TDateTime GetDateTime() const;
    operator TDateTime() const { return GetDateTime(); }
    double TotalSeconds() const;
    double TotalMilliseconds() const;

    // The duration a - b; zero when a is earlier than b.
    friend TCorvaDateTime operator-(const TCorvaDateTime& a, const TCorvaDateTime& b);

    std::string ToFileStamp() const;
    std::string ToSqlStamp() const;
    // Find a stamp anywhere in the text (a whole file name is fine). No stamp: all fields 0, true.
    bool FromFileStamp(const std::string& text);
    bool FromSqlStamp(const std::string& text);

    std::uint32_t Days = 0;
    std::uint32_t Hours = 0;
    std::uint32_t Minutes = 0;
    std::uint32_t Seconds = 0;
    std::uint32_t Milliseconds = 0;

    char DateSeparator = '/';
    char TimeSeparator = ':';
    std::string DateFormat = "dd/mm/yyyy";
    std::string TimeFormat = "hh:nn:ss AMPM";

    // The last match: entry 0 the whole match, then the groups; positions count from 1.
    std::vector<std::string> Matches;
    std::vector<int> MatchPositions;

private:
    bool FromStamp(const std::string& text, bool sqlForm);
    void ClearMatches(bool clearTexts);
    std::string DatePart(const char* format) const;
};
