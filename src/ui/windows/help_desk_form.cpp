/*
 * Collects a help-desk ticket from the user, checks it and posts it to the help-desk page. The
 * constructor builds the controls; each showing then places the window and puts placeholders back
 * into blank fields. Submit trims the fields, tests for missing ones, tests the address, finds the
 * page and only then sends, stopping with a message at the first failure. The program's events go
 * on while a request waits, so sending_ blocks a second submit, and a shared flag lets Cancel, the
 * close button or the form's destruction abandon the request.
 */
#include "ui/windows/help_desk_form.h"

#include "engine/window_fit.h"
#include "platform/regex.h"
#include "runtime/net/help_desk_ticket.h"
#include "runtime/net/hub_http_client.h"
#include "runtime/net/http_client.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "toolkit/combo_box.h"
#include "toolkit/dialog_service.h"
#include "toolkit/edit.h"
#include "toolkit/form_key_button.h"
#include "toolkit/glyph_button.h"
#include "toolkit/label.h"
#include "toolkit/memo.h"
#include "toolkit/panel.h"
#include "toolkit/window_helpers.h"
#include "ui/controls/custom_canvas_frame.h"
#include "ui/controls/custom_title_bar.h"
#include "ui/main/artwork.h"
#include "ui/main/corva_form.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <functional>

namespace {

constexpr int FrameWidth = 6;
constexpr int RowHeight = 28;
constexpr int FieldHeight = 22;
constexpr const char* BoxCaption = "Quorvane Help Desk";
constexpr const char* MissingCaption = "HelpDesk Parameter Missing";
constexpr const char* NoServer = "No help-desk server is set";

// The window's starting colours are set to the inactive ones, so the frame looks unfocused until
// the first activation. In hexadecimal the active grips are 0x0E78FC, the blue that AddButton
// gives its active glyphs, and the inactive grips and band are the greys 0xB2B2B2 and 0xDDDDDD.
TBorderlessStyle HelpDeskStyle()
{
    TBorderlessStyle style;
    style.MinWidth = 464;
    style.MinHeight = 360;
    style.FrameWidth = FrameWidth;
    style.HandleLength = 22;
    style.ActiveHandleColor = 948476;
    style.ActiveFrameColor = 9550837;
    style.InactiveHandleColor = 11711154;
    style.InactiveFrameColor = 14540253;
    style.HandleColor = style.InactiveHandleColor;
    style.FrameColor = style.InactiveFrameColor;
    return style;
}

// A one-pixel separating line of the column.
void AddLine(TBorderlessForm& form, QVBoxLayout* column)
{
    auto* line = new TPanel(form.FormPanel, "");
    line->SetBevelOuter(TBevelCut::bvNone);
    line->SetColor(0x444444);
    line->Widget()->setFixedHeight(1);
    column->addWidget(line->Widget());
}

// Adds a white strip of fixed height to the column. It has no layout of its own: the subject and
// button rows get one from their caller, while the list and name rows are positioned by hand in
// FormPanelResize.
TPanel* AddRow(TBorderlessForm& form, QVBoxLayout* column, const std::string& name, int height)
{
    auto* row = new TPanel(form.FormPanel, name);
    row->SetBevelOuter(TBevelCut::bvNone);
    row->SetColor(clWhite);
    row->Widget()->setFixedHeight(height);
    column->addWidget(row->Widget());
    return row;
}

// Buttons have a fixed size of 84 by 22 and are laid out from left to right in the order of the
// calls.
TGlyphButton* AddButton(TPanel* row, QHBoxLayout* layout, const std::string& name, const std::string& caption,
                        const std::string& hint, TGlyph glyph)
{
    auto* button = new TGlyphButton(row, name, caption);
    button->SetHint(hint);
    button->SetGlyph(TGlyphState::Active, PaintGlyph(glyph, 16, QColor(0x0E, 0x78, 0xFC)));
    button->SetGlyph(TGlyphState::Inactive, PaintGlyph(glyph, 16, QColor(0x44, 0x44, 0x44)));
    button->SetCaptionCentred(true);
    button->Widget()->setFixedSize(84, FieldHeight);
    layout->addWidget(button->Widget());
    return button;
}

// The text as the help desk should see it: trimmed, and written back so that the user sees it too.
std::string TrimField(TEdit* edit)
{
    const std::string text = TrimText(edit->Text());
    edit->SetText(text);
    return text;
}

std::string TrimField(TMemo* memo)
{
    const std::string text = TrimText(memo->Text());
    memo->SetText(text);
    return text;
}

// A required field counts as missing while it is empty or still shows its placeholder.
bool Missing(const std::string& text, const char* hint)
{
    // The comparison is exact, so a user who types the placeholder's own words is also told that
    // the field is missing.
    return text.empty() || text == hint;
}

// What went wrong with a request that did not end in 200, for the user.
std::string FailureReason(const THttpClient& client)
{
    // Status 0 stands for no HTTP answer at all, so the reason phrase is used alone, or a general
    // sentence when there is none. With a status both are joined: 503 and "Service Unavailable"
    // give "The help desk answered 503 Service Unavailable".
    if (client.StatusCode() == 0)
        return client.ReasonPhrase().empty() ? "The help desk did not answer" : client.ReasonPhrase();
    std::string reason = "The help desk answered " + std::to_string(client.StatusCode());
    if (!client.ReasonPhrase().empty())
        reason += " " + client.ReasonPhrase();
    return reason;
}

} // namespace

