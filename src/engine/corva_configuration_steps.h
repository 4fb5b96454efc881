// Helpers the engine's configuration files share between their source files and their tests.
#pragma once

#include "platform/ini_file.h"
#include "runtime/settings_file.h"

#include <string>

class TVLMotionGrid;

// Runs the test hook of a step of the configuration file's read, write or backup, or of the start
// made with it ("start", see TCorva::SetConfigurationStepHookForTesting); a throw from it fails
// the step.
void ConfigurationStep(const std::string& step);
// Copies the file whole through a replacing write (0600); false when either side fails.
bool CopyConfigurationFile(const std::string& source, const std::string& target);
// Where a write builds the new file before it replaces the old one: hidden beside it.
inline std::string NewIniFileName(const std::string& iniFile)
{
    const std::size_t slash = iniFile.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return iniFile.substr(0, start) + "._New_" + iniFile.substr(start);
}
// "Grid Rows", "Grid Cols" (below 1 is 10, above 100 is 100, missing keeps the grid's size) and
// the "Row<n>" lists of section "Motion Grid" into the grid: each comma-separated piece is one
// cell from column 0 on, 0 for a piece that is no number; pieces beyond the columns are dropped,
// a missing or empty row leaves the row as it is.
void ReadMotionGridRows(const IniFile::Snapshot& ini, TVLMotionGrid& grid);
