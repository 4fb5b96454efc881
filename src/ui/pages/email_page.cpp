// The e-mail page's exchange: the server settings, the attachments, the receivers' list and the
// selected receiver's boxes (ui/main/pages/email.inc), and the page's own handlers.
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

using R = TEmailReceiver;

// The receiver's boxes, in the order they are filled.
const TPageField<R> PageFields[] = {
    TextField(&R::Address, &TCorvaForm::EmailReceiverEdit, R::AddressPlaceholder),
    TickField(&R::UseForGeneral, &TCorvaForm::EmailUseForGeneralCheckBox),
    TickField(&R::UseForSecurity, &TCorvaForm::EmailUseForSecurityCheckBox),
    TextField(&R::SenderName, &TCorvaForm::EmailSenderNameEdit, R::SenderNamePlaceholder),
    TextField(&R::Sender, &TCorvaForm::EmailSenderEdit, R::SenderPlaceholder),
    TextField(&R::Subject, &TCorvaForm::EmailSubjectEdit, R::SubjectPlaceholder),
    TextField(&R::Message, &TCorvaForm::EmailMessageMemo, R::MessagePlaceholder),
};

using C = TEmail::TConfiguration;

// The module's switches with their boxes, in the order they are filled: "Attach Single" before
// "Attach All", so that with both set the second box's rule leaves only "Attach All" ticked.
struct TSwitch
{
    // Pointers to members, so that one table serves both directions: reading copies each box into
    // its flag, writing copies the flag into its box.
    bool C::*Flag;
    TCheckBox* TCorvaForm::*Box;
};
const TSwitch Switches[] = {
    {&C::NotifyByEmail, &TCorvaForm::NotifyByEmailCheckBox},
    {&C::RequireAuthentication, &TCorvaForm::EmailRequireAuthCheckBox},
    {&C::RequireSSL, &TCorvaForm::EmailRequireSSLCheckBox},
    {&C::AttachSingleImage, &TCorvaForm::AttachSingleImageCheckBox},
    {&C::AttachAllImages, &TCorvaForm::AttachAllImagesCheckBox},
    {&C::AttachAVIMovie, &TCorvaForm::AttachAVIMovieCheckBox},
};

// The typed text, or the fallback when the box is empty.
std::string TypedOr(TEdit* edit, const char* fallback)
{
    // Trimmed before the test, so a box holding only spaces counts as empty and gives the
    // fallback.
    const std::string text = TrimText(edit->Text());
    return text.empty() ? std::string(fallback) : text;
}

}  // namespace

// Copies the whole page into the configuration and passes on OnPage's result. Only the selected
// receiver is read, as the page has one set of receiver boxes.
bool TEmail::TConfiguration::ReadConfigurationFromPanel()
{
    return OnPage(Utility, Owner, "TEmail::TConfiguration::ReadConfigurationFromPanel", [&](TCorvaForm& f) {
        for (const TSwitch& s : Switches)
            this->*s.Flag = (f.*s.Box)->Checked();
        EmailServer = TypedOr(f.EmailServerEdit, ServerPlaceholder);
        EmailPort = StrToIntSafe(TrimText(f.EmailServerPortEdit->Text()));
        // A port that reads as 0, such as an empty box, becomes DefaultPort.
        if (EmailPort == 0)
            EmailPort = DefaultPort;
        // The user name, the password and the CA file may be stored empty; only the server and the
        // file name prefix have a fallback.
        EmailUsername = TrimText(f.EmailUsernameEdit->Text());
        EmailPassword = TrimText(f.EmailPasswordEdit->Text());
        EmailFileNamePrefix = TypedOr(f.EmailFileNamePrefixEdit, DefaultFileNamePrefix);
        EmailCAFile = TrimText(f.EmailCAFileEdit->Text());
        // The index may name no receiver, for instance with an empty list. The receiver is read
        // before the sort, while the index still points at it; the sort follows because the name
        // just read may belong elsewhere in the order.
        if (EmailReceiverIndex >= 0 && EmailReceiverIndex < static_cast<int>(EmailReceivers.size())) {
            EmailReceivers[static_cast<std::size_t>(EmailReceiverIndex)]->ReadConfigurationFromPanel();
            SortEmailReceivers();
        }
        RefreshIndicator();
    });
}

// Fills the settings first, then the receivers' list with the selected receiver's boxes. True only
// when both parts were written.
bool TEmail::TConfiguration::WriteConfigurationToPanel()
{
    const bool written = OnPage(Utility, Owner, "TEmail::TConfiguration::WriteConfigurationToPanel", [&](TCorvaForm& f) {
        for (const TSwitch& s : Switches)
            (f.*s.Box)->SetChecked(this->*s.Flag);
        f.EmailServerEdit->SetText(EmailServer);
        // The encryption box's rule runs on the port shown, as it does when the box is ticked by
        // hand: "Require SSL" with port 25 shows 465, which the next Ok or Apply stores.
        f.EmailServerPortEdit->SetText(std::to_string(EmailPort));
        // The rule also works the other way: with "Require SSL" off, a stored port 465 is shown as
        // 25. It needs the port's text and the tick in place, so it comes after both.
        f.EmailRequireSSLCheckBoxClick(f.EmailRequireSSLCheckBox);
        // Called directly, so that the user name and password boxes are enabled or disabled to
        // match the flag even when setting the tick changed nothing.
        f.EmailRequireAuthCheckBoxClick(f.EmailRequireAuthCheckBox);
        f.EmailUsernameEdit->SetText(EmailUsername);
        // The placeholder is shown as plain text and a real password as asterisks. The mask is set
        // before the text, so a real password is not on show in between.
        f.EmailPasswordEdit->SetPasswordChar(EmailPassword == PasswordPlaceholder ? 0 : '*');
        f.EmailPasswordEdit->SetText(EmailPassword);
        f.EmailFileNamePrefixEdit->SetText(EmailFileNamePrefix.empty() ? DefaultFileNamePrefix : EmailFileNamePrefix);
        f.EmailCAFileEdit->SetText(EmailCAFile);
    });
    // The receivers come first in the expression so that they are written even when the settings
    // were not; the other way round, a false result would skip them.
    return WriteReceiversToPanel() && written;
}

