// The main window as the handlers and settings address it: every fact of the window and its pages
// (name, kind, page, caption, hint and first state) against the form as it is built and shown.
#include "ui/main/control_table.h"
#include "ui/main/corva_form.h"
#include "ui/shown_form_fixture.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Compares a table of expected facts with the live form, one named object at a time. The first
// test walks the table, finds each object by name and hands the pair to Differences, which reads
// the object back through ShownText, ShownHint and PageOf and returns mismatches as text. The
// second goes the other way, from built names and layout places back to the table, so neither side
// can hold an entry the other lacks. The last two check a handful of controls against literal
// values, then the title strip and tutorial button of the settings pages. The tests only read the
// form.
class WindowFactsTest : public ShownFormTest<WindowFactsTest>
{
};

// Matches K and any class derived from it, and is false for a null object. A fact naming a base
// kind therefore still passes when the object is of a derived kind.
template <class K>
bool Is(TObject* object)
{
    return dynamic_cast<K*>(object) != nullptr;
}

// Maps the kind name in a fact to a run-time type test. A kind used in the table needs an entry
// here, since Differences reports an unlisted kind as a mismatch. The entries inside the
// conditional blocks exist only when the build has those features.
const std::map<std::string, std::function<bool(TObject*)>>& KindChecks()
{
    static const std::map<std::string, std::function<bool(TObject*)>> checks = {
        {"TPanel", Is<TPanel>},
        {"TLabel", Is<TLabel>},
        {"TEdit", Is<TEdit>},
        {"TMemo", Is<TMemo>},
        {"TCheckBox", Is<TCheckBox>},
        {"TRadioButton", Is<TRadioButton>},
        {"TRadioGroup", Is<TRadioGroup>},
        {"TComboBox", Is<TComboBox>},
        {"TGroupBox", Is<TGroupBox>},
        {"TScrollBox", Is<TScrollBox>},
        {"TListView", Is<TListView>},
        {"TStringGrid", Is<TStringGrid>},
        {"TCorvaStringGrid", Is<TCorvaStringGrid>},
        {"TTrackBar", Is<TTrackBar>},
        {"TUpDown", Is<TUpDown>},
        {"TDateTimePicker", Is<TDateTimePicker>},
        {"TGlyphButton", Is<TGlyphButton>},
        {"THeaderButton", Is<THeaderButton>},
        {"TLed", Is<TLed>},
        {"TTitleBarPanel", Is<TTitleBarPanel>},
        {"TCustomTitleBar", Is<TCustomTitleBar>},
        {"TStatusLine", Is<TStatusLine>},
        {"TCustomCanvasFrame", Is<TCustomCanvasFrame>},
        {"TTimer", Is<TTimer>},
        {"TOpenDialog", Is<TOpenDialog>},
        {"TSaveDialog", Is<TSaveDialog>},
        {"TVLDSCapture", Is<TVLDSCapture>},
        {"TVLGenericGen", Is<TVLGenericGen>},
        {"TVLGenericFilter", Is<TVLGenericFilter>},
        {"TVLRotate", Is<TVLRotate>},
        {"TVLDSVideoLogger", Is<TVLDSVideoLogger>},
        {"TVLMotionDetect", Is<TVLMotionDetect>},
#if QV_HAVE_IMAGE
        {"TImageControl", Is<TImageControl>},
#endif
#if QV_HAVE_IMAGE_LIST
        {"TImageList", Is<TImageList>},
#endif
#if QV_HAVE_TRAY
        {"TMenuItem", Is<TMenuItem>},
        {"TPopupMenu", Is<TPopupMenu>},
        {"TTrayIcon", Is<TTrayIcon>},
#endif
    };
    return checks;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    // The separator depends on the text so far, not on the position, so empty leading lines
    // vanish: "", "A", "B" gives "A\nB", while "A", "", "B" keeps its blank line.
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

// The text a fact gives a control, read back from the control: its caption, an edit's text, the
// lines of a list (a radio group's caption first), a title strip's caption and subtitle.
std::string ShownText(TObject* object)
{
    // The first cast that succeeds decides the text, so a class derived from another one tested
    // here has to come before its base. A strip without a subtitle gives its caption alone, with
    // no trailing line break.
    if (auto* title = dynamic_cast<TTitleBarPanel*>(object))
        return title->Subtitle().empty() ? title->Caption() : title->Caption() + "\n" + title->Subtitle();
    if (auto* bar = dynamic_cast<TCustomTitleBar*>(object))
        return bar->Caption();
    if (auto* panel = dynamic_cast<TPanel*>(object))
        return panel->Caption();
    if (auto* label = dynamic_cast<TLabel*>(object))
        return label->Caption();
    if (auto* edit = dynamic_cast<TEdit*>(object))
        return edit->Text();
    if (auto* memo = dynamic_cast<TMemo*>(object))
        return memo->Text();
    if (auto* check = dynamic_cast<TCheckBox*>(object))
        return check->Caption();
    if (auto* radio = dynamic_cast<TRadioButton*>(object))
        return radio->Caption();
    if (auto* button = dynamic_cast<TGlyphButton*>(object))
        return button->Caption();
    if (auto* header = dynamic_cast<THeaderButton*>(object))
        return header->Caption();
    if (auto* group = dynamic_cast<TGroupBox*>(object))
        return group->Caption();
    // The item list is compared, not the entry currently selected.
    if (auto* combo = dynamic_cast<TComboBox*>(object))
        return Joined(combo->Items());
    if (auto* radios = dynamic_cast<TRadioGroup*>(object)) {
        std::vector<std::string> lines = radios->Items();
        // The caption goes in front of the items; when it is empty, Joined drops it and the text
        // starts with the first item.
        lines.insert(lines.begin(), radios->Caption());
        return Joined(lines);
    }
#if QV_HAVE_TRAY
    if (auto* item = dynamic_cast<TMenuItem*>(object))
        return item->Caption();
#endif
    // Kinds without a branch above read as empty, so a fact that gives such an object a text is
    // reported as a difference.
    return "";
}

std::string ShownHint(TObject* object)
{
    if (auto* control = dynamic_cast<TControl*>(object))
        return control->Hint();
#if QV_HAVE_TRAY
    if (auto* item = dynamic_cast<TMenuItem*>(object))
        return item->Hint();
    if (auto* tray = dynamic_cast<TTrayIcon*>(object))
        return tray->Hint();
#endif
    // Objects that carry no hint, such as a timer that is not a control, match only a fact with an
    // empty hint.
    return "";
}

// The settings page a control sits on, "" for the window itself.
std::string PageOf(TControl* control)
{
    // The walk starts at the parent, so a page directly in the scroll box gets "" for itself, not
    // its own name.
    for (TControl* up = control->Parent(); up; up = up->Parent()) {
        const std::string name = up->Name();
        // "Config" and "GroupBox" take 14 characters together, so more than 14 demands something
        // between them: "ConfigRunGroupBox" passes, "ConfigGroupBox" does not. The length test
        // also has to precede the subtraction of 8. The check on the parent's name keeps a
        // similarly named group box nested inside a page from being taken for the page.
        if (name.rfind("Config", 0) == 0 && name.size() > 14 && name.compare(name.size() - 8, 8, "GroupBox") == 0 &&
            up->Parent() && up->Parent()->Name() == "ConfigPageScrollBox")
            return name;
    }
    return "";
}

// Every way the built object differs from its fact, one line each.
std::vector<std::string> Differences(const TControlFact& fact, TObject* object)
{
    std::vector<std::string> out;
    auto differ = [&](const std::string& what, const std::string& built, const std::string& wanted) {
        if (built != wanted)
            out.push_back(what + " is \"" + built + "\", the fact says \"" + wanted + "\"");
    };
    // The rf bits arrive here converted to bool, so any nonzero mask result counts as set.
    auto flag = [&](const std::string& what, bool built, bool wanted) {
        if (built != wanted)
            out.push_back(what + (built ? " is set" : " is not set") + ", the fact says the opposite");
    };
    // A wrong or unlisted kind adds a line but does not stop the comparison; the checks below go
    // by the object's real type, not by the kind the fact names.
    const auto check = KindChecks().find(fact.Kind);
    if (check == KindChecks().end() || !check->second(object))
        out.push_back(std::string("is no ") + fact.Kind);
    // The lists of a few combo boxes (the camera makes and models) are the form's own tables, filled
    // when it is built; their facts give no items.
    if (!(dynamic_cast<TComboBox*>(object) && !*fact.Text))
        differ("the caption", ShownText(object), fact.Text);
    differ("the hint", ShownHint(object), fact.Hint);
    if (auto* control = dynamic_cast<TControl*>(object)) {
        differ("the page", PageOf(control), fact.Page);
        // The flags record departures from the default, hence the negation: a fact with no flags
        // expects a control that is both enabled and visible.
        flag("Enabled", control->Enabled(), !(fact.Flags & rfDisabled));
        flag("Visible", control->Visible(), !(fact.Flags & rfHidden));
    }
#if QV_HAVE_TRAY
    if (auto* item = dynamic_cast<TMenuItem*>(object)) {
        flag("Enabled", item->Enabled(), !(fact.Flags & rfDisabled));
        flag("Visible", item->Visible(), !(fact.Flags & rfHidden));
    }
#endif
    if (auto* box = dynamic_cast<TCheckBox*>(object))
        flag("Checked", box->Checked(), fact.Flags & rfChecked);
    if (auto* radio = dynamic_cast<TRadioButton*>(object))
        flag("Checked", radio->Checked(), fact.Flags & rfChecked);
    if (auto* edit = dynamic_cast<TEdit*>(object))
        flag("the password mask", edit->PasswordChar() == '*', fact.Flags & rfPassword);
    // An editable combo box is one with the csDropDown style; any other style counts as not
    // accepting typed text.
    if (auto* combo = dynamic_cast<TComboBox*>(object))
        flag("typing", combo->Style() == TComboBoxStyle::csDropDown, fact.Flags & rfEditable);
    if (auto* picker = dynamic_cast<TDateTimePicker*>(object))
        flag("the time kind", picker->Kind() == TDateTimeKind::dtkTime, fact.Flags & rfTime);
    // For a track bar the fact's Interval holds the upper end of the range, and the lower end must
    // be 0: an Interval of 100 expects "0..100".
    if (auto* track = dynamic_cast<TTrackBar*>(object)) {
        differ("the position", std::to_string(track->Position()), std::to_string(fact.Position));
        differ("the range", std::to_string(track->Min()) + ".." + std::to_string(track->Max()),
               "0.." + std::to_string(fact.Interval));
    }
    // Here Interval is the timer's own interval. The timer must be stopped on the shown form
    // whatever the fact's flags say.
    if (auto* timer = dynamic_cast<TTimer*>(object)) {
        differ("the interval", std::to_string(timer->Interval()), std::to_string(fact.Interval));
        flag("Enabled", timer->Enabled(), false);
    }
    return out;
}

}  // namespace

