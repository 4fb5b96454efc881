// The camera page's own handlers and grid mode on the real main window and engine, with no
// capture device (as on this machine), a private data folder and scripted boxes.
#include "built_engine.h"
#include "engine/corva.h"
#include "platform/ini_file.h"
#include "runtime/hub_fixture.h"
#include "runtime/utility.h"
#include "test_support.h"
#include "toolkit/dialog_service.h"
#include "toolkit/check_box.h"
#include "toolkit/combo_box.h"
#include "toolkit/edit.h"
#include "toolkit/glyph_button.h"
#include "toolkit/list_view.h"
#include "toolkit/up_down.h"
#include "toolkit/virtual_keys.h"
#include "ui/main/corva_form.h"
#include "video/camera.h"
#include "video/corva_image_list.h"
#include "video/ip_camera.h"
#include "video/ip_camera_thread.h"
#include "video/vl_motion_detect.h"
#include "video/vl_motion_grid.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <filesystem>
#include <QPaintEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// These texts are handed to the scripted dialogs as the boxes to expect, so a change of wording in
// the program has to be made here as well.
constexpr const char* NoDevice = "No DirectShow Compatible Video Devices Detected";
constexpr const char* RotationAsk = "On some systems Rotation angles other than 0 degrees can reduce performance at "
                                    "higher Frame Rates and Resolutions > [320 x 240] pixels.\rDo you wish to continue?";
constexpr const char* LiveAsk = "On some systems displaying Live Video can reduce performance at higher Frame Rates "
                                "and Resolutions > [320 x 240] pixels.\rDo you wish to continue?";

// Builds hub, main form and engine for each test and takes them down again. Tests drive the form's
// handlers directly and then read back controls, settings and files. A box that a handler opens
// must be announced on `dialogs` beforehand; TearDown fails the test both for a box nobody
// announced and for an announced one that never came.
class CameraPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order matters: the form gets its pointer to the hub, and the hub its main form,
        // before BuildEngine constructs the engine on top of that form.
        hub = std::make_unique<TUtility>();
        form = std::make_unique<TCorvaForm>();
        form->Utility = hub.get();
        hub->MainForm = form.get();
        // BuildEngine appends names such as "WWW/images" straight to this string, so File("") has
        // to end in a separator.
        videotest::BuildEngine(*form, folders.data.File(""));
        engine = form->Corva.get();
        // The exit's way out of grid mode, as the start-up binds it.
        form->Steps.LeaveGrid = [this](TObject* sender) {
            unsigned short escape = vk::Escape;
            // The key goes through the grid's own event with the original sender, so the handler
            // may see the Exit button, or another caller, where it would normally see the grid.
            form->StringGrid->OnKeyDown(sender, escape, TShiftState());
        };
        // Points the settings at a file that does not exist yet. The Escape test relies on that:
        // finding the file afterwards would mean something had been saved.
        engine->IniFile = folders.data.File("Quorvane.ini");
        settings = engine->Camera->Configuration.get();
        // Brings the page's controls in line with the settings before a test touches them; tests
        // that replace the camera records repeat this call.
        ASSERT_TRUE(settings->WriteConfigurationToPanel());
    }

    void TearDown() override
    {
        // Taken down in the reverse of the building order: the engine was constructed with the
        // form's address, and the form holds a plain pointer to the hub. `engine` and `settings`
        // dangle from here on.
        form->Corva.reset();
        form.reset();
        hub.reset();
        videotest::ClearTermination();
        // The dialog service is a member and outlives the resets above, so boxes opened during
        // destruction are counted too. front() on an empty list is no danger here, because the
        // streamed message is evaluated only when the check fails.
        EXPECT_TRUE(dialogs->UnexpectedCalls().empty()) << dialogs->UnexpectedCalls().front();
        EXPECT_EQ(dialogs->Pending(), 0u);
    }

    // Counts from the start of the test and is never reset, so a loop has to compare it with a
    // count taken before its step.
    int Boxes() const { return static_cast<int>(dialogs->Calls().size()); }

    void Key(unsigned short key, TObject* sender)
    {
        form->StringGridKeyDown(sender, key, TShiftState());
    }

    // The grid of the live detector. VLMotionDetectReview has a grid of its own, which a test must
    // check separately.
    TVLMotionGrid& Grid() { return form->VLMotionDetect->MotionGrid(); }

    hubtest::Folders folders;
    // A plain pointer for scripting the answers; `scopedDialogs` takes ownership. It must stay
    // declared before that member, whose initialiser reads it. Form and hub are declared after
    // both and so are destroyed before the service goes.
    TScriptedDialogs* dialogs = new TScriptedDialogs;
    TScopedDialogs scopedDialogs{std::unique_ptr<TDialogService>(dialogs)};
    std::unique_ptr<TUtility> hub;
    std::unique_ptr<TCorvaForm> form;
    TCorvaForm::TCorva* engine = nullptr;
    TCamera::TConfiguration* settings = nullptr;
};

