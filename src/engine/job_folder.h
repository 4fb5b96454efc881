#pragma once

#include <string>

// The folder of an action thread's job: its temporary folder when that names a folder (the
// senders' own, ending in "/"), else the folder of the file it names. The engine's stop and the
// window's end-of-thread handler delete the same folder.
std::string JobFolder(const std::string& tempFolder);

// A job's own folder lies strictly inside the engine's temporary folder; nothing else is deleted
// with it.
bool InsideTemp(const std::string& folder, const std::string& temp);
