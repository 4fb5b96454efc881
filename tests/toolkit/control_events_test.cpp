/*
 * These tests drive the toolkit's controls through program calls, synthetic keys, mouse clicks and
 * focus events, and count or log the events that come back. They cover when an event fires, what a
 * handler may do to a key, how focus and clicks pass between controls, and what happens when a
 * handler throws or frees its own form. Most tests build a form, create controls on it with plain
 * new and leave their deletion to the form. Tests that depend on real focus first show and
 * activate the form and wait for it to become active.
 */
#include "toolkit/button.h"
#include "toolkit/check_box.h"
#include "toolkit/combo_box.h"
#include "toolkit/date_time_picker.h"
#include "toolkit/draw_grid.h"
#include "toolkit/edit.h"
#include "toolkit/form.h"
#include "toolkit/glyph_button.h"
#include "toolkit/group_box.h"
#include "toolkit/header_button.h"
#include "toolkit/image_control.h"
#include "toolkit/label.h"
#include "toolkit/led.h"
#include "toolkit/paint_box.h"
#include "toolkit/radio_button.h"
#include "toolkit/speed_button.h"
#include "toolkit/memo.h"
#include "toolkit/panel.h"
#include "toolkit/radio_group.h"
#include "toolkit/track_bar.h"

#include "event_counter.h"

#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QRadioButton>
#include <QTest>
#include <QWindow>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

// Collects what the toolkit reports about failed handlers as "where: message". The installed
// reporter captures this, so the destructor takes it out again; in a test the object is declared
// before the form and so outlives it.
struct Reports
{
    std::vector<std::string> lines;
    Reports()
    {
        SetEventErrorReporter([this](const std::string& where, const std::string& message) {
            lines.push_back(where + ": " + message);
        });
    }
    ~Reports() { SetEventErrorReporter(nullptr); }
};

} // namespace

// Programmatic changes fire by the framework's rules: some events do, some do not, and none fire
// for a value the control already has.
TEST(ControlEvents, ProgrammaticChangesFireLikeTheFramework)
{
    // One control and one of its events. The run function creates the control on the given form,
    // makes the changes and returns how often the handler ran.
    struct Case
    {
        const char* name;
        int expected;  // events after setting a new value, then the same value again
        std::function<int(TForm*)> run;
    };
    const Case cases[] = {
        {"check box OnClick", 1,
         [](TForm* form) {
             int n = 0;
             auto* c = new TCheckBox(form, "Check");
             c->OnClick = [&](TObject*) { ++n; };
             c->SetChecked(true);
             c->SetChecked(true);
             return n;
         }},
        {"drop-down list OnChange", 0,
         [](TForm* form) {
             int n = 0;
             auto* c = new TComboBox(form, "List", TComboBoxStyle::csDropDownList);
             // The items are filled before the handler is attached, so filling the list cannot
             // count.
             c->SetItems({"a", "b"});
             c->OnChange = [&](TObject*) { ++n; };
             c->SetItemIndex(1);
             // Goes back from "b" to "a" by text instead of index; both ways of selecting have to
             // stay silent.
             c->SetText("a");
             return n;
         }},
        {"editable combo OnChange", 0,
         [](TForm* form) {
             int n = 0;
             auto* c = new TComboBox(form, "Combo", TComboBoxStyle::csDropDown);
             c->SetItems({"a", "b"});
             c->OnChange = [&](TObject*) { ++n; };
             // A text that is not among the items, followed by a choice from the list: neither
             // route may fire.
             c->SetText("typed");
             c->SetItemIndex(0);
             return n;
         }},
        {"edit OnChange", 1,
         [](TForm* form) {
             int n = 0;
             auto* c = new TEdit(form, "Edit");
             c->OnChange = [&](TObject*) { ++n; };
             c->SetText("x");
             c->SetText("x");
             return n;
         }},
        {"memo OnChange", 1,
         [](TForm* form) {
             int n = 0;
             auto* c = new TMemo(form, "Memo");
             c->OnChange = [&](TObject*) { ++n; };
             c->SetText("a\r\nb");
             // The same text with its CR LF has to count as unchanged, whatever form of line break
             // the widget keeps inside.
             c->SetText("a\r\nb");
             return n;
         }},
        {"track bar OnChange", 1,
         [](TForm* form) {
             int n = 0;
             auto* c = new TTrackBar(form, "Track");
             c->OnChange = [&](TObject*) { ++n; };
             c->SetPosition(4);
             c->SetPosition(4);
             return n;
         }},
        {"radio group OnClick", 1,
         [](TForm* form) {
             int n = 0;
             auto* c = new TRadioGroup(form, "Radio");
             c->SetItems({"one", "two"});
             c->OnClick = [&](TObject*) { ++n; };
             c->SetItemIndex(1);
             c->SetItemIndex(1);
             return n;
         }},
        {"date picker OnChange", 0,
         [](TForm* form) {
             int n = 0;
             auto* c = new TDateTimePicker(form, "Date");
             c->SetShowCheckbox(true);
             c->OnChange = [&](TObject*) { ++n; };
             c->SetDateTime(45000.5);
             // With the check box shown, clearing it is a second kind of change next to the new
             // date, and the expected 0 covers both.
             c->SetChecked(false);
             return n;
         }},
    };
    for (const Case& c : cases) {
        // A new form for each case keeps a control's state from reaching the next one.
        TForm form(nullptr, "Form");
        EXPECT_EQ(c.run(&form), c.expected) << c.name;
    }
}