// ---- Enable Camera and the device choice ----

TEST_F(CameraPageTest, EnableCameraOnDefaultWithoutADeviceWarnsOnceAndUnticksButNeverOnTheNetworkCamera)
{
    // The three entries are None, Default and Network Camera, at indexes 0, 1 and 2. A capture
    // device would add a fourth, and Default would then have something to open.
    ASSERT_EQ(form->DeviceList->ItemCount(), 3) << "this test needs a machine without a capture device";
    form->EnableCameraCheckBox->SetChecked(false);
    form->DeviceList->SetItemIndex(1);
    dialogs->ExpectMessageBox(idOk, NoDevice);
    // Setting the tick runs the check box's OnClick, which shows the box and takes the tick away
    // again before SetChecked returns.
    form->EnableCameraCheckBox->SetChecked(true);
    EXPECT_FALSE(form->EnableCameraCheckBox->Checked());
    EXPECT_EQ(Boxes(), 1);

    engine->FillingPages = true;  // the same while the pages fill, without a word
    form->EnableCameraCheckBox->SetChecked(true);
    engine->FillingPages = false;
    EXPECT_FALSE(form->EnableCameraCheckBox->Checked());
    EXPECT_EQ(Boxes(), 1);

    // The network camera needs no capture device, so the tick stays; with no box announced, a
    // warning here would also fail TearDown.
    form->DeviceList->SetItemIndex(2);
    form->EnableCameraCheckBox->SetChecked(true);
    EXPECT_TRUE(form->EnableCameraCheckBox->Checked());
    EXPECT_EQ(Boxes(), 1);
}

TEST_F(CameraPageTest, ADeviceRenamesOnlyATitleTheProgramGave)
{
    // The name goes straight into the list view without a camera record, which is enough for the
    // title to count as a network camera's name.
    form->IpCameraListView->Clear();
    form->IpCameraListView->Add("Porch Camera");
    // Stands in for a machine with a capture device: the fourth entry, index 3, is the one chosen
    // in each case below.
    form->DeviceList->SetItems({"None", "Default", "Network Camera", "USB Camera"});
    struct Case
    {
        const char* title;
        const char* after;
        const char* why;
    };
    const Case cases[] = {
        {"", "USB Camera", "empty"},
        {"Window Title...", "USB Camera", "the placeholder"},
        {"Default", "USB Camera", "an entry of the device list"},
        {"Porch Camera", "USB Camera", "a network camera's name"},
        {"Back Door", "Back Door", "the user's own title"},
    };
    for (const Case& c : cases) {
        form->WindowTitleEdit->SetText(c.title);
        form->DeviceList->SetItemIndex(3);
        form->DeviceListChange(form->DeviceList);
        EXPECT_EQ(form->WindowTitleEdit->Text(), c.after) << c.why;
        EXPECT_TRUE(form->EnableCameraCheckBox->Checked()) << c.why;
    }
    // Index 0 is None: choosing it takes away the tick that choosing the device had set.
    form->DeviceList->SetItemIndex(0);
    form->DeviceListChange(form->DeviceList);
    EXPECT_FALSE(form->EnableCameraCheckBox->Checked());
    EXPECT_EQ(form->VideoSizeComboBox->ItemCount(), 11);  // no device modes: the fixed sizes
}

// ---- Warnings of rotation and live video ----

