#include "notify/email_receiver.h"

#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "ui/main/corva_form.h"
#include "ui/settings/page_fields.h"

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

bool TEmailReceiver::ReadConfigurationFromPanel()
{
    bool named = false;
    GuardedBy(Utility, "TEmailReceiver::ReadConfigurationFromPanel", [&] {
        CheckMainForm(Owner, Utility);
        TCorvaForm& f = *Utility->MainForm;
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
    return GuardedBy(Utility, "TEmailReceiver::WriteConfigurationToPanel", [&] {
        CheckMainForm(Owner, Utility);
        TCorvaForm& f = *Utility->MainForm;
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
