// The main window as later work finds it: the title-bar and status-bar measures, the category
// headers, the first texts of the page fields and the timers.
#include "ui/main/control_table.h"
#include "ui/main/corva_form.h"
#include "ui/shown_form_fixture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

// Compares the main window with literal tables of expected geometry, texts and flags, reading
// controls from Form() directly or looking them up by name through FindComponent. Most tests only
// read the form. One moves the title-bar buttons with PlaceSysButtons and another swaps the grid
// pane for the configuration pane, and both put the starting state back in their last lines.
// ASSERT checks guard the pointers and counts that later lines depend on, while EXPECT checks let
// a loop go on and report every row that differs.
class CorvaFormTest : public ShownFormTest<CorvaFormTest>
{
};

// True when control lies inside the page panel called page.
bool OnPage(TControl* control, const std::string& page)
{
    // Climbs from the parent upwards, so a control nested several panels deep still counts, but a
    // control is never on a page by being that page itself. The control must not be null, since
    // its parent is read before anything is tested.
    for (TControl* up = control->Parent(); up; up = up->Parent())
        if (up->Name() == page)
            return true;
    // Reached when the climb runs out of parents without meeting the name.
    return false;
}

}  // namespace

// The lookup has to match the whole name, case included: the lower-case spelling of an existing
// control finds nothing. An empty or unknown name gives null and not some default object, which is
// what lets the other tests detect a missing component by a null check.
TEST_F(CorvaFormTest, FindComponentKnowsNoOtherName)
{
    EXPECT_EQ(Form().FindComponent("EmailServerEdit"), Form().EmailServerEdit);
    EXPECT_EQ(Form().FindComponent("emailserveredit"), nullptr);
    EXPECT_EQ(Form().FindComponent(""), nullptr);
    EXPECT_EQ(Form().FindComponent("NoSuchButton"), nullptr);
}

// Walks the table in its own order and keeps the names met so far. A row moved above the row of
// its parent fails here, as the parent's name is not in the set yet.
TEST_F(CorvaFormTest, EveryRowNamesAParentBuiltBeforeIt)
{
    std::set<std::string> built;
    for (const TControlRow& row : MainWindowRows()) {
        // An empty parent name marks a row with no parent to look for, so only the uniqueness
        // check applies to it.
        if (*row.Parent) {
            EXPECT_TRUE(built.count(row.Parent)) << row.Fact->Name << " under " << row.Parent;
        }
        // The insertion comes after the parent check, so a row naming itself as parent fails too.
        // The second member is false when the name was already there, which makes a duplicate name
        // fail.
        EXPECT_TRUE(built.insert(row.Fact->Name).second) << row.Fact->Name;
    }
}

TEST_F(CorvaFormTest, WindowIsBorderlessAndOfTheDesignedSize)
{
    QWidget* window = Form().Widget();
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    // The designed size, or the screen's room where that is smaller.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Each side is limited on its own. With 1024 by 600 available, the expected window is 902
    // wide, its full design width, but only 600 high.
    EXPECT_EQ(window->width(), std::min(902, area.width()));
    EXPECT_EQ(window->height(), std::min(619, area.height()));
    EXPECT_EQ(Form().Caption(), "Quorvane Security System");
}

