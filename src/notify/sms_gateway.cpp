#include "notify/sms_gateway.h"

#include "platform/exception.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"

#include <algorithm>

// ---- parameters

TSMSParameter::TSMSParameter(TUtility* utility, TSMSGateway* owner, int gatewayIndex, int index)
    : Utility(utility), Owner(owner), GatewayIndex(gatewayIndex), Index(index)
{
}

bool TSMSParameter::operator==(const TSMSParameter& o) const
{
    return GatewayIndex == o.GatewayIndex && Index == o.Index && Enabled == o.Enabled && Encrypted == o.Encrypted &&
           Name == o.Name && Value == o.Value;
}

std::string TSMSParameter::Caption() const
{
    return (Name.empty() ? "Name..." : Name) + "=" + (Value.empty() ? "Value..." : (Encrypted ? "#" : "") + Value);
}

// ---- gateways

namespace {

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

} // namespace

TSMSGateway::TSMSGateway(TUtility* utility, TSMS::TConfiguration* owner, int index)
    : Utility(utility), Owner(owner), Index(index)
{
    InitialiseFields(*this, Fields());
}

std::span<const TRecordField<TSMSGateway>> TSMSGateway::Fields()
{
    return FieldRows;
}

TSMSGateway::TSMSGateway(const TSMSGateway& other)
    : Utility(other.Utility), Owner(other.Owner), Index(other.Index)
{
    *this = other;
}

TSMSGateway& TSMSGateway::operator=(const TSMSGateway& o)
{
    if (this == &o)
        return *this;
    Utility = o.Utility;
    Owner = o.Owner;
    Index = o.Index;
    CopyFields(*this, o, Fields());
    Parameters.clear();
    for (const auto& p : o.Parameters) {
        Parameters.push_back(std::make_unique<TSMSParameter>(*p));
        Parameters.back()->Owner = this;
    }
    ParameterIndex = o.ParameterIndex;
    return *this;
}

bool TSMSGateway::operator==(const TSMSGateway& o) const
{
    if (Parameters.size() != o.Parameters.size())
        return false;
    for (size_t i = 0; i < Parameters.size(); ++i)
        if (*Parameters[i] != *o.Parameters[i])
            return false;
    return Index == o.Index && ParameterIndex == o.ParameterIndex && SameFields(*this, o, Fields());
}
