// Linux stand-ins for the file attributes the program toggles around every write: there is no
// hidden bit, so "hidden and read-only" is owner read only (0400) and "normal" is 0600.
#pragma once

#include <functional>
#include <string>

// Each leaves a file that already has the mode untouched (its change time too).
bool SetFileNormal(const std::string& path);
bool SetFileHiddenReadOnly(const std::string& path);

// Test seam: while set, a change fails whenever failWhen(path) returns true. An empty function
// removes it.
void SetFileModeFaultHook(std::function<bool(const std::string& path)> failWhen);