// Runs the address field's typed characters through EmailEditKeyPress: a key press as the
// character it types, and an input method's commit (dead keys, compose) character by character.
class THelpDeskForm::TTypedKeyFilter : public QObject
{
public:
    // The field's widget is the filter's QObject parent and deletes it, so EmailEdit must exist
    // before the filter is made.
    explicit TTypedKeyFilter(THelpDeskForm* form) : QObject(form->EmailEdit->Widget()), form_(form) {}

protected:
    // Returning true swallows the event before the field sees it; false lets it through.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto* press = static_cast<QKeyEvent*>(event);
            if (TFormKeyButton::For(form_->Widget(), press))
                return false;  // Enter submits, Escape cancels
            const char typed = KeyPressChar(press->key(), press->modifiers().toInt(), press->text().toStdString());
            // A key that types no character gives 0 and passes, so that keys such as the arrows
            // keep working in the field.
            return typed != 0 && Refused(typed);
        }
        if (event->type() == QEvent::InputMethod) {
            // One refused character drops the whole commit, including the allowed characters
            // around it. Anything outside ASCII is tested as 0xFF, which EmailEditKeyPress turns
            // down, because a cast to char could make it look like an allowed letter.
            for (const QChar c : static_cast<QInputMethodEvent*>(event)->commitString())
                if (Refused(c.unicode() < 128 ? static_cast<char>(c.unicode()) : '\xFF'))
                    return true;
        }
        return false;
    }

private:
    bool Refused(char typed)
    {
        // The handler takes the character by reference and sets it to 0 to refuse it, so it works
        // on a copy whose final value is the answer.
        char key = typed;
        form_->EmailEditKeyPress(form_->EmailEdit, key);
        return key == 0;
    }
    THelpDeskForm* form_;
};

// The hub may be null: the title then lacks its version number, and the methods that need the hub
// test for it first.
THelpDeskForm::THelpDeskForm(TUtility* hub, QWidget* parent)
    : TBorderlessForm(parent, "HelpDeskForm", "Submit a Helpdesk Ticket...", HelpDeskStyle()), Utility(hub),
      cancelled_(std::make_shared<bool>(false))
{
    Widget()->resize(ClientWidth, ClientHeight);
    const std::string title = "Quorvane Security System v" + (Utility ? Utility->FileVersion.Text() : std::string());
    TitleLabel->SetCaption(title);
    TitlePanel->SetHint(title);
    BuildControls();
    // Runs after the controls are built and gives the frame its unfocused colours; changeEvent
    // switches them when the window is activated.
    FormDeactivate(this);
}

THelpDeskForm::~THelpDeskForm()
{
    // A request still on its way ends with the form.
    *cancelled_ = true;
}