TEST_F(CameraPageTest, RotationAndLiveVideoAskOnlyForLargeFastPicturesAndNoPutsTheSafeChoiceBackQuietly)
{
    // With the network camera chosen, the missing capture device cannot bring up its own warning
    // among the boxes counted here.
    form->DeviceList->SetItemIndex(2);
    form->DeviceListChange(form->DeviceList);
    struct Case
    {
        const char* size;
        double interval;
        bool asks;
    };
    // The interval is in milliseconds per frame: 100 is 10 frames a second, 1000/3 is 3 and 200 is
    // 5. A question needs both a picture larger than 320 x 240 and a rate above 5, so the row at
    // exactly 5 and the row at exactly 320 x 240 stay quiet.
    const Case cases[] = {
        {"640 x 480", 100, true},
        {"640 x 480", 1000.0 / 3.0, false},
        {"640 x 480", 200, false},
        {"320 x 240", 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.size) + " at " + std::to_string(c.interval) + " ms");
        settings->FrameInterval = c.interval;
        form->VideoSizeComboBox->SetItemIndex(form->VideoSizeComboBox->IndexOf(c.size));
        const int before = Boxes();
        // Both answers are scripted up front in the order the steps below ask for them: rotation
        // first, then live video.
        if (c.asks)
            dialogs->ExpectMessageBox(idNo, RotationAsk).ExpectMessageBox(idNo, LiveAsk);
        form->VideoRotateComboBox->SetItemIndex(1);
        form->VideoRotateComboBoxChange(form->VideoRotateComboBox);
        EXPECT_EQ(form->VideoRotateComboBox->Text(), c.asks ? "0" : "90");
        {
            // The guard silences OnClick for this block, so clearing the tick neither asks nor
            // counts. The SetChecked(true) that follows is then a real change and the one that
            // runs the handler.
            TEventGuard<TNotifyEvent> quiet(form->LiveVideoCheckBox->OnClick);
            form->LiveVideoCheckBox->SetChecked(false);
        }
        form->LiveVideoCheckBox->SetChecked(true);
        EXPECT_EQ(form->LiveVideoCheckBox->Checked(), !c.asks);
        EXPECT_EQ(Boxes() - before, c.asks ? 2 : 0);
    }
    // Rotation 0 asks nothing, whatever the size and rate.
    settings->FrameInterval = 100;
    form->VideoSizeComboBox->SetItemIndex(form->VideoSizeComboBox->IndexOf("640 x 480"));
    form->VideoRotateComboBox->SetItemIndex(0);
    form->VideoRotateComboBoxChange(form->VideoRotateComboBox);
}

// ---- The grid dialog and the images around a trigger ----

TEST_F(CameraPageTest, TheGridDialogsSizesAreBroughtIntoOneToOneHundred)
{
    // Replaces the dialog with a function that edits the grid and returns true, as if the user had
    // accepted the sizes.
    form->RunGridDialog = [](TVLMotionGrid& grid) {
        grid.SetRows(0);
        grid.SetCols(150);
        return true;
    };
    form->ConfigGridButtonClick(form->ConfigGridButton);
    // The two ends are treated differently: 150 columns are cut to the limit of 100, while 0 rows
    // become 10 and not the lower limit of 1. The edits must show the corrected sizes, not the
    // typed ones.
    EXPECT_EQ(Grid().Rows(), 10u);
    EXPECT_EQ(Grid().Cols(), 100u);
    EXPECT_EQ(form->MotionGridRowsEdit->Text(), "10");
    EXPECT_EQ(form->MotionGridColsEdit->Text(), "100");
}

TEST_F(CameraPageTest, TheImagesBeforeAndAfterSpanTheMMSImageIndex)
{
    form->NumImagesBeforeEdit->SetText("10");
    form->NumImagesAfterEdit->SetText("20");
    form->NumImagesBeforeEditChange(form->NumImagesBeforeEdit);
    form->NumImagesAfterEditChange(form->NumImagesAfterEdit);
    // The count before is negated and the count after is used as it is: 10 and 20 give the range
    // -10 to 20.
    EXPECT_EQ(form->MMSImageIndexUpDown->Min(), -10);
    EXPECT_EQ(form->MMSImageIndexUpDown->Max(), 20);
}

