/*
 * Holds one schedule's settings, gives them defaults, checks them and moves them to and from the
 * settings file. One table of fields drives both the defaults and the comparison, while reading
 * and writing spell out each key, so a new setting needs a row in the table and a line in both key
 * methods. The file methods open the settings and pass a snapshot to the key methods, which the
 * scheduler also calls directly to handle its whole list in one go. Index chooses the keys, so it
 * must be right before either direction runs.
 */
#include "alarmio/schedule.h"

#include "platform/date_time.h"
#include "platform/guard.h"
#include "runtime/settings_file.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

namespace {

// Index and Active have no row, so Initialise leaves them as they are and the comparison adds them
// by hand. The 127 is the sum of all seven day bits, 1 + 2 + 4 + 8 + 16 + 32 + 64.
const TRecordField<TSchedule> FieldRows[] = {
    {&TSchedule::Name, ""},
    {&TSchedule::Enabled, false},
    {&TSchedule::DaysOfWeek, 127},
    {&TSchedule::Recurring, true},
    {&TSchedule::EnableStartDate, false},
    {&TSchedule::EnableStopDate, false},
    {&TSchedule::StartDate, 0},
    {&TSchedule::StopDate, 0},
    {&TSchedule::StartTime, 0.0},
    {&TSchedule::StopTime, 0.0},
    {&TSchedule::NotifyOnStart, false},
    {&TSchedule::NotifyOnStop, false},
    {&TSchedule::NotifyBySMS, false},
    {&TSchedule::NotifyByEmail, false},
    {&TSchedule::EnableRecorder, true},
    {&TSchedule::EnableSecurity, true},
};

} // namespace

// Most plain members have no initialiser in the class, so Initialise has to run here before
// anything reads them.
TSchedule::TSchedule(TUtility* utility, TScheduler::TConfiguration* owner, int index)
    : Utility(utility), Owner(owner), Index(index)
{
    Initialise();
}

std::span<const TRecordField<TSchedule>> TSchedule::Fields()
{
    return FieldRows;
}

void TSchedule::Initialise()
{
    InitialiseFields(*this, Fields());
    // The clock is read once, so date and time belong to the same instant even around midnight. A
    // reading of 45000.75 gives date 45000 and time 0.75, which is 18:00.
    const double now = Now();
    StartDate = StopDate = static_cast<int>(std::floor(now));
    StartTime = StopTime = now - std::floor(now);
}

// Active counts too, so a schedule in force differs from a copy with the same settings that is
// not.
bool TSchedule::operator==(const TSchedule& o) const
{
    return Index == o.Index && Active == o.Active && SameFields(*this, o, Fields());
}

namespace {

const char* const Section = "Scheduler";
const char* const NamePlaceholder = "Schedule Name...";
const char* const DateForm = "yyyy-mm-dd";
// A 12-hour form, so midnight is written as 12:00:00 AM, the text the reader tests for.
const char* const TimeForm = "hh:nn:ss AMPM";

// Numbers in the file start at 1: index 0 with "Enabled" gives "Enabled 1".
std::string Key(int index, const char* word)
{
    return std::string(word) + " " + std::to_string(index + 1);
}

}  // namespace

// An error inside the checks also lands in result through report, so its message comes back like
// that of a broken rule.
std::string TSchedule::IsValid(const TSchedule* other)
{
    std::string result;
    auto report = [&](const std::string& where, const std::string& message) {
        result = message;
        if (Utility)
            Utility->ReportError(where, message);
    };
    Guarded("TSchedule::IsValid", report, [&] {
        if (Name.empty() || Name == NamePlaceholder)
            result = "No Schedule Name Entered";
        else if (Index < 0)
            result = "Index Not Set";
        else if (Recurring && DaysOfWeek == 0)
            result = "No Days Selected";
        // Leaves only the guarded block, and before the start date is touched: a schedule that
        // fails the rules above keeps its date.
        if (!result.empty())
            return;
        const int today = static_cast<int>(std::floor(static_cast<double>(Now())));
        // Done before the stop is compared. With today 45000, a one-off from 44990 to 44995 gets
        // start 45000 and is then refused; the moved start date stays even so.
        if ((!Recurring || EnableStartDate) && StartDate < today)
            StartDate = today;
        // A recurring schedule compares days alone, so its stop time may be earlier than its start
        // time. A one-off compares whole moments: 45000.75 to 45001.25 passes, and so do two equal
        // moments.
        if (Recurring && EnableStopDate && StopDate < StartDate)
            result = "Stop Date is less than Start Date";
        else if (!Recurring && StopDate + StopTime < StartDate + StartTime)
            result = "Stop DateTime is less than Start DateTime";
        else if (other && other->Index == Index)
            result = "Index conflicts with an existing Schedule";
        else if (other && TrimText(other->Name) == TrimText(Name))
            result = "Name conflicts with an existing Schedule";
    });
    return result;
}

