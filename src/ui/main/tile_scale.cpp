#include "ui/main/tile_scale.h"

#include "engine/corva.h"
#include "runtime/shared/log.h"

#include <set>
#include <string>
#include <utility>

int TileScaleOf(TLog* log, int slot, int windowSize)
{
    if (windowSize >= 1 && windowSize < TCorvaForm::TCorva::MaxTileRows)
        return windowSize;
    // One line per slot and value: the tiling reads the records at every request.
    static std::set<std::pair<int, int>> logged;
    if (logged.insert({slot, windowSize}).second && log)
        log->WriteRecord("Tile scale " + std::to_string(windowSize) + " of instance slot " + std::to_string(slot) +
                         " is out of range: tiled at scale 1");
    return 1;
}
