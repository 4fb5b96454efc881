// The SMS and MMS pages' own handlers: the receiver grid and its buttons, the sender field's and
// the message's key handlers, the MMS page's buttons; and the parameter items' captions.
#pragma once

#include <string>

class TCorvaForm;
class TListItem;
class TMemo;

void InstallSMSPage(TCorvaForm& form);

// A parameter item shows an enciphered value ("name=#...") masked and keeps the real caption out
// of sight; the page read takes the real one while the item still shows its mask.
void SetParameterItemCaption(TListItem& item, const std::string& caption);
std::string ParameterItemCaption(const TListItem& item);

// The message's length as sent: "$Time" (any case) becomes the 22 characters of the date and time.
int ExpandedMessageLength(const std::string& text);
// An SMS message memo's handlers (the SMS page's message, the inputs page's panic message): the
// hint counts the text as sent, and a printable key typed at exactly 160 brings the warning,
// without swallowing the key. They report as handlerPrefix + "Change" and + "KeyPress".
void InstallMessageMemo(TMemo* memo, const std::string& handlerPrefix);
