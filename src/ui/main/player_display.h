// The player pane's position and status line while a search runs without "Show All Frames": the
// detector sees every image, but no one reads a status line a thousand times a second, so they are
// painted at most every PlayerSearchDisplayMs with what they hold by then. Whatever ends the
// search (a stop, a find, the range's end, leaving the pane) shows them at once.
#pragma once

#include "toolkit/track_bar.h"
#include "ui/controls/status_line.h"

inline constexpr int PlayerSearchDisplayMs = 40;

inline void DeferPlayerDisplay(TTrackBar& position, TStatusLine& status)
{
    position.PositionDeferral().Defer(PlayerSearchDisplayMs);
    status.CaptionDeferral().Defer(PlayerSearchDisplayMs);
}

inline void ShowPlayerDisplay(TTrackBar& position, TStatusLine& status)
{
    position.PositionDeferral().End();
    status.CaptionDeferral().End();
}
