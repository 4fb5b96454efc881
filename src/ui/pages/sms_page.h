// The SMS and MMS pages' own handlers: the receiver grid and its buttons, the sender field's and
// the message's key handlers, the MMS page's buttons; and the parameter items' captions.
#pragma once

#include <string>

class TCorvaForm;
class TListItem;

void InstallSMSPage(TCorvaForm& form);

// A parameter item shows an enciphered value ("name=#...") masked and keeps the real caption out
// of sight; the page read takes the real one while the item still shows its mask.
void SetParameterItemCaption(TListItem& item, const std::string& caption);
std::string ParameterItemCaption(const TListItem& item);