TEST_F(WindowFactsTest, EveryFactHoldsOnTheShownForm)
{
    // Guards against a pass with nothing checked: an empty or badly shortened table would leave
    // the loop with little or nothing to compare.
    ASSERT_GT(MainWindowFacts().size(), 700u);
    for (const TControlFact& fact : MainWindowFacts()) {
        TObject* object = Form().FindComponent(fact.Name);
        // A missing object gets this single failure; going on with null would add a string of
        // misleading differences for the same name.
        if (!object) {
            ADD_FAILURE() << fact.Name << " was not built";
            continue;
        }
        for (const std::string& difference : Differences(fact, object))
            ADD_FAILURE() << fact.Name << ": " << difference;
    }
}

TEST_F(WindowFactsTest, EveryBuiltObjectHasItsFactAndEveryPlaceItsControl)
{
    std::map<std::string, const TControlFact*> facts;
    // emplace keeps the first entry and returns false for a repeated name, which is how duplicates
    // show. Only the names are used afterwards; the stored pointers are not followed.
    for (const TControlFact& fact : MainWindowFacts())
        EXPECT_TRUE(facts.emplace(fact.Name, &fact).second) << fact.Name << " has two facts";
    for (const std::string& name : Form().ComponentNames())
        EXPECT_TRUE(facts.count(name)) << name << " is built without a fact";
    for (const TControlPlace& place : MainWindowLayout()) {
        const auto found = facts.find(place.Name);
        // A place without a fact ends the test at once, so later places go unchecked in that run.
        ASSERT_NE(found, facts.end()) << place.Name << " is placed without a fact";
        // The cast gives null both for a name that was not built and for an object that is not a
        // control, so either case fails.
        EXPECT_NE(dynamic_cast<TControl*>(Form().FindComponent(place.Name)), nullptr) << place.Name;
    }
}