// Left edges of the title-bar buttons: ten in four groups normally (the strip button beside
// minimise), eleven in four in thumbnail mode, where the tile, lock and help buttons move left of
// the zoom group. The help button is first in both.
TEST_F(CorvaFormTest, TitleBarButtonsSitFromRightToLeft)
{
    // One row for each mode, giving the width of the button panel, the common top of its buttons
    // and the left edge by name. Buttons absent from a row's map are not checked in that mode.
    struct Layout
    {
        bool thumbnail;
        int width;
        int top;
        std::map<std::string, int> lefts;
    };
    // Buttons are 18 wide and touch within a group, with 8 pixels between groups and 4 at either
    // end. Normally that is 4 + 10 * 18 + 3 * 8 + 4 = 212. In thumbnail mode it is 4 + 11 * 18 + 4
    // * 8 + 4 = 238. Adding, removing or regrouping a button therefore shifts the panel width and
    // every edge to the right of the change.
    const Layout layouts[] = {
        {false, 212, 6,
         {{"SysCloseButton", 190}, {"SysMaxButton", 172}, {"SysMinButton", 154}, {"SysStripButton", 136},
          {"SysCloseAllButton", 110},
          {"SysTileButton", 92}, {"SysPinButton", 66}, {"SysLockButton", 48}, {"SysUpdateButton", 30},
          {"SysHelpButton", 4}}},
        {true, 238, 2,
         {{"SysCloseButton", 216}, {"SysMaxButton", 198}, {"SysMinButton", 180}, {"SysCloseAllButton", 154},
          {"SysBringAllToFrontButton", 136}, {"SysTileButton", 118}, {"SysZoomRestoreButton", 92},
          {"SysZoomOutButton", 74}, {"SysZoomInButton", 56}, {"SysLockButton", 30}, {"SysHelpButton", 4}}},
        // The zoom buttons show only in the 20-pixel thumbnail title, so they sit at 2 there too.
    };
    for (const Layout& layout : layouts) {
        Form().PlaceSysButtons(layout.thumbnail);
        EXPECT_EQ(Form().SysButtonPanel->Width(), layout.width) << "thumbnail " << layout.thumbnail;
        for (const auto& [name, left] : layout.lefts) {
            auto* button = dynamic_cast<TControl*>(Form().FindComponent(name));
            // A failed cast gives null just as a missing name does, so this one check covers both
            // before the edges are read.
            ASSERT_NE(button, nullptr) << name;
            EXPECT_EQ(button->Left(), left) << name << ", thumbnail " << layout.thumbnail;
            EXPECT_EQ(button->Top(), layout.top) << name << ", thumbnail " << layout.thumbnail;
            EXPECT_EQ(button->Width(), 18) << name;
        }
    }
    // The loop ends in thumbnail mode, so the normal layout has to be restored here.
    Form().PlaceSysButtons(false);
}

TEST_F(CorvaFormTest, StatusBarIsPackedLeftwardsFromTheActivityLight)
{
    EXPECT_EQ(Form().ActivityLed->Left(), 380);
    // Listed from right to left, starting at the light whose position is fixed. The order matters,
    // because each entry is measured against the one before it.
    const std::vector<TControl*> order = {Form().ActivityLed, Form().ActivityLedSpacer, Form().ZoomPlusButton,
                                          Form().ZoomMinusButton, Form().ShowPTZControlsButton,
                                          Form().CameraControlsSpacer, Form().MicrophoneStatusLabelButton};
    // Starts at 1 because the light has no neighbour to its right in the list. The right edge of
    // each control must equal the left edge of the previous one, so a gap or an overlap of a
    // single pixel fails. Widths are read from the controls, so a wider button is fine as long as
    // those after it move left.
    for (std::size_t i = 1; i < order.size(); ++i)
        EXPECT_EQ(order[i]->Left() + order[i]->Width(), order[i - 1]->Left()) << order[i]->Name();
    EXPECT_GE(Form().HelpAboutButton->Left(), 0) << "the strip must fit the status bar";
}

