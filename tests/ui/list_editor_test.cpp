// The list-editor pattern against a small record list of the test's own: records with a name, an
// enabled flag and one value field on the page, written and read the way the settings records do.
#include "ui/settings/list_editor.h"
#include "dialog_script.h"

#include "toolkit/panel.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The controls the records read and write. SetUp creates them, and the fixture never deletes them
// itself.
struct FakePage
{
    TListView* List = nullptr;
    TEdit* NameEdit = nullptr;
    TEdit* ValueEdit = nullptr;
    TGroupBox* GroupBox = nullptr;
};

// Declared ahead because records point to their owner and the owner holds the records. For the
// same reason the two record methods are defined after both types.
struct FakeOwner;

// A record as the settings classes keep them: it writes its list item (adding it when its index
// is beyond the last) and, when current or alone, the page; it reads its name and flag from its
// own item and its value from the page.
struct FakeRecord
{
    // The way back to the page, the current index and the record list. It must be set before a
    // read or a write; NewRecord does so.
    FakeOwner* Owner = nullptr;
    // Position in both Records and the list view. The two have to agree, since a record finds its
    // item by this number alone.
    int Index = 0;
    std::string Name;
    bool Enabled = false;
    // Differs from the "value of ..." texts that Fill gives, so a test can tell a newly added
    // record from a filled one.
    std::string Value = "default";
    // Makes the write return false before it touches the list or the page.
    bool FailWrite = false;
    bool FailRead = false;

    // Compares what a user can change plus the position; the owner and the failure switches do not
    // count as a difference.
    bool operator!=(const FakeRecord& o) const
    {
        return Index != o.Index || Name != o.Name || Enabled != o.Enabled || Value != o.Value;
    }
    bool ReadConfigurationFromPanel();
    bool WriteConfigurationToPanel();
};

// Plays the part of a settings class: it owns the records, knows which one is current, and carries
// the switches with which tests provoke failures and silence message boxes.
struct FakeOwner
{
    FakePage* Page = nullptr;
    std::vector<std::unique_ptr<FakeRecord>> Records;
    // Index of the record whose values the page shows, or -1 when there is none.
    int Current = -1;
    bool Quiet = false;
    // Copied into a record when NewRecord makes it, so only records made while this is set fail to
    // write; those already there keep working.
    bool NextWriteFails = false;
    // Unlike NextWriteFails, looked up at each read, so it hits every record for as long as it is
    // set.
    bool ReadsFail = false;
    int ScrollTimerStarts = 0;

    // Rebuilds the list from nothing. After Clear no record finds its item, so each one appends
    // its own; the items come out right only if Records is in Index order. Results of the single
    // writes are not passed on.
    bool WritePage()
    {
        Page->List->Clear();
        for (auto& r : Records)
            r->WriteConfigurationToPanel();
        return true;
    }
};

// Name and flag come from the item, the value from the page, so this is meaningful only while the
// page shows this record. A forced failure leaves the record untouched, but an empty caption
// returns false after the fields have been overwritten: a caller that wants the old values back
// needs a copy.
bool FakeRecord::ReadConfigurationFromPanel()
{
    if (FailRead || Owner->ReadsFail)
        return false;
    if (TListItem* item = Owner->Page->List->Item(Index)) {
        Name = TrimText(item->Caption());
        Enabled = item->Checked();
    }
    Value = Owner->Page->ValueEdit->Text();
    return !Name.empty();
}

// Always updates the list item, but the page only for the current record, so that writing the
// others does not replace what is shown.
bool FakeRecord::WriteConfigurationToPanel()
{
    if (FailWrite)
        return false;
    TListView* list = Owner->Page->List;
    TListItem* item = list->Item(Index);
    // Add appends, so the new item lands at Index only when Index equals the item count: index 2
    // in a list of two items.
    if (!item)
        item = list->Add("");
    item->SetCaption(Name);
    item->SetChecked(Enabled);
    // The empty check covers a first record written before it is put into Records: its Index is 0
    // while Current is still -1, so the comparison alone would leave the page unwritten.
    if (Index == Owner->Current || Owner->Records.empty()) {
        Owner->Page->NameEdit->SetText(Name);
        Owner->Page->ValueEdit->SetText(Value);
    }
    return true;
}

