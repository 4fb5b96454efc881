// The command line of the program and of the programs it starts.
#pragma once

#include <string>
#include <vector>

// The switches of the program's arguments (its own path excluded), each trimmed, as
// "switch=value" entries in order: "-x" takes the next argument as its value (consumed even when
// it is itself a switch; empty after the last argument), "-xvalue" carries its value after the
// second character, and everything else is ignored. A "\" in a value becomes "/", so a folder
// given in the other system's form still names the same place here.
std::vector<std::string> ParseCommandLineArguments(const std::vector<std::string>& arguments);

// The arguments of this process (its own path excluded), read from /proc/self/cmdline.
std::vector<std::string> OwnCommandLineArguments();

// Splits an argument text into words for a program started without a shell: blanks and tabs
// separate words; "..." and '...' group text (the quotes are dropped, "" gives an empty word);
// inside "...", \" and \\ stand for " and \. Nothing else is interpreted: ; | & $ * ` and the
// like reach the program as they stand.
std::vector<std::string> SplitArguments(const std::string& text);
