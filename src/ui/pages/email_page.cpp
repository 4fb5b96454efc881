// The e-mail page's exchange: the receivers' list and the selected receiver's boxes
// (ui/main/pages/email.inc).
#include "notify/email.h"
#include "notify/email_receiver.h"
#include "runtime/corva_module.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "ui/main/corva_form.h"
#include "ui/pages/page_exchange.h"
#include "ui/settings/list_editor.h"
#include "ui/settings/page_fields.h"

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
        f.EmailReceiverNameEdit->SetText(TrimText(f.EmailReceiverNameEdit->Text()));
        if (TListItem* item = f.EmailReceiverListView->Item(Index)) {
            Name = PlaceholderValue(item->Caption(), "\"To\" Name...");
            Enabled = item->Checked();
        } else {
            Name = PlaceholderValue(f.EmailReceiverNameEdit->Text(), "\"To\" Name...");
            Enabled = false;
        }
        UseForGeneral = f.EmailUseForGeneralCheckBox->Checked();
        UseForSecurity = f.EmailUseForSecurityCheckBox->Checked();
        Address = PlaceholderValue(f.EmailReceiverEdit->Text(), "\"To\" Address...");
        Sender = PlaceholderValue(f.EmailSenderEdit->Text(), "\"From\" Address...");
        SenderName = PlaceholderValue(f.EmailSenderNameEdit->Text(), "\"From\" Name...");
        Subject = PlaceholderValue(f.EmailSubjectEdit->Text(), "Email Subject...");
        Message = PlaceholderValue(f.EmailMessageMemo->Text(), "Email Message...");
        named = !Name.empty();
    });
    return named;
}

bool TEmailReceiver::WriteConfigurationToPanel()
{
    return OnPage(Utility, Owner, "TEmailReceiver::WriteConfigurationToPanel", [&](TCorvaForm& f) {
        if (Name.empty())
            Enabled = false;
        TListItem* item = f.EmailReceiverListView->Item(Index);
        if (!item)
            item = f.EmailReceiverListView->Add("");
        item->SetCaption(PlaceholderShown(Name, "\"To\" Name..."));
        item->SetChecked(Enabled);
        if (Index != Owner->EmailReceiverIndex && !Owner->EmailReceivers.empty())
            return;
        f.EmailReceiverNameEdit->SetText(PlaceholderShown(Name, "\"To\" Name..."));
        f.EmailReceiverEdit->SetText(PlaceholderShown(Address, "\"To\" Address..."));
        f.EmailUseForGeneralCheckBox->SetChecked(UseForGeneral);
        f.EmailUseForSecurityCheckBox->SetChecked(UseForSecurity);
        f.EmailSenderNameEdit->SetText(PlaceholderShown(SenderName, "\"From\" Name..."));
        f.EmailSenderEdit->SetText(PlaceholderShown(Sender, "\"From\" Address..."));
        f.EmailSubjectEdit->SetText(PlaceholderShown(Subject, "Email Subject..."));
        f.EmailMessageMemo->SetText(PlaceholderShown(Message, "Email Message..."));
        f.EmailReceiverGroupBox->SetCaption(Name.empty() ? "Email Receiver " : Name + " ");
    });
}