// The order of the calls is the order on the screen, since each row goes to the end of Column.
// Only the message has a stretch, so it takes the height left over by the fixed rows.
void THelpDeskForm::BuildControls()
{
    CustomTitleBar1 = new TCustomTitleBar(FormPanel, "CustomTitleBar1");
    CustomTitleBar1->Widget()->setFixedHeight(17);
    CustomTitleBar1->SetStartColor(WarningColor);
    CustomTitleBar1->SetEndColor(WarningColor);
    CustomTitleBar1->SetTextShadow(WarningColor);
    CustomTitleBar1->SetAlignment(TTitleAlignment::taCenter);
    CustomTitleBar1->SetFont(TFont{"", 0, clWhite, fsBold});
    CustomTitleBar1->SetCaption("You must be connected to the internet in order to submit tickets!");
    Column->addWidget(CustomTitleBar1->Widget());
    // The warning strip moves the window as well, through the same drag state as the title bar.
    CustomTitleBar1->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        TitlePanelMouseDown(s, b, sh, x, y);
    };
    CustomTitleBar1->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { TitlePanelMouseMove(s, sh, x, y); };
    CustomTitleBar1->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        TitlePanelMouseUp(s, b, sh, x, y);
    };

    TPanel* lists = AddRow(*this, Column, "ListPanel", RowHeight);
    DeptComboBox = new TComboBox(lists, "DeptComboBox", TComboBoxStyle::csDropDownList);
    DeptComboBox->SetItems({"Support Request", "Suggestions", "Other"});
    DeptComboBox->SetHint("Select message type");
    DeptComboBox->SetItemIndex(0);
    PriorityComboBox = new TComboBox(lists, "PriorityComboBox", TComboBoxStyle::csDropDownList);
    PriorityComboBox->SetItems({"Low", "Medium", "High", "Critical"});
    PriorityComboBox->SetHint("Select message priority");
    PriorityComboBox->SetItemIndex(0);
    AddLine(*this, Column);

    TPanel* names = AddRow(*this, Column, "NamePanel", RowHeight);
    NameEdit = new TEdit(names, "NameEdit");
    EmailEdit = new TEdit(names, "EmailEdit");
    AddLine(*this, Column);
    rows_ = {lists, names};

    TPanel* subject = AddRow(*this, Column, "SubjectPanel", RowHeight);
    auto* subjectRow = new QHBoxLayout(subject->Widget());
    subjectRow->setContentsMargins(3, 3, 3, 3);
    SubjectEdit = new TEdit(subject, "SubjectEdit");
    subjectRow->addWidget(SubjectEdit->Widget());
    AddLine(*this, Column);

    MessageMemo = new TMemo(FormPanel, "MessageMemo");
    MessageMemo->SetWordWrap(true);
    Column->addWidget(MessageMemo->Widget(), 1);
    AddLine(*this, Column);

    TPanel* bottom = AddRow(*this, Column, "ButtonPanel", RowHeight);
    auto* buttons = new QHBoxLayout(bottom->Widget());
    buttons->setContentsMargins(3, 3, 3, 3);
    buttons->setSpacing(4);
    ConfigStatusLabel = new TCustomTitleBar(bottom, "ConfigStatusLabel");
    ConfigStatusLabel->SetStartColor(clWhite);
    ConfigStatusLabel->SetEndColor(clWhite);
    ConfigStatusLabel->SetTextShadow(clWhite);
    ConfigStatusLabel->SetFontColor(0x444444);
    buttons->addWidget(ConfigStatusLabel->Widget(), 1);
    HelpDeskButton = AddButton(bottom, buttons, "HelpDeskButton", "    Web",
                               "Open the Quorvane Security System helpdesk web page", TGlyph::WebServer);
    SendButton = AddButton(bottom, buttons, "SendButton", " Submit", "Submit the helpdesk ticket", TGlyph::Email);
    CancelButton = AddButton(bottom, buttons, "CancelButton", " Cancel", "Cancel the helpdesk ticket", TGlyph::Close);
    // Enter submits from any one-line field (the message keeps its Enter for new lines).
    SendButton->Default = true;
    CancelButton->Cancel = true;

    // Each placeholder is also the field's hint. EditEnter recognises an untouched field by
    // comparing the two, so the hints set here and the texts set below must stay identical.
    const std::pair<TControl*, const char*> fields[] = {
        {NameEdit, NameHint}, {EmailEdit, EmailHint}, {SubjectEdit, SubjectHint}, {MessageMemo, MessageHint}};
    for (const auto& [field, hint] : fields) {
        field->SetHint(hint);
        field->OnEnter = [this](TObject* sender) { EditEnter(sender); };
        if (field != MessageMemo)
            field->OnClick = [this](TObject* sender) { EditClick(sender); };
    }
    NameEdit->SetText(NameHint);
    EmailEdit->SetText(EmailHint);
    SubjectEdit->SetText(SubjectHint);
    MessageMemo->SetText(MessageHint);
    // Only typed characters pass the filter. A pasted address goes in whole: the address test
    // tells the user what is wrong with it, where a filter would silently make another address.
    EmailEdit->Widget()->installEventFilter(new TTypedKeyFilter(this));
    // Connected after the placeholder has been set, so that first text does not call the handler.
    MessageMemo->OnChange = [this](TObject* sender) { MessageMemoChange(sender); };

    // These buttons close the form with "cancel" before their own handler runs.
    HelpDeskButton->OnClick = [this](TObject* sender) {
        SetModalResult(mrCancel);
        HelpDeskButtonClick(sender);
    };
    CancelButton->OnClick = [this](TObject* sender) {
        SetModalResult(mrCancel);
        CancelButtonClick(sender);
    };
    SendButton->OnClick = [this](TObject* sender) { SendButtonClick(sender); };
    FormPanel->OnResize = [this](TObject* sender) { FormPanelResize(sender); };
    OnShow = [this](TObject* sender) { FormShow(sender); };
}

