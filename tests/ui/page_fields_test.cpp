// The shared field behaviours of the settings pages, driven through real key and focus events on
// the built main window: every member row of the entry and filter tables.
#include "ui/settings/page_fields.h"

#include "toolkit/combo_box.h"
#include "toolkit/edit.h"
#include "toolkit/memo.h"
#include "ui/main/corva_form.h"
#include "ui/shown_form_fixture.h"
#include "gui_actions.h"

#include <QApplication>
#include <QClipboard>
#include <QAction>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace {

// Drives the settings pages' fields on the built main form and compares the resulting text and
// mask with expectations. Tests walk the rows of EntryMembers and FilterMembers, find each control
// by its component name and send it Qt events directly, so a handler's effect can be read as soon
// as the helper returns. Entry rows are exercised through focus events, filter rows through keys,
// input method commits and pastes. The rows of a test work on the same form, so a case sets the
// text it starts from and the filter tests put back the enabled state they change.
class PageFieldsTest : public ShownFormTest<PageFieldsTest>
{
public:
    // The video size is typed as well as chosen.
    static void PrepareForm(TCorvaForm& form)
    {
        // An editable combo box has an inner line edit. The key tests type into it and LineOf
        // looks it up, so without this style the VideoSize filter could not be exercised.
        dynamic_cast<TComboBox*>(form.FindComponent("VideoSizeComboBox"))->SetStyle(TComboBoxStyle::csDropDown);
    }

protected:
    template <class T>
    static T* Field(const std::string& name)
    {
        // Gives null both for an unknown name and for a control of another kind, so a caller can
        // also use it to ask what kind a field is.
        return dynamic_cast<T*>(Form().FindComponent(name));
    }
};

// The widget that takes the keys of a field (an editable combo box passes them to its line).
QWidget* KeyTarget(TControl* control)
{
    return control->Widget();
}

std::string TextOf(TControl* control)
{
    // A control that is neither an edit nor a combo box reads as empty, so a filter row on such a
    // control fails where kept characters are expected.
    if (auto* edit = dynamic_cast<TEdit*>(control))
        return edit->Text();
    if (auto* combo = dynamic_cast<TComboBox*>(control))
        return combo->Text();
    return {};
}

void SetTextOf(TControl* control, const std::string& text)
{
    if (auto* edit = dynamic_cast<TEdit*>(control))
        edit->SetText(text);
    if (auto* combo = dynamic_cast<TComboBox*>(control))
        combo->SetText(text);
}

// Enters the field as a click or a Tab would: the focus-in event with that reason.
void Enter(TControl* control, Qt::FocusReason reason)
{
    // Left first: entering counts only for a control that the focus was not in.
    QFocusEvent out(QEvent::FocusOut, reason);
    // sendEvent delivers before it returns, so the caller can check the field at once. It also
    // needs no active window, which a real change of focus would.
    QCoreApplication::sendEvent(control->Widget(), &out);
    QFocusEvent in(QEvent::FocusIn, reason);
    QCoreApplication::sendEvent(control->Widget(), &in);
}

// Types one character as a keyboard would send it.
void Type(QWidget* target, const QString& text)
{
    for (const QChar ch : text) {
        // Qt's codes for letter keys are those of the capitals: 'a' (97) is sent as 65, Qt::Key_A.
        // The event's text still carries the character as typed, so case reaches the filter
        // through the text and not through a Shift modifier.
        const int key = ch.unicode() < 128 ? ch.toUpper().unicode() : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(target, &release);
    }
}

// The printable probe keys, typed one by one; what each set keeps of them, in typing order.
const char* const Probes = "aZx09-+./\\:_~ #$=";

