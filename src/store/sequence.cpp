#include "store/sequence.h"

#include "runtime/cpp_sqlite3.h"
#include "store/event_database.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace {

// A value bound to a query: a number of the record or a time stamp.
using TBound = std::variant<long long, std::string>;

// Runs one query with the values bound in order inside a bracket of the database, and gives its
// only row; nothing when the bracket failed, the statement failed, the result was not one row of
// the given width or a value was NULL. The player runs these for every image it shows, so each
// text is parsed once per connection: the record's numbers are bound, never written into it.
std::optional<std::vector<std::string>> SingleRow(TEventDatabase& db, const std::string& sql,
                                                  const std::vector<TBound>& values, int columns = 1)
{
    if (!db.OpenDatabase(false))
        return std::nullopt;
    std::optional<std::vector<std::string>> row;
    try {
        CppSQLite3Statement& statement = db.Database.PrepareKept(sql);
        for (size_t i = 0; i < values.size(); ++i) {
            const int param = static_cast<int>(i) + 1;
            if (const auto* number = std::get_if<long long>(&values[i]))
                statement.BindInt64(param, *number);
            else
                statement.BindText(param, std::get<std::string>(values[i]));
        }
        auto table = statement.GetTable();
        if (table.RowCount() == 1 && table.FieldCount() == columns) {
            table.SetRow(0);
            row.emplace();
            for (int f = 0; f < columns && row; ++f) {
                if (table.FieldIsNull(f))
                    row.reset();
                else
                    row->push_back(table.FieldValue(f));
            }
        }
    } catch (...) {
        row.reset();
    }
    db.CloseDatabase(false);
    return row;
}

std::optional<std::string> SingleValue(TEventDatabase& db, const std::string& sql, const std::vector<TBound>& values)
{
    auto row = SingleRow(db, sql, values);
    if (!row)
        return std::nullopt;
    return row->front();
}

