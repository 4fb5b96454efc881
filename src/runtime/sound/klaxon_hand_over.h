// The mixer levels of the user's speakers while alarm sounds overlap. Every process that forces
// the speakers for an alarm (a copy of Ruzado, a copy of Quorvane sounding its siren) is an owner
// for as long as its sound plays; the levels put back are the ones the first owner found,
// restored once, by the owner that ends last. A later Ruzado takes the sound over from a running
// one (which stops and ends); a Quorvane copy joins without stopping anyone. The owners meet in
// one file of the user's runtime folder:
//   byte 0 locked    the record is being read and changed (held for that step only)
//   byte 1 locked    by the Ruzado that plays, for as long as it plays; the kernel names its
//                    process to the next copy and drops the lock when that process ends
//   byte 2 shared    by every owner while its sound plays: an owner that ends sees whether
//                    another still sounds (a killed one lets go with its process)
//   the file's text  the owner that will put the levels back, and the levels
#pragma once

#include <fcntl.h>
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

class TVolume;
// The speakers' and the wave line's levels and mutes as the mixer has them now.
TMixerLevels ReadMixerLevels(TVolume& mixer);

class TKlaxonHandOver
{
public:
    // The file lives in folder (ending with "/"); an empty folder makes this copy work alone.
    // The record is held for a moment only; recordWait bounds the wait for it (a window's thread
    // only tries), and without it this owner works alone.
    explicit TKlaxonHandOver(std::string folder, std::chrono::milliseconds recordWait = std::chrono::milliseconds(2000));
    ~TKlaxonHandOver();
    TKlaxonHandOver(const TKlaxonHandOver&) = delete;
    TKlaxonHandOver& operator=(const TKlaxonHandOver&) = delete;

    // The user's runtime folder, where the alarm sounds of the machine meet; empty when it
    // cannot be made (an owner then works alone).
    static std::string MeetingFolder();

    // Takes the sound over before this copy of Ruzado forces the mixer. When another Ruzado
    // plays, it is asked to end (SIGTERM) and this returns once it has let go or the wait is
    // over. The levels are the record's while any owner sounds, else the ones readMixer finds
    // now. This copy then owns them.
    TMixerLevels TakeOver(const std::function<TMixerLevels()>& readMixer, std::chrono::milliseconds wait);
    // The same for a sound that plays beside the others (a Quorvane siren): nobody is stopped.
    TMixerLevels Join(const std::function<TMixerLevels()>& readMixer);

    // At the end, after this owner's sound stopped: when it holds the record and no other owner
    // sounds, restore runs (before a next owner can read the mixer) and this answers true. When
    // another still sounds, the record passes to it; when a later copy took the record over,
    // nothing is restored here either.
    bool Release(const std::function<void()>& restore);

    // The record's text, and reading it back (nothing for a damaged record).
    static std::string RecordText(pid_t owner, const TMixerLevels& levels);
    static std::optional<std::pair<pid_t, TMixerLevels>> ParseRecord(const std::string& text);

private:
    // Reads or writes the record and starts sounding, the record held. With own this owner
    // takes the record; else it keeps the owner that sounds already.
    TMixerLevels Enter(const std::function<TMixerLevels()>& readMixer, bool own);
    bool LockByte(off_t byte, std::chrono::milliseconds wait, short type = F_WRLCK);
    void UnlockByte(off_t byte);
    std::string ReadRecord();
    void WriteRecord(const std::string& text);

    std::string folder_;
    std::chrono::milliseconds recordWait_;
    int fd_ = -1;
    bool taken_ = false;
};
