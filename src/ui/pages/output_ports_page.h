// The output lines page's own handlers: the line grid, the COM port mirror, the volume, the
// browse button, and the two siren tests that the main window's Test handler runs.
#pragma once

#include <functional>

class TComboBox;
class TCorvaForm;
class TStringGrid;
class TUtility;

void InstallOutputPage(TCorvaForm& form);

// The two pages' COM-port boxes, shared by the input and output lines pages.
// Selects the item of the same text in the other page's box, without its handler running.
void MirrorComPort(TComboBox* from, TComboBox* to);
// The machine's serial ports as "COM n" (names without a number are left out), the chosen number
// selected (none: no selection); the box's change handler does not run.
void FillComPortBox(TComboBox* box, TUtility& hub, int chosen);
// Draws a line grid afresh after its page was filled: checkLines runs each line's own check, then
// the grid is enabled, unselected, laid out and repainted, without scrolling handlers.
void RefillLineGrid(TStringGrid* grid, const std::function<void()>& checkLines);

// The page read, then the siren on for half a second (klaxonLine: the klaxon line alone, else the
// alarm sound file with the outputs forced on) and off; the switches it forces are put back.
void TestSiren(TCorvaForm& form, bool klaxonLine);
