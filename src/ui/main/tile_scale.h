// The tile scale of a copy's slot record ("WindowSize"), as the tiling and the scale buttons read it.
#pragma once

class TLog;

// The record's value when the tiling grid can hold such a block (1 up to
// TCorvaForm::TCorva::MaxTileRows - 1); otherwise 1. A value out of that range would never fit
// and hold every copy's tiling back, and a huge one would have the tiling ask for a request list
// per scale up to it; log (may be null) is told once per slot and value while the process runs.
// User-interface thread only.
int TileScaleOf(TLog* log, int slot, int windowSize);
