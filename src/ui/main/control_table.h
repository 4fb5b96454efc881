// The rows of every table of the main window, in build order (parents before children).
#pragma once

#include "ui/main/control_kinds.h"

#include <vector>

const std::vector<TControlRow>& MainWindowRows();
