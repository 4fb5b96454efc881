// The camera settings: the frame-rate and size rules, the camera page, the sections "Camera" and
// "Motion Grid" of the configuration file, the grid's turn with the picture and the F10 key.
#include "built_engine.h"
#include "engine/corva.h"
#include "platform/ini_file.h"
#include "runtime/hub_fixture.h"
#include "runtime/utility.h"
#include "test_support.h"
#include "toolkit/dialog_service.h"
#include "toolkit/virtual_keys.h"
#include "ui/main/corva_form.h"
#include "video/camera.h"
#include "video/ip_camera.h"
#include "video/ip_camera_thread.h"
#include "video/vl_motion_detect.h"
#include "video/vl_motion_grid.h"
#include "video/vl_ds_capture.h"
#include "video/vl_generic_gen.h"
#include "video/vl_rotate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

// Each test gets a complete form and engine, a scripted dialog service and a configuration file of
// its own. A test fills the page or the file, lets the settings read it, then checks the settings,
// the detectors and the video components that the read is expected to reach. Message boxes must be
// announced before the read that shows them, because TearDown fails on any call that was not
// expected.
class CameraSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The hub and the form point at each other, so both exist and are linked before
        // BuildEngine runs. The engine, detector and settings pointers are taken only afterwards,
        // since they refer to objects that hang on the built form.
        hub = std::make_unique<TUtility>();
        form = std::make_unique<TCorvaForm>();
        form->Utility = hub.get();
        hub->MainForm = form.get();
        videotest::BuildEngine(*form, folders.data.File(""));
        engine = form->Corva.get();
        live = form->VLMotionDetect;
        review = form->VLMotionDetectReview;
        settings = engine->Camera->Configuration.get();
        ini = std::make_unique<IniFile>(folders.data.File("camera.ini"));
    }

    void TearDown() override
    {
        // The engine goes first, while the form and hub it was built on still exist, then the
        // form, then the hub: the reverse of SetUp. From here on engine, live, review and settings
        // dangle. The streamed front() below is evaluated only when the expectation fails, so it
        // never touches an empty list.
        form->Corva.reset();
        form.reset();
        hub.reset();
        videotest::ClearTermination();
        EXPECT_TRUE(dialogs->UnexpectedCalls().empty()) << dialogs->UnexpectedCalls().front();
    }

    // The camera page with the defaults' texts, so that a read warns of nothing by itself.
    void FillPage()
    {
        // A fatal assertion in a void helper leaves only the helper. The calling test goes on, so
        // a failure here can be followed by others that it caused.
        ASSERT_TRUE(settings->WriteConfigurationToPanel());
        // On a machine without capture devices the list is None, Default, Network Camera, so entry
        // 2 is the network camera.
        form->DeviceList->SetItemIndex(2);
    }

    // Takes texts rather than numbers so that a case can leave a box empty, which is a different
    // input from zero.
    void SetFrameRate(const std::string& number, const std::string& seconds)
    {
        form->CameraFrameNumberEdit->SetText(number);
        form->CameraFrameSecondsEdit->SetText(seconds);
    }

    // The file is rewritten behind the IniFile object that is already open on it. Tests that loop
    // over several texts rely on the next ReadFromIniFile seeing the new contents.
    void WriteIni(const std::string& text) { qvtest::WriteFile(ini->FileName(), text); }

    std::string IniText() const { return qvtest::ReadFile(ini->FileName()); }

    // Declared first and therefore destroyed last, so the folders outlive the IniFile and the
    // other members whose files lie in them.
    hubtest::Folders folders;
    // Owned by scopedDialogs, which takes it over in the next member's initializer. The order of
    // the two declarations matters because members are initialized in that order; this pointer is
    // only for scripting and inspecting the calls.
    TScriptedDialogs* dialogs = new TScriptedDialogs;
    TScopedDialogs scopedDialogs{std::unique_ptr<TDialogService>(dialogs)};
    TVLMotionDetect* live = nullptr;  // the form's detectors
    TVLMotionDetect* review = nullptr;
    std::unique_ptr<TUtility> hub;
    std::unique_ptr<TCorvaForm> form;
    // Borrowed like the detectors: the engine belongs to form->Corva and the settings to the
    // engine's camera, so neither pointer may be deleted or used after TearDown.
    TCorvaForm::TCorva* engine = nullptr;
    TCamera::TConfiguration* settings = nullptr;
    std::unique_ptr<IniFile> ini;
};

// ---- Frame rate ----

struct FrameRateCase
{
    const char* name;
    const char* number;
    const char* seconds;
    // The page shows the same two numbers that are stored, so one pair of fields serves both
    // checks.
    int frames;       // stored and shown afterwards
    int perSeconds;
    // Follows from the stored pair as 1000 * perSeconds / frames, with a floor of 10 ms: 7 frames
    // in 2 seconds give 285.714, while 200 in one second would give 5 and is raised to 10.
    double interval;  // ms
    // The generator takes whole frames per second, so 1000 / interval is rounded and kept at 1 or
    // more: 3.5 becomes 4, and one frame in 100 seconds, 0.01 a second, becomes 1.
    int generatorRate;
    bool warned;      // "High Frame Rates ..." below 100 ms
};

// GoogleTest finds this function through the argument's namespace and uses it to print the
// parameter; without it a failure would show the raw bytes of the struct.
void PrintTo(const FrameRateCase& c, std::ostream* out)
{
    *out << c.name;
}

class CameraFrameRate : public CameraSettingsTest, public ::testing::WithParamInterface<FrameRateCase>
{
};

TEST_P(CameraFrameRate, ThePageGivesTheRateIntervalAndGeneratorRate)
{
    const FrameRateCase& c = GetParam();
    FillPage();
    SetFrameRate(c.number, c.seconds);
    // The box opens during the read, so it has to be scripted first. When no warning is due
    // nothing is scripted, and a box that appears all the same is caught in TearDown.
    if (c.warned)
        dialogs->ExpectMessageBox(idOk, "High Frame Rates can slow down your computer.");

    ASSERT_TRUE(settings->ReadConfigurationFromPanel());

    EXPECT_EQ(settings->FrameNumber, c.frames);
    EXPECT_EQ(settings->FrameSeconds, c.perSeconds);
    EXPECT_NEAR(settings->FrameInterval, c.interval, 0.01);
    EXPECT_EQ(form->VLGenericGen->FrameRate(), c.generatorRate);
    EXPECT_EQ(form->CameraFrameNumberEdit->Text(), std::to_string(c.frames));
    EXPECT_EQ(form->CameraFrameSecondsEdit->Text(), std::to_string(c.perSeconds));
}

