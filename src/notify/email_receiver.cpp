/*
 * Describes one e-mail receiver through tables and runs its defaults, comparison and storage from
 * them. FieldRows supplies the default values and the members to compare, while FlagKeys and
 * TextKeys tie the words in the settings file to members, so reading and writing use the same
 * names. Each key ends in the receiver's position plus one, which makes Index part of the stored
 * form.
 */
#include "notify/email_receiver.h"

#include "runtime/text_helpers.h"
#include "runtime/utility.h"

namespace {

// A new member needs a row here to get its default and be compared, and a row in TextKeys or
// FlagKeys to be stored.
const TRecordField<TEmailReceiver> FieldRows[] = {
    {&TEmailReceiver::Name, ""},
    {&TEmailReceiver::Enabled, false},
    {&TEmailReceiver::Address, ""},
    {&TEmailReceiver::UseForGeneral, false},
    {&TEmailReceiver::UseForSecurity, false},
    {&TEmailReceiver::SenderName, ""},
    {&TEmailReceiver::Sender, ""},
    {&TEmailReceiver::Subject, ""},
    {&TEmailReceiver::Message, ""},
};

constexpr const char* Section = "Email";
constexpr const char* LineBreak = "\r\n";
// Four plain characters, backslash r backslash n, which keep a message of several lines on one
// line of the file.
constexpr const char* StoredLineBreak = "\\r\\n";

// The texts after the three flags, in the order of the file, with the placeholder each may hold.
struct TTextKey
{
    const char* Word;
    std::string TEmailReceiver::*Text;
    const char* Placeholder;
};
// The name has to stay in the first row, because ReadFromIniFile uses TextKeys[0] to decide
// whether a receiver exists.
const TTextKey TextKeys[] = {
    {"Email Receiver Name", &TEmailReceiver::Name, TEmailReceiver::NamePlaceholder},
    {"Email Receiver", &TEmailReceiver::Address, TEmailReceiver::AddressPlaceholder},
    {"Email Sender", &TEmailReceiver::Sender, TEmailReceiver::SenderPlaceholder},
    {"Email Sender Name", &TEmailReceiver::SenderName, TEmailReceiver::SenderNamePlaceholder},
    {"Email Subject", &TEmailReceiver::Subject, TEmailReceiver::SubjectPlaceholder},
    {"Email Message", &TEmailReceiver::Message, TEmailReceiver::MessagePlaceholder},
};

struct TFlagKey
{
    const char* Word;
    bool TEmailReceiver::*Flag;
};
// The first row is part of that same test through FlagKeys[0].
const TFlagKey FlagKeys[] = {
    {"Email Receiver Enabled", &TEmailReceiver::Enabled},
    {"Use For General", &TEmailReceiver::UseForGeneral},
    {"Use For Security", &TEmailReceiver::UseForSecurity},
};

}  // namespace

TEmailReceiver::TEmailReceiver(TUtility* utility, TEmail::TConfiguration* owner, int index)
    : Utility(utility), Owner(owner), Index(index)
{
    InitialiseFields(*this, Fields());
}

std::span<const TRecordField<TEmailReceiver>> TEmailReceiver::Fields()
{
    return FieldRows;
}

bool TEmailReceiver::operator==(const TEmailReceiver& o) const
{
    // Index counts, so the same receiver at another position is not equal; Utility and Owner are
    // not compared.
    return Index == o.Index && SameFields(*this, o, Fields());
}

bool TEmailReceiver::ReadFromIniFile(const IniFile::Snapshot& ini)
{
    // Resetting before the test means that a false answer leaves a record of defaults, with Index
    // unchanged.
    InitialiseFields(*this, Fields());
    // Index 0 gives " 1", so the first name is stored as "Email Receiver Name 1".
    const std::string suffix = " " + std::to_string(Index + 1);
    // A name of blanks counts as missing, which also ends the loading loop in TEmail's
    // configuration.
    if (!ini.ValueExists(Section, FlagKeys[0].Word + suffix) || !ini.ValueExists(Section, TextKeys[0].Word + suffix) ||
        TrimText(ini.ReadString(Section, TextKeys[0].Word + suffix, "")).empty())
        return false;
    for (const TFlagKey& key : FlagKeys)
        this->*key.Flag = ini.ReadBool(Section, key.Word + suffix, this->*key.Flag);
    for (const TTextKey& key : TextKeys)
        this->*key.Text = ini.ReadString(Section, key.Word + suffix, this->*key.Text);
    // Only the exact four characters stand for a line break; "\R\N" is text.
    Message = StrReplace(TSearchFor(StoredLineBreak), TReplaceBy(LineBreak), Message, true);
    return true;
}

void TEmailReceiver::WriteToIniFile(IniFile::Snapshot& ini) const
{
    const std::string suffix = " " + std::to_string(Index + 1);
    for (const TFlagKey& key : FlagKeys)
        ini.WriteBool(Section, key.Word + suffix, this->*key.Flag);
    for (const TTextKey& key : TextKeys) {
        // Works on a copy, so the message in memory keeps its real line breaks.
        std::string text = this->*key.Text;
        if (key.Text == &TEmailReceiver::Message)
            text = StrReplace(TSearchFor(LineBreak), TReplaceBy(StoredLineBreak), text, true);
        ini.WriteString(Section, key.Word + suffix, text);
    }
}
