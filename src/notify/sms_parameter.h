// TSMSParameter: one HTTP parameter (name=value) that a gateway's request carries. A value
// written with a leading '#' is kept enciphered in the configuration.
#pragma once

#include <string>

class TSMSGateway;
class TUtility;

class TSMSParameter
{
public:
    TSMSParameter(TUtility* utility, TSMSGateway* owner, int gatewayIndex, int index);
    TSMSParameter(const TSMSParameter& other) = default;
    TSMSParameter& operator=(const TSMSParameter& other) = default;
    bool operator==(const TSMSParameter& other) const;
    bool operator!=(const TSMSParameter& other) const { return !(*this == other); }

    // Name and value from the parameter's own item ("name=value", split at the first '='), or
    // from the two fields when there is none. True when both are set.
    bool ReadConfigurationFromPanel();
    // The parameter into its item (added beyond the last) and, when current or alone, the fields.
    bool WriteConfigurationToPanel();
    // The item caption: name, "=", then "#" when enciphered and the value ("Value..." for none).
    std::string Caption() const;

    TUtility* Utility;
    TSMSGateway* Owner;  // not owned
    int GatewayIndex;
    int Index;
    bool Enabled = false;
    bool Encrypted = false;
    std::string Name;
    std::string Value;
};