bool TEmail::TConfiguration::WriteReceiversToPanel()
{
    return OnPage(Utility, Owner, "TEmail::TConfiguration::WriteReceiversToPanel", [&](TCorvaForm& f) {
        // A factory is handed over instead of a receiver, so that one is built only if the helper
        // asks for it, with this configuration as its owner.
        WriteRecordListToPanel(f.EmailReceiverListView, f.EmailReceiverGroupBox, EmailReceivers, EmailReceiverIndex,
                               [&] { return std::make_unique<TEmailReceiver>(Utility, this, 0); });
    });
}

// Returns whether the receiver has a name after the reading. The result starts as false and is set
// last, so a read that breaks off half way also counts as unnamed.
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
        // A name equal to the placeholder is no name. It is cleared first, so that the list, the
        // name box and the caption below all treat the receiver as unnamed.
        if (Name == NamePlaceholder)
            Name.clear();
        WriteListEntry(*this, f.EmailReceiverListView, NamePlaceholder);
        // Each receiver updates its own list row, but the boxes belong to the selected one: with
        // receiver 0 selected, receiver 2 stops here. With no receivers at all the boxes are still
        // filled, from a receiver outside the list.
        if (Index != Owner->EmailReceiverIndex && !Owner->EmailReceivers.empty())
            return;
        f.EmailReceiverNameEdit->SetText(PlaceholderShown(Name, NamePlaceholder));
        WritePageFields<TEmailReceiver>(*this, f, PageFields);
        f.EmailReceiverGroupBox->SetCaption(Name.empty() ? "Email Receiver " : Name + " ");
    });
}

// ---------------------------------------------------------------------------------------------
// The page's handlers
// ---------------------------------------------------------------------------------------------

void TCorvaForm::EmailRequireAuthCheckBoxClick(TObject*)
{
    Guarded("TCorvaForm::EmailRequireAuthCheckBoxClick", EventErrorReporter(), [&] {
        const bool on = EmailRequireAuthCheckBox->Checked();
        EmailUsernameEdit->SetEnabled(on);
        EmailPasswordEdit->SetEnabled(on);
    });
}

void TCorvaForm::EmailRequireSSLCheckBoxClick(TObject*)
{
    Guarded("TCorvaForm::EmailRequireSSLCheckBoxClick", EventErrorReporter(), [&] {
        // The exact text is compared, so only the two standard ports are swapped: 25 becomes 465
        // when the box is ticked and 465 becomes 25 when it is cleared. Any other port, such as
        // 587, stays as typed.
        const std::string port = EmailServerPortEdit->Text();
        if (EmailRequireSSLCheckBox->Checked() && port == "25")
            EmailServerPortEdit->SetText("465");
        else if (!EmailRequireSSLCheckBox->Checked() && port == "465")
            EmailServerPortEdit->SetText("25");
    });
}

// Ticking one of the two image boxes clears the other. Clearing a box does nothing more, so both
// may be off, and the two handlers cannot set each other off in a circle.
void TCorvaForm::AttachSingleImageCheckBoxClick(TObject*)
{
    Guarded("TCorvaForm::AttachSingleImageCheckBoxClick", EventErrorReporter(), [&] {
        if (AttachSingleImageCheckBox->Checked())
            AttachAllImagesCheckBox->SetChecked(false);
    });
}

void TCorvaForm::AttachAllImagesCheckBoxClick(TObject*)
{
    Guarded("TCorvaForm::AttachAllImagesCheckBoxClick", EventErrorReporter(), [&] {
        if (AttachAllImagesCheckBox->Checked())
            AttachSingleImageCheckBox->SetChecked(false);
    });
}

void TCorvaForm::ConnectEmailPage()
{
    // Turns a member function into an event handler bound to this form, so the form must outlive
    // the controls' events.
    const auto click = [this](void (TCorvaForm::*handler)(TObject*)) {
        return [this, handler](TObject* sender) { (this->*handler)(sender); };
    };
    EmailRequireAuthCheckBox->OnClick = click(&TCorvaForm::EmailRequireAuthCheckBoxClick);
    EmailRequireSSLCheckBox->OnClick = click(&TCorvaForm::EmailRequireSSLCheckBoxClick);
    AttachSingleImageCheckBox->OnClick = click(&TCorvaForm::AttachSingleImageCheckBoxClick);
    AttachAVIMovieCheckBox->OnClick = click(&TCorvaForm::AttachSingleImageCheckBoxClick);
    AttachAllImagesCheckBox->OnClick = click(&TCorvaForm::AttachAllImagesCheckBoxClick);
}
