// The e-mail receivers on the built main window: the list editor over the real records and their
// page, as the e-mail settings own them.
#include "notify/email_receiver.h"
#include "dialog_script.h"
#include "runtime/utility.h"
#include "ui/main/corva_form.h"
#include "ui/settings/page_lists.h"

#include "toolkit/check_box.h"
#include "toolkit/edit.h"
#include "toolkit/memo.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The editor works between three things made here: the form's controls, the e-mail settings'
// receiver records and the message boxes, which a script answers. The tests set the controls or
// call the editor, then compare the records with what the page shows.
class EmailReceiverListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hub_.MainForm = &form_;
        email_ = std::make_unique<TEmail>(&hub_);
        // The editor is given a function and not a pointer, so the configuration is looked up
        // through email_ at the time of each call.
        editor_ = MakeEmailReceiverEditor(form_, [this] { return email_->Configuration.get(); });
        // In place of the form's own editor, which waits for an engine.
        editor_->Install(form_.AddEmailReceiverButton, form_.Office97Button40, form_.DeleteEmailButton);
        form_.ConfigEmailGroupBox->SetVisible(true);
        // dialogs_ is a plain pointer used up to TearDown, while scope_ is the owner kept for the
        // length of the test.
        dialogs_ = qvtest::InstallDialogScript(scope_);
    }
    void TearDown() override
    {
        qvtest::ExpectAllAnswered(*dialogs_);
    }
    TEmail::TConfiguration& Settings() { return *email_->Configuration; }
    // Besides collecting the names, this checks two rules after each change: the list view has one
    // row per record, and each record's Index equals its position in the vector. A deletion or a
    // sorted insertion that did not renumber the records would fail here.
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        EXPECT_EQ(form_.EmailReceiverListView->Count(), static_cast<int>(Settings().EmailReceivers.size()));
        for (size_t i = 0; i < Settings().EmailReceivers.size(); ++i) {
            EXPECT_EQ(Settings().EmailReceivers[i]->Index, static_cast<int>(i));
            names.push_back(Settings().EmailReceivers[i]->Name);
        }
        return names;
    }
    // The name goes in first because Add takes it from the edit. The address is typed afterwards
    // into the page of the receiver just added, so it stays in the edit until a later step, such
    // as the next Add or another choice in the list, stores it in the record.
    void AddNamed(const std::string& name, const std::string& address)
    {
        form_.EmailReceiverNameEdit->SetText(name);
        editor_->Add(nullptr);
        form_.EmailReceiverEdit->SetText(address);
    }

    // Members are destroyed in reverse order, so the editor goes before the settings, the hub and
    // the form that it was built on. Keep the form first.
    TCorvaForm form_;
    TUtility hub_;
    std::unique_ptr<TEmail> email_;
    std::unique_ptr<TEmailReceiverEditor> editor_;
    TScriptedDialogs* dialogs_ = nullptr;
    std::unique_ptr<TScopedDialogs> scope_;
};

// With no receiver the fields fall back to their placeholder texts. The caption is a name followed
// by one space, and "Email Receiver " stands in for the missing name.
TEST_F(EmailReceiverListTest, AnEmptyListShowsPlaceholdersAndADisabledGroupBox)
{
    ASSERT_TRUE(Settings().WriteConfigurationToPanel());
    EXPECT_EQ(form_.EmailReceiverListView->Count(), 0);
    EXPECT_EQ(form_.EmailReceiverNameEdit->Text(), "\"To\" Name...");
    EXPECT_EQ(form_.EmailReceiverEdit->Text(), "\"To\" Address...");
    EXPECT_EQ(form_.EmailMessageMemo->Text(), "Email Message...");
    EXPECT_EQ(form_.EmailReceiverGroupBox->Caption(), "Email Receiver ");
    EXPECT_FALSE(form_.EmailReceiverEdit->Enabled());
}