// The expected strings follow the order of Probes, not the order in which a set might be written:
// SignedDigits gives "09-" because the minus is typed after the digits. Lookups use at(), which
// throws for a set without a row, so a new set needs its line here.
const std::map<TCharSet, std::string>& Kept()
{
    static const std::map<TCharSet, std::string> kept = {
        {TCharSet::Digits, "09"},
        {TCharSet::DecimalDigits, "09."},
        {TCharSet::SignedDigits, "09-"},
        {TCharSet::VideoSize, "x09 "},
        {TCharSet::Url, "aZx09-./:_~ "},
        {TCharSet::Folder, "aZx09-./\\_~"},
        {TCharSet::FolderWithBlank, "aZx09-./\\_~ "},
        {TCharSet::Domain, "aZx09-./_~ "},
        {TCharSet::Host, "aZx09-._~ "},
        {TCharSet::Account, "aZx09-._"},
        {TCharSet::Code, "aZx09-_"},
        {TCharSet::Passphrase, "aZx09-_ "},
        {TCharSet::ParameterValue, "aZx09-_ #$="},
        {TCharSet::NoBlank, "aZx09-+./\\:_~#$="},
    };
    return kept;
}

// The other tests cast and dereference these fields with few checks of their own, so a misspelt
// name or a control of the wrong kind is best found here first.
TEST_F(PageFieldsTest, EveryMemberNamesAFieldOfTheFormOnce)
{
    std::set<std::string> entries;
    for (const TEntryMember& m : EntryMembers()) {
        // insert reports false in second when the name is already in the set, which is how a field
        // listed twice shows up.
        EXPECT_TRUE(entries.insert(m.Field).second) << m.Field;
        auto* control = dynamic_cast<TControl*>(Form().FindComponent(m.Field));
        // Asserted rather than expected, because the next line dereferences the pointer.
        ASSERT_NE(control, nullptr) << m.Field;
        EXPECT_TRUE(control->OnEnter) << m.Field;
        if (m.Variant == TEntryVariant::PlaceholderMemo)
            EXPECT_NE(dynamic_cast<TMemo*>(control), nullptr) << m.Field;
        else
            EXPECT_NE(dynamic_cast<TEdit*>(control), nullptr) << m.Field;
    }
    // Adding or removing an entry row means changing this number, so a row cannot vanish unnoticed
    // from tests that merely loop over the table.
    EXPECT_EQ(entries.size(), 66u);

    std::set<std::string> filtered;
    for (const TFilterMember& m : FilterMembers()) {
        EXPECT_TRUE(filtered.insert(m.Field).second) << m.Field;
        auto* control = dynamic_cast<TControl*>(Form().FindComponent(m.Field));
        ASSERT_NE(control, nullptr) << m.Field;
        EXPECT_TRUE(control->OnKeyPress) << m.Field;
    }
    EXPECT_EQ(Kept().size(), 14u);
}

TEST_F(PageFieldsTest, PlaceholdersAreTheFieldsFirstTexts)
{
    // A settings class writes the same text back for an empty setting, so a typo here would leave
    // a placeholder that never clears. The MMS server's placeholder is the settings class's text.
    for (const TEntryMember& m : EntryMembers()) {
        // For a DefaultRestoring row, Text is what entering the empty field puts back, not a
        // placeholder, so it is not compared with the field's first text.
        if (std::string(m.Field) == "MMSFTPServerEdit" || m.Variant == TEntryVariant::DefaultRestoring)
            continue;
        std::string first;
        // The cast doubles as the test for a memo; the remaining rows are edits, as the member
        // test checks.
        if (auto* memo = Field<TMemo>(m.Field))
            first = memo->Text();
        else
            first = Field<TEdit>(m.Field)->Text();
        EXPECT_EQ(first, m.Text) << m.Field;
    }
}