// Runs at each showing. Without a visible main window the position is left as it is, but the
// fields are still restored.
void THelpDeskForm::FormShow(TObject*)
{
    // Centred on the main window, and wholly on the work area: at 200 % a window near the screen's
    // edge put the form's left part, its fields' captions, off the screen.
    if (Utility && Utility->MainForm && Utility->MainForm->Widget()->isVisible()) {
        QWidget* form = Widget();
        const QRect main = Utility->MainForm->Widget()->frameGeometry();
        const QSize size = form->frameGeometry().size();
        // Centres the form by its outer size, frame included. With the main window's centre at
        // 800, 500 and a form of 600 by 400, the corner goes to 500, 300, before the work area is
        // taken into account.
        QPoint at = main.center() - QPoint(size.width() / 2, size.height() / 2);
        if (const QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen())
            at = PlacementInArea(at.x(), at.y(), size.width(), size.height(), screen->availableGeometry()).topLeft();
        form->move(at);
    }
    // Text from an earlier showing is kept, trimmed, and only a blank field gets its placeholder
    // back. The lambda is generic because the one-line fields and the memo are different classes.
    const auto restore = [](auto* field, const char* hint) {
        const std::string text = TrimText(field->Text());
        field->SetText(text.empty() ? std::string(hint) : text);
    };
    restore(SubjectEdit, SubjectHint);
    restore(NameEdit, NameHint);
    restore(EmailEdit, EmailHint);
    restore(MessageMemo, MessageHint);
    // The focus goes to a list and not to a text field, because entering a text field clears its
    // placeholder through EditEnter.
    DeptComboBox->SetFocus();
}

void THelpDeskForm::EditEnter(TObject* Sender)
{
    // Clears the placeholder only while it is untouched, so going back to a field never wipes what
    // the user has typed. One-line fields and the memo need separate casts to reach their text.
    if (auto* edit = dynamic_cast<TEdit*>(Sender)) {
        if (edit->Text() == edit->Hint())
            edit->SetText("");
    } else if (auto* memo = dynamic_cast<TMemo*>(Sender)) {
        if (memo->Text() == memo->Hint())
            memo->SetText("");
    }
}

void THelpDeskForm::EditClick(TObject* Sender)
{
    if (auto* control = dynamic_cast<TControl*>(Sender))
        control->SetFocus();
}