TEST(ControlEvents, UserActionsFireTheEventsThatProgramChangesDoNot)
{
    TForm form(nullptr, "Form");
    auto* list = new TComboBox(&form, "List", TComboBoxStyle::csDropDownList);
    list->SetItems({"a", "b", "c"});
    // Runs before the handlers are attached. It gives the Down key a known start, so that one
    // press goes from index 0 to index 1.
    list->SetItemIndex(0);
    auto* combo = new TComboBox(&form, "Combo");
    auto* picker = new TDateTimePicker(&form, "Time", TDateTimeKind::dtkTime);
    picker->SetFormat("HH:mm");
    picker->SetDateTime(0.5);
    int listChanges = 0, comboChanges = 0, pickerChanges = 0;
    list->OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, list);
        ++listChanges;
    };
    combo->OnChange = [&](TObject*) { ++comboChanges; };
    picker->OnChange = [&](TObject*) { ++pickerChanges; };

    QTest::keyClick(list->Widget(), Qt::Key_Down);
    QTest::keyClicks(combo->Widget(), "ab");
    // The picker's own widget wraps the date field, so the key is sent to the QDateTimeEdit inside
    // it.
    QTest::keyClick(picker->Widget()->findChild<QDateTimeEdit*>(), Qt::Key_Up);

    EXPECT_EQ(list->ItemIndex(), 1);
    EXPECT_EQ(listChanges, 1);
    EXPECT_EQ(combo->Text(), "ab");
    // Typing fires for each character, so "ab" gives two changes, while one step in the list or
    // the picker gives one.
    EXPECT_EQ(comboChanges, 2);
    EXPECT_EQ(pickerChanges, 1);
}

TEST(ControlEvents, UserClickOnCheckBoxFiresOnceAndCarriesTheSender)
{
    TForm form(nullptr, "Form");
    auto* box = new TCheckBox(&form, "Check", "Enabled");
    // The form is not shown here, so the box gets its size by hand; the click at (8, 10) then
    // falls near its left edge at half its height, where the check mark is drawn.
    box->Widget()->resize(100, 20);
    TObject* sender = nullptr;
    int clicks = 0;
    box->OnClick = [&](TObject* s) {
        sender = s;
        ++clicks;
    };
    QTest::mouseClick(box->Widget(), Qt::LeftButton, {}, QPoint(8, 10));
    EXPECT_TRUE(box->Checked());
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(sender, box);
    EXPECT_EQ(box->Name(), "Check");
    EXPECT_EQ(box->Name(), "Check");
}