TEST_F(PageFieldsTest, HandlersReportUnderTheirQualifiedNames)
{
    // Fields may share one handler, and the name reported is the handler's, not the field's:
    // CountMoreFilterEdit reports under FTPPortEdit's name.
    const std::map<std::string, std::string> shared = {
        {"FTPPortEdit", "TCorvaForm::FTPPortEditKeyPress"},
        {"CountMoreFilterEdit", "TCorvaForm::FTPPortEditKeyPress"},
        {"CameraPanValueEdit", "TCorvaForm::CameraPTZValueEditKeyPress"},
        {"CameraTiltValueEdit", "TCorvaForm::CameraPTZValueEditKeyPress"},
        {"CameraZoomValueEdit", "TCorvaForm::CameraPTZValueEditKeyPress"},
        {"NumMotionsEdit", "TCorvaForm::NumMotionsEditKeyPress"},
    };
    int seen = 0;
    for (const TFilterMember& m : FilterMembers()) {
        if (const auto it = shared.find(m.Field); it != shared.end()) {
            EXPECT_EQ(FilterHandlerName(m), it->second);
            ++seen;
        }
    }
    // Without this count, a field missing from the filter table would simply never be compared and
    // the loop would still pass.
    EXPECT_EQ(seen, 6);

    // An entry handler made to fail (a sender that is no text field) reports under its own name.
    std::vector<std::string> reports;
    // The reporter set below captures the local vector by reference, so the saved one must be back
    // in place before this test returns.
    const TReportFn saved = EventErrorReporter();
    SetEventErrorReporter([&](const std::string& where, const std::string&) { reports.push_back(where); });
    std::vector<std::string> expected;
    for (const TEntryMember& m : EntryMembers()) {
        // The null sender makes the handler fail, and the failure must arrive at the reporter
        // instead of leaving the call as an exception.
        Field<TControl>(m.Field)->OnEnter(nullptr);
        expected.push_back(EntryHandlerName(m));
    }
    SetEventErrorReporter(saved);
    // Comparing whole vectors demands exactly one report for each row, in table order; a handler
    // that stayed silent or reported twice would shift the rest.
    EXPECT_EQ(reports, expected);
    EXPECT_EQ(expected.front(), "TCorvaForm::IpCameraNameEditEnter");
}

TEST_F(PageFieldsTest, EveryFilterKeepsOnlyItsSetOfTypedKeys)
{
    // The blank in the middle tells a filtered paste from a plain one: the no-blank rule must turn
    // it into "pq".
    QApplication::clipboard()->setText("p q");
    for (const TFilterMember& m : FilterMembers()) {
        SCOPED_TRACE(m.Field);
        auto* control = dynamic_cast<TControl*>(Form().FindComponent(m.Field));
        QWidget* target = KeyTarget(control);
        ASSERT_NE(target, nullptr);
        // Some fields start disabled until their page's switch is on; disabled fields take no keys.
        const bool wasEnabled = control->Enabled();
        control->SetEnabled(true);
        // Qt keeps a widget disabled while its parent is disabled, whatever is set on the widget
        // itself. Stopping here avoids a misleading empty text further down.
        ASSERT_TRUE(target->isEnabled());
        const bool noBlank = m.Set == TCharSet::NoBlank;

        SetTextOf(control, "");
        // Typed into an emptied field, so what remains is just what the set let through: of the 17
        // probes, Digits leaves "09" and VideoSize leaves "x09 ".
        for (const char* p = Probes; *p; ++p)
            Type(target, QString(QChar(*p)));
        EXPECT_EQ(TextOf(control), Kept().at(m.Set));

        // Above 127, Enter, Escape and Ctrl+V: only the no-blank rule lets them through, and a
        // paste by key then pastes what the rule lets through.
        SetTextOf(control, "");
        // The two UTF-8 bytes are one character, so one key press is sent, with Key_unknown as its
        // code and the character as its text.
        Type(target, QString::fromUtf8("\xC3\xA9"));
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Escape);
        QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
        // With the no-blank rule the typed character stays, Return and Escape add no text, and the
        // paste appends "pq". With the other sets the field is still empty after all four keys.
        EXPECT_EQ(TextOf(control), noBlank ? "\xC3\xA9pq" : "");

        // Backspace passes every set.
        SetTextOf(control, "12");
        // Backspace deletes to the left of the cursor, so End makes sure that it is the 2 which
        // goes.
        QTest::keyClick(target, Qt::Key_End);
        QTest::keyClick(target, Qt::Key_Backspace);
        EXPECT_EQ(TextOf(control), "1");
        // Put back so that later steps meet the form with the switches as they were.
        control->SetEnabled(wasEnabled);
    }
}

// The line a field's text is edited in: the edit itself or the combo box's line.
QLineEdit* LineOf(TControl* control)
{
    // An edit's widget is itself the line, while a combo box holds it as a child, which exists
    // only if the box is editable.
    if (auto* line = qobject_cast<QLineEdit*>(control->Widget()))
        return line;
    return control->Widget()->findChild<QLineEdit*>();
}