// What TListEditor needs to know about its records. It holds only a pointer, so copies work on the
// same owner; Fill uses a temporary one to make records the same way the editor does.
struct FakeTraits
{
    using Record = FakeRecord;
    FakeOwner* Owner;

    std::vector<std::unique_ptr<FakeRecord>>& Records() { return Owner->Records; }
    int& CurrentIndex() { return Owner->Current; }
    // Gives the record its owner and index but does not put it into Records; the caller does that.
    std::unique_ptr<FakeRecord> NewRecord(int index)
    {
        auto r = std::make_unique<FakeRecord>();
        r->Owner = Owner;
        r->Index = index;
        r->FailWrite = Owner->NextWriteFails;
        return r;
    }
    std::string NameOf(const FakeRecord& r) { return r.Name; }
    void SetName(FakeRecord& r, const std::string& name) { r.Name = name; }
    // A reference, so that records can be renumbered after an insert, a move or a delete.
    int& IndexOf(FakeRecord& r) { return r.Index; }
    void SetEnabled(FakeRecord& r, bool on) { r.Enabled = on; }
    bool WriteOwnerPage() { return Owner->WritePage(); }
    bool EngineReady() { return true; }
    bool Quiet() { return Owner->Quiet; }
    // Only counts the starts, so a test can check them without a running timer.
    void StartScrollTimer() { ++Owner->ScrollTimerStarts; }
};

// Filled by position, so the order must match the fields of TListEditorTexts. "Thing Name..."
// stands in the name box when the list is empty, and Add treats it as no name at all; "Thing " is
// the group box caption for an empty list.
const TListEditorTexts Texts = {
    "Thing Name not defined", "Thing already exists", "Unable to write Thing configuration", "Add Thing Error",
    "Unable to read Thing configuration", "Thing Error", "Thing Name...", "Thing ",
    "TCorvaForm::AddThingButtonClick", "TCorvaForm::ModifyThingButtonClick", "TCorvaForm::DeleteThingButtonClick",
    "TCorvaForm::ThingListViewSelectItem", "TCorvaForm::ThingListViewMouseUp",
    {}, {}, {}, {}, {}, {}, {}, {},
};

// Works for a group box with or without a caption colour of its own. It has to be a template: if
// constexpr drops the branch that does not fit only when the type is a template parameter; in a
// plain function both branches would have to compile.
template <class Box>
TColor GroupBoxColor(Box* box)
{
    if constexpr (requires { box->CaptionColor(); })
        return box->CaptionColor();
    else
        return box->Color();
}

