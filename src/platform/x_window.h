// Other programs' windows on the X display, read straight from the X server: a copy of the
// program finds another copy's window by the id that copy wrote into its process record.
#pragma once

#include <cstdint>

struct TScreenRect
{
    int Left = 0;
    int Top = 0;
    int Right = 0;  // one past the last column
    int Bottom = 0;
};

// The window's rectangle in root-window (screen) coordinates; false without an X display (the
// DISPLAY variable unset, the server gone) or when no such window is mapped.
bool ReadXWindowRect(std::uint32_t window, TScreenRect& rect);