// A pair is reduced only when the seconds divide the frames: 12 in 4 becomes 3 in 1, but 7 in 2
// stays. Zero or missing frames replace the whole pair by 3 in 1, even when the seconds box holds
// 5, whereas zero seconds only replace the seconds. For 200 in 1 the pair is kept and just the
// interval is limited.
INSTANTIATE_TEST_SUITE_P(
    Cases, CameraFrameRate,
    ::testing::Values(FrameRateCase{"EvenRateReducedToOneSecond", "12", "4", 3, 1, 333.333, 3, false},
                      FrameRateCase{"UnevenRateKept", "7", "2", 7, 2, 285.714, 4, false},
                      FrameRateCase{"NoFramesFallsBack", "0", "1", 3, 1, 333.333, 3, false},
                      FrameRateCase{"EmptyFramesFallsBack", "", "5", 3, 1, 333.333, 3, false},
                      FrameRateCase{"ZeroSecondsCountsAsOne", "2", "0", 2, 1, 500.0, 2, false},
                      FrameRateCase{"FastRateRaisedToTenMs", "200", "1", 200, 1, 10.0, 100, true},
                      FrameRateCase{"SlowRate", "1", "100", 1, 100, 100000.0, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// One frame in 100 seconds is an interval of 100000 ms. Two minutes hold 1.2 such intervals and
// five minutes hold 3, so the wanted 10 and 20 images are cut down to 1 and 3.
TEST_F(CameraSettingsTest, ASlowRateCapsTheImagesKeptToTwoAndFiveMinutes)
{
    FillPage();
    SetFrameRate("1", "100");
    form->NumImagesBeforeEdit->SetText("10");
    form->NumImagesAfterEdit->SetText("20");
    ASSERT_TRUE(settings->ReadConfigurationFromPanel());
    EXPECT_EQ(settings->ImagesBefore, 1);
    EXPECT_EQ(settings->ImagesAfter, 3);
}

// The page would turn 12 in 4 into 3 in 1; the file's pair is stored as written. The interval is
// the same either way, 4000 / 12 = 333.333 ms.
TEST_F(CameraSettingsTest, TheFileGivesTheIntervalWithoutReducingTheRate)
{
    WriteIni("[Camera]\nCamera Frame Number=12\nCamera Frame Seconds=4\n");
    ASSERT_TRUE(settings->ReadFromIniFile(ini.get()));
    EXPECT_EQ(settings->FrameNumber, 12);
    EXPECT_EQ(settings->FrameSeconds, 4);
    EXPECT_NEAR(settings->FrameInterval, 333.333, 0.01);
}

TEST(CameraRules, TheIntervalAndRateTextsRoundHalfUp)
{
    EXPECT_EQ(FrameIntervalText(1000.0 / 3), "333.0");
    EXPECT_EQ(FrameIntervalText(285.714), "286.0");
    EXPECT_EQ(FrameRateText(1000.0 / 3), "3 fps");
    EXPECT_EQ(FrameRateText(1000.0 * 2 / 7), "3.5 fps");
}

// ---- Video size ----

struct VideoSizeCase
{
    const char* name;
    std::vector<std::string> items;
    const char* typed;
    int width;
    int height;
    // The settings' own list after the read, not the items of the combo box. It stays empty when
    // the typed size was already offered or when nothing usable was found.
    std::vector<std::string> sizesAfter;
};

void PrintTo(const VideoSizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class CameraVideoSize : public CameraSettingsTest, public ::testing::WithParamInterface<VideoSizeCase>
{
};

TEST_P(CameraVideoSize, TheTypedSizeIsParsedAndKept)
{
    const VideoSizeCase& c = GetParam();
    FillPage();
    // Must follow FillPage, which writes the combo box's items and text from the settings and
    // would overwrite the case's values.
    form->VideoSizeComboBox->SetItems(c.items);
    form->VideoSizeComboBox->SetText(c.typed);
    ASSERT_TRUE(settings->ReadConfigurationFromPanel());
    EXPECT_EQ(settings->VideoWidth, c.width);
    EXPECT_EQ(settings->VideoHeight, c.height);
    EXPECT_EQ(settings->VideoSizes, c.sizesAfter);
}

// The text 800x600 is stored in the list's own spelling, 800 x 600, and added because no item
// matches it. Text without a size falls back to the first item, here 320 x 240, and that item is
// recorded too. With no items the size is also 320 x 240, but nothing is recorded. The
// eleven-digit width does not fit a 32-bit integer and counts as no match.
INSTANTIATE_TEST_SUITE_P(
    Cases, CameraVideoSize,
    ::testing::Values(VideoSizeCase{"ListedSize", {"160 x 120", "320 x 240"}, "160 x 120", 160, 120, {}},
                      VideoSizeCase{"TypedWithoutBlanksIsAdded", {"320 x 240"}, "800x600", 800, 600, {"800 x 600"}},
                      VideoSizeCase{"NoDigitsTakesTheFirstItem", {"320 x 240", "640 x 480"}, "big", 320, 240,
                                    {"320 x 240"}},
                      VideoSizeCase{"NoMatchAtAll", {}, "big", 320, 240, {}},
                      // A zero side would divide by zero downstream: refused like no match.
                      VideoSizeCase{"ZeroSideRefused", {}, "0 x 480", 320, 240, {}},
                      VideoSizeCase{"TooLongToBeANumber", {}, "99999999999 x 480", 320, 240, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraSettingsTest, ThePageIsAppliedToTheVideoComponents)
{
    FillPage();
    form->VideoSizeComboBox->SetText("640 x 480");
    form->VideoFormatComboBox->SetItemIndex(2);
    // The entries are quarter turns, so entry 1 means 90 degrees. The capture and the generator
    // keep 640 x 480, while the rotation's own size has its sides swapped to 480 x 640.
    form->VideoRotateComboBox->SetItemIndex(1);
    SetFrameRate("4", "1");
    ASSERT_TRUE(settings->ReadConfigurationFromPanel());

    EXPECT_EQ(form->VLDSCapture->VideoWidth(), 640);
    EXPECT_EQ(form->VLDSCapture->VideoHeight(), 480);
    EXPECT_TRUE(form->VLDSCapture->UseConfiguredSize());
    EXPECT_EQ(form->VLDSCapture->VideoFormat(), vfYUY2);
    EXPECT_EQ(form->VLGenericGen->ImageWidth(), 640);
    EXPECT_EQ(form->VLGenericGen->ImageHeight(), 480);
    EXPECT_EQ(form->VLGenericGen->FrameRate(), 4);
    EXPECT_EQ(form->VLRotate->Angle(), 90);
    EXPECT_EQ(form->VLRotate->Width(), 480);
    EXPECT_EQ(form->VLRotate->Height(), 640);
    // The network camera's frames reach the detector through the rotation.
    EXPECT_TRUE(form->VLRotate->InputPin().IsConnected());
    EXPECT_TRUE(form->VLMotionDetect->InputPin().IsConnectedTo(form->VLRotate->OutputPin()));
}

// ---- Motion grid ----

TEST_F(CameraSettingsTest, GridSizesOutOfRangeAreClampedOnThePageAndInTheFile)
{
    FillPage();
    // Zero becomes 10 and 250 becomes 100. The 10 is a replacement and not the smallest size
    // allowed, as a file may ask for 3 rows and get them.
    form->MotionGridRowsEdit->SetText("0");
    form->MotionGridColsEdit->SetText("250");
    ASSERT_TRUE(settings->ReadConfigurationFromPanel());
    EXPECT_EQ(live->MotionGrid().Rows(), 10u);
    EXPECT_EQ(live->MotionGrid().Cols(), 100u);
    EXPECT_EQ(form->StringGrid->RowCount(), 10);
    EXPECT_EQ(form->StringGrid->ColCount(), 100);

    // The two bad values change places against the page, so rows and columns each meet both the
    // low and the high case. The review detector and the player's grid have to follow as well.
    WriteIni("[Motion Grid]\nGrid Rows=250\nGrid Cols=0\n");
    ASSERT_TRUE(settings->ReadFromIniFile(ini.get()));
    EXPECT_EQ(live->MotionGrid().Rows(), 100u);
    EXPECT_EQ(live->MotionGrid().Cols(), 10u);
    EXPECT_EQ(review->MotionGrid().Rows(), 100u);
    EXPECT_EQ(form->PlayerImageGrid->RowCount(), 100);
}

TEST_F(CameraSettingsTest, RowKeysSetTheCellsFromColumnZero)
{
    // The grid is given the file's size and filled with 5 beforehand, so that a 5 found after the
    // read marks a cell the row keys did not touch.
    live->MotionGrid().SetCols(4);
    live->MotionGrid().SetRows(3);
    for (std::uint32_t r = 0; r < 3; ++r)
        for (std::uint32_t c = 0; c < 4; ++c)
            live->MotionGrid().SetItem(c, r, 5);
    // Row1 covers several rules at once: blanks around a number are ignored, x gives 0, 300 keeps
    // its low byte, 300 - 256 = 44, and the last two pieces fall beyond the four columns. Row0
    // ends in a comma, which makes an empty third piece and so a 0, while its fourth cell has no
    // piece and keeps the 5.
    WriteIni("[Motion Grid]\nGrid Rows=3\nGrid Cols=4\nRow0=1,2,\nRow1= 7 , x ,300,4,8,8\nRow2=\n");
    ASSERT_TRUE(settings->ReadFromIniFile(ini.get()));
    const TVLMotionGrid& grid = live->MotionGrid();
    const std::vector<std::vector<int>> expected = {
        {1, 2, 0, 5},  // a trailing comma gives 0; the rest stays
        {7, 0, 44, 4}, // no number is 0, one byte is kept, pieces beyond the columns go
        {5, 5, 5, 5},  // an empty row leaves the row alone
    };
    for (std::uint32_t r = 0; r < 3; ++r)
        for (std::uint32_t c = 0; c < 4; ++c)
            EXPECT_EQ(grid.GetItem(c, r), expected[r][c]) << "column " << c << " row " << r;
    // The row keys go to both detectors. GetItem takes the column first, so this is the first cell
    // of Row1.
    EXPECT_EQ(review->MotionGrid().GetItem(0, 1), 7);
}

// ---- Rotation ----

TEST(CameraRules, TheTurnBetweenRotationsIsTheShortOne)
{
    // The difference is brought into the range above -180 up to and including 180: 0 to 270 is 270
    // and becomes -90, 270 to 0 is -270 and becomes 90. A half turn is 180 in both directions, so
    // 270 to 90 gives 180 and not -180.
    const struct
    {
        int from, to, turn;
    } cases[] = {{0, 0, 0}, {0, 90, 90}, {0, 270, -90}, {270, 0, 90}, {90, 270, 180}, {270, 90, 180},
                 {180, 0, 180}, {90, 180, 90}, {180, 90, -90}};
    for (const auto& c : cases)
        EXPECT_EQ(RotationTurn(c.from, c.to), c.turn) << c.from << " -> " << c.to;
}

// A 3 x 2 grid (columns x rows) with every cell its own value.
TVLMotionGrid MarkedGrid()
{
    // The size is set before the cells because the cells need a place to go. The formula numbers
    // them along the rows, 1 2 3 and then 4 5 6, so every cell can be recognised after a turn.
    TVLMotionGrid grid;
    grid.SetCols(3);
    grid.SetRows(2);
    for (std::uint32_t r = 0; r < 2; ++r)
        for (std::uint32_t c = 0; c < 3; ++c)
            grid.SetItem(c, r, static_cast<std::uint8_t>(1 + c + 3 * r));
    return grid;
}

// Copies the cells into nested vectors with the row outside, although GetItem takes the column
// first, so that expected values can be written the way the grid looks. As int they are printed as
// numbers when a comparison fails.
std::vector<std::vector<int>> Rows(const TVLMotionGrid& grid)
{
    std::vector<std::vector<int>> rows(grid.Rows());
    for (std::uint32_t r = 0; r < grid.Rows(); ++r)
        for (std::uint32_t c = 0; c < grid.Cols(); ++c)
            rows[r].push_back(grid.GetItem(c, r));
    return rows;
}

TEST(CameraRules, AGridTurnsWithThePicture)
{
    // 1 2 3
    // 4 5 6
    TVLMotionGrid half = MarkedGrid();
    // A half turn keeps the 3 x 2 shape and reverses the order of the cells; the quarter turns
    // below swap columns and rows.
    TurnGrid(half, 180);
    EXPECT_EQ(Rows(half), (std::vector<std::vector<int>>{{6, 5, 4}, {3, 2, 1}}));

    TVLMotionGrid clockwise = MarkedGrid();
    // Clockwise, each new row is an old column read from the bottom up: the first column, 1 over
    // 4, becomes the top row 4 1.
    TurnGrid(clockwise, 90);
    EXPECT_EQ(Rows(clockwise), (std::vector<std::vector<int>>{{4, 1}, {5, 2}, {6, 3}}));

    TVLMotionGrid back = MarkedGrid();
    // The other way round, the last column read from the top down becomes the first row: 3 over 6
    // gives 3 6.
    TurnGrid(back, -90);
    EXPECT_EQ(Rows(back), (std::vector<std::vector<int>>{{3, 6}, {2, 5}, {1, 4}}));

    // Opposite quarter turns must cancel out, in the shape as well as in the values.
    TurnGrid(clockwise, -90);
    EXPECT_EQ(Rows(clockwise), Rows(MarkedGrid()));
}

// Where the one bright 20 x 20 block of the image lies, in cells of 20 x 20 pixels.
std::pair<int, int> BrightCell(const TImage& image)
{
    // The scan runs from the top left, so the first hit is the block's top left pixel, and
    // dividing by 20 gives its cell. This holds only while the block is aligned to the cells. A
    // pixel takes three bytes, hence 3 * x, and testing one of them is enough for a white block on
    // black.
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            if (image.Row(y)[3 * x] == 255)
                return {x / 20, y / 20};
    return {-1, -1};
}

TEST(CameraRules, ABrightBlockKeepsItsSensitivityWhenThePictureTurns)
{
    // A 60 x 40 picture in 3 x 2 cells; the block fills cell (2, 0), the only cell of value 1.
    TImage picture(60, 40);
    // Starts 40 pixels into each of the top 20 lines and fills 20 pixels, three bytes apiece: x
    // from 40 to 59 and y from 0 to 19, which is column 2 of row 0.
    for (int y = 0; y < 20; ++y)
        std::fill_n(picture.MutableRow(y) + 3 * 40, 3 * 20, std::uint8_t(255));
    for (const int angle : {90, 180, 270}) {
        TVLMotionGrid grid;
        grid.SetCols(3);
        grid.SetRows(2);
        grid.RecalcArray(3, 2);
        grid.SetItem(2, 0, 1);
        // The grid is turned by TurnGrid and the picture by TVLRotate, two separate pieces of code
        // that have to agree on the direction. If one of them turned the other way, the marked
        // cell would no longer lie under the block. At 90 degrees both must arrive at column 1,
        // row 2.
        TurnGrid(grid, RotationTurn(0, angle));
        const TImage turned = TVLRotate::Rotate(picture, angle);
        // Checked before any cell is looked up, because a position in the turned picture only
        // makes sense in a grid of the same shape: at 90 degrees, 2 x 3 cells for 40 x 60 pixels.
        ASSERT_EQ(grid.Cols() * 20, static_cast<std::uint32_t>(turned.Width())) << angle;
        ASSERT_EQ(grid.Rows() * 20, static_cast<std::uint32_t>(turned.Height())) << angle;
        const auto [col, row] = BrightCell(turned);
        EXPECT_EQ(grid.GetItem(static_cast<std::uint32_t>(col), static_cast<std::uint32_t>(row)), 1)
            << angle << " degrees: block in cell " << col << ", " << row;
    }
}

TEST_F(CameraSettingsTest, ChangingTheRotationOnThePageTurnsTheGrid)
{
    // Set before FillPage, so that the row and column boxes are filled from this grid. The read
    // applies those boxes too, and the sizes of another grid would get in the way of the turn.
    live->SetMotionGrid(MarkedGrid());
    FillPage();
    form->VideoRotateComboBox->SetItemIndex(3);  // 0 -> 270: a quarter turn back
    ASSERT_TRUE(settings->ReadConfigurationFromPanel());
    EXPECT_EQ(settings->VideoRotation, 270);
    EXPECT_EQ(Rows(live->MotionGrid()), (std::vector<std::vector<int>>{{3, 6}, {2, 5}, {1, 4}}));
    EXPECT_EQ(form->StringGrid->ColCount(), 2);
    EXPECT_EQ(form->StringGrid->RowCount(), 3);

    // After the quarter turn the grid has 3 rows and 2 columns. The page is written again so that
    // its boxes hold these sizes before the next read.
    ASSERT_TRUE(settings->WriteConfigurationToPanel());
    EXPECT_EQ(form->MotionGridRowsEdit->Text(), "3");
    // The turn starts from the stored 270 and not from 0. Half a turn on top of the earlier
    // quarter back gives the same cells as a single clockwise quarter turn of the marked grid.
    form->VideoRotateComboBox->SetItemIndex(1);  // 270 -> 90: a half turn
    ASSERT_TRUE(settings->ReadConfigurationFromPanel());
    EXPECT_EQ(Rows(live->MotionGrid()), (std::vector<std::vector<int>>{{4, 1}, {5, 2}, {6, 3}}));
}

// ---- Configuration file ----

std::vector<std::string> KeysOf(const std::string& text, const std::string& section)
{
    // Lists the keys as they stand in the raw text, in file order and with repetitions, which
    // reading single values through IniFile would not reveal.
    std::vector<std::string> keys;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        // std::getline splits at the line feed only. A carriage return left at the end would keep
        // a header from matching the section name.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            // Each header decides anew, so the next section ends the collection. The comparison is
            // exact, including case and blanks.
            inside = line == "[" + section + "]";
            continue;
        }
        if (inside && line.find('=') != std::string::npos)
            keys.push_back(line.substr(0, line.find('=')));
    }
    return keys;
}

TEST_F(CameraSettingsTest, TheFileHoldsEveryKeyInOrderAndReadsBackTheSame)
{
    settings->Enabled = true;
    settings->DeviceName = "Network Camera";
    // Has no key of its own in the list expected below; the device name is what the file stores.
    settings->NetworkMode = true;
    settings->NoiseReduction = true;
    // A product of doubles need not equal the literal 0.57. The text expected in the file is
    // exactly 0.57, so the writer has to round.
    settings->NoiseThreshold = 57 * 0.01;
    settings->AbsoluteDetection = true;
    settings->LiveVideo = true;
    settings->NotificationDelay = 120;
    settings->ActivationDelay = 45;
    settings->TriggerDelay = 15;
    settings->NumberOfMotions = 7;
    settings->NumberOfSeconds = 9;
    settings->ImagesBefore = 4;
    settings->ImagesAfter = 6;
    settings->CompressImages = false;
    settings->AdjustFrameRate = false;
    settings->FrameNumber = 7;
    settings->FrameSeconds = 2;
    settings->ZoomFactor = settings->ChosenZoomFactor = 7 * 0.2;  // the user's, as the page sets it
    settings->VideoWidth = 640;
    settings->VideoHeight = 480;
    settings->VideoSizes = {"640 x 480", "800 x 600"};
    settings->VideoFormat = 1;
    settings->VideoRotation = 180;
    settings->MaxRotateWidth = 640;
    settings->MaxRotateHeight = 480;
    settings->ShowGrid = false;
    settings->HighlightMotion = false;
    live->SetMotionGrid(MarkedGrid());

    ASSERT_TRUE(settings->WriteToIniFile(ini.get()));
    // Kept from the first write, to be compared with the whole file after reading and writing
    // again.
    const std::string text = IniText();
    // Comparing the complete list makes an added, renamed or moved key fail here. The sizes are
    // numbered from 0, one key for each entry of VideoSizes.
    EXPECT_EQ(KeysOf(text, "Camera"),
              (std::vector<std::string>{"Enable Camera", "Device Name", "Noise Reduction", "Noise Threshold",
                                        "Absolute Detection", "Live Video", "Notification Delay", "Activation Delay",
                                        "Trigger Delay", "Number of Motions", "Number of Seconds",
                                        "Number of Images Before", "Number of Images After", "Compress Images",
                                        "Adjust Frame Rate", "Camera Frame Number", "Camera Frame Seconds",
                                        "Zoom Factor", "Video Height", "Video Width", "Video Size 0", "Video Size 1",
                                        "Video Format", "Video Rotation", "Max Rotate Width", "Max Rotate Height",
                                        "IP Camera Index"}));
    // One Row key is written for each grid row, so the marked grid of two rows ends at Row1.
    EXPECT_EQ(KeysOf(text, "Motion Grid"), (std::vector<std::string>{"Show Grid", "Highlight Motion", "Grid Rows",
                                                                      "Grid Cols", "Row0", "Row1"}));
    EXPECT_EQ(ini->ReadString("Camera", "Noise Threshold", ""), "0.57");
    EXPECT_EQ(ini->ReadString("Camera", "Zoom Factor", ""), "1.4");
    EXPECT_EQ(ini->ReadString("Motion Grid", "Row1", ""), "4,5,6");

    // Throws the marked cells away, so that they can come back only from the file.
    live->SetMotionGrid(TVLMotionGrid());
    ASSERT_TRUE(settings->ReadFromIniFile(ini.get()));
    EXPECT_TRUE(settings->Enabled);
    EXPECT_TRUE(settings->NetworkMode);
    EXPECT_TRUE(settings->NoiseReduction);
    EXPECT_DOUBLE_EQ(settings->NoiseThreshold, 0.57);
    EXPECT_EQ(form->NoiseThresholdTrackBar->Position(), 57);
    EXPECT_TRUE(settings->AbsoluteDetection);
    EXPECT_TRUE(settings->LiveVideo);
    EXPECT_EQ(settings->NotificationDelay, 120);
    EXPECT_EQ(settings->ActivationDelay, 45);
    EXPECT_EQ(settings->TriggerDelay, 15);
    EXPECT_EQ(settings->NumberOfMotions, 7);
    EXPECT_EQ(settings->NumberOfSeconds, 9);
    EXPECT_EQ(settings->ImagesBefore, 4);
    EXPECT_EQ(settings->ImagesAfter, 6);
    EXPECT_FALSE(settings->CompressImages);
    EXPECT_FALSE(settings->AdjustFrameRate);
    EXPECT_EQ(settings->FrameNumber, 7);
    EXPECT_EQ(settings->FrameSeconds, 2);
    EXPECT_DOUBLE_EQ(settings->ZoomFactor, 1.4);
    // The zoom entries are steps of 0.2 counted from 0: 1.4 is the seventh step and therefore
    // entry 6.
    EXPECT_EQ(form->CameraZoomComboBox->ItemIndex(), 6);
    EXPECT_EQ(settings->VideoWidth, 640);
    EXPECT_EQ(settings->VideoHeight, 480);
    EXPECT_EQ(settings->VideoSizes, (std::vector<std::string>{"640 x 480", "800 x 600"}));
    EXPECT_EQ(settings->VideoFormat, 1);
    EXPECT_EQ(settings->VideoRotation, 180);
    EXPECT_EQ(settings->MaxRotateWidth, 640);
    EXPECT_EQ(settings->MaxRotateHeight, 480);
    EXPECT_FALSE(settings->ShowGrid);
    EXPECT_FALSE(settings->HighlightMotion);
    EXPECT_EQ(Rows(live->MotionGrid()), Rows(MarkedGrid()));
    // The read must not stop at the settings: the detector itself has to take over the absolute
    // count mode and the noise filter.
    EXPECT_EQ(live->CountMode(), cmAbsolute);
    EXPECT_TRUE(live->NoiseReduction().Enabled());

    // A second write of what was read changes nothing.
    ASSERT_TRUE(settings->WriteToIniFile(ini.get()));
    EXPECT_EQ(IniText(), text);
}

TEST_F(CameraSettingsTest, ARealNumberReadsBackToItsTrackBarPosition)
{
    // Covers all 101 positions because only some fractions are inexact in an awkward way. In
    // doubles 0.29 * 100 falls just short of 29, so cutting off the decimals instead of rounding
    // would move that position to 28.
    for (int position = 0; position <= 100; ++position) {
        const std::string text = ConfigurationRealText(position * 0.01);
        EXPECT_EQ(NoiseThresholdPosition(std::stod(text)), position) << text;
    }
}

TEST_F(CameraSettingsTest, VideoSizeKeysEndAtTheFirstGap)
{
    // Number 2 is missing, so the reading stops there and the 800 x 600 under number 3 is not
    // taken.
    WriteIni("[Camera]\nVideo Size 0=640 x 480\nVideo Size 1=320 x 240\nVideo Size 3=800 x 600\n");
    ASSERT_TRUE(settings->ReadFromIniFile(ini.get()));
    EXPECT_EQ(settings->VideoSizes, (std::vector<std::string>{"640 x 480", "320 x 240"}));

    // A shorter list written later does not read back the old tail.
    settings->VideoSizes = {"160 x 120"};
    // The file still holds the longer list. An old Video Size 1 left in place would follow the new
    // Video Size 0 without a gap and be read as part of the list.
    ASSERT_TRUE(settings->WriteToIniFile(ini.get()));
    ASSERT_TRUE(settings->ReadFromIniFile(ini.get()));
    EXPECT_EQ(settings->VideoSizes, (std::vector<std::string>{"160 x 120"}));
}

// A file may hold tens of thousands of sizes (a driver that lists every one it takes), and every
// read of the configuration reads them all: the read grows with their number, not with its square.
// Eight times the keys take about eight times as long; a search of the list per key took sixty-four.
// The times (this thread's processor time, which other programs' load leaves alone) are compared
// with each other, the best of three each, never with a deadline.
TEST_F(CameraSettingsTest, ManyVideoSizeKeysReadInTimeLinearInTheirNumber)
{
    // Writes a file with the given number of sizes and returns the best time of its reads. The
    // widths run from 1 upwards, so no size is zero and none occurs twice. The checks inside are
    // EXPECT ones because a fatal assertion cannot be used in a function that returns a value.
    const auto readTime = [&](int keys) {
        std::string text = "[Camera]\n";
        for (int i = 0; i < keys; ++i)
            text += "Video Size " + std::to_string(i) + "=" + std::to_string(i + 1) + " x 480\n";
        WriteIni(text);
        double best = 1e9;
        for (int round = 0; round < 3; ++round) {
            const double start = qvtest::ThreadCpuSeconds();
            EXPECT_TRUE(settings->ReadFromIniFile(ini.get()));
            best = std::min(best, qvtest::ThreadCpuSeconds() - start);
            // Checked after each round, as the rounds read the same file: a read that appended to
            // the list instead of replacing it would show up in the second one.
            EXPECT_EQ(settings->VideoSizes.size(), static_cast<std::size_t>(keys));
        }
        return best;
    };
    const double few = readTime(4000);
    const double many = readTime(32000);
    // Linear growth gives a ratio near 8 and quadratic growth one near 64. The limit of 24 lies
    // between them, with a factor of about 2.7 or more to either side for noise.
    EXPECT_LT(many, 24 * few) << few << " s for 4000 keys, " << many << " s for 32000";
}

TEST_F(CameraSettingsTest, OutOfRangeValuesOfTheFileAreBroughtIntoRange)
{
    WriteIni("[Camera]\nNotification Delay=0\nActivation Delay=5000\nTrigger Delay=-4\nNumber of Motions=0\n"
             "Number of Seconds=99\nNumber of Images Before=-5\nNumber of Images After=-1\nCamera Frame Seconds=0\n"
             "Zoom Factor=-2\nVideo Width=0\nVideo Height=-480\n");
    // Delays and counts move to the nearest bound: 0 to 1, 5000 to 999, 99 to 60. The zoom and the
    // video size take their defaults instead, so -2 becomes a zoom of 1.0, the fifth step and thus
    // entry 4, and 0 x -480 becomes 320 x 240.
    ASSERT_TRUE(settings->ReadFromIniFile(ini.get()));
    EXPECT_EQ(settings->NotificationDelay, 1);
    EXPECT_EQ(settings->ActivationDelay, 999);
    EXPECT_EQ(settings->TriggerDelay, 0);
    EXPECT_EQ(settings->NumberOfMotions, 1);
    EXPECT_EQ(settings->NumberOfSeconds, 60);
    EXPECT_EQ(settings->ImagesBefore, 0);
    EXPECT_EQ(settings->ImagesAfter, 0);
    EXPECT_EQ(settings->FrameSeconds, 1);
    EXPECT_DOUBLE_EQ(settings->ZoomFactor, 1.0);
    EXPECT_EQ(form->CameraZoomComboBox->ItemIndex(), 4);
    EXPECT_EQ(settings->VideoWidth, 320);
    EXPECT_EQ(settings->VideoHeight, 240);
}

// The webcam was always asked for one frame a second, whatever the settings said.
TEST_F(CameraSettingsTest, TheWebcamIsAskedForTheFrameRateOfTheSettings)
{
    WriteIni("[Camera]\nCamera Frame Number=15\nCamera Frame Seconds=2\n");
    ASSERT_TRUE(settings->ReadFromIniFile(ini.get()));
    // The webcam takes a fraction, 15 / 2 = 7.5, unlike the generator, whose rate is whole.
    EXPECT_DOUBLE_EQ(form->VLDSCapture->FrameRate(), 7.5);
    FillPage();
    SetFrameRate("25", "1");
    // 25 frames a second are 40 ms apart, under the 100 ms limit of the speed warning. No box is
    // scripted here, so a read with false has to pass without showing one.
    ASSERT_TRUE(settings->ReadConfigurationFromPanel(false));
    EXPECT_DOUBLE_EQ(form->VLDSCapture->FrameRate(), 25.0);
}

// A rotation of -2147483648 once overflowed the grid's turn at Ok; enumerations take their
// default when the file holds a value the page does not list.
TEST_F(CameraSettingsTest, EnumerationsAndSizesOfTheFileOutsideThePageTakeTheirDefaults)
{
    // An angle must be one of the listed ones: 450 is not reduced to 90 but takes the default 0.
    // Formats count from 0 to 3, so -1 and 4 fall outside. Rows without the two maximum keys
    // expect 320 x 240, as do those with zero or negative values.
    struct Row
    {
        const char* keys;
        int rotation, format, maxWidth, maxHeight;
    } rows[] = {
        {"Video Rotation=-2147483648\nVideo Format=7\nMax Rotate Width=0\nMax Rotate Height=-1\n", 0, 0, 320, 240},
        {"Video Rotation=45\nVideo Format=-1\n", 0, 0, 320, 240},
        {"Video Rotation=450\nVideo Format=4\n", 0, 0, 320, 240},
        {"Video Rotation=90\nVideo Format=2\n", 90, 2, 320, 240},
        {"Video Rotation=270\nVideo Format=3\nMax Rotate Width=640\nMax Rotate Height=480\n", 270, 3, 640, 480},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keys);
        WriteIni(std::string("[Camera]\n") + row.keys);
        ASSERT_TRUE(settings->ReadFromIniFile(ini.get()));
        EXPECT_EQ(settings->VideoRotation, row.rotation);
        EXPECT_EQ(settings->VideoFormat, row.format);
        EXPECT_EQ(settings->MaxRotateWidth, row.maxWidth);
        EXPECT_EQ(settings->MaxRotateHeight, row.maxHeight);
        // Ok on the page turns the grid from the stored rotation to the page's one.
        FillPage();
        EXPECT_TRUE(settings->ReadConfigurationFromPanel(false));
    }
}

// The index is a position in the sorted list; a hand-edited one outside it selects the first
// camera, and that camera must then be the one polled.
TEST_F(CameraSettingsTest, AnIpCameraIndexOutsideTheListSelectsTheFirstCameraAndPollsIt)
{
    // The settings hold the thread through a more general type, while ImageUrl is reached through
    // TIpCameraThread. The check that follows ends the test before a null pointer could be used.
    auto* poller = dynamic_cast<TIpCameraThread*>(settings->IpCameraThread);
    ASSERT_NE(poller, nullptr);
    const std::string cameras = "[IP Camera]\nTitle 1=Yard\nAuto Url 1=0\nImage URL 1=yard.local/y.jpg\n"
                                "Title 2=Door\nAuto Url 2=0\nImage URL 2=door.local/d.jpg\n";
    const std::pair<const char*, const char*> rows[] = {
        {"7", "http://door.local/d.jpg"},   // outside: the first by name
        {"-4", "http://door.local/d.jpg"},
        {"0", "http://yard.local/y.jpg"},  // the file's first entry, second by name
    };
    for (const auto& [index, url] : rows) {
        SCOPED_TRACE(index);
        WriteIni(std::string("[Camera]\nIP Camera Index=") + index + "\n" + cameras);
        ASSERT_TRUE(settings->ReadFromIniFile(ini.get()));
        ASSERT_EQ(settings->IpCameras.size(), 2u);
        // Index 0 names Yard, the file's first entry, which sorting moves to position 1. The
        // indexes 7 and -4 match no entry and end at position 0, which is Door.
        ASSERT_EQ(settings->IpCameraIndex, std::string(index) == "0" ? 1 : 0);
        // The poller is held while its address is read here, since it works on a thread of its
        // own, and is released again before the next row.
        poller->Suspend();
        EXPECT_EQ(poller->ImageUrl, url);
        poller->Resume();
    }
}

TEST_F(CameraSettingsTest, TheCountModeIsSetOnEveryReadWithTheKeyOrWithout)
{
    // Only the live detector is changed beforehand, and the file has no key for the mode. The
    // missing key has to mean proportional, not leave the mode as it was.
    live->SetCountMode(cmAbsolute);
    WriteIni("[Camera]\nEnable Camera=1\n");
    ASSERT_TRUE(settings->ReadFromIniFile(ini.get()));
    EXPECT_EQ(live->CountMode(), cmProportional);
    EXPECT_EQ(review->CountMode(), cmProportional);
}

TEST_F(CameraSettingsTest, AMissingOrEmptyDeviceNameGivesTheNetworkCamera)
{
    // A key that is absent and a key with an empty value are treated alike, and the network mode
    // has to go with the name.
    for (const char* text : {"[Camera]\nEnable Camera=1\n", "[Camera]\nDevice Name=\n"}) {
        WriteIni(text);
        ASSERT_TRUE(settings->ReadFromIniFile(ini.get()));
        EXPECT_EQ(settings->DeviceName, "Network Camera") << text;
        EXPECT_TRUE(settings->NetworkMode) << text;
    }
}

TEST_F(CameraSettingsTest, WithoutCaptureDevicesThePageShowsTheNetworkCamera)
{
    // The exact list expected below exists only where no capture device is found, so other
    // machines skip the test.
    if (!form->VLDSCapture->DeviceNames().empty())
        GTEST_SKIP() << "this machine has a capture device";
    // A name that the list will not contain, so writing the page has to choose another device and
    // also correct the settings.
    settings->DeviceName = "USB Camera";
    settings->NetworkMode = false;
    int changes = 0;
    // Takes the place of the form's own handler and counts. Filling the list and selecting the
    // entry may report one change altogether, and the handler must still be attached at the end.
    form->DeviceList->OnChange = [&](TObject*) { ++changes; };
    ASSERT_TRUE(settings->WriteConfigurationToPanel());
    EXPECT_EQ(form->DeviceList->Items(), (std::vector<std::string>{"None", "Default", "Network Camera"}));
    EXPECT_EQ(form->DeviceList->ItemIndex(), 2);
    EXPECT_EQ(settings->DeviceName, "Network Camera");
    EXPECT_TRUE(settings->NetworkMode);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(form->ConfigCameraButton3->Enabled());
    EXPECT_FALSE(form->ConfigCameraButton2->Enabled());
    ASSERT_TRUE(form->DeviceList->OnChange);  // attached again
}

TEST_F(CameraSettingsTest, ThePageShowsTheSettings)
{
    settings->ZoomFactor = settings->ChosenZoomFactor = 2;  // the user's, as the file's read sets it
    settings->NoiseReduction = true;
    settings->NoiseThreshold = 0.57;
    settings->VideoFormat = 3;
    settings->VideoRotation = 180;
    settings->VideoSizes = {"800 x 600", "160 x 120"};
    // This size is missing from VideoSizes on purpose: the page shows it as the combo box's text
    // but does not add it to the items, which come out sorted.
    settings->VideoWidth = 1024;
    settings->VideoHeight = 768;
    ASSERT_TRUE(settings->WriteConfigurationToPanel());
    EXPECT_EQ(form->CameraZoomComboBox->ItemIndex(), 9);
    // The doubled backslash makes the hint contain a backslash followed by the letter n, not a
    // line break. The zoom of 2 appears as 200 percent, and as the tenth step of 0.2 it is entry
    // 9.
    EXPECT_EQ(form->ZoomPlusButton->Hint(), "Scaled zoom up\\n[Magnfication = 200%]");
    EXPECT_EQ(form->NoiseThresholdTrackBar->Position(), 57);
    EXPECT_EQ(form->NoiseThresholdPanel->Caption(), "57%");
    EXPECT_EQ(form->NoiseThresholdTrackBar->Hint(), "Noise Threshold = 57%");
    // The stored format 3 is expected to show as entry 0, so the stored number cannot be taken for
    // the list position here.
    EXPECT_EQ(form->VideoFormatComboBox->ItemIndex(), 0);
    EXPECT_EQ(form->VideoRotateComboBox->ItemIndex(), 2);
    EXPECT_EQ(form->FrameIntervalStaticText->Caption(), "333.0");
    EXPECT_EQ(form->VideoSizeComboBox->Items(), (std::vector<std::string>{"160 x 120", "800 x 600"}));
    EXPECT_EQ(form->VideoSizeComboBox->Text(), "1024 x 768");
}

TEST_F(CameraSettingsTest, ShortDelaysAreWarnedOfInOrder)
{
    FillPage();
    form->ActivationDelayEdit->SetText("5");
    // The empty box counts as a short delay too: it draws its warning and is stored as the minimum
    // of 1.
    form->NotificationDelayEdit->SetText("");
    form->TriggerDelayEdit->SetText("9");
    // The boxes are scripted in the order in which the read shows them: activation, notification,
    // trigger.
    dialogs->ExpectMessageBox(idOk, "A short Activation delay may not give you adequate time to vacate the premises")
        .ExpectMessageBox(idOk, "A short minimum Notification delay can cause serious problems by flooding the "
                                "system with notifications")
        .ExpectMessageBox(idOk, "A short Wait delay may not give you adequate time to cancel the alarm");
    ASSERT_TRUE(settings->ReadConfigurationFromPanel());
    EXPECT_EQ(settings->NotificationDelay, 1);
    for (const TDialogCall& call : dialogs->Calls()) {
        EXPECT_EQ(call.Caption, "Warning");
        EXPECT_EQ(call.Icon, TMsgIcon::Warning);
    }
}

TEST_F(CameraSettingsTest, ABigFastLiveVideoIsWarnedOfOnce)
{
    // Set before FillPage, so that the page already shows live video when it is read back.
    settings->LiveVideo = true;
    settings->VideoWidth = 640;
    settings->VideoHeight = 480;
    FillPage();
    form->VideoSizeComboBox->SetText("640 x 480");
    // Six frames a second are about 167 ms apart, slow enough to stay clear of the separate
    // warning below 100 ms. Only the live video box remains to be scripted.
    SetFrameRate("6", "1");
    dialogs->ExpectMessageBox(idOk, "On some systems displaying Live Video can reduce performance");
    ASSERT_TRUE(settings->ReadConfigurationFromPanel());
}

TEST_F(CameraSettingsTest, ANoiseThresholdOfZeroSwitchesTheFilterOff)
{
    FillPage();
    form->NoiseReductionCheckBox->SetChecked(true);
    // The box is ticked, but a threshold of 0 leaves nothing to filter, so the read has to store
    // the filter as off and pass that on to the detector.
    form->NoiseThresholdTrackBar->SetPosition(0);
    ASSERT_TRUE(settings->ReadConfigurationFromPanel());
    EXPECT_FALSE(settings->NoiseReduction);
    EXPECT_FALSE(live->NoiseReduction().Enabled());

    // Ticked again so that the second half does not depend on what the first read left in the box.
    form->NoiseReductionCheckBox->SetChecked(true);
    form->NoiseThresholdTrackBar->SetPosition(30);
    ASSERT_TRUE(settings->ReadConfigurationFromPanel());
    EXPECT_TRUE(settings->NoiseReduction);
    // Position 30 arrives as 0.3 in single precision, hence the float comparison.
    EXPECT_FLOAT_EQ(live->NoiseReduction().NoiseLevels().GetGreen(), 0.3f);
    EXPECT_TRUE(review->NoiseReduction().Enabled());
}

// ---- F10 ----

TEST_F(CameraSettingsTest, F10StopsAllWhileRunningAndStartsAllOtherwiseAndWritesNothing)
{
    std::vector<std::string> clicks;
    // Recording handlers replace the menu items' own, so the test sees which item was clicked
    // without starting or stopping anything.
    form->StartAll1->OnClick = [&](TObject*) { clicks.push_back("start"); };
    form->StopAll1->OnClick = [&](TObject*) { clicks.push_back("stop"); };
    // The function keys have consecutive codes, so F1 + 9 is F10, and F1 + 8 further down is F9.
    unsigned short key = static_cast<unsigned short>(vk::F1 + 9);
    // Set by hand, because the recording handlers do not change the state as a real start or stop
    // would.
    engine->Running = false;
    // The result is false even though the key was acted on, so only the recorded clicks tell
    // whether it was recognised.
    EXPECT_FALSE(engine->Camera->ParseHotKeys(key, 0));
    engine->Running = true;
    EXPECT_FALSE(engine->Camera->ParseHotKeys(key, 0));
    unsigned short other = static_cast<unsigned short>(vk::F1 + 8);
    EXPECT_FALSE(engine->Camera->ParseHotKeys(other, 0));
    // Two entries for three calls: F10 clicks once in each state, and F9 adds nothing.
    EXPECT_EQ(clicks, (std::vector<std::string>{"start", "stop"}));
    // The key is handed over as a variable, and it must come back with its value unchanged.
    EXPECT_EQ(key, vk::F1 + 9);
}

} // namespace
