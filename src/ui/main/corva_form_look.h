// The window's colours and pictures: a dark frame around the camera picture, a dark control column
// and status bar, and light settings pages; the page list and the category headers in the colours
// the navigation keeps.
#pragma once

#include "toolkit/color.h"

#include <string>

class TCorvaForm;

void ApplyMainWindowLook(TCorvaForm& form);

class TGlyphButton;
// A page button of the configuration pane in the selected page's colours, or another's (with the
// hand cursor).
void PaintPageButton(TGlyphButton* button, bool selected);
// The grid buttons of the control column and the tool bar with their save pictures while the
// grid is edited (saving), their own otherwise.
void ShowGridButtonGlyphs(TCorvaForm& form, bool saving);

class TPanel;
// A status panel in its colours with its text. Only what differs reaches the panel: the alerts and
// the ticks paint the line again, mostly as it is, and a colour set again costs a palette change
// and a repaint.
void PaintStatusPanel(TPanel* panel, TColor colour, TColor fontColour, const std::string& text);