TEST(ControlEvents, OnKeyPressSeesFrameworkCharacters)
{
    // A key event as Qt delivers it and the character the handler should see, kept as an int so
    // that it can be compared with the -1000 mark.
    struct Case
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        int expected;
    };
    // Ctrl with a letter gives the letter's place in the alphabet even if Qt supplies no text: A
    // gives 1, Z gives 26. The character 0xE9 fits one byte and arrives as the signed value 233 -
    // 256 = -23. The character 0x20AC does not fit and arrives as a question mark.
    const Case cases[] = {
        {Qt::Key_A, Qt::NoModifier, "a", 'a'},
        {Qt::Key_V, Qt::ControlModifier, "\x16", 22},
        {Qt::Key_A, Qt::ControlModifier, "", 1},
        {Qt::Key_Z, Qt::ControlModifier, "", 26},
        {Qt::Key_Return, Qt::NoModifier, "\r", 13},
        {Qt::Key_Backspace, Qt::NoModifier, "\b", 8},
        {Qt::Key_Eacute, Qt::NoModifier, QString(QChar(0xE9)), static_cast<signed char>(0xE9)},
        {Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x20AC)), '?'},
    };
    TForm form(nullptr, "Form");
    auto* edit = new TEdit(&form, "Edit");
    // -1000 lies outside the range of a char, so it can only mean that the handler did not run.
    int seen = -1000;
    edit->OnKeyPress = [&](TObject*, char& key) { seen = key; };
    for (const Case& c : cases) {
        seen = -1000;
        // The event is built by hand because the rows need exact combinations of key and text,
        // such as Ctrl+A with an empty text.
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.text);
        QCoreApplication::sendEvent(edit->Widget(), &press);
        EXPECT_EQ(seen, c.expected) << c.text.toStdString();
    }
    seen = -1000;
    QTest::keyClick(edit->Widget(), Qt::Key_Left);  // no character: no OnKeyPress
    EXPECT_EQ(seen, -1000);
}

TEST(ControlEvents, OnKeyPressCanDiscardOrReplaceTheKey)
{
    TForm form(nullptr, "Form");
    auto* edit = new TEdit(&form, "Digits");
    // The key comes by reference: a new value replaces the typed character and 0 discards it. The
    // test for x has to come first, because x also lies between a and z and would be discarded
    // there.
    edit->OnKeyPress = [](TObject*, char& key) {
        if (key == 'x')
            key = '*';
        else if (key >= 'a' && key <= 'z')
            key = 0;
    };
    // Traced: 1 passes, a becomes 0 and is dropped, 2 passes, x becomes an asterisk, 3 passes,
    // which leaves "12*3".
    QTest::keyClicks(edit->Widget(), "1a2x3");
    EXPECT_EQ(edit->Text(), "12*3");
}

// Tab and Shift+Tab move the focus out of a field whose character filter takes only digits, on
// the field itself or on the form that previews its keys. The tab came to the filter as a character
// and was discarded, so "Tab 9 Shift+Tab 8" typed both digits into the first field ("2198").
TEST(ControlEvents, TabLeavesAFieldWhoseCharacterFilterDiscardsIt)
{
    // The same digit filter is tried in both places where a character can be caught on its way to
    // the field.
    struct Case
    {
        const char* filter;
        bool onForm;
    } cases[] = {
        {"the field's", false},
        {"the previewing form's", true},
    };
    // A tab is character 9, below '0', so this filter would set it to 0 if it were handed over as
    // a character.
    const auto digitsOnly = [](TObject*, char& key) {
        if (key < '0' || key > '9')
            key = 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        TForm form(nullptr, "Form");
        form.Widget()->resize(200, 100);
        auto* port = new TEdit(&form, "Port");
        auto* other = new TEdit(&form, "Other");
        port->SetBounds(5, 5, 100, 22);
        other->SetBounds(5, 40, 100, 22);
        port->SetText("21");
        if (c.onForm) {
            // The form's OnKeyPress gets keys meant for its controls when KeyPreview is set, so
            // both lines are needed for this case.
            form.KeyPreview = true;
            form.OnKeyPress = digitsOnly;
        } else {
            port->OnKeyPress = digitsOnly;
        }
        form.Show();
        form.Widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
        port->SetFocus();
        // Keys go to the window and not to a named widget, so that Qt passes them to whichever
        // control has the focus. A key sent straight to one field would hide a Tab that did not
        // move the focus.
        QWindow* window = form.Widget()->windowHandle();
        // Puts the cursor behind "21" and drops any selection, so that a digit wrongly typed here
        // would be appended and show up in the text.
        QTest::keyClick(window, Qt::Key_End);
        QTest::keyClick(window, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), other->Widget());
        QTest::keyClick(window, Qt::Key_9);
        QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), port->Widget());
        // The field still holds "21", now selected, so the 8 replaces both digits and the result
        // is "8", not "218".
        QTest::keyClick(window, Qt::Key_8);
        EXPECT_EQ(port->Text(), "8") << "a field entered by Shift+Tab has its text selected";
        EXPECT_EQ(other->Text(), "9");
    }
}

