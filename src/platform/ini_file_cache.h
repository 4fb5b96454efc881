// The parsed state of an INI file that other processes rewrite and this one reads several times
// a second (the shared state file). A call first looks at the file's status: when the device,
// inode, size, modification and change times (to the nanosecond) are all those of the last read,
// and that read came well after the file's last change, the file is provably the one parsed and
// is not read again. Otherwise the bytes are read, a few kilobytes, and parsed again only when
// they differ from the last parse.
//
// Why "well after": a rename can bring back a freed inode with the same size within one tick of
// the file system's clock, so equal times prove nothing about a file read in the same tick as it
// changed. A change after a read gets a change time at or after that read (less one tick), so
// once the recorded change time lies SettleSeconds before the read, any later change shows.
#pragma once

#include "platform/ini_file.h"

#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

class IniFileCache
{
public:
    // Far above any file system's time stamp step (FAT's two seconds included).
    static constexpr int SettleSeconds = 3;

    // clock: the wall clock the file system stamps with (CLOCK_REALTIME unless a test sets one).
    explicit IniFileCache(std::string path, std::function<timespec()> clock = {});

    const std::string& FileName() const { return path_; }
    // The file as it is now; the same object as the last call while the file is unchanged. A
    // missing or unreadable file reads as empty; one larger than IniFile::MaxFileSize throws
    // Exception.
    std::shared_ptr<const IniFile::Snapshot> Current();
    // How many times the file's bytes were read.
    std::size_t Reads() const;

private:
    // What the status of the file said when it was last read.
    struct TIdentity
    {
        dev_t Device = 0;
        ino_t Inode = 0;
        off_t Size = 0;
        timespec Modified{};
        timespec Changed{};
    };
    static bool Same(const TIdentity& a, const TIdentity& b);

    std::string path_;
    std::function<timespec()> clock_;
    mutable std::mutex lock_;
    std::string bytes_;    // the file as last parsed
    std::string reading_;  // this call's read, its memory kept between calls
    std::shared_ptr<const IniFile::Snapshot> parsed_;
    TIdentity read_;       // the file the last read found
    bool settled_ = false; // read_ may be trusted: the last read came well after its change
    std::size_t reads_ = 0;
};
