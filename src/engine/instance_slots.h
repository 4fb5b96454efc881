// Instance slots: every running copy of the program holds one of 32 slots, numbered 1 to 32. The
// slot is the copy's instance number (log lines, its instance record, its configuration file).
// Taken slots are the bits of "StartupInstance" in section "Application" of the state file, read
// and changed under the "StartStop" lock so that copies starting together never share a choice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TUtility;

constexpr int MaxInstanceSlots = 32;

// What the slot choice starts from.
struct TSlotState
{
    bool MaskRead = true;  // false: "StartupInstance" could not be read
    std::uint32_t Mask = 0;
    std::uint32_t Vacated = 0;  // bits of the mask that no running copy holds
    std::uint32_t Live = 0;  // slots whose records name another running copy, whatever the mask says
    int Requested = 0;  // the "-i" slot, 0 for none
    int ProcessCount = 1;  // running copies, this one included
    bool FirstInstanceRead = false;  // "FirstInstance" was read (only asked with other copies running)
    bool FirstInstance = false;
};

struct TSlotChoice
{
    int Slot = 1;
    std::uint32_t Mask = 1;  // the mask to write back, the slot's bit set
    bool FirstInstance = false;  // this copy starts as the first one
    bool Refused = false;  // every slot, or the requested one, is held by a running copy
};

// The text of a refused start.
constexpr const char* TooManyInstances = "Exceeded Maximum number of Quorvane Instances";

// The slot a starting copy takes. Bits of copies that no longer run are dropped first; the mask is
// cleared when this is the only copy. This copy starts as the first one when it is the only copy
// or "FirstInstance" says so (the bits of copies still running stay even then). A request takes
// its slot unless a running copy holds it; without one the lowest clear bit is taken. With every
// bit, or the requested one, held by a running copy the start is refused. An unreadable mask
// gives slot 1 whatever was asked. A slot whose record names another running copy is never
// given, whatever the mask says.
TSlotChoice ChooseInstanceSlot(const TSlotState& state);

// The slot asked for by "-i" among the parsed switch=value entries; 0 when there is none or the
// value is not a whole number from 1 to 32.
int RequestedSlot(const std::vector<std::string>& switches);

// Claims this copy's slot: chooses it, writes the mask and "FirstInstance" = 0, sets the hub's
// instance number, makes the process and instance record lists (published on the hub) and writes
// both own records, then applies the kiosk keys. firstInstance receives the first-instance flag.
// False on any failure, refusal receiving TooManyInstances when the start was refused, else
// "Unable to Initialise Instances - " with what failed and, when the data folder cannot be
// written, that folder and the system's reason; nothing is reported. A copy that failed after its bit was written still holds it:
// TInstanceSlot gives it back.
bool InitialiseInstances(TUtility& hub, bool& firstInstance, std::string& refusal);

// Gives this copy's slot back: under the "StartStop" lock its process record is erased, its bit
// of "StartupInstance" cleared and, when no bit is left, "FirstInstance" = 1; the log says so.
bool ReleaseInstanceSlot(TUtility& hub);

// This copy's slot and records, from their claim to their release: made by the program's main
// when it claims the slot and the one way they are given back, whoever asks (the close, a
// signal, the session's end, a failed start) and however often: only the first call acts.
class TInstanceSlot
{
public:
    explicit TInstanceSlot(TUtility& hub) : hub_(hub) {}
    TInstanceSlot(const TInstanceSlot&) = delete;
    TInstanceSlot& operator=(const TInstanceSlot&) = delete;

    // InitialiseInstances; a claim that fails part way gives back what it had taken.
    bool Claim(bool& firstInstance, std::string& refusal);
    // True when this call (or the first one) gave the slot back or there was nothing to give.
    bool Release();
    bool Released() const { return released_; }

private:
    TUtility& hub_;
    bool released_ = false;
    bool result_ = true;
};

// Milliseconds from start to now on a 32-bit millisecond counter that wraps after 49.7 days: a
// now below start has passed the wrap.
std::uint32_t TicksSince(std::uint32_t start, std::uint32_t now);
// The splash stays in front this long from the start when no other copy runs.
constexpr std::uint32_t SplashHoldMs = 5000;
