// Start at log-on: one desktop entry per instance slot, "Quorvane<n>.desktop" in the user's
// autostart folder, starting this program with "-i<n>" so the copy comes back in its own slot.
#pragma once

#include <string>
#include <vector>

// $XDG_CONFIG_HOME/autostart/, or ~/.config/autostart/ when the variable is unset, empty or not an
// absolute path (as the desktop's own lookup does).
std::string AutostartFolder();
// "Quorvane<n>.desktop".
std::string AutostartEntryName(int instance);
// One argument of an Exec line: in double quotes, with ", `, $ and \ escaped by a backslash, every
// backslash then doubled again for the file's string escape (applied first by readers), and %
// doubled (not a field code).
// False for an argument holding a line break or a NUL, which an Exec line cannot carry.
bool QuoteExecArgument(const std::string& argument, std::string& quoted);
// The whole entry starting program with "-i<n>"; "" when the program path cannot be written.
std::string AutostartEntryText(const std::string& program, int instance);
// Writes (replacing) or removes this slot's entry; true when the entry is as asked afterwards.
bool WriteAutostartEntry(const std::string& program, int instance);
bool RemoveAutostartEntry(int instance);
// The running program's file (/proc/self/exe).
std::string OwnProgramFile();
