// TSequence: one stored image sequence (a [sequences] row) with the queries that walk through its
// images by time. Owners fill the row's values; the record never reads its own row. Positions
// count from 0: position i is the image with [index] i + 1.
//
// The queries answer through result slots of the record, so a returned time stays valid until
// the next query of the same kind; one record serves one query at a time. A record without an
// event database never touches one and answers zero times, 0 or -1.
#pragma once

#include "runtime/corva_date_time.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class TEventDatabase;

class TSequence
{
public:
    TSequence();
    // database: where the queries run (not owned); null: the record cannot query.
    explicit TSequence(TEventDatabase* database);
    virtual ~TSequence();
    TSequence(const TSequence&) = delete;
    TSequence& operator=(const TSequence&) = delete;

    // Back to an empty record (the sequence's values, the texts, the current and result times
    // that follow the player); false only when something failed.
    virtual bool Initialise();

    // Folder (with a "/" added when missing) + prefix + file stamp of the current time + "." +
    // extension: the name the archive and the recorder saved the image under. Empty when there is
    // no current image or no folder, and when the stored texts would name a file outside the
    // folder (a relative folder, a ".." in it, a "/" in the prefix or extension).
    std::string GetImageFileName();
    // The same for the image of that time (zero: none).
    std::string GetImageFileName(const TCorvaDateTime& time) const;
    // Position of the image nearest to the time (equally near: the later one); -1 when the
    // database cannot be read.
    int FindNearestImage(const TCorvaDateTime& time);
    // Time of the image at the position; the start for a negative position, the finish for the
    // last position and beyond (both without a query).
    TCorvaDateTime& GetImageTime(int position);
    // Makes the image at the position current (the finish beyond the end; a negative position
    // changes nothing) and returns the current time.
    TCorvaDateTime& SetCurrentImage(int position);
    TCorvaDateTime& GetStartTime(bool makeCurrent);
    // The last image strictly before the time (zero: the current time).
    TCorvaDateTime& GetPreviousImageTime(const TCorvaDateTime& time);
    // The first image strictly after the current time; with advance it becomes current.
    TCorvaDateTime& GetNextImageTime(bool advance);
    // The first image strictly after the time (zero: the current time); nothing moves.
    TCorvaDateTime& GetNextImageTimeAfter(const TCorvaDateTime& time);

    int IsAlert = 0;
    int RowId = -1;
    int Type = 0;
    int Count = 0;
    std::string FilePath;
    std::string FilePrefix;
    std::string FileExt;
    TCorvaDateTime ImageTime;
    TCorvaDateTime NearPreviousTime;
    TCorvaDateTime NearNextTime;
    TCorvaDateTime CurrentTime;
    TCorvaDateTime NextTime;
    TCorvaDateTime PreviousTime;
    TCorvaDateTime StartTime;
    TCorvaDateTime FinishTime;
    TEventDatabase* Database = nullptr;  // not owned; null: the record cannot query

private:
    struct TStoredTimes;

    // The first image of this sequence strictly after the reference, into NextTime.
    void QueryNextAfter(const TCorvaDateTime& reference);
    // The stored stamp of the image with that [index]; nothing when the database cannot be read,
    // the sequence has no such image or more than one, or its stamp is NULL.
    std::optional<std::string> StoredStamp(TEventDatabase& db, int index);

    // The stamps of the images that follow the last one looked up, by index and by time, read in
    // one query and kept while the database's content stays the same: the player looks up every
    // image it shows.
    std::unique_ptr<TStoredTimes> storedTimes_;
};

// Milliseconds since the day count's origin, exact (no floating point): for comparing distances.
std::int64_t TotalMillisecondsOf(const TCorvaDateTime& time);
