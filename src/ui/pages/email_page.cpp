// The e-mail page's exchange: the receivers' list and the selected receiver's boxes
// (ui/main/pages/email.inc).
#include "notify/email.h"
#include "notify/email_receiver.h"
#include "runtime/corva_module.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "ui/main/corva_form.h"
#include "ui/pages/page_exchange.h"
#include "ui/pages/record_page.h"
#include "ui/settings/list_editor.h"
#include "ui/settings/page_fields.h"

namespace {

const char* const NamePlaceholder = "\"To\" Name...";

// The receiver's boxes, in the order they are filled.
const TPageField<TEmailReceiver> PageFields[] = {
    TextField(&TEmailReceiver::Address, &TCorvaForm::EmailReceiverEdit, "\"To\" Address..."),
    TickField(&TEmailReceiver::UseForGeneral, &TCorvaForm::EmailUseForGeneralCheckBox),
    TickField(&TEmailReceiver::UseForSecurity, &TCorvaForm::EmailUseForSecurityCheckBox),
    TextField(&TEmailReceiver::SenderName, &TCorvaForm::EmailSenderNameEdit, "\"From\" Name..."),
    TextField(&TEmailReceiver::Sender, &TCorvaForm::EmailSenderEdit, "\"From\" Address..."),
    TextField(&TEmailReceiver::Subject, &TCorvaForm::EmailSubjectEdit, "Email Subject..."),
    TextField(&TEmailReceiver::Message, &TCorvaForm::EmailMessageMemo, "Email Message..."),
};

} // namespace

bool TEmail::TConfiguration::ReadConfigurationFromPanel()
{
    return true;
}

bool TEmail::TConfiguration::WriteConfigurationToPanel()
{
    SaveEmailReceivers();
    return WriteReceiversToPanel();
}

bool TEmail::TConfiguration::WriteReceiversToPanel()
{
    return OnPage(Utility, Owner, "TEmail::TConfiguration::WriteReceiversToPanel", [&](TCorvaForm& f) {
        WriteRecordListToPanel(f.EmailReceiverListView, f.EmailReceiverGroupBox, EmailReceivers, EmailReceiverIndex,
                               [&] { return std::make_unique<TEmailReceiver>(Utility, this, 0); });
    });
}

bool TEmailReceiver::ReadConfigurationFromPanel()
{
    bool named = false;
    OnPage(Utility, Owner, "TEmailReceiver::ReadConfigurationFromPanel", [&](TCorvaForm& f) {
        ReadListEntry(*this, f.EmailReceiverListView, f.EmailReceiverNameEdit, NamePlaceholder);
        ReadPageFields<TEmailReceiver>(*this, f, PageFields);
        named = !Name.empty();
    });
    return named;
}

bool TEmailReceiver::WriteConfigurationToPanel()
{
    return OnPage(Utility, Owner, "TEmailReceiver::WriteConfigurationToPanel", [&](TCorvaForm& f) {
        WriteListEntry(*this, f.EmailReceiverListView, NamePlaceholder);
        if (Index != Owner->EmailReceiverIndex && !Owner->EmailReceivers.empty())
            return;
        f.EmailReceiverNameEdit->SetText(PlaceholderShown(Name, NamePlaceholder));
        WritePageFields<TEmailReceiver>(*this, f, PageFields);
        f.EmailReceiverGroupBox->SetCaption(Name.empty() ? "Email Receiver " : Name + " ");
    });
}
