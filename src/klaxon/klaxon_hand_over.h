// Hands the alarm sound from one running copy of Ruzado to the next. Two alerts can start two
// copies; the later one takes the sound over (the running copy stops and ends) and the mixer
// levels to put back stay the ones the first copy found, restored once, by the copy that plays
// last. The copies meet in one file of the user's runtime folder:
//   byte 0 locked    the record is being read and changed (held for that step only)
//   byte 1 locked    by the copy that plays, for as long as it plays; the kernel names its
//                    process to the next copy and drops the lock when that process ends
//   the file's text  the process that owns the levels, and the levels it will put back
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Mixer state as a copy found it; an empty member was not read and is not put back.
struct TMixerLevels
{
    std::optional<bool> MasterMute;
    std::optional<bool> WaveMute;
    std::optional<std::uint16_t> MasterVolume;
    std::optional<std::uint16_t> WaveVolume;

    bool operator==(const TMixerLevels&) const = default;
};

class TKlaxonHandOver
{
public:
    // The file lives in folder (ending with "/"); an empty folder makes this copy work alone.
    explicit TKlaxonHandOver(std::string folder);
    ~TKlaxonHandOver();
    TKlaxonHandOver(const TKlaxonHandOver&) = delete;
    TKlaxonHandOver& operator=(const TKlaxonHandOver&) = delete;

    // Takes the sound over before this copy forces the mixer. When another copy plays, it is
    // asked to end (SIGTERM) and this returns the levels it had found, once it has let go or
    // the wait is over; otherwise the levels readMixer finds now. This copy then owns them.
    TMixerLevels TakeOver(const std::function<TMixerLevels()>& readMixer, std::chrono::milliseconds wait);

    // At the end, after this copy's sound stopped: when this copy still owns the levels,
    // restore runs (before a next copy can read the mixer) and this answers true; false when a
    // later copy took them over.
    bool Release(const std::function<void()>& restore);

    // The record's text, and reading it back (nothing for a damaged record).
    static std::string RecordText(pid_t owner, const TMixerLevels& levels);
    static std::optional<std::pair<pid_t, TMixerLevels>> ParseRecord(const std::string& text);

private:
    bool LockByte(off_t byte, std::chrono::milliseconds wait);
    void UnlockByte(off_t byte);
    std::string ReadRecord();
    void WriteRecord(const std::string& text);

    std::string folder_;
    int fd_ = -1;
    bool taken_ = false;
};
