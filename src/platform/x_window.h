// Windows on the X display, read and placed straight through the X server: a copy of the program
// finds another copy's window by the id that copy wrote into its process record, and reads its own
// window's real place there, which Qt's record of it may not be.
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
// Asks for the window's rectangle in root-window coordinates, as the window's own program asks
// (the window manager, if any, carries it out and tells that program); false without an X display
// or when the server refused the request.
bool AskXWindowRect(std::uint32_t window, const TScreenRect& rect);
