/*
 * Counts motion hits towards a find and moves a search range inside its sequence, working only on
 * values the caller passes in and keeps.
 */
#include "store/motion_search.h"

#include <cmath>

namespace {

// Whole milliseconds, as the stamps are stored.
double SecondsApart(TDateTime a, TDateTime b)
{
    const double days = std::fabs(b.Val - a.Val);
    return std::isfinite(days) ? std::round(days * 86400000.0) / 1000.0 : 0;
}

}  // namespace

bool CountSearchHit(TSearchHits& hits, TDateTime t, bool playing, int motions, int seconds)
{
    if (hits.Count == 0)
        hits.FirstHitTime = t;
    if (playing)
        ++hits.Count;
    bool found = false;
    // With motions 3 and seconds 10, hits at 0, 4 and 9 s make a find; at 0, 4 and 12 s the third
    // only empties the count.
    if (hits.Count >= motions) {
        hits.Count = 0;
        found = SecondsApart(hits.FirstHitTime, t) <= seconds;
    }
    if (hits.Count > 0 && SecondsApart(hits.FirstHitTime, t) > seconds)
        hits.Count = 0;
    return found;
}

TRangeMoves ClampSearchRange(TDateTime& start, TDateTime& stop, TDateTime sequenceStart, TDateTime sequenceFinish)
{
    TRangeMoves moved;
    auto set = [](TDateTime& value, TDateTime to, bool& flag) {
        value = to;
        flag = true;
    };
    if (start.Val > stop.Val)
        set(stop, start, moved.Stop);
    if (sequenceStart.Val > start.Val)
        set(start, sequenceStart, moved.Start);
    if (sequenceStart.Val > stop.Val)
        set(stop, sequenceStart, moved.Stop);
    // The finish is applied after the start, so it wins if the two conflict.
    if (!(sequenceFinish.Val >= start.Val))
        set(start, sequenceFinish, moved.Start);
    if (!(sequenceFinish.Val >= stop.Val))
        set(stop, sequenceFinish, moved.Stop);
    return moved;
}
