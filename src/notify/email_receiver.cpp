#include "notify/email_receiver.h"

#include "runtime/text_helpers.h"
#include "runtime/utility.h"

namespace {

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

} // namespace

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
    return Index == o.Index && SameFields(*this, o, Fields());
}