// Real controls in a shown window, with fake records behind them. Tests either call the editor's
// handlers directly or send mouse and key events to the list, and then compare records, items and
// page.
class ListEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window_ = std::make_unique<QWidget>();
        window_->resize(300, 400);
        page_.List = new TListView(window_.get(), "ThingListView");
        page_.List->SetCheckBoxes(true);
        page_.List->SetBounds(0, 0, 300, 200);
        page_.NameEdit = new TEdit(window_.get(), "ThingNameEdit");
        page_.NameEdit->SetBounds(0, 210, 300, 20);
        page_.GroupBox = new TGroupBox(window_.get(), "ThingGroupBox", "Thing ");
        page_.GroupBox->SetBounds(0, 240, 300, 100);
        page_.ValueEdit = new TEdit(page_.GroupBox, "ThingValueEdit");
        page_.ValueEdit->SetBounds(10, 30, 200, 20);
        // The records reach the controls through this pointer, so it is set before anything is
        // written or the editor is made.
        owner_.Page = &page_;
        editor_ = std::make_unique<TListEditor<FakeTraits>>(
            FakeTraits{&owner_}, TListEditorControls{page_.List, page_.NameEdit, page_.GroupBox}, Texts);
        editor_->Install(&addButton_, &modifyButton_, &deleteButton_);
        // Shown and laid out before any test clicks, because ClickRow relies on real row
        // positions.
        window_->show();
        QApplication::processEvents();
        dialogs_ = qvtest::InstallDialogScript(scope_);
    }
    // Every queued answer must have been used, which is checked while the script is still
    // installed. The editor goes before the window because it holds pointers to controls inside
    // it.
    void TearDown() override
    {
        qvtest::ExpectAllAnswered(*dialogs_);
        scope_.reset();
        editor_.reset();
        window_.reset();
    }

    // Records with these names, written as a settings class fills the page; the first is current.
    void Fill(const std::vector<std::string>& names, int current = 0)
    {
        // Clearing the list and setting its index would otherwise run the editor's selection
        // handler on half-filled records. The guard holds until Fill returns.
        TEventGuard<TLVSelectItemEvent> quiet(page_.List->OnSelectItem);
        owner_.Records.clear();
        for (size_t i = 0; i < names.size(); ++i) {
            auto r = FakeTraits{&owner_}.NewRecord(static_cast<int>(i));
            r->Name = names[i];
            // The value names its record, so a value that ends up in the wrong record shows at
            // once.
            r->Value = "value of " + names[i];
            owner_.Records.push_back(std::move(r));
        }
        // Set before WritePage, because a record writes the page only when its index is the
        // current one.
        owner_.Current = names.empty() ? -1 : current;
        owner_.WritePage();
        // WritePage has cleared the list and the selection with it, so the current item is
        // selected again last.
        page_.List->SetItemIndex(owner_.Current);
    }

    // Records and items agree: same names in the same order, indexes their positions.
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        EXPECT_EQ(page_.List->Count(), static_cast<int>(owner_.Records.size()));
        for (size_t i = 0; i < owner_.Records.size(); ++i) {
            EXPECT_EQ(owner_.Records[i]->Index, static_cast<int>(i));
            // A missing item is skipped here; the count check above has already reported it.
            if (TListItem* item = page_.List->Item(static_cast<int>(i))) {
                EXPECT_EQ(item->Caption(), owner_.Records[i]->Name);
            }
            names.push_back(owner_.Records[i]->Name);
        }
        return names;
    }

    // Takes only a valid index: -1, as Current is for an empty list, would turn into a huge
    // position. Tests check the record count or names first where the index may be off.
    FakeRecord& Record(int i) { return *owner_.Records[static_cast<size_t>(i)]; }

    // Clicks the middle of a row: with rows 20 high, row 2 is hit at y = 50. At x = 10 the click
    // lands on the check box, at x = 150 on the caption. Qt scroll areas receive the mouse on
    // their viewport, so the event goes there and not to the list widget. The list must not be
    // scrolled.
    void ClickRow(int row, bool onCheckBox = false)
    {
        QWidget* viewport = page_.List->Widget()->findChild<QWidget*>("qt_scrollarea_viewport");
        const int y = row * page_.List->RowHeight() + page_.List->RowHeight() / 2;
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(onCheckBox ? 10 : 150, y));
    }

    std::unique_ptr<QWidget> window_;
    FakePage page_;
    FakeOwner owner_;
    // The buttons have no parent, so the fixture itself owns them; they only need to exist for
    // Install.
    TPanel addButton_{nullptr, "AddThingButton"};
    TPanel modifyButton_{nullptr, "ModifyThingButton"};
    TPanel deleteButton_{nullptr, "DeleteThingButton"};
    std::unique_ptr<TListEditor<FakeTraits>> editor_;
    // Used to queue answers and look at the calls; not to be used once scope_ is reset.
    TScriptedDialogs* dialogs_ = nullptr;
    std::unique_ptr<TScopedDialogs> scope_;
};