// Lets through ASCII letters, digits, the backspace character (8) and the signs @ . _ and -. Any
// other character, a space or a comma for example, is set to 0, which the filter reads as refused.
void THelpDeskForm::EmailEditKeyPress(TObject*, char& Key)
{
    const bool letter = (Key >= 'A' && Key <= 'Z') || (Key >= 'a' && Key <= 'z');
    const bool digit = Key >= '0' && Key <= '9';
    const bool allowed = Key == 8 || Key == '@' || Key == '.' || Key == '_' || Key == '-';
    if (!letter && !digit && !allowed)
        Key = 0;
}

void THelpDeskForm::MessageMemoChange(TObject*)
{
    FitMemoScrollBars(MessageMemo);
}

// Lays out the two hand-placed rows as equal columns with 3 pixels at each end and 4 between. At a
// width of 464 with a frame of 6, each column is (464 - 12 - 10) / 2 = 221 wide; the left one
// starts at 3 and the right one at 228, so it ends at 449 of the 452 inside.
void THelpDeskForm::FormPanelResize(TObject*)
{
    const int column = (FormPanel->Width() - 2 * FormPanel->FrameWidth() - 10) / 2;
    const int top = (RowHeight - FieldHeight) / 2;
    DeptComboBox->SetBounds(3, top, column, FieldHeight);
    NameEdit->SetBounds(3, top, column, FieldHeight);
    PriorityComboBox->SetBounds(column + 7, top, column, FieldHeight);
    EmailEdit->SetBounds(column + 7, top, column, FieldHeight);
    // The message wraps at the window's width, so a resize can change how many lines it needs just
    // as typing does.
    FitMemoScrollBars(MessageMemo);
}

// Borrows the hub's regex object, whose options other code may rely on, so both options are read
// first and put back after the search. Expression and Subject keep this call's values. Without a
// hub or its regex no address counts as valid.
bool THelpDeskForm::ValidAddress(const std::string& address)
{
    if (!Utility || !Utility->Regex)
        return false;
    TRegex& regex = *Utility->Regex;
    const bool singleLine = regex.SingleLine;
    const bool caseInsensitive = regex.CaseInsensitive;
    // Anchored at the ends of the text only: an address with a line break inside is no address.
    regex.SingleLine = true;
    regex.CaseInsensitive = true;
    regex.Expression = AddressExpression;
    regex.Subject = TrimText(address);
    const bool valid = regex.Search();
    regex.SingleLine = singleLine;
    regex.CaseInsensitive = caseInsensitive;
    return valid;
}

// Names the first missing field only, in the order name, address, subject and message; an empty
// result means that all four are filled. SendButtonClick trims the fields beforehand, so one
// holding only spaces counts as empty.
std::string THelpDeskForm::MissingField() const
{
    if (Missing(NameEdit->Text(), NameHint))
        return "Name is required!";
    if (Missing(EmailEdit->Text(), EmailHint))
        return "Email Address is required!";
    if (Missing(SubjectEdit->Text(), SubjectHint))
        return "Message Subject is required!";
    if (Missing(MessageMemo->Text(), MessageHint))
        return "Message Body is required!";
    return {};
}

// An empty result means that the user has already been told, so callers just return without a
// message of their own.
std::string THelpDeskForm::HelpDeskPageOrSay()
{
    const std::string page = Utility ? HelpDeskPage(Utility->HelpDeskHost) : std::string();
    if (page.empty())
        Dialogs().MessageBox(NoServer, BoxCaption, TMsgIcon::Error, TMsgButtons::Ok);
    return page;
}

