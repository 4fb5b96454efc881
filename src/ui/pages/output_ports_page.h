// The output lines page's own handlers: the line grid, the COM port mirror, the volume, the
// browse button, and the two siren tests that the main window's Test handler runs.
#pragma once

class TCorvaForm;

void InstallOutputPage(TCorvaForm& form);
// The page read, then the siren on for half a second (klaxonLine: the klaxon line alone, else the
// alarm sound file with the outputs forced on) and off; the switches it forces are put back.
void TestSiren(TCorvaForm& form, bool klaxonLine);