// Dead keys and Compose commit through the input method; paste comes by key and by the context
// menu. Each route keeps what typing the same characters keeps.
TEST_F(PageFieldsTest, FiltersSeeInputMethodCommitsAndPastes)
{
    struct Route
    {
        const char* name;
        // Returns void because gtest's ASSERT macros leave a function with a plain return, and the
        // menu route uses one.
        std::function<void(TControl*, const QString&)> enter;
    };
    const Route routes[] = {
        {"input method commit",
         [](TControl* control, const QString& text) {
             // A commit brings its whole string in one event and without key presses, so a filter
             // that looked at key events alone would miss it.
             QInputMethodEvent commit;
             commit.setCommitString(text);
             QCoreApplication::sendEvent(LineOf(control), &commit);
         }},
        {"Shift+Insert",
         [](TControl* control, const QString& text) {
             QApplication::clipboard()->setText(text);
             // The key goes to the control's own widget, as typed keys do, whereas the other two
             // routes address the inner line.
             QTest::keyClick(KeyTarget(control), Qt::Key_Insert, Qt::ShiftModifier);
         }},
        {"context menu paste",
         [](TControl* control, const QString& text) { ASSERT_TRUE(qvtest::PasteThroughMenu(LineOf(control), text)); }},
    };
    // Dead keys and Compose give characters above 127: only the no-blank rule keeps them.
    const QString text = QString::fromLatin1(Probes) + QString::fromUtf8("\xC3\xA9\xC3\xBC\xC2\xBD\xE2\x82\xAC");
    for (const TFilterMember& m : FilterMembers()) {
        auto* control = dynamic_cast<TControl*>(Form().FindComponent(m.Field));
        const bool wasEnabled = control->Enabled();
        control->SetEnabled(true);
        for (const Route& route : routes) {
            SCOPED_TRACE(std::string(m.Field) + " by " + route.name);
            SetTextOf(control, "");
            // A failed ASSERT inside a route ends that route only; the comparison below still runs
            // for it.
            route.enter(control, text);
            // The text is the probes followed by four characters above 127. The no-blank set drops
            // just the blank and keeps those four; for the other sets the result equals that of
            // typing the probes, for instance "09." for DecimalDigits.
            const std::string expected = m.Set == TCharSet::NoBlank
                                             ? std::string("aZx09-+./\\:_~#$=\xC3\xA9\xC3\xBC\xC2\xBD\xE2\x82\xAC")
                                             : Kept().at(m.Set);
            EXPECT_EQ(TextOf(control), expected);
        }
        control->SetEnabled(wasEnabled);
    }
}

TEST_F(PageFieldsTest, FiltersActOnTypedKeysOnly)
{
    auto* port = Field<TEdit>("FTPPortEdit");
    port->SetText("a-b");  // text the program sets stays as it is
    EXPECT_EQ(port->Text(), "a-b");
    auto* size = Field<TComboBox>("VideoSizeComboBox");
    size->SetEnabled(true);
    size->SetText("");
    // The capital X is dropped but the blanks on both sides of it stay, hence the two blanks
    // before the small x in the result.
    Type(KeyTarget(size), "640 X x 480");
    EXPECT_EQ(size->Text(), "640  x 480");
}

TEST_F(PageFieldsTest, EnteringAPlaceholderFieldClearsOnlyTheExactPlaceholder)
{
    // The focus reason must make no difference, so the same cases run for a click and for a Tab.
    for (const Qt::FocusReason how : {Qt::MouseFocusReason, Qt::TabFocusReason}) {
        for (const TEntryMember& m : EntryMembers()) {
            if (m.Variant != TEntryVariant::Placeholder && m.Variant != TEntryVariant::PasswordPlaceholder)
                continue;
            SCOPED_TRACE(std::string(m.Field) + (how == Qt::MouseFocusReason ? " by mouse" : " by key"));
            auto* edit = Field<TEdit>(m.Field);
            const bool masks = m.Variant == TEntryVariant::PasswordPlaceholder;
            const std::string placeholder = m.Text;
            struct Case
            {
                std::string before;
                std::string after;
                // The password character expected after entry, where '\0' means that the text is
                // shown plainly.
                char mask;
            };
            std::string upper = placeholder;
            // The cast to unsigned char is needed because toupper is undefined for negative
            // values, which a plain char above 127 may have.
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            const Case cases[] = {
                {placeholder, "", masks ? '*' : '\0'},
                {placeholder + " ", placeholder + " ", '\0'},  // no trimming
                {upper, upper, '\0'},                          // case counts
                {"", "", '\0'},
                {"value", "value", '\0'},
            };
            for (const Case& c : cases) {
                // Unmasked before each case, so a '*' found afterwards can only come from entering
                // the field. It is expected just where a password placeholder was cleared; "value"
                // stays unmasked even in a password field.
                edit->SetPasswordChar(0);
                edit->SetText(c.before);
                Enter(edit, how);
                EXPECT_EQ(edit->Text(), c.after) << c.before;
                EXPECT_EQ(edit->PasswordChar(), c.mask) << c.before;
            }
        }
    }
}

