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
};

// The slot a starting copy takes. A request takes its slot even when the mask marks it. Without one
// the mask is cleared when this is the only copy, when "FirstInstance" says so, when all 32 bits are
// set or when more bits are set than copies run (bits left by copies that died), so a clear bit is
// always found. An unreadable mask gives slot 1 whatever was asked.
TSlotChoice ChooseInstanceSlot(const TSlotState& state);

// The slot asked for by "-i" among the parsed switch=value entries; 0 when there is none or the
// value is not a whole number from 1 to 32.
int RequestedSlot(const std::vector<std::string>& switches);

// Claims this copy's slot: chooses it, writes the mask and "FirstInstance" = 0, sets the hub's
// instance number, makes the process and instance record lists (published on the hub) and writes
// both own records, then applies the kiosk keys. firstInstance receives the first-instance flag.
// False on any failure; nothing is reported.
bool InitialiseInstances(TUtility& hub, bool& firstInstance);

// Gives this copy's slot back at the orderly close: its bit of "StartupInstance" is cleared under
// the "StartStop" lock and, when no bit is left, "FirstInstance" = 1.
bool ReleaseInstanceSlot(TUtility& hub);

// Milliseconds from start to now on a 32-bit millisecond counter that wraps after 49.7 days: a
// now below start has passed the wrap.
std::uint32_t TicksSince(std::uint32_t start, std::uint32_t now);
// The splash stays in front this long from the start when no other copy runs.
constexpr std::uint32_t SplashHoldMs = 5000;