// OnEnter and OnExit follow the focus between controls. The window's activation enters only the
// control that first gets the focus so (without a window manager a click gives the focus only
// so); the window losing and getting back the activation neither exits nor enters again.
TEST(ControlEvents, OnEnterFollowsFocusAndTheFirstActivation)
{
    // The enters and exits expected after one focus-in and one focus-out with the given reason.
    struct Case
    {
        Qt::FocusReason reason;
        int enters;
        int exits;
    };
    // A popup taking the focus and giving it back counts as neither. Activation of the window
    // gives the one first enter but no exit, since the control keeps its place while the window is
    // inactive.
    const Case cases[] = {
        {Qt::MouseFocusReason, 1, 1},  {Qt::TabFocusReason, 1, 1},          {Qt::BacktabFocusReason, 1, 1},
        {Qt::OtherFocusReason, 1, 1},  {Qt::ActiveWindowFocusReason, 1, 0}, {Qt::PopupFocusReason, 0, 0},
    };
    TForm form(nullptr, "Form");
    for (const Case& c : cases) {
        auto* edit = new TEdit(&form, "Edit");
        int enters = 0, exits = 0;
        edit->OnEnter = [&](TObject*) { ++enters; };
        edit->OnExit = [&](TObject*) { ++exits; };
        // The second round shows whether the control remembers that it was entered: a mouse move
        // reaches 2 enters, activation stays at 1 because no exit came in between.
        for (int round = 0; round < 2; ++round) {
            QFocusEvent in(QEvent::FocusIn, c.reason);
            QCoreApplication::sendEvent(edit->Widget(), &in);
            QFocusEvent out(QEvent::FocusOut, c.reason);
            QCoreApplication::sendEvent(edit->Widget(), &out);
            if (round == 0) {
                EXPECT_EQ(enters, c.enters) << c.reason;
                EXPECT_EQ(exits, c.exits) << c.reason;
            }
        }
        // A second round by the same way: focus moves enter again, activation does not.
        EXPECT_EQ(enters, c.reason == Qt::ActiveWindowFocusReason ? 1 : 2 * c.enters) << c.reason;
        // The next case needs a control that has not been entered yet, since the first activation
        // is treated differently from later ones.
        delete edit;
    }
}