// ---- Grid mode ----

class GridModeTest : public CameraPageTest
{
protected:
    void SetUp() override
    {
        CameraPageTest::SetUp();
        // Each cell holds (column + row) % 10, so neighbours differ and cell (3, 4) holds 7, the
        // value later checks look for. The string grid starts at 10 x 10 on purpose: entering grid
        // mode has to resize it to 20 x 20.
        Grid().RecalcArray(20, 20);
        for (std::uint32_t r = 0; r < 20; ++r)
            for (std::uint32_t c = 0; c < 20; ++c)
                Grid().SetItem(c, r, static_cast<std::uint8_t>((c + r) % 10));
        form->StringGrid->SetColCount(10);
        form->StringGrid->SetRowCount(10);
    }
    // One button does both: the first click enters grid mode, the next saves and leaves it.
    // Key(vk::Escape, ...) leaves without saving.
    void Enter() { form->SensitivityButtonClick(form->SensitivityButton); }
    std::string Cell(int c, int r) const { return form->StringGrid->Cells(c, r); }
    std::string IniText() const { return qvtest::ReadFile(engine->IniFile); }
};

TEST_F(GridModeTest, EnteringLaysTheGridsValuesOverTheNewestFrameAndSavingStoresThemInBothDetectorsAndTheFile)
{
    // The width of 64 is what shows, further down, that the grid's background was taken from this
    // frame.
    TImage frame(64, 48);
    engine->ImageBuffer->Add(frame, "_newest");
    Enter();
    ASSERT_TRUE(engine->GridMode);
    EXPECT_EQ(form->StringGrid->ColCount(), 20);
    EXPECT_EQ(form->StringGrid->RowCount(), 20);
    EXPECT_EQ(Cell(3, 4), "7");
    EXPECT_EQ(form->StringGrid->BackgroundBitmap().Width(), 64);
    EXPECT_TRUE(form->StringGrid->AllowEdit());
    EXPECT_EQ(form->SensitivityButton->Caption(), "  Save Grid");
    EXPECT_EQ(form->ExitButton->Caption(), "  Close");
    EXPECT_TRUE(form->GridValueCommand->Enabled());

    // Neither text is a valid cell value: saving turns the blank into 0 and brings 12 down to 9,
    // the largest value a cell takes.
    form->StringGrid->SetCells(0, 0, " ");
    form->StringGrid->SetCells(1, 0, "12");
    Enter();
    EXPECT_FALSE(engine->GridMode);
    EXPECT_EQ(Grid().GetItem(0, 0), 0);
    EXPECT_EQ(Grid().GetItem(1, 0), 9);
    EXPECT_EQ(Grid().GetItem(3, 4), 7);
    EXPECT_EQ(form->VLMotionDetectReview->MotionGrid().GetItem(0, 0), 0);
    EXPECT_EQ(form->VLMotionDetectReview->MotionGrid().GetItem(1, 0), 9);
    IniFile saved(engine->IniFile);
    // The row is stored as comma-separated values: the two edited cells give 0 and 9, and the
    // untouched cell (2, 0) gives (2 + 0) % 10 = 2.
    EXPECT_EQ(saved.ReadString("Motion Grid", "Row0", "").substr(0, 6), "0,9,2,");
    EXPECT_FALSE(engine->Running);
    EXPECT_EQ(form->SensitivityButton->Caption(), "  Set Grid");
    EXPECT_EQ(form->Sensitivity1->Caption(), "Set Grid...");
    EXPECT_FALSE(form->GridValueCommand->Enabled());
}

