#pragma once

#include <string>

// The folder of an action thread's job: its temporary folder when that names a folder (the
// senders' own, ending in "/"), else the folder of the file it names. The engine's stop and the
// window's end-of-thread handler delete the same folder.
std::string JobFolder(const std::string& tempFolder);
