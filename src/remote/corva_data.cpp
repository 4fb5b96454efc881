/*
 * Hands the shared slots out to processes and turns the raw bytes of their records into bounded
 * values and back. A copy claims a slot, a requester finds it by process id and writes its request
 * there, and the copy's answer is decoded from a private copy of the record. Nothing here takes a
 * lock: that is left to the callers.
 */
#include "remote/corva_data.h"

#include "platform/paths.h"
#include "runtime/utility.h"

#include <cstring>

namespace corva_data {

std::string ReadText(const char (&field)[1024])
{
    // The byte after the limit is looked at too: it tells whether the limit splits a character.
    const void* zero = std::memchr(field, 0, sizeof field);
    // Without a zero byte all 1,024 bytes go on to the cut, which leaves 1,023 at most.
    const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - field) : sizeof field;
    return Utf8Prefix(std::string(field, length), TextLimit);
}

void WriteText(char (&field)[1024], const std::string& text)
{
    // At most 1,023 bytes remain, so the zero fill below leaves a terminator and nothing of a
    // longer earlier text.
    const std::string cut = Utf8Prefix(text.substr(0, text.find('\0')), TextLimit);
    std::memset(field, 0, sizeof field);
    std::memcpy(field, cut.data(), cut.size());
}

namespace {

std::uint8_t* SwitchBytes(_CorvaData& record)
{
    // The switches are consecutive bytes from offset 0, so bytes[11] is MakePermanent.
    return &record.EnableCamera;
}

const std::uint8_t* SwitchBytes(const _CorvaData& record)
{
    return &record.EnableCamera;
}

} // namespace

TSwitches ReadSwitches(const _CorvaData& record)
{
    TSwitches switches{};
    const std::uint8_t* bytes = SwitchBytes(record);
    for (int i = 0; i < SwitchCount; ++i)
        switches[static_cast<std::size_t>(i)] = bytes[i] != 0;
    return switches;
}

void WriteSwitches(_CorvaData& record, const TSwitches& switches, bool withMakePermanent)
{
    std::uint8_t* bytes = SwitchBytes(record);
    for (int i = 0; i < SwitchCount; ++i)
        if (i != MakePermanentIndex || withMakePermanent)
            bytes[i] = switches[static_cast<std::size_t>(i)] ? 1 : 0;
}

void WriteStatusAnswer(_CorvaData& record, const TStatusAnswer& answer)
{
    WriteText(record.LiveImageTime, answer.LiveImageTime);
    WriteText(record.LastMotionTime, answer.LastMotionTime);
    WriteText(record.Title, answer.Title);
    record.InstanceNumber = answer.InstanceNumber;
    WriteSwitches(record, answer.Switches, false);
    record.Status = answer.Status;
    record.Request = 0;
}

TStatusAnswer ReadStatusAnswer(const _CorvaData& record)
{
    TStatusAnswer answer;
    answer.Switches = ReadSwitches(record);
    answer.InstanceNumber = record.InstanceNumber;
    answer.Status = record.Status;
    answer.Title = ReadText(record.Title);
    answer.LiveImageTime = ReadText(record.LiveImageTime);
    answer.LastMotionTime = ReadText(record.LastMotionTime);
    return answer;
}

int FindSlot(const TCopySlots& block, std::int32_t pid)
{
    // 0 marks a free slot, so a search for it would return one that nobody owns.
    if (pid == 0)
        return -1;
    for (int i = 0; i < SlotCount; ++i) {
        std::int32_t owner = 0;
        std::memcpy(&owner, &block.Slots[i].OwnerPid, sizeof owner);
        if (owner == pid)
            return i;
    }
    return -1;
}

int ClaimSlot(TCopySlots& block, std::int32_t pid, std::uint64_t start,
              bool (*runs)(std::int32_t pid, std::uint64_t start))
{
    int claimed = -1;
    for (int i = 0; i < SlotCount; ++i) {
        const TCopySlot& slot = block.Slots[i];
        if (slot.OwnerPid == pid && slot.OwnerStart == start) {
            claimed = i;
            break;
        }
    }
    for (int i = 0; i < SlotCount && claimed < 0; ++i) {
        TCopySlot& slot = block.Slots[i];
        // A slot with this pid but another start time is taken without asking runs: its owner must
        // have ended for the id to be reused.
        if (slot.OwnerPid != 0 && slot.OwnerPid != pid && runs(slot.OwnerPid, slot.OwnerStart))
            continue;
        // The pid goes in last, since requesters look for it without the claiming lock.
        std::memset(&slot.Record, 0, sizeof slot.Record);
        slot.OwnerStart = start;
        slot.OwnerPid = pid;
        claimed = i;
    }
    // FindSlot goes by pid alone: with this process in slot 5 and a leftover of the same id in
    // slot 2, it would stop at 2.
    for (int i = 0; i < SlotCount; ++i)
        if (i != claimed && block.Slots[i].OwnerPid == pid)
            block.Slots[i].OwnerPid = 0;
    return claimed;
}

void ReleaseSlot(TCopySlots& block, int slot, std::int32_t pid)
{
    // A failed claim's -1 is ignored, and so is a slot another process has since taken.
    if (slot >= 0 && slot < SlotCount && block.Slots[slot].OwnerPid == pid)
        block.Slots[slot].OwnerPid = 0;
}

TSlotChannel::TSlotChannel(TUtility* hub, int slot)
    : Lock(hub, TUtility::UserMutexName(MutexPurpose + std::to_string(slot + 1)))
    , Request(DataReqName + std::to_string(slot + 1))
    , Ready(DataRdyName + std::to_string(slot + 1))
{
}

std::int32_t StatusFromPanel(bool running, TColor panelColour)
{
    // A stopped copy reports -1 whatever colour its panel has.
    if (!running)
        return -1;
    return panelColour == MotionColour ? 1 : panelColour == AlertColour ? 2 : 0;
}

bool UsePlaceholderImage(bool liveVideo, bool bufferEmpty, bool displayEmpty)
{
    return liveVideo ? bufferEmpty : displayEmpty;
}

} // namespace corva_data
