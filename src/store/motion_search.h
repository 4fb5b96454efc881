// The motion search's rules, apart from the window that runs them: when enough motion within a
// short time counts as a find, and how the searched range is kept inside the sequence.
#pragma once

#include "platform/date_time.h"

// The hit count and the time of its first hit, kept across the frames of a search.
struct TSearchHits
{
    int Count = 0;
    TDateTime FirstHitTime = 0;
};

// One analysed frame with motion, taken at time t: counts it while playing (a paused player
// takes the first hit's time but counts nothing), and finds motion when the count reaches motions
// within at most seconds of the first hit. The count starts again on reaching motions, and when
// the hits have spread over more than seconds. True on a find.
bool CountSearchHit(TSearchHits& hits, TDateTime t, bool playing, int motions, int seconds);

// Brings a searched range into the sequence from start to finish: a stop before the start
// becomes the start, then both are kept inside the sequence. True for each value moved.
struct TRangeMoves
{
    bool Start = false;
    bool Stop = false;
};
TRangeMoves ClampSearchRange(TDateTime& start, TDateTime& stop, TDateTime sequenceStart, TDateTime sequenceFinish);
