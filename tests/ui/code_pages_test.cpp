// The swipe-card and key-pad pages on the built main window with its engine: masked rows and
// fields, the card code of the selected passphrase, the Program box, the enable box's list rule,
// and the exchange with the modules' settings.
#include "ui/thread_fixture.h"

#include "alarmio/key_pad.h"
#include "alarmio/swipe_card.h"
#include "toolkit/check_box.h"
#include "toolkit/edit.h"
#include "toolkit/list_view.h"
#include "ui/settings/simple_list_editor.h"

#include <gtest/gtest.h>

namespace {

using namespace threadtest;

// A known SHA-1 vector: the digest of "abc", which the card writer puts on the card.
constexpr const char* AbcDigest = "A9993E364706816ABA3E25717850C26C9CD0D89D";

// Drives both code pages through one table: a test writes a module's settings to its page, works
// the controls, then checks the page or reads it back into the same settings. The helpers keep no
// state of their own, so the form and engine of the running test are all that the steps share.
class CodePagesTest : public ThreadMessagesTest
{
protected:
    // Settings is a reference to the engine's own configuration, so assigning through a const
    // TPage still changes the module. A TPage must not outlive the test's form and engine.
    struct TPage
    {
        const char* Name;
        TCodeReader::TConfiguration& Settings;
        TCheckBox* Enable;
        TListView* List;
        TEdit* Field;
        TControl* Add;
        TControl* Delete;
        const char* Placeholder;
    };
    std::vector<TPage> Pages()
    {
        TCorvaForm& f = *form;
        return {{"swipe cards", *engine->SwipeCard->Configuration, f.EnableSwipeCardCheckBox, f.SwipeCardCodeList,
                 f.SwipeCardCodeEdit, f.AddSwipeCodeButton, f.DeleteSwipeCodeButton, "Swipe Card Passphrase..."},
                {"key pad", *engine->KeyPad->Configuration, f.EnableKeyPadCheckBox, f.KeyPadCodeList,
                 f.KeyPadCodeEdit, f.AddKeyPadCodeButton, f.DeleteKeyPadCodeButton, "Key Pad Pass Code..."}};
    }
    // Runs the handler directly, with no mouse event, so it returns once the handler has finished.
    static void Click(TControl* control) { control->OnClick(control); }
    static std::vector<std::string> Captions(TListView* list)
    {
        std::vector<std::string> captions;
        for (int i = 0; i < list->Count(); ++i)
            captions.push_back(list->Item(i)->Caption());
        return captions;
    }
};

TEST_F(CodePagesTest, RowsAndFieldsNeverShowACodeInClear)
{
    for (const TPage& p : Pages()) {
        SCOPED_TRACE(p.Name);
        p.Settings.Codes = {"123456", "ABCDEF", "abc123"};
        // Runs parallel to Codes by index: the 0 in the middle is what leaves row 1 unticked
        // below.
        p.Settings.CodeEnabled = {1, 0, 1};
        p.Settings.Enable = true;
        p.Settings.EnableStartStopAll = true;
        ASSERT_TRUE(p.Settings.WriteConfigurationToPanel());
        EXPECT_EQ(Captions(p.List), std::vector<std::string>(3, MaskedCaption));
        EXPECT_FALSE(p.List->Item(1)->Checked());
        EXPECT_EQ(p.List->ItemIndex(), -1) << "no row selected";
        EXPECT_TRUE(p.Enable->Checked()) << "ticked after the list was filled";
        EXPECT_EQ(p.Field->Text(), p.Placeholder);
        EXPECT_EQ(p.Field->PasswordChar(), 0) << "the placeholder shows";

        // Selecting a row loads its real code into the field, so from here only the password
        // character keeps it from being read.
        p.List->SetItemIndex(2);
        EXPECT_EQ(p.Field->Text(), "abc123");
        EXPECT_EQ(p.Field->PasswordChar(), '*');

        // Added at the end, masked, in order; the page is read back in row order.
        p.Field->SetText("ZZZ999");
        // Row 2 is still selected, yet the new code becomes row 3 instead of replacing it, and it
        // starts ticked: the read-back ends in a fourth 1.
        Click(p.Add);
        EXPECT_EQ(Captions(p.List), std::vector<std::string>(4, MaskedCaption));
        EXPECT_EQ(p.List->ItemIndex(), 3);
        // Both flags are cleared first, so the true values checked below can only have come from
        // the page.
        p.Settings.Enable = false;
        p.Settings.EnableStartStopAll = false;
        ASSERT_TRUE(p.Settings.ReadConfigurationFromPanel());
        EXPECT_EQ(p.Settings.Codes, (std::vector<std::string>{"123456", "ABCDEF", "abc123", "ZZZ999"}));
        EXPECT_EQ(p.Settings.CodeEnabled, (std::vector<char>{1, 0, 1, 1}));
        EXPECT_TRUE(p.Settings.Enable);
        EXPECT_TRUE(p.Settings.EnableStartStopAll);
    }
}

TEST_F(CodePagesTest, TheSelectedPassphraseShowsItsCardCode)
{
    auto& s = *engine->SwipeCard->Configuration;
    s.Codes = {"first-pass"};
    s.CodeEnabled = {1};
    ASSERT_TRUE(s.WriteConfigurationToPanel());
    // Writing the settings selects no row, so there is no passphrase to hash and nothing to
    // program.
    EXPECT_EQ(form->HashCodeEdit->Text(), "");
    EXPECT_FALSE(form->SwipeCardProgramButton->Enabled());

    form->SwipeCardCodeEdit->SetText("abc");
    // The answer is set up before the click because the box opens inside the handler. "abc" has 3
    // characters, so it is refused and the list stays at 1 row.
    dialogs->ExpectMessageBox(idOk, "Swipe Card Passphrase must be at least 6 characters long");
    Click(form->AddSwipeCodeButton);
    EXPECT_EQ(form->SwipeCardCodeList->Count(), 1);
    // The blanks are trimmed before the code is stored: the digest below is that of "abcdef",
    // which at 6 characters just meets the minimum.
    form->SwipeCardCodeEdit->SetText(" abcdef ");
    Click(form->AddSwipeCodeButton);
    EXPECT_EQ(form->HashCodeEdit->Text(), engine->Utility->HashString("abcdef"));
    EXPECT_TRUE(form->SwipeCardProgramButton->Enabled());

    s.Codes = {"first-pass", "abc"};  // too short for the page, not for the file
    s.CodeEnabled = {1, 1};
    ASSERT_TRUE(s.WriteConfigurationToPanel());
    form->SwipeCardCodeList->SetItemIndex(1);
    // Compared with a fixed digest, where the check above uses the program's own HashString and
    // would miss an error in it.
    EXPECT_EQ(form->HashCodeEdit->Text(), AbcDigest);
    EXPECT_TRUE(form->HashCodeEdit->ReadOnly());

    dialogs->ExpectMessageBox(idOk, "This feature is not currently implemented.");
    Click(form->SwipeCardProgramButton);
    const TDialogCall box = dialogs->Calls().back();
    EXPECT_EQ(box.Caption, "Swipe Card Programmer");
    EXPECT_EQ(box.Icon, TMsgIcon::Information);
}

TEST_F(CodePagesTest, DeletingTheLastRowUnticksTheEnableBoxForGood)
{
    for (const TPage& p : Pages()) {
        SCOPED_TRACE(p.Name);
        p.Settings.Codes = {"654321"};
        p.Settings.CodeEnabled = {1};
        p.Settings.Enable = true;
        ASSERT_TRUE(p.Settings.WriteConfigurationToPanel());
        // Makes sure the box was on, so that finding it off later is the deletion's doing.
        ASSERT_TRUE(p.Enable->Checked());
        p.List->SetItemIndex(0);
        Click(p.Delete);
        EXPECT_EQ(p.List->Count(), 0);
        EXPECT_FALSE(p.Enable->Checked());
        // With 0 rows left, the tick is taken back before SetChecked returns.
        p.Enable->SetChecked(true);
        EXPECT_FALSE(p.Enable->Checked()) << "no code: the module cannot be on";
    }
}

} // namespace
