// _CorvaData: the record through which a running copy publishes its status and takes switch
// commands from the copy that runs the web server. Every copy has one of its own, in its slot of
// one shared block (TCopySlots), with its own lock and events: a request to one copy never waits
// for another copy's answer. The bytes are a format shared by every copy (3,100 bytes a record,
// little-endian, no header), so the layout is pinned below; a layout of another build takes
// another name, so copies of different layouts never read each other's bytes.
//
// The record is outside input: any process of the user may write anything into it. Readers copy
// it first and go through the helpers here, which bound the texts and read any non-zero switch
// byte as on.
#pragma once

#include "platform/shared_event.h"
#include "runtime/shared/mutex.h"
#include "toolkit/color.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct _CorvaData
{
    std::uint8_t EnableCamera;
    std::uint8_t StartCamera;
    std::uint8_t RecordImages;
    std::uint8_t EnableScheduler;
    std::uint8_t UploadImages;
    std::uint8_t NotifyBySMS;
    std::uint8_t NotifyByEmail;
    std::uint8_t SaveImages;
    std::uint8_t RunPrograms;
    std::uint8_t EnableInputs;
    std::uint8_t EnableOutputs;
    std::uint8_t MakePermanent;
    std::uint8_t SirenStarted;
    char Request;                // 'S' status wanted, 'D' switches given, 0 answered
    std::uint8_t Reserved[2];    // alignment; never read or written
    std::int32_t TargetProcessId;
    std::int32_t InstanceNumber;
    std::int32_t Status;         // -1 stopped, 0 running, 1 motion shown, 2 alert shown
    char Title[1024];
    char LiveImageTime[1024];
    char LastMotionTime[1024];
};

static_assert(offsetof(_CorvaData, EnableCamera) == 0);
static_assert(offsetof(_CorvaData, StartCamera) == 1);
static_assert(offsetof(_CorvaData, RecordImages) == 2);
static_assert(offsetof(_CorvaData, EnableScheduler) == 3);
static_assert(offsetof(_CorvaData, UploadImages) == 4);
static_assert(offsetof(_CorvaData, NotifyBySMS) == 5);
static_assert(offsetof(_CorvaData, NotifyByEmail) == 6);
static_assert(offsetof(_CorvaData, SaveImages) == 7);
static_assert(offsetof(_CorvaData, RunPrograms) == 8);
static_assert(offsetof(_CorvaData, EnableInputs) == 9);
static_assert(offsetof(_CorvaData, EnableOutputs) == 10);
static_assert(offsetof(_CorvaData, MakePermanent) == 11);
static_assert(offsetof(_CorvaData, SirenStarted) == 12);
static_assert(offsetof(_CorvaData, Request) == 13);
static_assert(offsetof(_CorvaData, TargetProcessId) == 16);
static_assert(offsetof(_CorvaData, InstanceNumber) == 20);
static_assert(offsetof(_CorvaData, Status) == 24);
static_assert(offsetof(_CorvaData, Title) == 28);
static_assert(offsetof(_CorvaData, LiveImageTime) == 1052);
static_assert(offsetof(_CorvaData, LastMotionTime) == 2076);
static_assert(sizeof(_CorvaData) == 3100);

// A copy's slot: the process that owns it (0 none), when that process started (its id may be
// handed out again), and its record.
struct TCopySlot
{
    std::int32_t OwnerPid;
    std::uint32_t Reserved;  // alignment; never read or written
    std::uint64_t OwnerStart;
    _CorvaData Record;
};

namespace corva_data {

// Copies run in 32 slots at most; the rest covers slots whose owner's id a process of another
// program has taken, which stay taken until that process ends.
inline constexpr int SlotCount = 64;

} // namespace corva_data

struct TCopySlots
{
    TCopySlot Slots[corva_data::SlotCount];
};

static_assert(offsetof(TCopySlot, OwnerStart) == 8);
static_assert(offsetof(TCopySlot, Record) == 16);
static_assert(sizeof(TCopySlot) == 3120);
static_assert(sizeof(TCopySlots) == 3120 * corva_data::SlotCount);