// The engine's own pages: general, network (the proxies and the connection check) and status.
TEST_F(PageFieldsTest, TheGeneralNetworkAndStatusPagesHaveTheirPlaceholdersAndDigitFields)
{
    // Texts and variants are written out again instead of being read from the table, so a wrong
    // entry in the table shows as a difference.
    const std::map<std::string, std::pair<std::string, TEntryVariant>> placeholders = {
        {"WindowTitleEdit", {"Window Title...", TEntryVariant::Placeholder}},
        {"ConfigPasswordEdit", {"Password...", TEntryVariant::PasswordPlaceholder}},
        {"WindowsUsernameEdit", {"Username...", TEntryVariant::Placeholder}},
        {"WindowsPasswordEdit", {"Password...", TEntryVariant::PasswordPlaceholder}},
        {"InternetCheckAddressEdit", {"Server Address...", TEntryVariant::Placeholder}},
        {"HTTPProxyServerEdit", {"HTTP Proxy Server...", TEntryVariant::Placeholder}},
        {"HTTPProxyUsernameEdit", {"Username...", TEntryVariant::Placeholder}},
        {"HTTPProxyPasswordEdit", {"Password...", TEntryVariant::PasswordPlaceholder}},
        {"FTPProxyServerEdit", {"FTP Proxy Server...", TEntryVariant::Placeholder}},
        {"FTPProxyUsernameEdit", {"Username...", TEntryVariant::Placeholder}},
        {"FTPProxyPasswordEdit", {"Password...", TEntryVariant::PasswordPlaceholder}},
        {"ConfigFileNameEdit", {"Configuration File Name...", TEntryVariant::Placeholder}},
    };
    for (const auto& [field, expected] : placeholders) {
        const auto& members = EntryMembers();
        const auto row = std::find_if(members.begin(), members.end(),
                                      [&](const TEntryMember& m) { return m.Field == field; });
        // Stops before row is dereferenced when the field has no entry.
        ASSERT_NE(row, members.end()) << field;
        EXPECT_EQ(row->Text, expected.first) << field;
        EXPECT_EQ(row->Variant, expected.second) << field;
    }
    // Each literal becomes a std::string, so the search below compares contents and not pointers.
    for (const std::string field :
         {"ConnectionCheckPeriodEdit", "MaxConnectionFailsEdit", "HTTPProxyPortEdit", "FTPProxyPortEdit",
          "MaxAlertsEdit", "MaxAlertsPeriodEdit", "MotionGridRowsEdit", "MotionGridColsEdit"}) {
        const auto& members = FilterMembers();
        const auto row = std::find_if(members.begin(), members.end(),
                                      [&](const TFilterMember& m) { return m.Field == field; });
        ASSERT_NE(row, members.end()) << field;
        EXPECT_EQ(row->Set, TCharSet::Digits) << field;
        // Typed and pasted letters are dropped, digits and backspace kept.
        auto* edit = Field<TEdit>(field);
        // The field is not enabled here, and Qt gives a disabled widget no key input, so a field
        // added to this list must already be enabled.
        edit->SetText("");
        Type(KeyTarget(edit), "4");
        Type(KeyTarget(edit), "a");
        Type(KeyTarget(edit), "2");
        EXPECT_EQ(edit->Text(), "42") << field;
    }
}

