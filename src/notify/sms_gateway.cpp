/*
 * Loads, stores, copies and compares one SMS gateway together with its MMS settings, parameters
 * and receivers. ReadKeys resets the gateway, takes its own keys from the settings snapshot, then
 * builds both lists item by item and sorts them; WriteKeys goes the other way and ends by renewing
 * the saved lists. Index must be right before either runs, since the key names are built from it.
 * The plain settings are reset, copied and compared through one field table, while the lists and
 * MMS settings need their own steps because they point back to their gateway.
 */
#include "notify/sms_gateway.h"

#include "runtime/corva_module.h"
#include "runtime/engine_link.h"
#include "runtime/list_snapshot.h"
#include "runtime/settings_file.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"

#include <algorithm>

namespace {

// Drives Initialise, assignment and comparison: a setting missing here would keep its old value on
// a reset and be ignored by copies and by operator==. ReadKeys and WriteKeys name their keys by
// hand, so a new setting has to be added there as well.
const TRecordField<TSMSGateway> FieldRows[] = {
    {&TSMSGateway::Name, ""},
    {&TSMSGateway::Enabled, false},
    {&TSMSGateway::UseForGeneral, false},
    {&TSMSGateway::UseForSecurity, false},
    {&TSMSGateway::UseForPanic, false},
    {&TSMSGateway::NotifyByMMS, false},
    {&TSMSGateway::URL, ""},
    {&TSMSGateway::Sender, ""},
    {&TSMSGateway::Message, ""},
};

// Indexes count from 0 but keys from 1: Key(0, "URL") gives "SMS1 URL".
std::string Key(int index, const char* word)
{
    return "SMS" + std::to_string(index + 1) + " " + word;
}

// Reads items 0, 1, ... of a gateway's list up to the first that is not found.
template <class Item>
void ReadItems(TSMSGateway& gateway, const IniFile::Snapshot& ini, std::vector<std::unique_ptr<Item>>& items)
{
    items.clear();
    for (int i = 0;; ++i) {
        auto item = std::make_unique<Item>(gateway.Utility, &gateway, gateway.Index, i);
        // The item's own ReadKeys decides what counts as found, so a nameless item ends the list
        // just as a missing one does: with 3 absent, item 4 is not loaded.
        if (!item->ReadKeys(ini))
            return;
        items.push_back(std::move(item));
    }
}

template <class Item>
void CopyItems(TSMSGateway& to, const std::vector<std::unique_ptr<Item>>& from, std::vector<std::unique_ptr<Item>>& into)
{
    into.clear();
    for (const auto& item : from) {
        into.push_back(std::make_unique<Item>(*item));
        // The item's copy still carries the source's Owner, so it is pointed to the new gateway
        // here. Its GatewayIndex stays as copied until WriteKeys renews it.
        into.back()->Owner = &to;
    }
}

template <class Item>
bool SameItems(const std::vector<std::unique_ptr<Item>>& a, const std::vector<std::unique_ptr<Item>>& b)
{
    // Passing both ends makes lists of different length unequal. The items are compared by
    // content, since a deep copy never shares its pointers.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) { return *x == *y; });
}

}  // namespace

std::string EscapeSMSMessage(const std::string& message)
{
    std::string stored;
    stored.reserve(message.size());
    for (size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (c == '\r' || c == '\n') {
            stored += "\\r\\n";
            // Skips the LF of a CR LF pair so that the pair counts as one break. LF followed by CR
            // is stored as two.
            if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n')
                ++i;
        } else {
            stored += c;
        }
    }
    return stored;
}

// A lone LF or CR that was escaped comes back as CR LF, so such a message returns one character
// longer for each of these breaks.
std::string UnescapeSMSMessage(const std::string& stored)
{
    return StrReplace(TSearchFor("\\r\\n"), TReplaceBy("\r\n"), stored, true);
}

TSMSGateway::TSMSGateway(TUtility* utility, TSMS::TConfiguration* owner, int index)
    : Utility(utility), Owner(owner), Index(index)
{
    // Must exist before Initialise, which calls into it.
    MMSConfig = std::make_unique<TMMSConfig>(utility, this);
    Initialise();
}

std::span<const TRecordField<TSMSGateway>> TSMSGateway::Fields()
{
    return FieldRows;
}

bool TSMSGateway::Initialise()
{
    InitialiseFields(*this, Fields());
    MMSConfig->Initialise();
    Parameters.clear();
    Receivers.clear();
    SavedParameters.clear();
    SavedReceivers.clear();
    ParameterIndex = ReceiverIndex = SavedParameterIndex = SavedReceiverIndex = -1;
    return true;
}

// The MMS settings are allocated first because the assignment writes through that pointer. The
// saved lists of the new gateway start empty.
TSMSGateway::TSMSGateway(const TSMSGateway& other)
    : Utility(other.Utility), Owner(other.Owner), Index(other.Index), MMSConfig(std::make_unique<TMMSConfig>())
{
    *this = other;
}

TSMSGateway& TSMSGateway::operator=(const TSMSGateway& o)
{
    // CopyItems clears its destination before reading the source, so without this check a
    // self-assignment would lose both lists.
    if (this == &o)
        return *this;
    Utility = o.Utility;
    Owner = o.Owner;
    Index = o.Index;
    CopyFields(*this, o, Fields());
    *MMSConfig = *o.MMSConfig;
    // The MMS settings must name this gateway as their owner, not the one they were copied from.
    MMSConfig->Owner = this;
    CopyItems(*this, o.Parameters, Parameters);
    CopyItems(*this, o.Receivers, Receivers);
    ParameterIndex = o.ParameterIndex;
    ReceiverIndex = o.ReceiverIndex;
    return *this;
}