namespace corva_data {

// The names of the block and of what guards it; a slot's lock and events add its number (1 on)
// to theirs: "MTXQuorvaneSharedData1", "EVTQuorvaneDataReq1", "EVTQuorvaneDataRdy1". The block is
// the user's, whatever the data folder, and so are its locks (TUtility::UserMutexName).
inline constexpr const char* SharedDataName = "SHMQuorvaneCopySlots";
inline constexpr const char* SlotsPurpose = "CopySlots";  // the lock of claiming a slot
inline constexpr const char* DataReqName = "EVTQuorvaneDataReq";
inline constexpr const char* DataRdyName = "EVTQuorvaneDataRdy";
inline constexpr const char* MutexPurpose = "SharedData";

// The slot of the copy of that process, -1 when it has none. Each owner is read once.
int FindSlot(const TCopySlots& block, std::int32_t pid);
// Claims a slot for the process (started at start) and returns it, -1 when every slot is taken:
// the one it has, else the first free one, free being without an owner or with one that runs no
// more (runs). Other slots that name the process (left by an ended process of the same id) are
// freed. Called under the lock of SlotsPurpose.
int ClaimSlot(TCopySlots& block, std::int32_t pid, std::uint64_t start,
              bool (*runs)(std::int32_t pid, std::uint64_t start));
// Gives the slot back when the process still owns it.
void ReleaseSlot(TCopySlots& block, int slot, std::int32_t pid);

// What guards one slot: its lock and its two events (request waiting, answered). A requester
// and the copy each open their own.
struct TSlotChannel
{
    TSlotChannel(TUtility* hub, int slot);
    TMutex Lock;
    SharedEvent Request;
    SharedEvent Ready;
};

inline constexpr char StatusRequest = 'S';
inline constexpr char DataRequest = 'D';

// The 13 switch bytes in record order (0 EnableCamera .. 12 SirenStarted).
inline constexpr int SwitchCount = 13;
inline constexpr int MakePermanentIndex = 11;
using TSwitches = std::array<bool, SwitchCount>;

// The longest text a field carries: its size less the terminating zero.
inline constexpr std::size_t TextLimit = 1023;

// A text field as this program reads it: up to its first zero byte but never more than 1,023
// bytes, cut back so that it does not end inside a UTF-8 character.
std::string ReadText(const char (&field)[1024]);
// Writes text cut the same way and zero-fills the rest of the field.
void WriteText(char (&field)[1024], const std::string& text);

// The switch bytes; any byte other than 0 reads as on.
TSwitches ReadSwitches(const _CorvaData& record);
// Writes the switch bytes as 0 or 1; MakePermanent only when withMakePermanent.
void WriteSwitches(_CorvaData& record, const TSwitches& switches, bool withMakePermanent);

// What a copy answers to a status request.
struct TStatusAnswer
{
    TSwitches Switches{};  // MakePermanent is not answered
    std::int32_t InstanceNumber = 0;
    std::int32_t Status = -1;
    std::string Title;
    std::string LiveImageTime;
    std::string LastMotionTime;
};

// Fills the record with the answer and marks it answered (Request 0, written last).
void WriteStatusAnswer(_CorvaData& record, const TStatusAnswer& answer);
// The answer as a requester reads it from its copy of the record.
TStatusAnswer ReadStatusAnswer(const _CorvaData& record);

// The colours of the main window's status panel that the record reports.
inline constexpr TColor MotionColour = 0x019CFF;  // motion seen, no alert
inline constexpr TColor AlertColour = 0x0000FF;
// The record's Status: -1 not running; running: 1 motion colour, 2 alert colour, else 0.
std::int32_t StatusFromPanel(bool running, TColor panelColour);

// Whether the live image is the "no image" placeholder: with "Live Video" on when the image
// buffer is empty, with it off when the camera display shows nothing.
bool UsePlaceholderImage(bool liveVideo, bool bufferEmpty, bool displayEmpty);

} // namespace corva_data
