// What tells a changed file from an unchanged one without reading it.
#pragma once

#include <string>

// The regular file's device, inode, size and time of change as one text; empty when there is no
// such regular file. A file put in place by a rename gets a new inode, so a rewritten file does
// not keep its identity, barring a freed inode coming back with the same size within one tick of
// the file system's clock: what must never miss a change compares the bytes instead.
std::string FileIdentity(const std::string& path);
