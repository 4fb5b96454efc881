// The three lists kept in their list views (programs, swipe-card passphrases, key-pad codes) on the
// built main window, and the quiet flag on an editor of the test's own.
#include "ui/settings/simple_list_editor.h"
#include "dialog_script.h"

#include "test_support.h"
#include "toolkit/glyph_button.h"
#include "ui/main/corva_form.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

class SimpleListTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { form_ = new TCorvaForm; }
    static void TearDownTestSuite()
    {
        delete form_;
        form_ = nullptr;
    }
    void SetUp() override
    {
        dialogs_ = qvtest::InstallDialogScript(scope_);
    }
    void TearDown() override
    {
        qvtest::ExpectAllAnswered(*dialogs_);
        scope_.reset();
    }
    static TCorvaForm& Form() { return *form_; }
    static void Click(TControl* button) { button->OnClick(button); }
    static std::vector<std::string> Captions(TListView* list)
    {
        std::vector<std::string> captions;
        for (int i = 0; i < list->Count(); ++i)
            captions.push_back(list->Item(i)->Caption());
        return captions;
    }
    // The entries of a code list, whose rows show only the mask.
    static std::vector<std::string> Entries(TListView* list)
    {
        std::vector<std::string> entries;
        for (int i = 0; i < list->Count(); ++i) {
            EXPECT_EQ(list->Item(i)->Caption(), MaskedCaption);
            entries.push_back(MaskedEntry(*list->Item(i)));
        }
        return entries;
    }
    // The box expected next: its text, with the list's caption, error icon and OK only.
    void ExpectBox(const std::string& text) { dialogs_->ExpectMessageBox(idOk, text); }
    void CheckLastBox(const std::string& caption)
    {
        const TDialogCall call = dialogs_->Calls().back();
        EXPECT_EQ(call.Caption, caption);
        EXPECT_EQ(call.Icon, TMsgIcon::Error);
        EXPECT_EQ(call.Buttons, TMsgButtons::Ok);
    }

    TScriptedDialogs* dialogs_ = nullptr;
    std::unique_ptr<TScopedDialogs> scope_;

private:
    static TCorvaForm* form_;
};

TCorvaForm* SimpleListTest::form_ = nullptr;

TEST_F(SimpleListTest, CodesAreCheckedForLengthAndDuplicatesOnAddAndModify)
{
    struct Member
    {
        TListView* list;
        TEdit* edit;
        TControl* add;
        TControl* modify;
        TControl* remove;
        TCheckBox* enable;
        const char* tooShort;
        const char* wideTooShort;  // enough bytes, too few characters
        const char* addLength;
        const char* modifyLength;
        const char* duplicate;
        const char* caption;
    };
    TCorvaForm& f = Form();
    const Member members[] = {
        {f.SwipeCardCodeList, f.SwipeCardCodeEdit, f.AddSwipeCodeButton, f.ModifySwipeCodeButton,
         f.DeleteSwipeCodeButton, f.EnableSwipeCardCheckBox, " abcde ", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "Swipe Card Passphrase must be at least 6 characters long",
         "Swipe Card Passphrase must be at least 6 characters long", "Swipe Card code already exists",
         "Swipe Card Code Error"},
        {f.KeyPadCodeList, f.KeyPadCodeEdit, f.AddKeyPadCodeButton, f.ModifyKeyPadCodeButton,
         f.DeleteKeyPadCodeButton, f.EnableKeyPadCheckBox, "1234567", "\xC3\xA9\xC3\xA9\xC3\xA9",
         "Key Pad code must be exactly 6 characters long", "Key Pad code must be exactlyt 6 characters long",
         "Key Pad code already exists", "Key Pad Code Error"},
    };
    for (const Member& m : members) {
        SCOPED_TRACE(m.caption);
        m.list->Clear();
        m.enable->SetChecked(true);

        ExpectBox(m.addLength);
        m.edit->SetText(m.tooShort);
        Click(m.add);
        CheckLastBox(m.caption);
        ExpectBox(m.addLength);
        m.edit->SetText(m.wideTooShort);
        Click(m.add);
        ExpectBox(m.addLength);  // the placeholder is no entry
        m.edit->SetText(m.edit->Name() == "KeyPadCodeEdit" ? "Key Pad Pass Code..." : "Swipe Card Passphrase...");
        Click(m.add);

        m.edit->SetText(" 123456 ");
        Click(m.add);
        m.edit->SetText("ABCDEF");
        Click(m.add);
        EXPECT_EQ(Entries(m.list), (std::vector<std::string>{"123456", "ABCDEF"}));
        EXPECT_EQ(m.list->ItemIndex(), 1);
        EXPECT_TRUE(m.list->Item(1)->Checked());
        m.edit->SetText("abcdef");  // other letter case: another code
        Click(m.add);
        ExpectBox(m.duplicate);
        m.edit->SetText("123456");
        Click(m.add);
        CheckLastBox(m.caption);
        EXPECT_EQ(m.list->Count(), 3);

        // Modify: the selected item's own caption counts as a duplicate; the length box differs.
        m.list->SetItemIndex(0);
        EXPECT_EQ(m.edit->Text(), "123456");  // selection fills the field
        ExpectBox(m.duplicate);
        Click(m.modify);
        ExpectBox(m.modifyLength);
        m.edit->SetText(m.tooShort);
        Click(m.modify);
        m.edit->SetText("  ");  // ignored without a box
        Click(m.modify);
        m.edit->SetText("654321");
        Click(m.modify);
        EXPECT_EQ(Entries(m.list), (std::vector<std::string>{"654321", "ABCDEF", "abcdef"}));

        // Delete the selected entry; the last one gone clears the page's switch.
        Click(m.remove);
        EXPECT_EQ(Entries(m.list), (std::vector<std::string>{"ABCDEF", "abcdef"}));
        EXPECT_TRUE(m.enable->Checked());
        m.list->SetItemIndex(-1);
        Click(m.remove);  // nothing selected
        EXPECT_EQ(m.list->Count(), 2);
        for (int i : {1, 0}) {
            m.list->SetItemIndex(i);
            Click(m.remove);
        }
        EXPECT_EQ(m.list->Count(), 0);
        EXPECT_FALSE(m.enable->Checked());
    }
}