TEST_F(CorvaFormTest, CategoryHeadersComeInTheirOrderWithTheirPageButtons)
{
    struct Category
    {
        const char* header;
        const char* caption;
        const char* panel;
        std::vector<std::pair<const char*, const char*>> pageButtons;
    };
    // The rows follow the order CategoryButtons returns, and each row's page buttons follow their
    // order from top to bottom. Leading and trailing spaces in the captions are part of the
    // expected text.
    const Category categories[] = {
        {"StatusButton", " Status ", "StatusConfigPanel", {{"ConfigStatusButton", "System Status"}}},
        {"OtherButton", " General ", "OtherPanel",
         {{"ConfigOtherButton", "General Settings"}, {"ConfigInternetButton", " Network"},
          {"ConfigSystemsButton", "Manage Windows"}}},
        {"SensorButton", " Sensors ", "SensorsPanel",
         {{"ConfigCameraButton", "Camera"}, {"ConfigInputsButton", "Input Switches"}, {"ConfigKeyPadButton", "Key Pad"},
          {"ConfigSwipeCardButton", "Swipe Cards"}, {"ConfigMikeButton", "Microphone"}}},
        {"ModulesButton", " Modules ", "ModulesPanel",
         {{"ConfigSchedulerButton", "Scheduler"}, {"ConfigRecordButton", "Recorder"},
          {"ConfigRemoteControlButton", "Remote Control"}, {"ConfigWebServerButton", "Web Server"}}},
        {"ActionsButton", "Notifications", "ActionsPanel",
         {{"ConfigImagesButton", "Save Images"}, {"ConfigUploadButton", "Upload Images"}, {"ConfigRunButton", "Run Programs"},
          {"ConfigEmailButton", "Email Message"}, {"ConfigSMSButton", "SMS Messaging"},
          {"ConfigOutputsButton", "Set Output Signal"}}},
    };
    // The pane lays its column out once it shows.
    Form().GridPanel->SetVisible(false);
    Form().ConfigPanel->SetVisible(true);
    // Lets the pending layout work run before any position is read; without it the tops and
    // heights below could still be those from before the pane was shown.
    QApplication::processEvents();
    const std::vector<THeaderButton*> headers = Form().CategoryButtons();
    // The loop uses one index for both lists, so a different count must stop the test before it
    // reads past the end of either.
    ASSERT_EQ(headers.size(), std::size(categories));
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const Category& category = categories[i];
        EXPECT_EQ(headers[i]->Name(), category.header);
        EXPECT_EQ(headers[i]->Caption(), category.caption);
        ASSERT_NE(headers[i]->Parent(), nullptr);
        EXPECT_EQ(headers[i]->Parent()->Name(), category.panel);
        EXPECT_EQ(headers[i]->Height(), 28);
        // Header and page buttons share one parent, as checked below, so their tops are in the
        // same coordinates. The first button starts right under the 28-pixel header: with the
        // header at 0, the buttons go to 28, 56, 84 and so on.
        int top = headers[i]->Top() + 28;
        for (const auto& [name, caption] : category.pageButtons) {
            auto* button = dynamic_cast<TGlyphButton*>(Form().FindComponent(name));
            ASSERT_NE(button, nullptr) << name;
            EXPECT_EQ(button->Caption(), caption) << name;
            EXPECT_EQ(button->Parent(), headers[i]->Parent()) << name;
            // A hidden button takes no row: its position is not checked, and the next visible one
            // is expected in its place.
            if (button->Visible()) {
                EXPECT_EQ(button->Top(), top) << name << " stacks under the one before";
                top += 28;
            }
        }
    }
    EXPECT_FALSE(Form().ConfigSystemsButton->Visible());
    // The column is as wide as its longest entry, and never narrower than its 124.
    int widest = 124;
    // With a longest entry asking for 150 pixels the column must be 150 wide; if none asks for
    // more than 110, it stays at 124.
    for (const TControl* entry : Form().PageListEntries())
        widest = std::max(widest, entry->Widget()->sizeHint().width());
    EXPECT_EQ(Form().ConfigButtonsPanel->Width(), widest);
    // The open category fills the column; the closed ones lie at its foot in list order.
    const int bottom = Form().ConfigButtonsPanel->Height();
    EXPECT_EQ(Form().ActionsPanel->Top(), bottom - 28);
    // Four categories are closed, each showing just its 28-pixel header. In a column 600 high,
    // General starts at 488 and Notifications at 572, and the open Status panel must end exactly
    // at 488, where the closed ones begin.
    EXPECT_EQ(Form().OtherPanel->Top(), bottom - 4 * 28);
    EXPECT_EQ(Form().StatusConfigPanel->Top() + Form().StatusConfigPanel->Height(), bottom - 4 * 28);
    // Returns the panes to the state that OnlyTheStatusPageShowsAtStart expects.
    Form().ConfigPanel->SetVisible(false);
    Form().GridPanel->SetVisible(true);
}

TEST_F(CorvaFormTest, OnlyTheStatusPageShowsAtStart)
{
    const std::vector<TGroupBox*> pages = Form().ConfigPages();
    ASSERT_EQ(pages.size(), 21u);
    for (TGroupBox* page : pages) {
        // Comparing the two truth values checks both directions: the status page must be visible
        // and each other page hidden.
        EXPECT_EQ(page->Visible(), page == Form().ConfigStatusGroupBox) << page->Name();
        ASSERT_NE(page->Parent(), nullptr);
    }
    EXPECT_FALSE(Form().ConfigPanel->Visible());
    EXPECT_TRUE(Form().GridPanel->Visible());
}