TEST_F(ListEditorTest, AddPutsTheRecordInNameOrderAndMakesItCurrent)
{
    // Here current is the index at which the added record must land, which is also the record the
    // page then shows. For "B" added to "b" that is 1: the two are equal in the ordering, so the
    // new one goes behind.
    struct Case
    {
        std::vector<std::string> before;
        std::string added;
        std::vector<std::string> after;
        int current;
    };
    const Case cases[] = {
        {{}, "solo", {"solo"}, 0},                                 // into an empty list
        {{"b", "d"}, "a", {"a", "b", "d"}, 0},                     // first
        {{"b", "d"}, "c", {"b", "c", "d"}, 1},                     // middle
        {{"b", "d"}, "e", {"b", "d", "e"}, 2},                     // last
        {{"b", "D"}, "c", {"b", "c", "D"}, 1},                     // order ignores case
        {{"b"}, "B", {"b", "B"}, 1},                               // duplicates compare with case
        {{"apple"}, "  pear \t", {"apple", "pear"}, 1},            // the name is trimmed
        {{"apple"}, "pe\r\nar\tl", {"apple", "pearl"}, 1},         // pasted line breaks and tabs go
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.added);
        Fill(c.before);
        page_.NameEdit->SetText(c.added);
        editor_->Add(nullptr);
        // The record that is left keeps its name, although the name box already holds the new one:
        // Add takes that text for the new record only.
        EXPECT_EQ(Names(), c.after);
        EXPECT_EQ(owner_.Current, c.current);
        EXPECT_EQ(page_.List->ItemIndex(), c.current);
        EXPECT_EQ(Record(c.current).Value, "default");  // the page shows the new record
        EXPECT_EQ(page_.ValueEdit->Text(), "default");
        // The name box shows the name as stored, not as typed: "  pear \t" becomes "pear".
        EXPECT_EQ(page_.NameEdit->Text(), RecordName(c.added));
        EXPECT_EQ(page_.GroupBox->Caption(), RecordName(c.added) + " ");
        EXPECT_EQ(GroupBoxColor(page_.GroupBox), ListActiveColor);
        EXPECT_TRUE(page_.ValueEdit->Enabled());
    }
    // One start for each of the eight cases.
    EXPECT_EQ(owner_.ScrollTimerStarts, 8);
}

TEST_F(ListEditorTest, AddStoresThePageIntoTheRecordItLeaves)
{
    // The second record, "d", is current. Adding "a" moves it from index 1 to 2, and the edit has
    // to move with it, while "b" keeps its own value.
    Fill({"b", "d"}, 1);
    page_.ValueEdit->SetText("edited");
    page_.NameEdit->SetText("a");
    editor_->Add(nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "d"}));
    EXPECT_EQ(Record(2).Value, "edited");
    EXPECT_EQ(Record(1).Value, "value of b");
}

// A refused Add changes neither the records nor the current index. Quiet hides the box for a
// duplicate but does not let the duplicate in.
TEST_F(ListEditorTest, AddRefusesAMissingNameAlwaysAndADuplicateUnlessQuiet)
{
    struct Case
    {
        std::string name;
        bool quiet;
        const char* box;  // nullptr: none
    };
    const Case cases[] = {
        {"", false, "Thing Name not defined"},
        {" \t ", false, "Thing Name not defined"},
        {"Thing Name...", false, "Thing Name not defined"},
        {"", true, "Thing Name not defined"},  // never silenced
        {"b", false, "Thing already exists"},
        {" b ", false, "Thing already exists"},
        {"b", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (c.quiet ? " quiet" : ""));
        Fill({"a", "b"});
        owner_.Quiet = c.quiet;
        // The call log grows over all cases, so each case compares with the count it started from.
        const size_t calls = dialogs_->Calls().size();
        // Queued before Add runs, because the box is answered from inside that call.
        if (c.box)
            dialogs_->ExpectMessageBox(idOk, c.box);
        page_.NameEdit->SetText(c.name);
        editor_->Add(nullptr);
        EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(owner_.Current, 0);
        ASSERT_EQ(dialogs_->Calls().size(), calls + (c.box ? 1 : 0));
        if (c.box) {
            const TDialogCall call = dialogs_->Calls().back();
            EXPECT_EQ(call.Text, c.box);
            EXPECT_EQ(call.Caption, "Add Thing Error");
            EXPECT_EQ(call.Icon, TMsgIcon::Error);
            EXPECT_EQ(call.Buttons, TMsgButtons::Ok);
        }
    }
}

