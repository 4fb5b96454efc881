// The list editors of the settings pages, made once for the main form and bound to its buttons
// and list views. The form owns them.
#pragma once

#include "notify/email.h"
#include "ui/settings/list_editor.h"
#include "ui/settings/record_list_traits.h"

#include <functional>
#include <memory>

class TCorvaForm;
class TEmailReceiver;

using TEmailReceiverEditor = TListEditor<TRecordListTraits<TEmailReceiver, TEmail::TConfiguration>>;

// An editor of the e-mail receivers of the settings that owner gives (null while there are none),
// bound to nothing yet.
std::unique_ptr<TEmailReceiverEditor> MakeEmailReceiverEditor(TCorvaForm& form,
                                                              std::function<TEmail::TConfiguration*()> owner);

void InstallPageLists(TCorvaForm& form);