bool TSchedule::ReadKeys(const IniFile::Snapshot& ini)
{
    // Keys missing from the file then fall back to the defaults and not to earlier values. The
    // fields are reset even when the result is false.
    Initialise();
    if (!ini.ValueExists(Section, Key(Index, "Enabled")) || ini.ReadString(Section, Key(Index, "Name"), "").empty())
        return false;
    Enabled = ini.ReadBool(Section, Key(Index, "Enabled"), Enabled);
    Name = ini.ReadString(Section, Key(Index, "Name"), Name);
    DaysOfWeek = ini.ReadInteger(Section, Key(Index, "Days Of Week"), DaysOfWeek);
    Recurring = ini.ReadBool(Section, Key(Index, "Recurring"), Recurring);
    EnableStartDate = ini.ReadBool(Section, Key(Index, "Enable Start Date"), EnableStartDate);
    EnableStopDate = ini.ReadBool(Section, Key(Index, "Enable Stop Date"), EnableStopDate);
    // A date or time that is missing or unreadable keeps the new schedule's value (today, now).
    auto readMoment = [&](const char* word, bool date, auto& value) {
        const std::string key = Key(Index, word);
        const std::string text = TrimText(ini.ReadString(Section, key, ""));
        if (text.empty())
            return;
        const double read =
            date ? Utility->StrToDateEx(text, '-', DateForm) : Utility->StrToTimeEx(text, ':', TimeForm);
        // The reader gives 0 for what it cannot read; of the times, midnight reads 0 as well.
        const bool midnight = !date && text.rfind("12:00:00 AM", 0) == 0;
        // Only a time gets the midnight exception; a date that reads as 0 is reported and keeps
        // today.
        if (read <= 0 && !midnight) {
            Utility->ReportError("TSchedule::ReadFromIniFile", "Unreadable " + key + ": " + text);
            return;
        }
        // Dates are int members and times are double, so the member's type picks the part to keep:
        // the whole days or the fraction.
        if constexpr (std::is_same_v<std::remove_reference_t<decltype(value)>, int>)
            value = static_cast<int>(std::floor(read));
        else
            value = read - std::floor(read);
    };
    readMoment("Start Date", true, StartDate);
    readMoment("Stop Date", true, StopDate);
    readMoment("Start Time", false, StartTime);
    readMoment("Stop Time", false, StopTime);
    // Needs both dates read first. If the file has start 45010 and no stop date, the stop defaults
    // to today and is raised here to 45010.
    StopDate = std::max(StopDate, StartDate);
    NotifyOnStart = ini.ReadBool(Section, Key(Index, "Notify On Start"), NotifyOnStart);
    NotifyOnStop = ini.ReadBool(Section, Key(Index, "Notify On Stop"), NotifyOnStop);
    NotifyBySMS = ini.ReadBool(Section, Key(Index, "Notify By SMS"), NotifyBySMS);
    NotifyByEmail = ini.ReadBool(Section, Key(Index, "Notify By Email"), NotifyByEmail);
    EnableRecorder = ini.ReadBool(Section, Key(Index, "Enable Recorder"), EnableRecorder);
    EnableSecurity = ini.ReadBool(Section, Key(Index, "Enable Security"), EnableSecurity);
    return true;
}

// Separators and forms must match those in ReadKeys, or the dates and times will not read back.
// Index must be 0 or more, since -1 would write keys numbered 0.
void TSchedule::WriteKeys(IniFile::Snapshot& ini) const
{
    ini.WriteBool(Section, Key(Index, "Enabled"), Enabled);
    ini.WriteString(Section, Key(Index, "Name"), Name);
    ini.WriteInteger(Section, Key(Index, "Days Of Week"), DaysOfWeek);
    ini.WriteBool(Section, Key(Index, "Recurring"), Recurring);
    ini.WriteBool(Section, Key(Index, "Enable Start Date"), EnableStartDate);
    ini.WriteBool(Section, Key(Index, "Enable Stop Date"), EnableStopDate);
    ini.WriteString(Section, Key(Index, "Start Date"), Utility->DateToStrEx(StartDate, '-', DateForm));
    ini.WriteString(Section, Key(Index, "Stop Date"), Utility->DateToStrEx(StopDate, '-', DateForm));
    ini.WriteString(Section, Key(Index, "Start Time"), Utility->TimeToStrEx(StartTime, ':', TimeForm));
    ini.WriteString(Section, Key(Index, "Stop Time"), Utility->TimeToStrEx(StopTime, ':', TimeForm));
    ini.WriteBool(Section, Key(Index, "Notify On Start"), NotifyOnStart);
    ini.WriteBool(Section, Key(Index, "Notify On Stop"), NotifyOnStop);
    ini.WriteBool(Section, Key(Index, "Notify By SMS"), NotifyBySMS);
    ini.WriteBool(Section, Key(Index, "Notify By Email"), NotifyByEmail);
    ini.WriteBool(Section, Key(Index, "Enable Recorder"), EnableRecorder);
    ini.WriteBool(Section, Key(Index, "Enable Security"), EnableSecurity);
}

bool TSchedule::ReadFromIniFile(IniFile* ini)
{
    // Stays false when an error cuts the read short, so the caller sees the same answer as for a
    // schedule that is not there.
    bool found = false;
    GuardedBy(Utility, "TSchedule::ReadFromIniFile", [&] {
        TSettingsFile file(Owner ? Owner->Owner : nullptr, Utility, ini, false);
        found = ReadKeys(file->Read());
    });
    return found;
}

bool TSchedule::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TSchedule::WriteToIniFile", [&] {
        TSettingsFile file(Owner ? Owner->Owner : nullptr, Utility, ini, true);
        // Touches this schedule's keys alone; the scheduler's own write erases the whole section
        // first.
        file->Edit([&](IniFile::Snapshot& s) { WriteKeys(s); });
    });
}