// A record that cannot be written is taken out again, from the records and from the list. Names()
// checks both. Quiet suppresses only the box, not the undoing.
TEST_F(ListEditorTest, AFailingWriteLeavesRecordsAndItemsAsTheyWere)
{
    for (const bool quiet : {false, true}) {
        for (const std::vector<std::string>& before :
             {std::vector<std::string>{}, {"a"}, {"a", "b", "c"}}) {
            SCOPED_TRACE(before.size());
            Fill(before);
            owner_.Quiet = quiet;
            // Only the record that Add makes now fails; the ones from Fill can still be written
            // when the old state is restored.
            owner_.NextWriteFails = true;
            if (!quiet)
                dialogs_->ExpectMessageBox(idOk, "Unable to write Thing configuration");
            page_.NameEdit->SetText("new");
            editor_->Add(nullptr);
            owner_.NextWriteFails = false;
            EXPECT_EQ(Names(), before);
            // The current index returns as well: -1 for the empty list, otherwise the first
            // record, as Fill left it.
            EXPECT_EQ(owner_.Current, before.empty() ? -1 : 0);
            if (!quiet) {
                // A failed write offers Ok and Cancel, whereas a refused name has only Ok.
                EXPECT_EQ(dialogs_->Calls().back().Buttons, TMsgButtons::OkCancel);
                EXPECT_EQ(dialogs_->Calls().back().Caption, "Add Thing Error");
            }
        }
    }
}

// The renamed record is sorted in anew and the current index follows it: "a" renamed to "z" goes
// from 0 to 2. Unlike Add, Modify accepts a name that another record already has.
TEST_F(ListEditorTest, ModifyRenamesTheCurrentRecordAndKeepsItCurrentInItsNewPlace)
{
    struct Case
    {
        int current;
        std::string name;
        std::vector<std::string> after;
        int nowCurrent;
    };
    const Case cases[] = {
        {0, "z", {"b", "c", "z"}, 2},   // first to last
        {2, "0", {"0", "a", "b"}, 0},   // last to first
        {1, "bb", {"a", "bb", "c"}, 1}, // middle stays
        {1, "a", {"a", "a", "c"}, 1},   // a duplicate is taken; equal names keep their order
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fill({"a", "b", "c"}, c.current);
        // Typed before the rename, so the value must be stored and travel with the record to its
        // new place.
        page_.ValueEdit->SetText("changed");
        page_.NameEdit->SetText(c.name);
        editor_->Modify(nullptr);
        EXPECT_EQ(Names(), c.after);
        EXPECT_EQ(owner_.Current, c.nowCurrent);
        EXPECT_EQ(page_.List->ItemIndex(), c.nowCurrent);
        EXPECT_EQ(Record(c.nowCurrent).Value, "changed");
    }
}

TEST_F(ListEditorTest, ModifyOnAOneItemListAndWithAFailingRead)
{
    // With a single record there is nothing to sort, but the group box caption must still follow
    // the new name.
    Fill({"only"});
    page_.NameEdit->SetText("renamed");
    editor_->Modify(nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"renamed"}));
    EXPECT_EQ(page_.GroupBox->Caption(), "renamed ");

    // An empty name is taken by the item, but a record without a name does not read.
    Fill({"a", "b"}, 1);
    dialogs_->ExpectMessageBox(idOk, "Unable to read Thing configuration");
    page_.NameEdit->SetText("  ");
    editor_->Modify(nullptr);
    // The caption must be back too, not only the record's name, because Names() compares the two.
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));

    // A read that fails outright leaves name and value as they were, with or without the box.
    for (const bool quiet : {false, true}) {
        Fill({"a", "b"}, 1);
        owner_.Quiet = quiet;
        owner_.ReadsFail = true;
        if (!quiet)
            dialogs_->ExpectMessageBox(idOk, "Unable to read Thing configuration");
        page_.ValueEdit->SetText("lost");
        page_.NameEdit->SetText("c");
        editor_->Modify(nullptr);
        owner_.ReadsFail = false;
        EXPECT_EQ(Record(1).Value, "value of b");
        EXPECT_EQ(owner_.Records.size(), 2u);
        if (!quiet) {
            EXPECT_EQ(dialogs_->Calls().back().Caption, "Thing Error");
            EXPECT_EQ(dialogs_->Calls().back().Buttons, TMsgButtons::OkCancel);
        }
    }
}

