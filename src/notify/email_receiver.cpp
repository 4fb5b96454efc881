#include "notify/email_receiver.h"

#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "ui/main/corva_form.h"

namespace {

// A field showing its placeholder holds no value.
std::string Value(const std::string& text, const char* placeholder)
{
    const std::string trimmed = TrimText(text);
    return trimmed == placeholder ? std::string() : trimmed;
}

std::string Shown(const std::string& value, const char* placeholder)
{
    return value.empty() ? std::string(placeholder) : value;
}

}  // namespace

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
            Name = Value(item->Caption(), "\"To\" Name...");
            Enabled = item->Checked();
        } else {
            Name = Value(f.EmailReceiverNameEdit->Text(), "\"To\" Name...");
            Enabled = false;
        }
        UseForGeneral = f.EmailUseForGeneralCheckBox->Checked();
        UseForSecurity = f.EmailUseForSecurityCheckBox->Checked();
        Address = Value(f.EmailReceiverEdit->Text(), "\"To\" Address...");
        Sender = Value(f.EmailSenderEdit->Text(), "\"From\" Address...");
        SenderName = Value(f.EmailSenderNameEdit->Text(), "\"From\" Name...");
        Subject = Value(f.EmailSubjectEdit->Text(), "Email Subject...");
        Message = Value(f.EmailMessageMemo->Text(), "Email Message...");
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
        item->SetCaption(Shown(Name, "\"To\" Name..."));
        item->SetChecked(Enabled);
        if (Index != Owner->EmailReceiverIndex && !Owner->EmailReceivers.empty())
            return;
        f.EmailReceiverNameEdit->SetText(Shown(Name, "\"To\" Name..."));
        f.EmailReceiverEdit->SetText(Shown(Address, "\"To\" Address..."));
        f.EmailUseForGeneralCheckBox->SetChecked(UseForGeneral);
        f.EmailUseForSecurityCheckBox->SetChecked(UseForSecurity);
        f.EmailSenderNameEdit->SetText(Shown(SenderName, "\"From\" Name..."));
        f.EmailSenderEdit->SetText(Shown(Sender, "\"From\" Address..."));
        f.EmailSubjectEdit->SetText(Shown(Subject, "Email Subject..."));
        f.EmailMessageMemo->SetText(Shown(Message, "Email Message..."));
        f.EmailReceiverGroupBox->SetCaption(Name.empty() ? "Email Receiver " : Name + " ");
    });
}