TEST(ControlEvents, FocusMovedByMouseAndTabFiresEnterAndExit)
{
    TForm form(nullptr, "Form");
    form.Widget()->resize(200, 100);
    auto* first = new TEdit(&form, "First");
    auto* second = new TEdit(&form, "Second");
    first->SetBounds(5, 5, 100, 22);
    second->SetBounds(5, 40, 100, 22);
    std::vector<std::string> log;
    for (TEdit* e : {first, second}) {
        e->OnEnter = [&log, e](TObject*) { log.push_back("enter " + e->Name()); };
        e->OnExit = [&log, e](TObject*) { log.push_back("exit " + e->Name()); };
    }
    form.Show();
    form.Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    first->SetFocus();
    // Activating the form and setting the first focus may log entries of their own; from here the
    // log holds just the two moves below.
    log.clear();
    QTest::mouseClick(second->Widget(), Qt::LeftButton, {}, QPoint(10, 10));
    // Shift+Tab goes back to First, the control created before Second. For both moves the exit of
    // the old control has to come before the enter of the new one.
    QTest::keyClick(second->Widget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(log, (std::vector<std::string>{"exit First", "enter Second", "exit Second", "enter First"}));
}

TEST(ControlEvents, DetachedEventStaysSilentAndReattachesAfterAnError)
{
    TForm form(nullptr, "Form");
    auto* box = new TCheckBox(&form, "Check");
    int clicks = 0;
    box->OnClick = [&](TObject*) { ++clicks; };
    const auto loadSettings = [&] {
        // The guard takes the handler out of OnClick while it lives and puts it back in its
        // destructor, so the handler also returns when the exception below unwinds the function.
        TEventGuard guard(box->OnClick);
        box->SetChecked(true);
        throw std::runtime_error("bad value");
    };
    EXPECT_THROW(loadSettings(), std::runtime_error);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(box->Checked());
    // The box was left checked, so this is a real change and the handler that came back counts it;
    // a lost handler would leave the count at 0.
    box->SetChecked(false);
    EXPECT_EQ(clicks, 1);
}

TEST(ControlEvents, HandlerExceptionsStopAtTheBoundaryAndAreReported)
{
    Reports reports;
    TForm form(nullptr, "Form");
    auto* box = new TCheckBox(&form, "AlarmCheck");
    box->OnClick = [](TObject*) { throw std::runtime_error("handler failed"); };
    box->SetChecked(true);
    auto* edit = new TEdit(&form, "NameEdit");
    // An int has no message to report, so the reporter gets a fixed text in its place. The
    // exception must still not pass through SetText into the caller.
    edit->OnChange = [](TObject*) { throw 42; };
    edit->SetText("x");
    // The first part of a line is the control's name and the event's name joined by a dot, which
    // lets a reader of the report find the handler.
    EXPECT_EQ(reports.lines, (std::vector<std::string>{"AlarmCheck.OnClick: handler failed",
                                                       "NameEdit.OnChange: Unknown Exception"}));
}

TEST(ControlEvents, AHintSetAgainUnchangedLeavesTheTooltipAlone)
{
    TForm form(nullptr, "Form");
    auto* edit = new TEdit(&form, "Edit");
    // Counts the ToolTipChange events that reach the widget; as an event filter it sees them
    // before the widget does.
    qvtest::TEventCounter changes(QEvent::ToolTipChange);
    edit->Widget()->installEventFilter(&changes);
    // Each row: the hint set, whether the widget hears of a change.
    const struct
    {
        const char* hint;
        bool changes;
    } rows[] = {
        {"No Alerts", true},
        {"No Alerts", false},      // every camera frame asks for the same text
        {"No Alerts|long", true},  // the same tooltip, yet another hint
        {"Last Alert 12:00", true},
        {"", true},
        {"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.hint);
        // The test asks whether the count grew, not by how much, so one new hint may cause more
        // than one event.
        const int before = changes.Count;
        edit->SetHint(row.hint);
        EXPECT_EQ(edit->Hint(), row.hint);
        EXPECT_EQ(changes.Count > before, row.changes);
        const std::string hint = row.hint;
        // The tooltip is the part before the bar. Without a bar, find returns npos and substr
        // gives the whole hint.
        EXPECT_EQ(edit->Widget()->toolTip().toStdString(), hint.substr(0, hint.find('|')));
    }
    // The counter is declared after the form and so destroyed before it; the widget gives up the
    // filter while both still exist.
    edit->Widget()->removeEventFilter(&changes);
}

TEST(ControlEvents, CommonPropertiesKeepTheFrameworkMeaning)
{
    TForm form(nullptr, "Form");
    auto* edit = new TEdit(&form, "Edit");
    // The text after the bar, line break included, stays in Hint but must not reach the tooltip.
    edit->SetHint("Camera name|The name shown in the title\r\nsecond line");
    EXPECT_EQ(edit->Hint(), "Camera name|The name shown in the title\r\nsecond line");
    EXPECT_EQ(edit->Widget()->toolTip().toStdString(), "Camera name");
    // Texts from outside (a camera's reason phrase) show as they are, never as HTML.
    for (const char* hint : {"Network Camera Error - [<b>Not</b> Found &amp; <img src=/etc/x>]", "<html>x</html>",
                             "Plain < 5 & > 3"}) {
        SCOPED_TRACE(hint);
        edit->SetHint(hint);
        QTextDocument shown;
        // Qt decides by this same function whether a tooltip is rendered as HTML, so the document
        // ends up with the text a user would read. An escaped tooltip and a plain one both pass,
        // as long as the hint comes out unchanged.
        if (Qt::mightBeRichText(edit->Widget()->toolTip()))
            shown.setHtml(edit->Widget()->toolTip());
        else
            shown.setPlainText(edit->Widget()->toolTip());
        EXPECT_EQ(shown.toPlainText().toStdString(), hint);
    }
    // Tag starts at 0 as in the framework, and each control keeps its own.
    auto* other = new TEdit(&form, "Other");
    EXPECT_EQ(edit->Tag, 0);
    edit->Tag = 7;
    EXPECT_EQ(other->Tag, 0);
    // The way back from a Qt widget has to reach the same control object, with its Tag, and not a
    // new wrapper.
    EXPECT_EQ(TControl::FromWidget(edit->Widget())->Tag, 7);
    form.SetEnabled(false);
    EXPECT_TRUE(edit->Enabled());  // its own flag, though its window is disabled
    EXPECT_FALSE(edit->Widget()->isEnabled());
    edit->SetVisible(false);
    EXPECT_FALSE(edit->Visible());
    EXPECT_EQ(TControl::FromWidget(edit->Widget()), static_cast<TControl*>(edit));
    EXPECT_EQ(edit->Parent(), static_cast<TControl*>(&form));
}

TEST(ControlEvents, PasswordCharHidesTheTextButKeepsIt)
{
    TForm form(nullptr, "Form");
    auto* edit = new TEdit(&form, "Password");
    edit->SetPasswordChar('*');
    edit->SetText("secret");
    // The cast relies on the edit's widget being a QLineEdit. Its echo mode changes what is drawn,
    // while Text keeps returning the real text.
    EXPECT_EQ(static_cast<QLineEdit*>(edit->Widget())->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit->Text(), "secret");
    // Character 0 means no mask, so the field shows its text again.
    edit->SetPasswordChar(0);
    EXPECT_EQ(static_cast<QLineEdit*>(edit->Widget())->echoMode(), QLineEdit::Normal);
}

// Handlers that free their own form from any of the toolkit's events: the form counts as gone at
// once and goes when the event has ended, as with Release. Nothing freed is touched meanwhile; ASan
// reports any use.
TEST(ControlEvents, AHandlerMayFreeItsFormFromAnyEvent)
{
    struct Case
    {
        const char* name;
        // Puts a handler that calls free on the form or one of its controls, then raises its event.
        std::function<void(TForm* form, const std::function<void()>& free)> run;
    };
    const Case cases[] = {
        {"button click",
         [](TForm* form, const std::function<void()>& free) {
             auto* ok = new TButton(form, "OkButton", "OK");
             // With a ModalResult set, a click also concerns the form and not just the handler, so
             // Click has to cope with a form that its handler has freed.
             ok->ModalResult = mrOk;
             ok->OnClick = [free](TObject*) { free(); };
             ok->Click();
         }},
        {"panel mouse up",
         [](TForm* form, const std::function<void()>& free) {
             auto* panel = new TPanel(form, "Panel");
             panel->SetBounds(0, 0, 50, 50);
             // The release frees the form before the click it completes would be raised, so
             // OnClick must stay silent although press and release both hit the panel.
             panel->OnMouseUp = [free](TObject*, TMouseButton, TShiftState, int, int) { free(); };
             panel->OnClick = [](TObject*) { ADD_FAILURE() << "click after the form was freed"; };
             QTest::mouseClick(panel->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
         }},
        {"OnCloseQuery",
         [](TForm* form, const std::function<void()>& free) {
             form->OnCloseQuery = [free](TObject*, bool&) { free(); };
             // The query handler leaves its bool& argument alone, so only the freed form can keep
             // Close from going on to OnClose.
             form->OnClose = [](TObject*) { ADD_FAILURE() << "OnClose after the form was freed"; };
             form->Close();
         }},
        {"check box click",
         [](TForm* form, const std::function<void()>& free) {
             auto* check = new TCheckBox(form, "Check", "Check");
             check->SetBounds(5, 5, 100, 20);
             check->OnClick = [free](TObject*) { free(); };
             QTest::mouseClick(check->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(8, 10));
         }},
        {"grid cell selection",
         [](TForm* form, const std::function<void()>& free) {
             auto* grid = new TStringGrid(form, "Grid");
             grid->SetBounds(0, 0, 200, 100);
             grid->SetColCount(3);
             grid->SetRowCount(3);
             grid->OnSelectCell = [free](TObject*, int, int, bool&) { free(); };
             // Selecting a cell from the program raises OnSelectCell too, so the form is freed in
             // the middle of SetCell.
             grid->SetCell(2, 2);
         }},
        {"OnResize during Show",
         [](TForm* form, const std::function<void()>& free) {
             form->Hide();
             // The loop has already shown the form at 220 by 120. Qt holds back the resize event
             // of a hidden widget until it is shown, so OnResize runs inside Show and before
             // OnShow.
             form->Widget()->resize(250, 180);
             form->OnResize = [free](TObject*) { free(); };
             form->OnShow = [](TObject*) { ADD_FAILURE() << "OnShow after the form was freed"; };
             form->Show();
         }},
        {"edit OnExit",
         [](TForm* form, const std::function<void()>& free) {
             auto* first = new TEdit(form, "First");
             auto* second = new TEdit(form, "Second");
             second->SetBounds(5, 40, 100, 22);
             first->SetVisible(true);  // the form shows already
             second->SetVisible(true);
             form->Widget()->activateWindow();
             // A failed ASSERT returns from this lambda alone, before the handler that frees the
             // form is attached; the loop below then deletes the form itself.
             ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
             first->SetFocus();
             // Attached after first has the focus, so that the exit which frees the form is the
             // one caused by moving to second.
             first->OnExit = [free](TObject*) { free(); };
             second->OnEnter = [](TObject*) { ADD_FAILURE() << "OnEnter after the form was freed"; };
             second->SetFocus();
         }},
        {"edit key press",
         [](TForm* form, const std::function<void()>& free) {
             auto* edit = new TEdit(form, "Edit");
             edit->OnKeyPress = [free](TObject*, char&) { free(); };
             QTest::keyClick(edit->Widget(), Qt::Key_A);
             // The line edit still exists here because its deletion waits for the event to end.
             // The typed character must not have been inserted after the handler freed the form.
             EXPECT_EQ(static_cast<QLineEdit*>(edit->Widget())->text(), "");
         }},
        {"edit OnChange",
         [](TForm* form, const std::function<void()>& free) {
             auto* edit = new TEdit(form, "Edit");
             edit->OnChange = [free](TObject*) { free(); };
             edit->SetText("changed");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Freed by delete, as a handler deleting its form or resetting the owner's pointer does.
        auto* form = new TForm(nullptr, "Dialog");
        form->Widget()->resize(220, 120);
        form->Show();
        // Two views of the same form: ref tells whether handlers may still regard the control as
        // present, window tells whether the Qt widget still exists. They are expected to change at
        // different times.
        TControlRef<TForm> ref(form);
        QPointer<QWidget> window(form->Widget());
        bool freed = false;
        c.run(form, [form, &freed] {
            // An event may call the handler more than once while it runs, and a second delete of
            // the same form has to be avoided.
            if (!freed)
                delete form;
            freed = true;
        });
        EXPECT_TRUE(freed);
        EXPECT_FALSE(ref);  // gone for every handler at once
        // Delivers the queued deletions at once, since the test runs no event loop that would do
        // it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull());  // and its window with the event over
        // Reached when a case did not get as far as its handler; without this the form would leak
        // into the following cases.
        if (!freed)
            delete form;
    }
}

// Outside any event a deleted form goes at once; Release waits for the pending events.
TEST(ControlEvents, AFormFreedOutsideEventsGoesAtOnceAndReleaseWaits)
{
    auto* form = new TForm(nullptr, "Dialog");
    QPointer<QWidget> window(form->Widget());
    // No handler is running, so nothing delays the deletion and the window is gone on the very
    // next line.
    delete form;
    EXPECT_TRUE(window.isNull());

    form = new TForm(nullptr, "Dialog");
    auto* close = new TButton(form, "CloseButton", "Close");
    close->ModalResult = mrCancel;
    // The handler frees the form that owns the clicked button, so Click still needs both after the
    // handler returns.
    close->OnClick = [form](TObject*) { form->Release(); };
    TControlRef<TForm> ref(form);
    close->Click();
    ASSERT_TRUE(ref);  // still there while its handler runs and right after
    // The form may still be read here, and the click has passed the button's ModalResult on to it.
    EXPECT_EQ(form->ModalResult(), mrCancel);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(ref);
}

// Focus moving into a composite control (a radio group's button, a picker's field) enters it
// once; moving inside it (another radio button, a grid opening its cell editor) is neither an
// exit nor an enter.
TEST(ControlEvents, CompositeControlsEnterAndExitAsOne)
{
    TForm form(nullptr, "Form");
    form.Widget()->resize(400, 300);
    auto* edit = new TEdit(&form, "Edit");
    edit->SetBounds(5, 5, 100, 22);
    auto* radio = new TRadioGroup(&form, "Radio", "Mode");
    radio->SetBounds(5, 35, 150, 90);
    radio->SetItems({"Day", "Night"});
    auto* picker = new TDateTimePicker(&form, "Date");
    picker->SetBounds(5, 130, 150, 24);
    auto* grid = new TStringGrid(&form, "Grid");
    grid->SetBounds(170, 5, 200, 150);
    // Without fixed rows and columns the cell (0, 0) is an ordinary one that can be edited, and it
    // is the cell the key below goes to.
    grid->SetFixedCols(0);
    grid->SetFixedRows(0);
    grid->SetColCount(2);
    grid->SetRowCount(3);
    grid->SetEditing(true);
    std::vector<std::string> log;
    // The handlers are attached to the controls alone and not to the widgets inside them, so the
    // log shows what the user of a composite control hears.
    for (TControl* c : std::initializer_list<TControl*>{edit, radio, picker, grid}) {
        c->OnEnter = [&log, c](TObject*) { log.push_back("enter " + c->Name()); };
        c->OnExit = [&log, c](TObject*) { log.push_back("exit " + c->Name()); };
    }
    form.Show();
    form.Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    edit->SetFocus();
    log.clear();

    QTest::mouseClick(radio->Button(0), Qt::LeftButton);
    // Moves the focus from one button of the group to the other; an entry for this step would
    // break the expected log.
    radio->Button(1)->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(picker->Widget()->findChild<QDateTimeEdit*>(), Qt::LeftButton);
    grid->SetFocus();
    QTest::keyClick(grid->Widget(), Qt::Key_4);  // opens the cell editor with this key
    // Proves that the editor was opened, since otherwise the silence of the grid's events would
    // say nothing about focus moving into it.
    ASSERT_NE(grid->Widget()->findChild<QLineEdit*>(), nullptr);
    edit->SetFocus();
    // Four moves between controls give eight entries, an exit and an enter each: Edit to Radio,
    // Radio to Date, Date to Grid, Grid to Edit. The radio button change and the cell editor add
    // nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"exit Edit", "enter Radio", "exit Radio", "enter Date", "exit Date",
                                             "enter Grid", "exit Grid", "enter Edit"}));
    // Leaving the grid also has to store what was typed, though the editor was still open when the
    // focus went.
    EXPECT_EQ(grid->Cells(0, 0), "4");
}

// A click on a control with an OnClick of its own belongs to it alone: the panel it sits on (a
// title bar under its label and image) does not run its OnClick for the same click.
TEST(ControlEvents, AClickRunsTheClickedControlsOnClickOnlyNotItsParents)
{
    // The make function creates the child on the given panel; it returns the common base class,
    // whose OnClick is what the loop attaches to.
    struct Case
    {
        const char* name;
        std::function<TControl*(TPanel* parent)> make;
    };
    const Case cases[] = {
        {"label", [](TPanel* p) { return new TLabel(p, "Label", "Show Filter Options"); }},
        {"paint box", [](TPanel* p) { return new TPaintBox(p, "PaintBox"); }},
        {"image", [](TPanel* p) { return new TImageControl(p, "Image"); }},
        {"light", [](TPanel* p) { return new TLed(p, "Led"); }},
        {"panel", [](TPanel* p) { return new TPanel(p, "InnerPanel"); }},
        {"group box", [](TPanel* p) { return new TGroupBox(p, "GroupBox", "Days"); }},
        {"button", [](TPanel* p) { return new TButton(p, "Button", "OK"); }},
        {"check box", [](TPanel* p) { return new TCheckBox(p, "CheckBox", "On"); }},
        {"glyph button", [](TPanel* p) { return new TGlyphButton(p, "GlyphButton", "Go"); }},
        {"header button", [](TPanel* p) { return new THeaderButton(p, "HeaderButton", "Day"); }},
        {"radio button", [](TPanel* p) { return new TRadioButton(p, "RadioButton", "One"); }},
        {"speed button", [](TPanel* p) { return new TSpeedButton(p, "SpeedButton"); }},
    };
    for (const Case& c : cases) {
        TForm form(nullptr, "Form");
        form.SetBounds(0, 0, 300, 200);
        auto* bar = new TPanel(&form, "TitleBar");
        bar->SetBounds(0, 0, 300, 100);
        TControl* child = c.make(bar);
        // The child covers x from 10 to 130 and y from 10 to 50 of the bar, which leaves the rest
        // of the 300 by 100 bar free for the second click.
        child->SetBounds(10, 10, 120, 40);
        int barClicks = 0;
        int childClicks = 0;
        bar->OnClick = [&](TObject*) { ++barClicks; };
        child->OnClick = [&](TObject*) { ++childClicks; };
        form.Show();
        // The point is relative to the child. At a height of 40 it lies halfway down near the left
        // edge, so it also hits the mark of a check box or radio button.
        QTest::mouseClick(child->Widget(), Qt::LeftButton, {}, QPoint(8, 20));
        EXPECT_EQ(childClicks, 1) << c.name;
        EXPECT_EQ(barClicks, 0) << c.name;
        // The bar itself still answers a click on its own area.
        QTest::mouseClick(bar->Widget(), Qt::LeftButton, {}, QPoint(200, 80));
        // The count reaches 1 only with this second click; the child's count staying at 1 shows
        // that the bar does not pass clicks down either.
        EXPECT_EQ(barClicks, 1) << c.name;
        EXPECT_EQ(childClicks, 1) << c.name;
    }
}
