// TSMSGateway: one HTTP SMS gateway of the SMS settings' list, with the parameters its requests
// carry.
#pragma once

#include "notify/sms.h"
#include "notify/sms_parameter.h"
#include "runtime/record_fields.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

class TUtility;

class TSMSGateway
{
public:
    // Every field at its default, no parameters.
    TSMSGateway(TUtility* utility, TSMS::TConfiguration* owner, int index);
    // Deep copies: the parameters are copied and belong to the copy.
    TSMSGateway(const TSMSGateway& other);
    TSMSGateway& operator=(const TSMSGateway& other);
    bool operator==(const TSMSGateway& other) const;
    bool operator!=(const TSMSGateway& other) const { return !(*this == other); }

    // The SMS page into the gateway, its parameters from their list items when one is current.
    // True when the gateway has a name.
    bool ReadConfigurationFromPanel();
    // The gateway into its item (added beyond the last) and, when current or alone, the page
    // with its parameter list.
    bool WriteConfigurationToPanel();

    // The settings fields with their defaults, in the order of the page; the parameters are
    // the gateway's own list.
    static std::span<const TRecordField<TSMSGateway>> Fields();

    TUtility* Utility;
    TSMS::TConfiguration* Owner;  // not owned
    int Index;
    std::string Name;
    bool Enabled;
    bool UseForGeneral;
    bool UseForSecurity;
    bool UseForPanic;
    bool NotifyByMMS;
    std::string URL;
    std::string Sender;
    std::string Message;
    // Sorted by name ignoring case, each holding its position; -1 when there are none.
    std::vector<std::unique_ptr<TSMSParameter>> Parameters;
    int ParameterIndex = -1;
};