// The user types a server, a port and a user name, then adds a receiver with "+": what was typed
// stays for the next Ok or Apply, and only the receiver's own fields are written.
TEST_F(EmailReceiverListTest, AddingAReceiverKeepsWhatIsTypedInTheServerFields)
{
    // The applied values differ from the typed ones below, so a page rewritten from the settings
    // during Add would show up as "smtp.applied.example", 25 or "applied".
    Settings().EmailServer = "smtp.applied.example";
    Settings().EmailPort = 25;
    Settings().EmailUsername = "applied";
    Settings().RequireAuthentication = true;
    ASSERT_TRUE(Settings().WriteConfigurationToPanel());
    form_.Widget()->show();
    const std::pair<TEdit*, const char*> typed[] = {{form_.EmailServerEdit, "smtp.typed.example"},
                                                     {form_.EmailServerPortEdit, "587"},
                                                     {form_.EmailUsernameEdit, "typed"},
                                                     {form_.EmailReceiverNameEdit, "Ann"}};
    // Key clicks add to the text already in an edit, so each field is emptied first.
    for (const auto& [edit, text] : typed) {
        edit->SetText("");
        QTest::keyClicks(edit->Widget(), text);
    }
    QWidget* plus = form_.AddEmailReceiverButton->Widget();
    // The click goes through the real button, which covers the handler that Install connected as
    // well as the editor's own Add.
    QTest::mouseClick(plus, Qt::LeftButton, Qt::NoModifier, plus->rect().center());
    ASSERT_EQ(Names(), std::vector<std::string>{"Ann"});
    EXPECT_EQ(form_.EmailServerEdit->Text(), "smtp.typed.example");
    EXPECT_EQ(form_.EmailServerPortEdit->Text(), "587");
    EXPECT_EQ(form_.EmailUsernameEdit->Text(), "typed");
    EXPECT_EQ(form_.EmailReceiverGroupBox->Caption(), "Ann ");
    EXPECT_EQ(form_.EmailReceiverEdit->Text(), "\"To\" Address...");
}

TEST_F(EmailReceiverListTest, ReceiversAreAddedInOrderAndEachKeepsItsOwnFields)
{
    Settings().WriteConfigurationToPanel();
    AddNamed("Mike", "mike@example.org");
    AddNamed("alice", "alice@example.org");
    AddNamed("Zoe", "zoe@example.org");
    // Adding stored the page into the receiver left each time.
    EXPECT_EQ(Names(), (std::vector<std::string>{"alice", "Mike", "Zoe"}));
    // The list is sorted without regard to case: alice, Mike, Zoe. A plain character comparison
    // would put alice last, since 'a' is 97 and 'M' is 77. The receiver just added becomes the
    // current one, here Zoe at index 2.
    EXPECT_EQ(Settings().EmailReceiverIndex, 2);
    EXPECT_TRUE(form_.EmailReceiverEdit->Enabled());

    // Zoe's address was typed after the last Add and is still just in the edit. Changing the
    // selection must store it before Mike's page is loaded, which the check on record 2 below
    // proves.
    form_.EmailReceiverListView->SetItemIndex(1);  // the user picks Mike
    EXPECT_EQ(Settings().EmailReceiverIndex, 1);
    EXPECT_EQ(form_.EmailReceiverEdit->Text(), "mike@example.org");
    EXPECT_EQ(Settings().EmailReceivers[2]->Address, "zoe@example.org");
    EXPECT_EQ(Settings().EmailReceivers[0]->Address, "alice@example.org");
    EXPECT_EQ(form_.EmailReceiverGroupBox->Caption(), "Mike ");

    // A receiver whose address field shows its placeholder has no address.
    form_.EmailReceiverEdit->SetText("\"To\" Address...");
    form_.EmailReceiverNameEdit->SetText("Mike");
    // Modify takes the name from the edit as well as the address, so the name is set to Mike again
    // to keep the record's name and place.
    editor_->Modify(nullptr);
    EXPECT_EQ(Settings().EmailReceivers[1]->Address, "");

    // Mike at index 1 is removed. Zoe moves from 2 to 1, takes over the selection, and her address
    // is loaded into the page.
    editor_->Delete(nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"alice", "Zoe"}));
    EXPECT_EQ(form_.EmailReceiverEdit->Text(), "zoe@example.org");
}

TEST_F(EmailReceiverListTest, TheTextsOfTheListAreItsOwn)
{
    Settings().WriteConfigurationToPanel();
    AddNamed("Mike", "");
    // The answer is queued before the step that raises the box, because the box is asked for
    // inside that call.
    dialogs_->ExpectMessageBox(idOk, "Email Receiver already exists");
    AddNamed("Mike", "");
    EXPECT_EQ(dialogs_->Calls().back().Caption, "Add Email Receiver Error");
    dialogs_->ExpectMessageBox(idOk, "Email Receiver Name not defined");
    // A name edit that still holds its placeholder counts as empty, so this is refused just as a
    // missing name would be.
    AddNamed("\"To\" Name...", "");
    // Both refused additions leave the records as they were, with a single Mike.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Mike"}));
}

}  // namespace
