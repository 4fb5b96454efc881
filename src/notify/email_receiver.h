// TEmailReceiver: one receiver of the e-mail page's list: the address an alert goes to, with its
// own sender, subject and message texts.
#pragma once

#include "notify/email.h"
#include "runtime/record_fields.h"

#include <span>
#include <string>

class TUtility;

class TEmailReceiver
{
public:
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