// The controls the handlers, settings and page switching address by name, with the texts a user
// reads: a row here would have caught each control that was missing or run together.
TEST_F(WindowFactsTest, NamedControlsStandOnTheirPagesWithTheirTexts)
{
    struct Case
    {
        const char* name;
        const char* page;
        const char* caption;
        const char* hint;
    };
    // An empty page means the control sits on no settings page. The doubled backslashes in some
    // hints make the expected text a literal backslash followed by n, not a line break.
    const Case cases[] = {
        {"ShutdownButton", "ConfigGeneralGroupBox", "Shutdown", "Shutdown Computer"},
        {"ImageFolderButton", "", "", "Select all Security Alert Images only"},
        {"RecorderFolderButton", "", "", "Select all Recorder Images only"},
        {"DeleteImageSequenceButton", "", "", "Delete selected image sequence"},
        {"PlayerFolderButton", "", "  Folder...", "Select image sequence folder"},
        {"ShowWindowsButton", "ConfigSystemsGroupBox", "Show", "Bring all windows to front"},
        {"TileWindowsButton", "ConfigSystemsGroupBox", "Tile", "Tile all window thumbnails"},
        {"InputsComPortComboBox", "ConfigInputsGroupBox", "", "Select Serial COM Port for Quorvane I/O Interface"},
        {"OutputsComPortComboBox", "ConfigOutputGroupBox", "", "Select Serial COM Port for Quorvane I/O Interface"},
        {"CleanTime", "ConfigRecordGroupBox", "", "Folder will be cleaned at the specified time at the start of the Day/Week/Month/Year"},
        {"VolumeTrackBar", "ConfigOutputGroupBox", "", "Wav File Volume = 100%"},
        {"MicrophoneStatusLabelButton", "", "", "Microphone Disabled\\n(Coming Soon...)"},
        {"CameraStatusLabelButton", "", "", "Camera Disabled\\nClick to configure\\n[CTRL]-Click to enable/disable..."},
        {"CameraStatusLabel", "ConfigStatusGroupBox", "Camera", "Click to configure..."},
    };
    for (const Case& c : cases) {
        auto* control = dynamic_cast<TControl*>(Form().FindComponent(c.name));
        // Fatal because the checks below dereference the control; the remaining rows are then
        // skipped.
        ASSERT_NE(control, nullptr) << c.name;
        EXPECT_EQ(PageOf(control), c.page) << c.name;
        EXPECT_EQ(ShownText(control), c.caption) << c.name;
        EXPECT_EQ(control->Hint(), c.hint) << c.name;
    }
    // Ties the slider to the "100%" in its expected hint above.
    EXPECT_EQ(Form().VolumeTrackBar->Position(), 100);
}