TEST_F(ListEditorTest, ModifyAndDeleteNeedASelectedItem)
{
    Fill({"a", "b"});
    {
        // Takes the selection away without telling the editor: Current stays 0 while no item is
        // selected. Modify and Delete must go by the list's selection, and so do nothing.
        TEventGuard<TLVSelectItemEvent> quiet(page_.List->OnSelectItem);
        page_.List->SetItemIndex(-1);
    }
    page_.NameEdit->SetText("z");
    editor_->Modify(nullptr);
    editor_->Delete(nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
}

// After a delete the record now at the selected index becomes current; when the last one goes, the
// index steps back by one, from 2 to 1.
TEST_F(ListEditorTest, DeleteRemovesTheSelectedRecordAndShowsTheOneNowCurrent)
{
    struct Case
    {
        std::vector<std::string> before;
        int selected;
        std::vector<std::string> after;
        int current;
    };
    const Case cases[] = {
        {{"a", "b", "c"}, 0, {"b", "c"}, 0},  // first: index 0 now shows the former second
        {{"a", "b", "c"}, 1, {"a", "c"}, 1},  // middle
        {{"a", "b", "c"}, 2, {"a", "b"}, 1},  // last: the one before becomes current
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        Fill(c.before, c.selected);
        editor_->Delete(nullptr);
        EXPECT_EQ(Names(), c.after);
        EXPECT_EQ(owner_.Current, c.current);
        EXPECT_EQ(page_.List->ItemIndex(), c.current);
        EXPECT_EQ(page_.NameEdit->Text(), c.after[static_cast<size_t>(c.current)]);
        // The page must have been rewritten from the record now current, not just the index
        // changed.
        EXPECT_EQ(page_.ValueEdit->Text(), "value of " + c.after[static_cast<size_t>(c.current)]);
    }
}

TEST_F(ListEditorTest, DeletingTheOnlyRecordEmptiesThePage)
{
    Fill({"only"});
    editor_->Delete(nullptr);
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(owner_.Current, -1);
    // The prompt text is back in the name box; Add would refuse it as a missing name.
    EXPECT_EQ(page_.NameEdit->Text(), "Thing Name...");
    EXPECT_EQ(page_.GroupBox->Caption(), "Thing ");
    EXPECT_EQ(GroupBoxColor(page_.GroupBox), ListEmptyColor);
    EXPECT_FALSE(page_.ValueEdit->Enabled());
    EXPECT_FALSE(page_.GroupBox->Enabled());

    // And Add brings it back to life.
    page_.NameEdit->SetText("again");
    // The controls were disabled when the list became empty, so Add has to enable them again.
    editor_->Add(nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"again"}));
    EXPECT_TRUE(page_.ValueEdit->Enabled());
}

TEST_F(ListEditorTest, DeleteWaitsWhileItemsAndRecordsDisagree)
{
    Fill({"a", "b"});
    // An item without a record: three items against two records. Positions no longer say which
    // record belongs to which item, so Delete must leave everything alone.
    page_.List->Add("stray");
    editor_->Delete(nullptr);
    EXPECT_EQ(owner_.Records.size(), 2u);
}

TEST_F(ListEditorTest, SelectingByClickOrKeyStoresThePageAndShowsTheChosenRecord)
{
    Fill({"a", "b", "c"});
    page_.ValueEdit->SetText("a edited");
    page_.NameEdit->SetText("a2");  // a name typed but not yet taken renames the record left
    // Leaving "a" first takes the name box into item 0, then reads the record from item and page;
    // only then is "c" shown.
    ClickRow(2);
    EXPECT_EQ(owner_.Current, 2);
    EXPECT_EQ(Record(0).Value, "a edited");
    EXPECT_EQ(Record(0).Name, "a2");
    EXPECT_EQ(page_.List->Item(0)->Caption(), "a2");
    EXPECT_EQ(page_.ValueEdit->Text(), "value of c");
    EXPECT_EQ(page_.GroupBox->Caption(), "c ");

    // Key events need the focus. Up moves the selection from row 2 to row 1 and takes the same
    // path as a click.
    page_.List->SetFocus();
    QTest::keyClick(page_.List->Widget(), Qt::Key_Up);
    EXPECT_EQ(owner_.Current, 1);
    EXPECT_EQ(page_.ValueEdit->Text(), "value of b");
    EXPECT_EQ(Record(2).Value, "value of c");  // read back unchanged
}