bool TSMSGateway::operator==(const TSMSGateway& o) const
{
    return Index == o.Index && ParameterIndex == o.ParameterIndex && ReceiverIndex == o.ReceiverIndex &&
           SameFields(*this, o, Fields()) && *MMSConfig == *o.MMSConfig && SameItems(Parameters, o.Parameters) &&
           SameItems(Receivers, o.Receivers);
}

void TSMSGateway::SortParameters()
{
    SortAndRenumber(Parameters, ParameterIndex);
}

void TSMSGateway::SortReceivers()
{
    SortAndRenumber(Receivers, ReceiverIndex);
}

void TSMSGateway::SaveLists()
{
    TakeListSnapshot(Parameters, ParameterIndex, SavedParameters, SavedParameterIndex);
    TakeListSnapshot(Receivers, ReceiverIndex, SavedReceivers, SavedReceiverIndex);
}

void TSMSGateway::RestoreLists()
{
    RestoreListSnapshot(Parameters, ParameterIndex, SavedParameters, SavedParameterIndex);
    RestoreListSnapshot(Receivers, ReceiverIndex, SavedReceivers, SavedReceiverIndex);
    // The items now in the lists must point to this gateway, whichever owner the snapshot's copies
    // carried.
    for (auto& p : Parameters)
        p->Owner = this;
    for (auto& r : Receivers)
        r->Owner = this;
}

bool TSMSGateway::ReadKeys(const IniFile::Snapshot& ini)
{
    // Runs before the check below, so a gateway that is not found ends up with defaults and empty
    // lists, not with its earlier state. The reads below also use these defaults as their
    // fallbacks.
    Initialise();
    const std::string s = "SMS";
    if (!ini.ValueExists(s, Key(Index, "Enabled")) || ini.ReadString(s, Key(Index, "Name"), "").empty())
        return false;
    Enabled = ini.ReadBool(s, Key(Index, "Enabled"), Enabled);
    NotifyByMMS = ini.ReadBool(s, Key(Index, "Notify By MMS"), NotifyByMMS);
    UseForPanic = ini.ReadBool(s, Key(Index, "Use For Panic"), UseForPanic);
    UseForGeneral = ini.ReadBool(s, Key(Index, "Use For General"), UseForGeneral);
    UseForSecurity = ini.ReadBool(s, Key(Index, "Use For Security"), UseForSecurity);
    ParameterIndex = ini.ReadInteger(s, Key(Index, "Parameter Index"), ParameterIndex);
    ReceiverIndex = ini.ReadInteger(s, Key(Index, "Receiver Index"), ReceiverIndex);
    Name = ini.ReadString(s, Key(Index, "Name"), Name);
    URL = ini.ReadString(s, Key(Index, "URL"), URL);
    Sender = ini.ReadString(s, Key(Index, "Sender"), Sender);
    Message = UnescapeSMSMessage(ini.ReadString(s, Key(Index, "Message"), Message));
    MMSConfig->GatewayIndex = Index;
    MMSConfig->ReadKeys(ini);
    ReadItems(*this, ini, Parameters);
    // Sorting waits until the list is complete, because the stored index refers to positions in
    // the file. With "b", "a" in the file and index 1, "a" moves to position 0 and the index
    // becomes 0; an index of 7 for three items also becomes 0.
    SortParameters();
    ReadItems(*this, ini, Receivers);
    SortReceivers();
    return true;
}

void TSMSGateway::WriteKeys(IniFile::Snapshot& ini)
{
    const std::string s = "SMS";
    ini.WriteBool(s, Key(Index, "Enabled"), Enabled);
    ini.WriteBool(s, Key(Index, "Notify By MMS"), NotifyByMMS);
    ini.WriteBool(s, Key(Index, "Use For Panic"), UseForPanic);
    ini.WriteBool(s, Key(Index, "Use For General"), UseForGeneral);
    ini.WriteBool(s, Key(Index, "Use For Security"), UseForSecurity);
    ini.WriteInteger(s, Key(Index, "Parameter Index"), ParameterIndex);
    ini.WriteInteger(s, Key(Index, "Receiver Index"), ReceiverIndex);
    ini.WriteString(s, Key(Index, "Name"), Name);
    ini.WriteString(s, Key(Index, "URL"), URL);
    ini.WriteString(s, Key(Index, "Sender"), Sender);
    ini.WriteString(s, Key(Index, "Message"), EscapeSMSMessage(Message));
    // Every key of the gateway carries its present number, also after a sort moved it.
    MMSConfig->GatewayIndex = Index;
    MMSConfig->WriteKeys(ini);
    for (auto& p : Parameters) {
        p->GatewayIndex = Index;
        p->WriteKeys(ini);
    }
    for (auto& r : Receivers) {
        r->GatewayIndex = Index;
        r->WriteKeys(ini);
    }
    SaveLists();
}

bool TSMSGateway::ReadFromIniFile(IniFile* ini)
{
    const bool found = ReadRecordKeys(*this, ini, "TSMSGateway::ReadFromIniFile");
    // The indicator is switched off whether or not the gateway was found.
    if (Utility && Utility->Engine)
        Utility->Engine->SetActionIndicator(TActionIndicator::Mobile, false);
    return found;
}

bool TSMSGateway::WriteToIniFile(IniFile* ini)
{
    return WriteRecordKeys(*this, ini, "TSMSGateway::WriteToIniFile");
}
