// The motion search's rules: when counted motion is a find, and how the searched range is kept
// inside the sequence.
#include "store/motion_search.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A time is a count of days, so seconds are divided by 86400; fractions such as 1.5 s work too.
TDateTime At(double seconds)
{
    return EncodeDate(2026, 12, 14).Val + EncodeTime(10, 0, 0, 0).Val + seconds / 86400.0;
}

TEST(MotionSearch, FiveHitsWithinTheSecondsFindAndSpreadWiderStartAgain)
{
    struct Case
    {
        const char* what;
        std::vector<double> hits;  // seconds after the first
        std::vector<bool> playing;
        // The index counts from 0, so 4 means that the fifth hit finds.
        int foundAt;  // index of the hit that finds, -1 none
        int countAfter;
    };
    const std::vector<bool> allPlaying(8, true);
    // Run with the limits 5 and 5. The span is measured from the first hit and its end is
    // included: a fifth hit at 5 s finds, one at 6 s does not. Both a find and a late hit leave
    // the count at 0, so the late hit is not counted as the first of a new run.
    const Case cases[] = {
        {"five over 4 s", {0, 1, 2, 3, 4}, allPlaying, 4, 0},
        {"five over exactly 5 s", {0, 1, 2, 3, 5}, allPlaying, 4, 0},
        {"five over 6 s", {0, 1.5, 3, 4.5, 6}, allPlaying, -1, 0},
        {"a late hit starts the count again", {0, 1, 6}, allPlaying, -1, 0},
        {"hits while paused do not count", {0, 1, 2, 3, 3.5}, {true, true, false, true, true}, -1, 4},
    };
    for (const Case& c : cases) {
        TSearchHits hits;
        int found = -1;
        // The count is called before found is tested, so hits after a find are still counted and
        // countAfter covers the whole list.
        for (std::size_t i = 0; i < c.hits.size(); ++i)
            if (CountSearchHit(hits, At(c.hits[i]), c.playing[i], 5, 5) && found < 0)
                found = static_cast<int>(i);
        EXPECT_EQ(found, c.foundAt) << c.what;
        EXPECT_EQ(hits.Count, c.countAfter) << c.what;
    }
}

TEST(MotionSearch, APausedHitTakesTheFirstTimeButCountsNothing)
{
    TSearchHits hits;
    EXPECT_FALSE(CountSearchHit(hits, At(7), false, 5, 5));
    EXPECT_EQ(hits.Count, 0);
    // The span is therefore measured from a first hit that was itself not counted.
    EXPECT_DOUBLE_EQ(hits.FirstHitTime.Val, At(7).Val);
}

TEST(MotionSearch, TheRangeIsKeptInsideTheSequence)
{
    struct Case
    {
        const char* what;
        double start, stop;  // seconds; the sequence runs from 10 to 20
        double wantStart, wantStop;
        bool movedStart, movedStop;
    };
    // When the two ends cross, the stop gives way: 14 to 12 becomes 14 to 14. A range wholly
    // outside shrinks to the nearer end of the sequence, 30 to 40 becoming 20 to 20, with both
    // ends marked as moved.
    const Case cases[] = {
        {"inside", 12, 15, 12, 15, false, false},
        {"start before the sequence", 2, 15, 10, 15, true, false},
        {"stop before start", 14, 12, 14, 14, false, true},
        {"both before", 1, 2, 10, 10, true, true},
        {"both after", 30, 40, 20, 20, true, true},
        {"stop after", 12, 25, 12, 20, false, true},
    };
    for (const Case& c : cases) {
        // Local variables, because the clamp changes both times in place and returns only which of
        // them it moved.
        TDateTime start = At(c.start), stop = At(c.stop);
        const TRangeMoves moved = ClampSearchRange(start, stop, At(10), At(20));
        // The tolerance is in days: 1e-9 is about 0.09 ms, far below the whole seconds of the
        // cases.
        EXPECT_NEAR(start.Val, At(c.wantStart).Val, 1e-9) << c.what;
        EXPECT_NEAR(stop.Val, At(c.wantStop).Val, 1e-9) << c.what;
        EXPECT_EQ(moved.Start, c.movedStart) << c.what;
        EXPECT_EQ(moved.Stop, c.movedStop) << c.what;
    }
}

}  // namespace