TEST_F(SimpleListTest, ProgramsMustBeExistingFiles)
{
    qvtest::TempDir dir;
    const std::string one = dir.File("one.sh");
    const std::string two = dir.File("two.sh");
    qvtest::WriteFile(one, "");
    qvtest::WriteFile(two, "");
    TCorvaForm& f = Form();
    f.RunProgramList->Clear();

    for (const char* ignored : {"", "  ", "Program to Run..."}) {
        f.RunProgramEdit->SetText(ignored);
        Click(f.AddRunProgramButton);
    }
    ExpectBox("Invalid File");
    f.RunProgramEdit->SetText(dir.File("missing.sh"));
    Click(f.AddRunProgramButton);
    CheckLastBox("Run Program Error");
    ExpectBox("Invalid File");
    f.RunProgramEdit->SetText(dir.Path());  // a folder is no program
    Click(f.AddRunProgramButton);

    f.RunProgramEdit->SetText(" " + one + " ");
    Click(f.AddRunProgramButton);
    ExpectBox("Program already exists");
    Click(f.AddRunProgramButton);
    f.RunProgramEdit->SetText(two);
    Click(f.ModifyRunProgramButton);
    EXPECT_EQ(Captions(f.RunProgramList), (std::vector<std::string>{two}));
}

TEST_F(SimpleListTest, AProgramEntryIsTheWholeTextNamingAnExistingFileInEitherLetterCase)
{
    qvtest::TempDir dir;
    const std::string lamp = dir.File("Lamp");
    qvtest::WriteFile(lamp, "");
    TCorvaForm& f = Form();
    f.RunProgramList->Clear();
    f.RunProgramEdit->SetText(lamp);
    Click(f.AddRunProgramButton);

    struct Row
    {
        std::string entry;
        std::string realFile;  // made before the entry is tried again; "" none
    };
    // Each is refused while its file is missing and accepted once a file of that whole name exists.
    const Row rows[] = {
        {dir.File("no folder/lamp"), ""},
        {lamp + " on", lamp + " on"},  // arguments are part of the name
        {dir.File("lamp"), dir.File("lamp")},  // names differ by letter case here
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        ExpectBox("Invalid File");
        f.RunProgramEdit->SetText(row.entry);
        Click(f.AddRunProgramButton);
        CheckLastBox("Run Program Error");
        if (row.realFile.empty())
            continue;
        qvtest::WriteFile(row.realFile, "");
        Click(f.AddRunProgramButton);
        EXPECT_EQ(Captions(f.RunProgramList).back(), row.entry);
    }
    EXPECT_EQ(Captions(f.RunProgramList), (std::vector<std::string>{lamp, lamp + " on", dir.File("lamp")}));

    // Modify with the selected program's own text unchanged.
    f.RunProgramList->SetItemIndex(0);
    ExpectBox("Program already exists");
    Click(f.ModifyRunProgramButton);
    // Delete keeps the text in the field.
    f.RunProgramList->SetItemIndex(1);
    Click(f.DeleteRunProgramButton);
    EXPECT_EQ(Captions(f.RunProgramList), (std::vector<std::string>{lamp, dir.File("lamp")}));
    EXPECT_EQ(f.RunProgramEdit->Text(), lamp + " on");
}

TEST(SimpleListEditor, TheQuietFlagHidesOnlyTheSilencedBoxes)
{
    auto scripted = std::make_unique<TScriptedDialogs>();
    TScriptedDialogs* dialogs = scripted.get();
    TScopedDialogs scope(std::move(scripted));
    QWidget window;
    auto* list = new TListView(&window, "List");
    auto* edit = new TEdit(&window, "Edit");
    bool quiet = true;
    TSimpleListRules rules;
    rules.Validate = [](const std::string& entry, bool) { return entry == "bad" ? "Bad" : ""; };
    rules.Duplicate = "Twice";
    rules.Caption = "Error";
    rules.AddSilenced = false;
    rules.ModifySilenced = true;
    TSimpleListEditor editor(list, edit, nullptr, rules, [&] { return quiet; });

    edit->SetText("good");
    editor.Add(nullptr);
    list->SetItemIndex(0);
    for (const char* text : {"bad", "good"}) {
        edit->SetText(text);
        editor.Modify(nullptr);  // silent while quiet, and nothing changes
    }
    EXPECT_TRUE(dialogs->Calls().empty());
    EXPECT_EQ(list->Item(0)->Caption(), "good");
    dialogs->ExpectMessageBox(idOk, "Bad").ExpectMessageBox(idOk, "Twice");
    for (const char* text : {"bad", "good"}) {
        edit->SetText(text);
        editor.Add(nullptr);  // Add's boxes here are never silenced
    }
    quiet = false;
    dialogs->ExpectMessageBox(idOk, "Twice");
    editor.Modify(nullptr);
    EXPECT_TRUE(dialogs->UnexpectedCalls().empty());
    EXPECT_EQ(dialogs->Pending(), 0u);
}

}  // namespace