// Each field's first text is its placeholder, or the default a default-restoring field puts back.
TEST_F(CorvaFormTest, FieldsStartWithTheirPlaceholderOrDefault)
{
    struct Field
    {
        const char* page;
        const char* name;
        const char* text;
    };
    const Field fields[] = {
        {"ConfigIpCameraGroupBox", "IpCameraNameEdit", "Camera Name..."},
        {"ConfigIpCameraGroupBox", "IpCameraBaseUrlEdit", "Base URL..."},
        {"ConfigIpCameraGroupBox", "IpCameraImageUrlEdit", "Image URL..."},
        {"ConfigIpCameraGroupBox", "IpCameraZoomInUrlEdit", "Zoom In URL..."},
        {"ConfigIpCameraGroupBox", "IpCameraZoomOutUrlEdit", "Zoom Out URL..."},
        {"ConfigIpCameraGroupBox", "IpCameraPanLeftUrlEdit", "Pan Left URL..."},
        {"ConfigIpCameraGroupBox", "IpCameraPanRightUrlEdit", "Pan Right URL..."},
        {"ConfigIpCameraGroupBox", "IpCameraTiltUpUrlEdit", "Tilt Up URL..."},
        {"ConfigIpCameraGroupBox", "IpCameraTiltDownUrlEdit", "Tilt Down URL..."},
        {"ConfigIpCameraGroupBox", "IpCameraUsernameEdit", "Username..."},
        {"ConfigIpCameraGroupBox", "IpCameraPasswordEdit", "Password..."},
        {"ConfigSMSGroupBox", "SMSGatewayNameEdit", "Gateway Name..."},
        {"ConfigSMSGroupBox", "SMSURLEdit", "Gateway URL..."},
        {"ConfigSMSGroupBox", "SMSMessageMemo", "SMS Message..."},
        {"ConfigSMSGroupBox", "SMSParameterNameEdit", "Name..."},
        {"ConfigSMSGroupBox", "SMSParameterValueEdit", "Value..."},
        {"ConfigSMSGroupBox", "SMSSenderEdit", "\"From\" Number/Name..."},
        // The one field whose design text differs from the placeholder its settings class writes.
        {"ConfigMMSGroupBox", "MMSFTPServerEdit", "FTP Server ..."},
        {"ConfigMMSGroupBox", "MMSFTPUsernameEdit", "Username..."},
        {"ConfigMMSGroupBox", "MMSFTPPasswordEdit", "Password..."},
        {"ConfigMMSGroupBox", "MMSFTPFolderEdit", "Remote Folder..."},
        {"ConfigMMSGroupBox", "MMSFTPFileNamePrefixEdit", "Quorvane"},
        {"ConfigMMSGroupBox", "MMSDomainNameEdit", "www.yourdomain.com/mms/"},
        {"ConfigEmailGroupBox", "EmailServerEdit", "Email Server URL..."},
        {"ConfigEmailGroupBox", "EmailUsernameEdit", "Username..."},
        {"ConfigEmailGroupBox", "EmailPasswordEdit", "Password..."},
        {"ConfigEmailGroupBox", "EmailFileNamePrefixEdit", "Quorvane"},
        {"ConfigEmailGroupBox", "EmailReceiverNameEdit", "\"To\" Name..."},
        {"ConfigEmailGroupBox", "EmailReceiverEdit", "\"To\" Address..."},
        {"ConfigEmailGroupBox", "EmailSenderNameEdit", "\"From\" Name..."},
        {"ConfigEmailGroupBox", "EmailSenderEdit", "\"From\" Address..."},
        {"ConfigEmailGroupBox", "EmailSubjectEdit", "Email Subject..."},
        {"ConfigEmailGroupBox", "EmailMessageMemo", "Email Message..."},
        {"ConfigUploadGroupBox", "FTPServerEdit", "FTP Server..."},
        {"ConfigUploadGroupBox", "FTPUsernameEdit", "Username..."},
        {"ConfigUploadGroupBox", "FTPPasswordEdit", "Password..."},
        {"ConfigUploadGroupBox", "FTPFolderEdit", "Remote Folder..."},
        {"ConfigUploadGroupBox", "FTPFileNamePrefixEdit", "Quorvane"},
        {"ConfigInternetGroupBox", "HTTPProxyServerEdit", "HTTP Proxy Server..."},
        {"ConfigInternetGroupBox", "HTTPProxyUsernameEdit", "Username..."},
        {"ConfigInternetGroupBox", "HTTPProxyPasswordEdit", "Password..."},
        {"ConfigInternetGroupBox", "FTPProxyServerEdit", "FTP Proxy Server..."},
        {"ConfigInternetGroupBox", "FTPProxyUsernameEdit", "Username..."},
        {"ConfigInternetGroupBox", "FTPProxyPasswordEdit", "Password..."},
        {"ConfigRunGroupBox", "RunProgramEdit", "Program to Run..."},
        {"ConfigRemoteGroupBox", "RemoteURLEdit", "Remote Web Page URL..."},
        {"ConfigRemoteGroupBox", "RemoteINIFileEdit", "Configuration File Name..."},
        {"ConfigRemoteGroupBox", "FTPRemoteServerEdit", "FTP Server..."},
        {"ConfigRemoteGroupBox", "FTPRemoteUsernameEdit", "Username..."},
        {"ConfigRemoteGroupBox", "FTPRemotePasswordEdit", "Password..."},
        {"ConfigRemoteGroupBox", "FTPRemoteFolderEdit", "Remote Folder..."},
        {"ConfigSchedulerGroupBox", "ScheduleNameEdit", "Schedule Name..."},
        {"ConfigInputsGroupBox", "SMSPanicMemo", "Panic SMS Message..."},
        {"ConfigOutputGroupBox", "KlaxonWavFileEdit", "Ruzado Audio Wave File Pathname..."},
        {"ConfigSwipeCardGroupBox", "SwipeCardCodeEdit", "Swipe Card Passphrase..."},
        {"ConfigKeyPadGroupBox", "KeyPadCodeEdit", "Key Pad Pass Code..."},
        {"ConfigWebServerGroupBox", "WebServerUsernameEdit", "Username..."},
        {"ConfigWebServerGroupBox", "WebServerPasswordEdit", "Password..."},
        {"ConfigImagesGroupBox", "FileNamePrefixEdit", "Quorvane"},
        {"ConfigRecordGroupBox", "RecordedImagePrefixEdit", "Quorvane"},
    };
    // Fixes the size of the table, so a row dropped or added by accident is noticed; a deliberate
    // change has to update this number.
    EXPECT_EQ(std::size(fields), 60u);
    for (const Field& field : fields) {
        TObject* object = Form().FindComponent(field.name);
        ASSERT_NE(object, nullptr) << field.name;
        auto* control = dynamic_cast<TControl*>(object);
        EXPECT_TRUE(OnPage(control, field.page)) << field.name << " is not on " << field.page;
        if (auto* edit = dynamic_cast<TEdit*>(object)) {
            EXPECT_EQ(edit->Text(), field.text) << field.name;
            // A placeholder shows in clear, even in a password field.
            EXPECT_EQ(edit->PasswordChar(), 0) << field.name;
        } else if (auto* memo = dynamic_cast<TMemo*>(object)) {
            EXPECT_EQ(memo->Text(), field.text) << field.name;
        } else {
            ADD_FAILURE() << field.name << " is neither an edit nor a memo";
        }
    }
}

