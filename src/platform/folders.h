// The folders the program keeps its files in. Every folder text ends in "/".
#pragma once

#include <string>

// $XDG_DATA_HOME, else ~/.local/share.
std::string ApplicationDataFolder();

// ApplicationDataFolder() + "Quorvane 3.0/", or $QUORVANE_DATA_DIR when set; created owner-only
// (0700) when missing. A folder that cannot be created is still returned: the first file written
// there reports the failure.
std::string DataFolder();

// Why folder (a data folder) is not this user's to use; "" when it is. A copy started with another
// user's HOME (as sudo keeps it) would rewrite that user's files as its own, owner-only: the
// user's own copy could then read none of them. A folder that does not exist is no one's yet.
std::string ForeignDataFolder(const std::string& folder);

// The folder of the running executable.
std::string ProgramFolder();

// $XDG_RUNTIME_DIR/quorvane, else /tmp/quorvane-<effective uid>, or $QUORVANE_RUNTIME_DIR when set; created
// 0700. Lock files and shared-memory names live here, so a folder that is not a real directory
// owned by this user is refused with an Exception (someone else could otherwise plant locks).
std::string RuntimeFolder();
