// The tables of the main window: the facts of every control (what it is and how it starts) and the
// layout that places them, joined into the rows the builder walks.
#pragma once

#include "ui/main/control_kinds.h"

#include <vector>

// Every control, timer, dialog and menu item of the window and its pages, in form order.
const std::vector<TControlFact>& MainWindowFacts();
// Every control with a window, parents before children.
const std::vector<TControlPlace>& MainWindowLayout();
// The label controls of the pages and the fields they caption.
const std::vector<TCaptionedField>& MainWindowCaptions();
// The layout's rows in build order, each with its fact, then the facts that have no place (objects
// without a window). Throws when a place names no fact.
const std::vector<TControlRow>& MainWindowRows();