TEST_F(CorvaFormTest, HintsKeepTheirTwoCharacterLineBreaks)
{
    // The doubled backslash in the source stands for one backslash followed by the letter n. A
    // hint holding a real newline character would not match.
    EXPECT_EQ(Form().ConfigButton->Hint(), "Configure Quorvane Security System\\n(Camera will be stopped)");
    EXPECT_EQ(Form().EmailReceiverListView->Hint(), "List of email receiver names\\nTick an entry's checkbox to enable it");
    EXPECT_EQ(Form().EmailServerEdit->Hint(), "Enter the email server URL address");
}

TEST_F(CorvaFormTest, EveryTimerStartsSwitchedOffWithItsInterval)
{
    const std::pair<const char*, int> timers[] = {
        {"TickTimer", 1000}, {"CameraTimer", 1000}, {"StatusTimer", 1000}, {"HighlightDelayTimer", 1000},
        {"ActivityDelayTimer", 1000}, {"IPCTimer", 250}, {"IOTimer", 250}, {"ResizeTimer", 100},
        {"StartStopTimer", 5000}, {"ListViewTimer", 100}, {"LookoutTimer", 10}, {"AlignDelayTimer", 1},
        {"TimeoutTimer", 5000}, {"TriggerDelayTimer", 1000}, {"ContextHelpTimer", 200},
    };
    int found = 0;
    // Goes through all component names and counts the timers, not just those in the table.
    // Together with the count check below, this makes a newly added timer fail until it gets a row
    // with its interval.
    for (const std::string& name : Form().ComponentNames())
        if (auto* timer = dynamic_cast<TTimer*>(Form().FindComponent(name))) {
            ++found;
            EXPECT_FALSE(timer->Enabled()) << name;
        }
    EXPECT_EQ(found, static_cast<int>(std::size(timers)));
    for (const auto& [name, interval] : timers) {
        auto* timer = dynamic_cast<TTimer*>(Form().FindComponent(name));
        ASSERT_NE(timer, nullptr) << name;
        EXPECT_EQ(timer->Interval(), interval) << name;
    }
}

