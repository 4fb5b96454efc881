// The help-desk ticket form: the user's name, address, subject and message, sent to the help desk
// as one HTTPS request. A ticket counts as submitted only when the help desk answered 200; every
// other outcome is shown with its reason and leaves the form open with the texts as they were.
// Empty fields show their hint as a placeholder; the texts stay between showings.
#pragma once

#include "toolkit/color.h"
#include "ui/windows/borderless_form.h"

#include <memory>
#include <string>
#include <vector>

class TComboBox;
class TCustomTitleBar;
class TEdit;
class TGlyphButton;
class TMemo;
class TPanel;
class TUtility;

class THelpDeskForm : public TBorderlessForm
{
public:
    static constexpr int ClientWidth = 640;
    static constexpr int ClientHeight = 480;
    static constexpr TColor WarningColor = 6567646;  // the red "connected to the internet" strip

    static constexpr const char* NameHint = "Enter your name here...";
    static constexpr const char* EmailHint = "Enter your email address here...";
    static constexpr const char* SubjectHint = "Enter your Help Desk subject here...";
    static constexpr const char* MessageHint = "Enter your Help Desk message here...";
    // One or more word characters, dots, hyphens or bars, an "@", and again one or more of them.
    static constexpr const char* AddressExpression = "^[\\w|\\.|\\-]+@[\\w|\\.|\\-]+$";

    THelpDeskForm(TUtility* hub, QWidget* parent = nullptr);
    ~THelpDeskForm() override;

    // Empty fields get their placeholders back (subject, name, address, message), the department
    // list takes the focus, and the window is centred on the main window.
    void FormShow(TObject* Sender);
    // A field still showing its placeholder is emptied for typing.
    void EditEnter(TObject* Sender);
    void EditClick(TObject* Sender);
    // Keeps ASCII letters, digits, "@", ".", "_", "-" and backspace; drops every other character.
    void EmailEditKeyPress(TObject* Sender, char& Key);
    void MessageMemoChange(TObject* Sender);
    // Two columns of (width - 2 x frame - 10) / 2 at left 3 and at column width + 7.
    void FormPanelResize(TObject* Sender);
    // Checks the fields in order, then sends the ticket and waits for the help desk's answer
    // while the program goes on handling its events. Refused while a ticket is on its way.
    void SendButtonClick(TObject* Sender);
    // Opens the help desk's page; the form then closes with "cancel".
    void HelpDeskButtonClick(TObject* Sender);
    // The button's "cancel" closes the form; a ticket on its way is abandoned.
    void CancelButtonClick(TObject* Sender);
    void SysCloseButtonClick(TObject* Sender) override;

    // A ticket is on its way to the help desk.
    bool Sending() const { return sending_; }
    // True when the address passes the address test (after trimming).
    bool ValidAddress(const std::string& address);

    TCustomTitleBar* CustomTitleBar1 = nullptr;
    TComboBox* DeptComboBox = nullptr;
    TComboBox* PriorityComboBox = nullptr;
    TEdit* NameEdit = nullptr;
    TEdit* EmailEdit = nullptr;
    TEdit* SubjectEdit = nullptr;
    TMemo* MessageMemo = nullptr;
    TCustomTitleBar* ConfigStatusLabel = nullptr;
    TGlyphButton* HelpDeskButton = nullptr;
    TGlyphButton* SendButton = nullptr;
    TGlyphButton* CancelButton = nullptr;

    TUtility* Utility = nullptr;  // the main thread's hub; not owned

protected:
    void Report(const std::string& where, const std::string& message) override;
    std::string ErrorLabel() const override { return "THelpDeskForm"; }

private:
    class TTypedKeyFilter;
    void BuildControls();
    // The first required field that is missing, as its box says it; "" when all are there.
    std::string MissingField() const;
    // Sends the ticket; "" when the help desk took it, else the reason. cancelled_ tells a
    // request the user abandoned.
    std::string SendTicket(const std::string& page, const std::vector<std::string>& pairs);
    // The page of the help desk, or "" after telling the user that none is set.
    std::string HelpDeskPageOrSay();

    std::vector<TPanel*> rows_;  // the two-column rows, for the layout
    bool sending_ = false;
    std::shared_ptr<bool> cancelled_;
};