TEST_F(ListEditorTest, SelectionIgnoresTheSelectedFlagAndTheCurrentItem)
{
    Fill({"a", "b"});
    // Typed only into the page. As long as no other item is chosen it must neither be stored nor
    // be overwritten.
    page_.ValueEdit->SetText("kept on the page");
    // A deselect of the current item, and a select of it: nothing is read or written.
    editor_->SelectItem(nullptr, page_.List->Item(0), false);
    editor_->SelectItem(nullptr, page_.List->Item(0), true);
    EXPECT_EQ(Record(0).Value, "value of a");
    EXPECT_EQ(page_.ValueEdit->Text(), "kept on the page");
    // The flag is not looked at: an event for another item moves there either way.
    editor_->SelectItem(nullptr, page_.List->Item(1), false);
    // Moving to another item does store the text, even though the event says deselected.
    EXPECT_EQ(owner_.Current, 1);
    EXPECT_EQ(Record(0).Value, "kept on the page");
}

// No message box is expected here, unlike in Modify. The selection moves on all the same, the page
// then shows "b", and the typed text is gone.
TEST_F(ListEditorTest, AFailingReadOnSelectionDropsThePageEditsSilently)
{
    Fill({"a", "b"});
    owner_.ReadsFail = true;
    page_.ValueEdit->SetText("dropped");
    ClickRow(1);
    owner_.ReadsFail = false;
    EXPECT_EQ(owner_.Current, 1);
    EXPECT_EQ(Record(0).Value, "value of a");
}

TEST_F(ListEditorTest, ACheckBoxClickEnablesARecordThatIsNotCurrentAtOnce)
{
    Fill({"a", "b"});
    // The record is not on the page, so no later read of the page would pick up its flag; it has
    // to be stored at once.
    ClickRow(1, true);
    EXPECT_TRUE(page_.List->Item(1)->Checked());
    EXPECT_TRUE(Record(1).Enabled);
    EXPECT_EQ(owner_.Current, 0);  // the click on the box does not select

    ClickRow(0, true);
    EXPECT_TRUE(page_.List->Item(0)->Checked());
    EXPECT_FALSE(Record(0).Enabled);  // stored at the next read of the page
    // Leaving record 0 reads it back, and the read takes the flag from its item.
    ClickRow(1);
    EXPECT_TRUE(Record(0).Enabled);
}

// Layout leaves the records alone: an edit typed into the current record's fields survives the list
// being resized and its page hidden and shown, and the next selection stores it.
TEST_F(ListEditorTest, ATypedEditSurvivesResizeAndPageSwitches)
{
    Fill({"a", "b"});
    page_.ValueEdit->SetText("typed");
    page_.List->SetBounds(0, 0, 280, 180);
    QApplication::processEvents();
    window_->hide();
    // Resized once while shown and once while hidden. The list stays wide and high enough for
    // ClickRow to hit row 1 at x = 150.
    page_.List->SetBounds(0, 0, 260, 150);
    window_->show();
    QApplication::processEvents();
    EXPECT_EQ(page_.ValueEdit->Text(), "typed");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
    ClickRow(1);
    EXPECT_EQ(Record(0).Value, "typed");
}

// Deleting a record other than the current one keeps the current record's page edits.
TEST_F(ListEditorTest, DeleteReadsThePendingEditOfTheRecordThatStaysCurrent)
{
    // "c" is current and has an unsaved edit, while the guarded block below selects "a" without
    // moving Current. The record to delete and the record on the page are then two different ones.
    Fill({"a", "b", "c"}, 2);
    page_.ValueEdit->SetText("typed");
    {
        TEventGuard<TLVSelectItemEvent> quiet(page_.List->OnSelectItem);
        page_.List->SetItemIndex(0);
    }
    editor_->Delete(nullptr);
    // An assert, because Record(1) below needs two records. "c" has moved from index 2 to 1 and
    // must have taken the typed value with it.
    ASSERT_EQ(owner_.Records.size(), 2u);
    EXPECT_EQ(Record(1).Name, "c");
    EXPECT_EQ(Record(1).Value, "typed");
}

}  // namespace
