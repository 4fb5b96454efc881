#include "notify/email_receiver.h"

#include "runtime/text_helpers.h"
#include "runtime/utility.h"

TEmailReceiver::TEmailReceiver(TUtility* utility, TEmail::TConfiguration* owner, int index)
    : Utility(utility), Owner(owner), Index(index)
{
}

bool TEmailReceiver::operator==(const TEmailReceiver& o) const
{
    return Index == o.Index && Name == o.Name && Enabled == o.Enabled && Address == o.Address &&
           UseForGeneral == o.UseForGeneral && UseForSecurity == o.UseForSecurity && SenderName == o.SenderName &&
           Sender == o.Sender && Subject == o.Subject && Message == o.Message;
}