// The stored texts name a file to open; they come from a shared file, so a name is only made of
// an absolute folder without ".." and a prefix and extension that stay inside it. An empty folder
// (an alert whose images were not archived) names no file.
bool IsConfinedFolder(const std::string& folder)
{
    if (folder.empty() || folder.front() != '/' || folder.find('\0') != std::string::npos)
        return false;
    for (size_t start = 0; start < folder.size();) {
        size_t end = folder.find('/', start);
        if (end == std::string::npos)
            end = folder.size();
        if (folder.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

bool IsNamePart(const std::string& text)
{
    return text.find('/') == std::string::npos && text.find('\0') == std::string::npos;
}

// A stored stamp as a time; zero when it does not parse.
TCorvaDateTime ParseStamp(const std::optional<std::string>& text)
{
    TCorvaDateTime time;
    if (!text || !time.FromSqlStamp(*text))
        time.Initialise();
    return time;
}

// How many images one look-up reads ahead.
constexpr int StoredTimesAhead = 64;

// Answers read ahead, as the database held them when its opening stamp was Stamp (Database null:
// none kept).
struct TReadAhead
{
    TEventDatabase* Database = nullptr;
    TEventDatabase::TOpeningStamp Stamp;
};

// Per [index] from First on, the stamp a single look-up gives.
struct TIndexTimes : TReadAhead
{
    int RowId = -1;
    int First = 0;
    std::vector<std::optional<std::string>> Stamps;
};

// The first stored stamps after From in time order (texts all); Complete: there are no more.
struct TLaterTimes : TReadAhead
{
    int RowId = -1;
    int Type = 0;
    std::string From;
    std::vector<std::string> Stamps;
    bool Complete = false;
};

// What a look-up gives: empty when it was not answered this way.
using TAnswer = std::optional<std::optional<std::string>>;

// One look-up in a bracket of its own. While the bracket's opening stamp is the one the kept
// answers were read under, nothing changed the file since, and fromKept may answer; otherwise
// readAhead reads them afresh. When neither answers, the single query runs as it always did.
std::optional<std::string> LookUp(TEventDatabase& db, TReadAhead& kept, const std::function<TAnswer()>& fromKept,
                                  const std::function<TAnswer()>& readAhead, const std::string& sql,
                                  const std::vector<TBound>& values)
{
    if (!db.OpenDatabase(false))
        return std::nullopt;
    TDatabaseBracket bracket(db);
    TEventDatabase::TOpeningStamp stamp;
    if (db.OpeningStamp(stamp)) {
        if (kept.Database == &db && kept.Stamp == stamp) {
            if (TAnswer answer = fromKept())
                return *answer;
        }
        kept.Database = nullptr;
        try {
            if (TAnswer answer = readAhead()) {
                kept.Database = &db;
                kept.Stamp = stamp;
                return *answer;
            }
        } catch (...) {
        }
    }
    return SingleValue(db, sql, values);
}

} // namespace

struct TSequence::TStoredTimes
{
    TIndexTimes ByIndex;
    TLaterTimes Later;
};

std::int64_t TotalMillisecondsOf(const TCorvaDateTime& time)
{
    return ((((std::int64_t(time.Days) * 24 + time.Hours) * 60 + time.Minutes) * 60 + time.Seconds) * 1000) +
           time.Milliseconds;
}

TSequence::TSequence() : TSequence(nullptr) {}

TSequence::TSequence(TEventDatabase* database) : Database(database), storedTimes_(std::make_unique<TStoredTimes>())
{
    try {
        TSequence::Initialise();
    } catch (...) {
    }
}

TSequence::~TSequence() = default;

bool TSequence::Initialise()
{
    try {
        *storedTimes_ = TStoredTimes();
        IsAlert = 0;
        RowId = -1;
        Type = 0;
        Count = 0;
        CurrentTime.Initialise();
        PreviousTime.Initialise();
        NextTime.Initialise();
        StartTime.Initialise();
        FinishTime.Initialise();
        FilePath.clear();
        FilePrefix.clear();
        FileExt.clear();
        return true;
    } catch (...) {
        return false;
    }
}

std::string TSequence::GetImageFileName()
{
    return GetImageFileName(CurrentTime);
}

std::string TSequence::GetImageFileName(const TCorvaDateTime& time) const
{
    try {
        if (IsZeroTime(time) || !IsConfinedFolder(FilePath) || !IsNamePart(FilePrefix) || !IsNamePart(FileExt))
            return "";
        std::string folder = FilePath;
        if (folder.back() != '/')
            folder += '/';
        return folder + FilePrefix + time.ToFileStamp() + "." + FileExt;
    } catch (...) {
        return "";
    }
}

TCorvaDateTime& TSequence::GetImageTime(int position)
{
    if (position < 0)
        return StartTime;
    if (position >= Count - 1)
        return FinishTime;  // the last image's time is the sequence row's own
    ImageTime.Initialise();
    try {
        if (TEventDatabase* db = Database)
            ImageTime = ParseStamp(StoredStamp(*db, position + 1));
    } catch (...) {
        ImageTime.Initialise();
    }
    return ImageTime;
}

std::optional<std::string> TSequence::StoredStamp(TEventDatabase& db, int index)
{
    TIndexTimes& kept = storedTimes_->ByIndex;
    const auto fromKept = [&]() -> TAnswer {
        if (kept.RowId != RowId || index < kept.First || index - kept.First >= static_cast<int>(kept.Stamps.size()))
            return std::nullopt;
        return kept.Stamps[static_cast<size_t>(index - kept.First)];
    };
    const auto readAhead = [&]() -> TAnswer {
        // Per [index], what the single look-up gives: the stamp of exactly one row.
        CppSQLite3Statement& statement = db.Database.PrepareKept(
            "WITH RECURSIVE [wanted]([k]) AS (SELECT ?2 UNION ALL SELECT [k] + 1 FROM [wanted] WHERE [k] < ?3) "
            "SELECT [k], COUNT([images].[ROWID]), COUNT([images].[timestamp]), MIN([images].[timestamp]) "
            "FROM [wanted] LEFT JOIN [images] ON [images].[sequence] = ?1 AND [images].[index] = [k] "
            "GROUP BY [k] ORDER BY [k];");
        const int last = std::max(index, Count - 1);  // the last image's time is the row's own
        const long long end = std::min<long long>(last, static_cast<long long>(index) + StoredTimesAhead - 1);
        statement.BindInt64(1, RowId);
        statement.BindInt64(2, index);
        statement.BindInt64(3, end);
        auto table = statement.GetTable();
        if (table.RowCount() != end - index + 1 || table.FieldCount() != 4)  // one row per [index]
            return std::nullopt;
        kept.Stamps.clear();
        for (int r = 0; r < table.RowCount(); ++r) {
            table.SetRow(r);
            const bool single =
                std::string_view(table.FieldValue(1)) == "1" && std::string_view(table.FieldValue(2)) == "1";
            kept.Stamps.push_back(single ? std::optional<std::string>(table.FieldValue(3)) : std::nullopt);
        }
        kept.RowId = RowId;
        kept.First = index;
        return kept.Stamps.front();
    };
    return LookUp(db, kept, fromKept, readAhead,
                  "SELECT [timestamp] FROM [images] WHERE [sequence] = ? AND [index] = ?;", {RowId, index});
}

TCorvaDateTime& TSequence::SetCurrentImage(int position)
{
    try {
        if (position < 0)
            return CurrentTime;
        if (position >= Count)
            CurrentTime = FinishTime;
        else
            CurrentTime = GetImageTime(position);
    } catch (...) {
    }
    return CurrentTime;
}

TCorvaDateTime& TSequence::GetStartTime(bool makeCurrent)
{
    if (makeCurrent)
        CurrentTime = StartTime;
    return StartTime;
}

TCorvaDateTime& TSequence::GetPreviousImageTime(const TCorvaDateTime& time)
{
    PreviousTime.Initialise();
    try {
        TEventDatabase* db = Database;
        if (!db)
            return PreviousTime;
        const std::string stamp = (IsZeroTime(time) ? CurrentTime : time).ToSqlStamp();
        // The stored stamps have the same fixed form, so comparing texts compares times.
        PreviousTime = ParseStamp(SingleValue(*db,
                                              "SELECT [timestamp] FROM [images] WHERE [sequence] = ? "
                                              "AND [timestamp] < ? ORDER BY [index] DESC LIMIT 1;",
                                              {RowId, stamp}));
    } catch (...) {
        PreviousTime.Initialise();
    }
    return PreviousTime;
}

void TSequence::QueryNextAfter(const TCorvaDateTime& reference)
{
    NextTime.Initialise();
    try {
        TEventDatabase* db = Database;
        if (!db)
            return;
        const std::string stamp = reference.ToSqlStamp();
        // The stored stamps are texts of one fixed form and compare as the database compares them
        // (byte by byte, then the shorter first).
        TLaterTimes& kept = storedTimes_->Later;
        const auto fromKept = [&]() -> TAnswer {
            if (kept.RowId != RowId || kept.Type != Type || stamp < kept.From)
                return std::nullopt;
            // Every stored stamp after From that is not kept comes after the kept ones.
            const auto next = std::upper_bound(kept.Stamps.begin(), kept.Stamps.end(), stamp);
            if (next != kept.Stamps.end())
                return std::optional<std::string>(*next);
            return kept.Complete ? TAnswer(std::optional<std::string>()) : std::nullopt;
        };
        const auto readAhead = [&]() -> TAnswer {
            CppSQLite3Statement& statement =
                db->Database.PrepareKept("SELECT [timestamp], typeof([timestamp]) FROM [images] WHERE [type] = ? AND "
                                         "[sequence] = ? AND [timestamp] > ? ORDER BY [timestamp] ASC LIMIT ?;");
            statement.BindInt64(1, Type);
            statement.BindInt64(2, RowId);
            statement.BindText(3, stamp);
            statement.BindInt64(4, StoredTimesAhead);
            auto table = statement.GetTable();
            if (table.FieldCount() != 2)
                return std::nullopt;
            kept.Stamps.clear();
            for (int r = 0; r < table.RowCount(); ++r) {
                table.SetRow(r);
                if (std::string_view(table.FieldValue(1)) != "text")
                    return std::nullopt;  // a blob sorts after every text: left to the single query
                kept.Stamps.emplace_back(table.FieldValue(0));
            }
            kept.RowId = RowId;
            kept.Type = Type;
            kept.From = stamp;
            kept.Complete = table.RowCount() < StoredTimesAhead;
            return kept.Stamps.empty() ? std::optional<std::string>() : std::optional<std::string>(kept.Stamps.front());
        };
        // The nearest later stamp, read off the time index. Ordered by [index], the query sorted
        // every later row of the sequence for each image played; a sequence is written in time
        // order, so both orders name the same image.
        NextTime = ParseStamp(LookUp(*db, kept, fromKept, readAhead,
                                     "SELECT [timestamp] FROM [images] WHERE [type] = ? AND [sequence] = ? "
                                     "AND [timestamp] > ? ORDER BY [timestamp] ASC LIMIT 1;",
                                     {Type, RowId, stamp}));
    } catch (...) {
        NextTime.Initialise();
    }
}

TCorvaDateTime& TSequence::GetNextImageTime(bool advance)
{
    QueryNextAfter(CurrentTime);
    if (advance && !IsZeroTime(NextTime))
        CurrentTime = NextTime;
    return NextTime;
}

TCorvaDateTime& TSequence::GetNextImageTimeAfter(const TCorvaDateTime& time)
{
    QueryNextAfter(IsZeroTime(time) ? CurrentTime : time);
    return NextTime;
}

int TSequence::FindNearestImage(const TCorvaDateTime& time)
{
    try {
        if (Count == 0)
            return 0;
        const std::int64_t at = TotalMillisecondsOf(time);
        if (at <= TotalMillisecondsOf(StartTime))
            return 0;
        if (at >= TotalMillisecondsOf(FinishTime))
            return Count - 1;
        TEventDatabase* db = Database;
        if (!db)
            return 0;
        NearPreviousTime = GetPreviousImageTime(time);
        NearNextTime = GetNextImageTimeAfter(time);
        // Durations never go below zero, as the time type's difference does.
        const std::int64_t before = std::max<std::int64_t>(0, at - TotalMillisecondsOf(NearPreviousTime));
        const std::int64_t after = std::max<std::int64_t>(0, TotalMillisecondsOf(NearNextTime) - at);
        ImageTime = before < after ? NearPreviousTime : NearNextTime;
        // Both neighbours lie strictly before and after the time, so an image taken exactly at the
        // time is looked for first: it is the nearest of all.
        const auto row = SingleRow(*db,
                                   "SELECT [index], [timestamp] FROM [images] WHERE [sequence] = ?3 "
                                   "ORDER BY [timestamp] = ?1 DESC, "
                                   "ABS(julianday([timestamp]) - julianday(?2)) ASC LIMIT 1;",
                                   {time.ToSqlStamp(), ImageTime.ToSqlStamp(), RowId}, 2);
        if (!row)
            return -1;
        if ((*row)[1] == time.ToSqlStamp())
            ImageTime = time;
        const int index = StoredInt((*row)[0].c_str());
        return index >= 1 ? index - 1 : -1;  // positions start at [index] 1
    } catch (...) {
        return -1;
    }
}