// Each of the twenty-one pages opens under its title strip, which carries the page's tutorial button.
TEST_F(WindowFactsTest, EveryPageHasItsTitleStripWithATutorialButton)
{
    std::map<std::string, int> tutorials;
    std::set<std::string> titled;
    for (const TControlFact& fact : MainWindowFacts()) {
        auto* control = dynamic_cast<TControl*>(Form().FindComponent(fact.Name));
        if (!control || !*fact.Page)
            continue;
        // Only a strip that is a direct child of the page counts; one nested in a panel on the
        // page does not. The set absorbs further strips on the same page.
        if (dynamic_cast<TTitleBarPanel*>(control) && control->Parent() && control->Parent()->Name() == fact.Page)
            titled.insert(fact.Page);
        // The button is recognised by the text in its fact and must sit directly on a title strip.
        // A null parent fails the cast.
        if (std::string(fact.Text) == "Tutorial..." && dynamic_cast<TTitleBarPanel*>(control->Parent()))
            ++tutorials[fact.Page];
    }
    EXPECT_EQ(titled.size(), 21u);
    // The map holds only pages where a button was found, so a page without one shows up in this
    // size, while the loop below catches a page with two.
    EXPECT_EQ(tutorials.size(), 21u);
    for (const auto& [page, count] : tutorials)
        EXPECT_EQ(count, 1) << page;
}