TEST_F(CorvaFormTest, ControlsStartWithTheStatesTheirRowsGive)
{
    EXPECT_FALSE(Form().EmailUsernameEdit->Enabled());
    EXPECT_FALSE(Form().IpCameraMakeComboBox->Enabled());
    EXPECT_TRUE(Form().StartWebAtStartupCheckBox->Checked());
    EXPECT_TRUE(Form().FTPPassiveModeCheckBox->Checked());
    EXPECT_FALSE(Form().IpCameraBasicAuthCheckBox->Visible());
    // The tick is held independently of visibility: this box is hidden, yet checked.
    EXPECT_TRUE(Form().IpCameraBasicAuthCheckBox->Checked());
    // The remote switches are not remote-controlled until their include box is ticked.
    EXPECT_FALSE(Form().RemoteEnableCameraCheckBox->Enabled());
    EXPECT_FALSE(Form().CameraRadioButton->Checked());
    // Indexes count from 0, so 3 selects "Never", the last of the four entries.
    EXPECT_EQ(Form().CleanFrequency->ItemIndex(), 3);
    EXPECT_EQ(Form().CleanFrequency->Items(), (std::vector<std::string>{"Daily", "Weekly", "Monthly", "Never"}));
}

// Exact counts are used where the whole list is accounted for, and lower bounds where only the
// highest index in use matters: an index of 25 needs at least 26 pictures. For the indicators, six
// actions and nine modules make 15, with two pictures each, so the last one, c = 14, uses 28 and
// 29.
TEST_F(CorvaFormTest, ImageListsHoldThePicturesTheirIndexesName)
{
    // Indicator c draws picture 2c when on and 2c + 1 when off, for the six actions and nine modules.
    EXPECT_EQ(Form().IndicatorImageList->Count(), 30);
    // Lights: 0 idle, 1 image received, 3 error.
    EXPECT_GE(Form().LedImages->Count(), 4);
    // Maximise 0 to 2, help 6 to 8, update while checking 25.
    EXPECT_GE(Form().SysImageList->Count(), 26);
    // Pinned 0 to 2, unpinned 3 to 5.
    EXPECT_EQ(Form().PinImageList->Count(), 6);
    // Record off 27, on 28.
    EXPECT_GE(Form().ControlButtonImages->Count(), 29);
    // Record 9 and 10 of the tool buttons; kiosk 7 and 8.
    EXPECT_GE(Form().ToolButtonImages->Count(), 11);
    EXPECT_GE(Form().MenuImageList->Count(), 4);
    EXPECT_EQ(Form().GridCheckboxImageList->Count(), 2);
    EXPECT_GE(Form().IconImages->Count(), 3);
}

TEST_F(CorvaFormTest, TrayMenuStartsWithTheWindowTitle)
{
    TPopupMenu* menu = Form().TrayPopupMenu;
    // Stops the test on a short or empty menu, so that the first and last items can be fetched
    // below.
    ASSERT_GT(menu->Count(), 20);
    EXPECT_EQ(menu->Item(0), Form().Title1);
    EXPECT_EQ(Form().Title1->Caption(), "Quorvane Security System");
    EXPECT_EQ(menu->Item(menu->Count() - 1), Form().Exit1);
    EXPECT_EQ(Form().JvTrayIcon->PopupMenu(), menu);
}
