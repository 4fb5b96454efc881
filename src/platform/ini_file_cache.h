// The parsed state of an INI file that other processes rewrite and this one reads several times
// a second (the shared state file): the bytes are read on every call, a few kilobytes, and parsed
// again only when they differ from the last parse. The bytes are compared rather than the size,
// time and inode: a rename can bring back a freed inode with the same size within one tick of
// the file system's clock, and a missed change would lose a request.
#pragma once

#include "platform/ini_file.h"

#include <memory>
#include <mutex>
#include <string>

class IniFileCache
{
public:
    explicit IniFileCache(std::string path);

    const std::string& FileName() const { return path_; }
    // The file as it is now; the same object as the last call while the file is unchanged. A
    // missing or unreadable file reads as empty; one larger than IniFile::MaxFileSize throws
    // Exception.
    std::shared_ptr<const IniFile::Snapshot> Current();

private:
    std::string path_;
    std::mutex lock_;
    std::string bytes_;    // the file as last parsed
    std::string reading_;  // this call's read, its memory kept between calls
    std::shared_ptr<const IniFile::Snapshot> parsed_;
};