TEST_F(PageFieldsTest, EnteringAShownPasswordKeepsItMasked)
{
    for (const TEntryMember& m : EntryMembers()) {
        if (m.Variant != TEntryVariant::PasswordPlaceholder)
            continue;
        auto* edit = Field<TEdit>(m.Field);
        // The opposite start to the placeholder test: the mask is on already and the text is no
        // placeholder, so entering must leave both alone.
        edit->SetPasswordChar('*');
        edit->SetText("secret");
        Enter(edit, Qt::TabFocusReason);
        EXPECT_EQ(edit->Text(), "secret") << m.Field;
        EXPECT_EQ(edit->PasswordChar(), '*') << m.Field;
    }
}

TEST_F(PageFieldsTest, EveryPasswordFieldMasksWhatIsTypedAfterEntry)
{
    // The names are listed rather than filtered by variant, so a password field entered in the
    // table as a plain placeholder fails here instead of being skipped.
    for (const char* name : {"IpCameraPasswordEdit", "MMSFTPPasswordEdit", "EmailPasswordEdit", "FTPPasswordEdit",
                             "HTTPProxyPasswordEdit", "FTPProxyPasswordEdit", "FTPRemotePasswordEdit",
                             "WebServerPasswordEdit", "ConfigPasswordEdit", "WindowsPasswordEdit"}) {
        auto* edit = Field<TEdit>(name);
        edit->SetPasswordChar(0);
        edit->SetText("Password...");
        Enter(edit, Qt::MouseFocusReason);
        EXPECT_EQ(edit->Text(), "") << name;
        EXPECT_EQ(edit->PasswordChar(), '*') << name;
    }
}

TEST_F(PageFieldsTest, EnteringAMemoClearsItsPlaceholderWithinLineBreaks)
{
    for (const TEntryMember& m : EntryMembers()) {
        if (m.Variant != TEntryVariant::PlaceholderMemo)
            continue;
        SCOPED_TRACE(m.Field);
        auto* memo = Field<TMemo>(m.Field);
        const std::string p = m.Text;
        // Each pair is the text before and after entry. Line breaks and blanks around the
        // placeholder do not count, unlike in the edits, where one trailing blank keeps the text.
        // Any other text beside it, as in "more" on a second line, keeps the whole memo unchanged.
        const std::pair<std::string, std::string> cases[] = {
            {p, ""},
            {p + "\r\n", ""},
            {"\r\n" + p + "\r\n\r\n", ""},
            {" " + p + " ", ""},
            {p + "\r\nmore", p + "\r\nmore"},
            {"A " + p, "A " + p},
        };
        for (const auto& [before, after] : cases) {
            memo->SetText(before);
            Enter(memo, Qt::MouseFocusReason);
            EXPECT_EQ(memo->Text(), after) << before;
        }
    }
}

TEST_F(PageFieldsTest, EnteringAnEmptyDefaultFieldRestoresOnlyItsOwnDefault)
{
    // Holds addresses of table rows, which stay usable after the loop only because EntryMembers
    // hands out a lasting table and not a copy.
    std::vector<const TEntryMember*> defaults;
    for (const TEntryMember& m : EntryMembers())
        if (m.Variant == TEntryVariant::DefaultRestoring)
            defaults.push_back(&m);
    // Guards the loops below, which would pass without checking anything if no row had this
    // variant.
    ASSERT_EQ(defaults.size(), 6u);
    for (const TEntryMember* m : defaults) {
        SCOPED_TRACE(m->Field);
        // All six are emptied for each round, since a default restored in the previous round would
        // otherwise look like one written by this entry.
        for (const TEntryMember* other : defaults)
            Field<TEdit>(other->Field)->SetText("");
        auto* edit = Field<TEdit>(m->Field);
        Enter(edit, Qt::TabFocusReason);
        EXPECT_EQ(edit->Text(), m->Text);
        for (const TEntryMember* other : defaults) {
            if (other != m) {
                // The others must still be empty, which catches a handler that restores more than
                // the field being entered.
                EXPECT_EQ(Field<TEdit>(other->Field)->Text(), "") << other->Field;
            }
        }
        // A single blank counts as content, so the default comes back only into a truly empty
        // field.
        for (const std::string kept : {" ", "Mine"}) {
            edit->SetText(kept);
            Enter(edit, Qt::MouseFocusReason);
            EXPECT_EQ(edit->Text(), kept);
        }
    }
}

}  // namespace