void THelpDeskForm::SendButtonClick(TObject*)
{
    // The program handles events while a ticket is on its way, so another click can arrive here;
    // it must not send the ticket twice.
    if (sending_)
        return;
    TrimField(NameEdit);
    const std::string address = TrimField(EmailEdit);
    TrimField(SubjectEdit);
    TrimField(MessageMemo);
    if (const std::string missing = MissingField(); !missing.empty()) {
        Dialogs().MessageBox(missing, MissingCaption, TMsgIcon::Error, TMsgButtons::Ok);
        return;
    }
    if (!ValidAddress(address)) {
        Dialogs().MessageBox("Valid Email Address is required!", MissingCaption, TMsgIcon::Error, TMsgButtons::Ok);
        return;
    }
    const std::string page = HelpDeskPageOrSay();
    if (page.empty())
        return;

    THelpDeskTicket ticket;
    ticket.Name = NameEdit->Text();
    ticket.Email = address;
    // The lists count from 0 and the ticket's numbers from 1: "Low" is sent as 1 and "Critical" as
    // 4. The department follows the same rule, with "Support Request" as 1, so reordering the
    // items changes what is sent.
    ticket.Priority = std::to_string(PriorityComboBox->ItemIndex() + 1);
    ticket.Subject = SubjectEdit->Text();
    ticket.Message = MessageMemo->Text();
    ticket.Department = std::to_string(DeptComboBox->ItemIndex() + 1);
    ticket.Notify = "on";
    // A copy of the shared pointer is taken before sending, because the test after it must be able
    // to read the flag without going through the form.
    const std::shared_ptr<bool> cancelled = cancelled_;
    const std::string failure = SendTicket(page, HelpDeskPairs(ticket));
    if (*cancelled)
        return;  // the user abandoned it, or the form is gone
    if (!failure.empty()) {
        Dialogs().MessageBox("Help Desk ticket could not be submitted\r\n" + failure, BoxCaption, TMsgIcon::Error,
                             TMsgButtons::Ok);
        // After a failure the form stays open with its texts in place, so the user can submit
        // again. Only a success closes it with mrOk.
        return;
    }
    Dialogs().MessageBox("Help Desk ticket submitted successfully", BoxCaption, TMsgIcon::Information,
                         TMsgButtons::Ok);
    SetModalResult(mrOk);
}

// Posts the pairs to the page and waits for the outcome. An empty string means success; otherwise
// the text is a reason to show to the user.
std::string THelpDeskForm::SendTicket(const std::string& page, const std::vector<std::string>& pairs)
{
    if (!Utility || !Utility->HttpClient)
        return "The program cannot make web requests";
    // The ticket has a client of its own: while it waits the program's events go on, and the
    // network test or an error report may send through the hub's client meanwhile.
    const std::unique_ptr<THttpClient> client = NewHubHttpClient(*Utility);
    // Cancel, the close button or the form's end abandon the request through this flag.
    *cancelled_ = false;
    sending_ = true;
    struct TRestore
    {
        bool& Sending;
        ~TRestore() { Sending = false; }
    } restore{sending_};
    const std::shared_ptr<bool> cancelled = cancelled_;
    // The client asks this function whether to give up. It holds the shared flag itself and not
    // the form, so the flag lives as long as the client can ask.
    client->CancelRequested = [cancelled] { return *cancelled; };
    const bool answered = HubGetToStream(*Utility, *client, page, &pairs, false, -1, -1);
    // Both tests are needed: an answer with another status, such as 404, is a failure too.
    if (answered && client->StatusCode() == 200)
        return {};
    return FailureReason(*client);
}

// The button's OnClick has already set the modal result to cancel, so the page opens as the form
// is closing.
void THelpDeskForm::HelpDeskButtonClick(TObject*)
{
    const std::string page = HelpDeskPageOrSay();
    if (!page.empty())
        Dialogs().OpenUrl(page);
}

// Only raises the flag; the modal result is set by the button's OnClick in BuildControls. With no
// request under way it has no lasting effect, since SendTicket clears it.
void THelpDeskForm::CancelButtonClick(TObject*)
{
    *cancelled_ = true;
}

// Raises the flag before the base ends the modal showing, so a waiting request is abandoned as it
// is by Cancel.
void THelpDeskForm::SysCloseButtonClick(TObject* Sender)
{
    *cancelled_ = true;
    TBorderlessForm::SysCloseButtonClick(Sender);
}

// Failures caught in the inherited handlers go to the hub's error report; without a hub they are
// dropped.
void THelpDeskForm::Report(const std::string& where, const std::string& message)
{
    if (Utility)
        Utility->ReportError(where, message);
}