TEST_F(GridModeTest, EscapeKeepsTheOldValuesAndWritesNothingWhicheverWayItComes)
{
    struct Case
    {
        const char* how;
        std::function<void()> escape;
    };
    // The last two cases reach the same handler indirectly: Exit in grid mode goes through
    // Steps.LeaveGrid, which SetUp binds to the Escape key.
    const Case cases[] = {
        {"the hot key's grid", [this] { Key(vk::Escape, form->StringGrid); }},
        {"no sender", [this] { Key(vk::Escape, nullptr); }},
        {"Exit", [this] { form->ExitButtonClick(form->ExitButton); }},
        {"Exit of the tool bar", [this] { form->ExitButtonClick(form->ExitButtonTile); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Enter();
        // Changes a cell from 7 to 1, so that a save by mistake would show in the detector's grid.
        // Each round starts from the detector's values again, as the escape before it stored
        // nothing.
        form->StringGrid->SetCells(3, 4, "1");
        c.escape();
        EXPECT_FALSE(engine->GridMode);
        EXPECT_EQ(Grid().GetItem(3, 4), 7);
        EXPECT_FALSE(std::filesystem::exists(engine->IniFile));
        EXPECT_EQ(form->StringGrid->Cells(3, 4), "");
        EXPECT_EQ(form->ExitButton->Caption(), "  Exit");
    }
    // Another key does nothing.
    Enter();
    Key(vk::Return, form->StringGrid);
    EXPECT_TRUE(engine->GridMode);
    Key(vk::Escape, form->StringGrid);
}

TEST_F(GridModeTest, TheGridButtonsShowTheSavePictureOnlyWhileTheGridIsEdited)
{
    // The pictures alone: the captions change too.
    const auto picture = [](TGlyphButton* button) {
        // The caption is emptied for the grab and put back afterwards, so two grabs differ by
        // picture and not by text.
        const std::string caption = button->Caption();
        button->SetCaption("");
        const QImage shown = button->Widget()->grab().toImage();
        button->SetCaption(caption);
        return shown;
    };
    const QImage column = picture(form->SensitivityButton);
    const QImage tool = picture(form->SetGridButtonTile);
    Enter();
    EXPECT_NE(picture(form->SensitivityButton), column);
    EXPECT_NE(picture(form->SetGridButtonTile), tool);
    const QImage toolSaving = picture(form->SetGridButtonTile);
    Key(vk::Escape, form->StringGrid);
    EXPECT_EQ(picture(form->SensitivityButton), column);
    EXPECT_NE(picture(form->SetGridButtonTile), toolSaving);
    Enter();
    Enter();  // saved
    EXPECT_EQ(picture(form->SensitivityButton), column);
}

TEST_F(GridModeTest, SetAllGridValuesClampsWholeNumbersAndIgnoresAnythingElse)
{
    Enter();
    struct Case
    {
        bool accept;
        const char* typed;
        const char* cell;
    };
    // The rows build on each other: " 5 " sets the grid to 5, and the two rows after it, text that
    // is no number and a cancelled box, must leave that 5 standing.
    const Case cases[] = {
        {true, "-3", "0"}, {true, "12", "9"}, {true, " 5 ", "5"}, {true, "abc", "5"}, {false, "1", "5"},
    };
    for (const Case& c : cases) {
        dialogs->ExpectInputBox(c.accept, c.typed, "Cell Value:");
        form->GridValueCommandClick(form->GridValueCommand);
        // The first and last cells of the 20 x 20 grid stand for the whole of it.
        EXPECT_EQ(Cell(0, 0), c.cell) << c.typed;
        EXPECT_EQ(Cell(19, 19), c.cell) << c.typed;
    }
    Key(vk::Escape, form->StringGrid);
}

TEST_F(GridModeTest, CellSelectionEscapeRestoresThePreviousCellsAndEnterKeepsTheNewOnes)
{
    // One cell is saved and two are selected below, so the count alone tells the outcomes apart: 1
    // after Escape, 2 after Enter. This selection mode is separate from grid mode, which is not
    // entered here.
    engine->SavedCellSelection = {{1, 1}};
    for (const unsigned short key : {vk::Escape, vk::Return}) {
        form->StringGrid->SelectionMode = true;
        form->StringGrid->SelectedCells = {{2, 2}, {3, 3}};
        Key(key, nullptr);
        EXPECT_FALSE(form->StringGrid->SelectionMode);
        EXPECT_EQ(form->StringGrid->SelectedCells.size(), key == vk::Escape ? 1u : 2u);
        EXPECT_EQ(form->SensitivityButton->Caption(), "  Set Grid");
    }
    // "  Save" on the start/stop button is Enter while the grid selects.
    form->StringGrid->SelectionMode = true;
    form->StringGrid->SelectedCells = {{4, 4}};
    form->StartStopButtonClick(form->StartStopButton);
    EXPECT_FALSE(form->StringGrid->SelectionMode);
    EXPECT_EQ(form->StringGrid->SelectedCells.size(), 1u);
    EXPECT_FALSE(engine->Running);
}

// ---- The pan/tilt/zoom panel ----

TEST_F(CameraPageTest, AMoveButtonQueuesItsRequestWithItsAxisStepOnlyWhileTheValueIsUsable)
{
    auto* poller = dynamic_cast<TIpCameraThread*>(settings->IpCameraThread);
    ASSERT_NE(poller, nullptr);
    using F = TCorvaForm;
    using P = TIpCameraThread;
    // Each row names its button, its edit and its step string by pointer to member, because the
    // form and the poller exist only once the fixture is set up.
    struct Row
    {
        const char* why;
        TGlyphButton* F::*button;
        TEdit* F::*value;
        const char* typed;
        bool enabled;
        int code;
        std::string P::*step;
        const char* sent;
    };
    // The click queues its request in each row, usable value or not. A value of 0, an empty or
    // non-numeric text and a disabled edit show up only as an empty step; blanks around a number
    // are trimmed.
    const Row rows[] = {
        {"pan left by 15", &F::CameraPanLeftButton, &F::CameraPanValueEdit, "15", true, crPanLeft, &P::PanStep, "15"},
        {"blanks around", &F::CameraPanRightButton, &F::CameraPanValueEdit, " 15 ", true, crPanRight, &P::PanStep, "15"},
        {"a value of 0", &F::CameraTiltUpButton, &F::CameraTiltValueEdit, "0", true, crTiltUp, &P::TiltStep, ""},
        {"no value", &F::CameraTiltDownButton, &F::CameraTiltValueEdit, "", true, crTiltDown, &P::TiltStep, ""},
        {"a disabled edit", &F::CameraZoomInButton, &F::CameraZoomValueEdit, "15", false, crZoomIn, &P::ZoomStep, ""},
        {"no number", &F::CameraZoomOutButton, &F::CameraZoomValueEdit, "abc", true, crZoomOut, &P::ZoomStep, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        poller->Requests.clear();
        // A leftover that no row expects: it shows that the click really writes the step, and
        // empties it when the value is unusable.
        poller->*row.step = "old";
        (form.get()->*row.value)->SetText(row.typed);
        (form.get()->*row.value)->SetEnabled(row.enabled);
        TGlyphButton* button = form.get()->*row.button;
        button->OnClick(button);
        ASSERT_EQ(poller->Requests.size(), 1u);
        EXPECT_EQ(poller->Requests.front(), row.code);
        EXPECT_EQ(poller->*row.step, row.sent);
    }

    // Seventy clicks while the poller is held queue sixty-four; the rest change nothing.
    poller->Requests.clear();
    form->CameraPanValueEdit->SetText("15");
    form->CameraPanValueEdit->SetEnabled(true);
    for (int i = 0; i < 70; ++i) {
        // From the 65th click on the edit says 20. The step is one string shared by the queued
        // requests, so a refused click must not overwrite it: it still reads 15 at the end.
        if (i == 64)
            form->CameraPanValueEdit->SetText("20");
        form->CameraPanLeftButton->OnClick(form->CameraPanLeftButton);
    }
    EXPECT_EQ(poller->Requests.size(), 64u);
    EXPECT_EQ(poller->PanStep, "15");
}

// ---- The network-camera list ----

class IpCameraListTest : public CameraPageTest
{
protected:
    // Adds a camera as the user would, by typing the name and pressing the button. The new camera
    // becomes the current one, and the list is kept sorted by name, so its index depends on the
    // others.
    void Add(const std::string& name)
    {
        form->IpCameraNameEdit->SetText(name);
        form->AddIpCameraButton->OnClick(form->AddIpCameraButton);
    }
    // Sets the selection and reports it to the handler, which loads the camera into the page. The
    // first item with the title is taken; a missing title fails the test but does not stop it.
    void Select(const std::string& title)
    {
        for (int i = 0; i < form->IpCameraListView->Count(); ++i) {
            TListItem* item = form->IpCameraListView->Item(i);
            if (item->Caption() == title) {
                form->IpCameraListView->SetItemIndex(i);
                form->IpCameraListView->OnSelectItem(form->IpCameraListView, item, true);
                return;
            }
        }
        ADD_FAILURE() << "no item " << title;
    }
    // Clicks the delete button for the selected item. If no item carries the title, the click goes
    // ahead on whatever selection the list already has, so pass only names that are listed.
    void Delete(const std::string& title)
    {
        for (int i = 0; i < form->IpCameraListView->Count(); ++i)
            if (form->IpCameraListView->Item(i)->Caption() == title) {
                // Selected quietly: the delete works on the list's selection.
                TEventGuard<TLVSelectItemEvent> quiet(form->IpCameraListView->OnSelectItem);
                form->IpCameraListView->SetItemIndex(i);
            }
        form->DeleteIpCameraButton->OnClick(form->DeleteIpCameraButton);
    }
    // The URL builder's controls: all enabled, all disabled, or "mixed".
    std::string Builder() const
    {
        int on = 0;
        const std::vector<TControl*> builder = {form->IpCameraAutoGenButton, form->IpCameraMakeComboBox,
                                                form->IpCameraModelComboBox, form->IpCameraBaseUrlEdit,
                                                form->IpCameraPortEdit, form->IpCameraNumberEdit};
        for (const TControl* c : builder)
            on += c->Enabled() ? 1 : 0;
        // The 6 is the number of controls listed above and has to change along with that list.
        return on == 6 ? "on" : on == 0 ? "off" : "mixed";
    }
};

TEST_F(IpCameraListTest, AddKeepsTheUrlBuilderWithItsCheckBoxWhileTheRestOfTheGroupOpens)
{
    Add("Front");
    EXPECT_TRUE(form->IpCameraImageUrlEdit->Enabled());
    EXPECT_FALSE(form->IpCameraAutoUrlCheckBox->Checked());
    EXPECT_EQ(Builder(), "off") << "a new camera builds no URLs";
    form->IpCameraAutoUrlCheckBox->SetChecked(true);
    form->IpCameraAutoUrlCheckBoxClick(form->IpCameraAutoUrlCheckBox);
    ASSERT_EQ(Builder(), "on");
    Add("Back");  // the page's tick goes with the camera left, the new one starts without
    EXPECT_EQ(Builder(), "off");
    // Front's tick was stored when Add moved on to Back, and selecting Front again brings it back,
    // together with the enabled builder.
    Select("Front");
    EXPECT_EQ(Builder(), "on");
}

TEST_F(IpCameraListTest, TheWindowTitleFollowsTheCameraUntilTheUserNamesTheWindow)
{
    struct Row
    {
        const char* why;
        const char* windowTitle;  // the engine's, before the selection
        const char* engineAfter;
        const char* editAfter;
    };
    // Back is the camera being left in each row. A title equal to its name is cleared in the
    // engine and the edit takes the new camera's name; Garage matches no camera and stays in both
    // places.
    const Row rows[] = {
        {"named after the camera left", "Back", "", "Front"},
        {"named by the user", "Garage", "Garage", "Garage"},
        {"no title", "", "", "Front"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Each row starts from an empty list; otherwise the cameras of the row before would shift
        // the indexes checked below.
        settings->IpCameras.clear();
        settings->IpCameraIndex = -1;
        ASSERT_TRUE(settings->WriteConfigurationToPanel());
        Add("Front");
        Add("Back");  // sorted first, and current
        ASSERT_EQ(settings->IpCameraIndex, 0);
        engine->WindowTitle = row.windowTitle;
        form->WindowTitleEdit->SetText(row.windowTitle);
        Select("Front");
        EXPECT_EQ(settings->IpCameraIndex, 1);
        EXPECT_EQ(engine->WindowTitle, row.engineAfter);
        EXPECT_EQ(form->WindowTitleEdit->Text(), row.editAfter);
    }
}

TEST_F(IpCameraListTest, DeletingTheCameraThatNamesTheWindowTakesItsNameAwayAndTheLastLeavesBackUsable)
{
    Add("Front");
    Add("Back");
    Select("Front");
    form->WindowTitleEdit->SetText("Front");
    Delete("Front");
    EXPECT_EQ(settings->IpCameras.size(), 1u);
    EXPECT_EQ(form->WindowTitleEdit->Text(), "Back") << "emptied, then named by the camera shown";

    // Disabled by hand, so that finding it enabled further down proves that deleting the last
    // camera did it.
    form->BackToCameraButton->SetEnabled(false);
    form->WindowTitleEdit->SetText("Back");
    Delete("Back");
    // With no camera left the index is -1, and title and name return to their placeholder texts.
    EXPECT_EQ(settings->IpCameraIndex, -1);
    EXPECT_EQ(form->WindowTitleEdit->Text(), "Window Title...");
    EXPECT_TRUE(form->BackToCameraButton->Enabled());
    EXPECT_FALSE(form->IpCameraImageUrlEdit->Enabled());
    EXPECT_EQ(form->IpCameraNameEdit->Text(), "Camera Name...");

    // A title the user gave the window stays when its camera goes.
    Add("Front");
    form->WindowTitleEdit->SetText("Garage");
    Delete("Front");
    EXPECT_EQ(form->WindowTitleEdit->Text(), "Garage");
}

// A list that fits is listed again from the records, so a caption left behind goes, while what
// the user typed into the fields stays.
TEST_F(IpCameraListTest, AResizeListsAgainAListThatFitsKeepingTheTypedFields)
{
    Add("Front");
    Add("Side");
    Add("Back");
    TListView& list = *form->IpCameraListView;
    // On show, as in configuration mode on this page: a hidden list has no rows yet.
    form->Show();
    // Showing the form is not enough while a parent of the list is hidden, so the list and each
    // widget above it are made visible.
    for (QWidget* w = list.Widget(); w; w = w->parentWidget())
        w->setVisible(true);
    // Plants a caption that matches no record and then reports a resize. If the list was built
    // again from the records "stale" is gone; if it kept its items the caption is still there.
    const auto resize = [&] {
        list.Item(1)->SetCaption("stale");
        list.OnResize(&list);
    };
    list.SetBounds(list.Left(), list.Top(), 300, 200);
    QApplication::processEvents();
    ASSERT_GT(list.VisibleRowCount(), 3) << "the three cameras fit";

    form->ConfigIpCameraGroupBox->SetVisible(false);
    resize();
    EXPECT_EQ(list.Item(1)->Caption(), "stale") << "not on a hidden page";

    form->ConfigIpCameraGroupBox->SetVisible(true);
    // The address is typed into the field but never stored in the camera's record, so it survives
    // only if relisting leaves the fields alone.
    form->IpCameraImageUrlEdit->SetText("http://typed.local/now.jpg");
    settings->IpCameraIndex = 7;  // out of the list: the first camera becomes current
    resize();
    ASSERT_EQ(list.Count(), 3);
    // The cameras were added as Front, Side, Back; the rebuilt list has them sorted by name.
    EXPECT_EQ(list.Item(0)->Caption(), "Back");
    EXPECT_EQ(list.Item(1)->Caption(), "Front");
    EXPECT_EQ(list.Item(2)->Caption(), "Side");
    EXPECT_EQ(settings->IpCameraIndex, 0);
    EXPECT_EQ(list.ItemIndex(), 0);
    EXPECT_EQ(form->IpCameraImageUrlEdit->Text(), "http://typed.local/now.jpg");

    // Delete ends with it.
    list.Item(1)->SetCaption("stale");
    // Side is the third item, so the stale caption on the second can vanish only because the
    // delete lists the records again.
    Delete("Side");
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Item(1)->Caption(), "Front");

    // A list longer than its rows keeps its items.
    for (int i = 0; list.Count() <= list.VisibleRowCount(); ++i)
        Add("Yard " + std::to_string(i));
    resize();
    EXPECT_EQ(list.Item(1)->Caption(), "stale");
}

} // namespace
