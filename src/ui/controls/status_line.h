// The main window's status line and its twin on the configuration pane: a title bar whose caption
// the engine writes, centred while a message fits and left-aligned while the engine scrolls one
// that does not. The control itself never scrolls: a centred caption wider than it ends in an
// ellipsis, a left-aligned one (a scrolling window on the message) is cut at the line's edge.
#pragma once

#include "ui/controls/custom_title_bar.h"

class TStatusLine : public TCustomTitleBar
{
public:
    TStatusLine(TParentWidget parent, const std::string& name);

    bool Centred() const { return Alignment() == TTitleAlignment::taCenter; }
    void SetCentred(bool centred);
    // Pixels that text takes in the line's font: what decides whether a message fits.
    int TextWidth(const std::string& text) const;
    // Room for the caption inside the caption offsets and borders.
    int TextRoom() const;
};
