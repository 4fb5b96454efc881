// TEmailReceiver: one receiver of the e-mail page's list: the address an alert goes to, with its
// own sender, subject and message texts.
#pragma once

#include "notify/email.h"
#include "platform/ini_file.h"
#include "runtime/record_fields.h"

#include <span>
#include <string>

class TUtility;

class TEmailReceiver
{
public:
    // The texts the page shows for an empty field; a stored text equal to one counts as empty.
    static constexpr const char* NamePlaceholder = "\"To\" Name...";
    static constexpr const char* AddressPlaceholder = "\"To\" Address...";
    static constexpr const char* SenderNamePlaceholder = "\"From\" Name...";
    static constexpr const char* SenderPlaceholder = "\"From\" Address...";
    static constexpr const char* SubjectPlaceholder = "Email Subject...";
    static constexpr const char* MessagePlaceholder = "Email Message...";

    // Every field at its default.
    TEmailReceiver(TUtility* utility, TEmail::TConfiguration* owner, int index);
    TEmailReceiver(const TEmailReceiver& other) = default;
    TEmailReceiver& operator=(const TEmailReceiver& other) = default;
    bool operator==(const TEmailReceiver& other) const;
    bool operator!=(const TEmailReceiver& other) const { return !(*this == other); }

    // The page into the record: name and enabled flag from the record's own list item (the name
    // field and off when there is none), the rest from the receiver fields; placeholders count
    // as empty. True when the record has a name.
    bool ReadConfigurationFromPanel();
    // The record into its list item (added when its index is beyond the last) and, when it is
    // the current receiver or the list is empty, into the receiver fields and group box caption.
    bool WriteConfigurationToPanel();

    // The nine keys "<word> <Index + 1>" of [Email]. Reading gives false, and leaves the record at
    // its defaults, when the enabled or the name key is missing or the name is empty. The
    // message's line breaks are stored as the four characters \r\n.
    bool ReadFromIniFile(const IniFile::Snapshot& ini);
    void WriteToIniFile(IniFile::Snapshot& ini) const;

    // The settings fields with their defaults, in the order of the page.
    static std::span<const TRecordField<TEmailReceiver>> Fields();

    TUtility* Utility;
    TEmail::TConfiguration* Owner;  // not owned
    int Index;
    std::string Name;
    bool Enabled;
    std::string Address;
    bool UseForGeneral;
    bool UseForSecurity;
    std::string SenderName;
    std::string Sender;
    std::string Subject;
    std::string Message;
};
