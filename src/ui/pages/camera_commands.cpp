// The camera page's own handlers: the device choice and what follows it, the warnings of rotation
// and live video, the noise filter, the grid dialog and the images kept around a trigger
// (ui/main/pages/camera.inc).
#include "ui/main/corva_form.h"

#include "engine/corva.h"
#include "runtime/text_helpers.h"
#include "toolkit/dialog_service.h"
#include "toolkit/list_view.h"
#include "toolkit/up_down.h"
#include "video/camera.h"
#include "video/vl_ds_capture.h"
#include "video/vl_motion_detect.h"
#include "video/vl_motion_grid.h"

#include <algorithm>
#include <initializer_list>

namespace {

// The device list's fixed entries.
constexpr int NoneEntry = 0;
// These positions must match the order in which WriteConfigurationToPanel fills the list: "None",
// "Default", "Network Camera", then the capture devices from index 3 on.
constexpr int NetworkCameraEntry = 2;
constexpr int FixedEntries = 3;

constexpr const char* NoDeviceWarning = "No DirectShow Compatible Video Devices Detected";
constexpr const char* TitlePlaceholder = "Window Title...";
constexpr const char* CameraNamePlaceholder = "Camera Name...";

// The sizes offered when the device names none (and for a network camera).
const std::vector<std::string> FixedVideoSizes = {"320 x 240", "352 x 240", "352 x 288",  "400 x 300",
                                                  "640 x 480", "704 x 480", "704 x 576",  "800 x 600",
                                                  "960 x 544", "1024 x 768", "1280 x 1024"};

// Below this frame interval (ms) a large picture costs enough to warn of rotation or live video.
constexpr double CostlyFrameInterval = 200;

// A title the program gave (empty, the placeholder, a device's or a network camera's name) may
// be replaced by the next device's name; one the user typed stays.
bool AutomaticTitle(const TCorvaForm& f, const std::string& title)
{
    // The device list holds the fixed entries too, so a title such as "Default" also counts as
    // given by the program.
    if (title.empty() || title == TitlePlaceholder || f.DeviceList->IndexOf(title) >= 0)
        return true;
    for (int i = 0; i < f.IpCameraListView->Count(); ++i)
        if (f.IpCameraListView->Item(i)->Caption() == title)
            return true;
    return false;
}

// The size the warnings weigh: the chosen entry, or the stored size for a typed one and for an
// entry of the fixed list shown below a capture device's own modes.
void WarnedVideoSize(TCorvaForm& f, const TCamera::TConfiguration& camera, int& width, int& height)
{
    // The stored size is the answer for each early return below, and also when the chosen entry's
    // text does not parse.
    width = camera.VideoWidth;
    height = camera.VideoHeight;
    const int chosen = f.VideoSizeComboBox->ItemIndex();
    if (chosen < 0)
        return;
    // With 4 modes reported, entry 4 or higher cannot be one of the device's own modes, so the
    // stored size stands. Modes are counted before equal sizes are merged, so this bound can lie
    // above the number of entries shown.
    if (f.DeviceList->ItemIndex() != NetworkCameraEntry &&
        chosen >= static_cast<int>(f.VLDSCapture->VideoModes().size()))
        return;
    int w = 0;
    int h = 0;
    if (ParseVideoSize(f.VideoSizeComboBox->Item(chosen), w, h)) {
        width = w;
        height = h;
    }
}

// True when the user goes on with a costly display (what names the cost: "Rotation angles other
// than 0 degrees", "displaying Live Video"); nothing is asked when it is cheap.
bool CostAccepted(TCorvaForm& f, const TCamera::TConfiguration& camera, bool costly, const std::string& what)
{
    int width = 0;
    int height = 0;
    WarnedVideoSize(f, camera, width, height);
    // Both sides must be within 320 x 240 for the picture to count as small. At 640 x 480 an
    // interval of 200 ms passes without a question, and one of 199 ms asks.
    if (!costly || (height <= 240 && width <= 320) || camera.FrameInterval >= CostlyFrameInterval)
        return true;
    const std::string text = "On some systems " + what +
                             " can reduce performance at higher Frame Rates and Resolutions > [320 x 240] pixels.\r"
                             "Do you wish to continue?";
    return Dialogs().MessageBox(text, "Warning", TMsgIcon::Warning, TMsgButtons::YesNo) == idYes;
}

int GridSide(std::uint32_t side)
{
    // Brings a side into 1 to 100 for ConfigGridButtonClick: 0 becomes 10 and not 1, 150 becomes
    // 100, and 25 stays. The test for less than 1 comes first, so the cast sees only values that
    // fit an int.
    return side < 1 ? 10 : side > 100 ? 100 : static_cast<int>(side);
}

} // namespace

// Ties the page's controls to the handlers below. It must run before the user can reach the page,
// and the lambdas hold this form's pointer, so they may not be called after the form is gone.
void TCorvaForm::ConnectCameraPage()
{
    // Wraps a member function as an event: the pointer to the member is captured by value, so each
    // control keeps its own handler after this method returns.
    const auto click = [this](void (TCorvaForm::*handler)(TObject*)) {
        return [this, handler](TObject* sender) { (this->*handler)(sender); };
    };
    EnableCameraCheckBox->OnClick = click(&TCorvaForm::EnableCameraCheckBoxClick);
    DeviceList->OnChange = click(&TCorvaForm::DeviceListChange);
    VideoSizeComboBox->OnChange = click(&TCorvaForm::VideoSizeComboBoxChange);
    VideoRotateComboBox->OnChange = click(&TCorvaForm::VideoRotateComboBoxChange);
    LiveVideoCheckBox->OnClick = click(&TCorvaForm::LiveVideoCheckBoxClick);
    ConfigCameraButton2->OnClick = click(&TCorvaForm::OpenCameraCaptureDialogButtonClick);
    NoiseReductionCheckBox->OnClick = click(&TCorvaForm::NoiseReductionCheckBoxClick);
    NoiseThresholdTrackBar->OnChange = click(&TCorvaForm::NoiseThresholdTrackBarChange);
    ConfigGridButton->OnClick = click(&TCorvaForm::ConfigGridButtonClick);
    NumImagesBeforeEdit->OnChange = click(&TCorvaForm::NumImagesBeforeEditChange);
    NumImagesAfterEdit->OnChange = click(&TCorvaForm::NumImagesAfterEditChange);
    SensitivityButton->OnClick = click(&TCorvaForm::SensitivityButtonClick);
    SetGridButtonTile->OnClick = click(&TCorvaForm::SensitivityButtonClick);
    Sensitivity1->OnClick = click(&TCorvaForm::Sensitivity1Click);
    GridValueCommand->OnClick = click(&TCorvaForm::GridValueCommandClick);
    for (TCorvaStringGrid* grid : {StringGrid, PlayerImageGrid})
        grid->OnKeyDown = [this](TObject* sender, unsigned short& key, TShiftState shift) {
            StringGridKeyDown(sender, key, shift);
        };
    // A dialog runner that was set earlier is kept; only an empty one gets the real dialog.
    if (!RunGridDialog)
        RunGridDialog = [this](TVLMotionGrid& grid) { return grid.ShowDialog(Widget()); };
}

void TCorvaForm::EnableCameraCheckBoxClick(TObject*)
{
    Handler("TCorvaForm::EnableCameraCheckBoxClick", [&] {
        // A list with nothing beyond the three fixed entries means no capture device was found, so
        // "Default" is refused as well as "None"; the network camera needs no such device.
        const bool noDevice = DeviceList->ItemCount() == FixedEntries;
        if (EnableCameraCheckBox->Checked() && noDevice && DeviceList->ItemIndex() != NetworkCameraEntry) {
            // While the program itself fills the pages the tick is still taken back, but no
            // message box interrupts the filling.
            if (!Corva->FillingPages)
                Dialogs().MessageBox(NoDeviceWarning, "Warning", TMsgIcon::Warning, TMsgButtons::Ok);
            // Clearing the tick would run this same handler again, so its event is held off until
            // the block ends. The common handler after the block then sees the final state of the
            // box.
            TEventGuard<TNotifyEvent> quiet(EnableCameraCheckBox->OnClick);
            EnableCameraCheckBox->SetChecked(false);
        }
        EnableCheckBoxClick(EnableCameraCheckBox);
    });
}

void TCorvaForm::DeviceListChange(TObject*)
{
    Handler("TCorvaForm::DeviceListChange", [&] {
        const int chosen = DeviceList->ItemIndex();
        const bool network = chosen == NetworkCameraEntry;
        ConfigCameraButton2->SetEnabled(!network);
        ConfigCameraButton3->SetEnabled(network);
        if (network) {
            // The fields that make up an address can be edited only while the address is generated
            // from them.
            const bool autoUrl = IpCameraAutoUrlCheckBox->Checked();
            for (TControl* c : std::initializer_list<TControl*>{IpCameraAutoGenButton, IpCameraMakeComboBox,
                                                                 IpCameraModelComboBox, IpCameraBaseUrlEdit,
                                                                 IpCameraPortEdit, IpCameraNumberEdit})
                c->SetEnabled(autoUrl);
            // A network camera's name replaces the title without the AutomaticTitle test used for
            // capture devices; only the placeholder name is not taken over.
            if (IpCameraNameEdit->Text() != CameraNamePlaceholder)
                WindowTitleEdit->SetText(IpCameraNameEdit->Text());
        } else if (chosen >= FixedEntries && AutomaticTitle(*this, WindowTitleEdit->Text())) {
            WindowTitleEdit->SetText(DeviceList->Item(chosen));
        }
        // Ticking runs the box's handler, which refuses a camera that is not there.
        EnableCameraCheckBox->SetChecked(chosen > NoneEntry);

        std::vector<std::string> sizes;
        if (!network) {
            // The chosen device's own modes; the capture keeps its device until the page is applied.
            const std::string applied = Corva->Camera->Configuration->DeviceName;
            // The capture is switched to the chosen device just to list its modes, then given the
            // applied name again below. An early exit added between the two calls would leave the
            // capture on a device the user has not applied.
            VLDSCapture->SetDeviceName(chosen >= 0 ? DeviceList->Item(chosen) : std::string());
            for (const TVLVideoMode& mode : VLDSCapture->VideoModes()) {
                const std::string text = VideoSizeText(mode.Width, mode.Height);
                // Modes with equal width and height give the same text, which is offered once, in
                // the order the device names them.
                if (std::find(sizes.begin(), sizes.end(), text) == sizes.end())
                    sizes.push_back(text);
            }
            VLDSCapture->SetDeviceName(applied);
        }
        if (sizes.empty())
            sizes = FixedVideoSizes;
        // The text is saved before the items are replaced, then put back: as a chosen entry when
        // the new list has it, otherwise as typed text. Changing the device thus keeps the size
        // the user had.
        const std::string shown = VideoSizeComboBox->Text();
        VideoSizeComboBox->SetItems(sizes);
        VideoSizeComboBox->SetDropDownCount(static_cast<int>(sizes.size()));
        const int index = VideoSizeComboBox->IndexOf(shown);
        if (index >= 0)
            VideoSizeComboBox->SetItemIndex(index);
        else
            VideoSizeComboBox->SetText(shown);
    });
}

void TCorvaForm::VideoSizeComboBoxChange(TObject*)
{
}

void TCorvaForm::VideoRotateComboBoxChange(TObject*)
{
    Handler("TCorvaForm::VideoRotateComboBoxChange", [&] {
        const TCamera::TConfiguration& camera = *Corva->Camera->Configuration;
        const int chosen = VideoRotateComboBox->ItemIndex();
        // With no entry chosen the stored rotation is weighed instead.
        const int angle = chosen >= 0 ? StrToIntSafe(VideoRotateComboBox->Item(chosen)) : camera.VideoRotation;
        if (CostAccepted(*this, camera, angle != 0, "Rotation angles other than 0 degrees"))
            return;
        // The event is held off while the first entry is put back, so a refusal does not run this
        // handler a second time.
        TEventGuard<TNotifyEvent> quiet(VideoRotateComboBox->OnChange);
        VideoRotateComboBox->SetItemIndex(0);
    });
}

void TCorvaForm::LiveVideoCheckBoxClick(TObject*)
{
    Handler("TCorvaForm::LiveVideoCheckBoxClick", [&] {
        const TCamera::TConfiguration& camera = *Corva->Camera->Configuration;
        // Only switching live video on is treated as costly, so clearing the box asks nothing.
        if (CostAccepted(*this, camera, LiveVideoCheckBox->Checked(), "displaying Live Video"))
            return;
        // Without the guard, taking the tick back would enter this handler again from inside
        // itself.
        TEventGuard<TNotifyEvent> quiet(LiveVideoCheckBox->OnClick);
        LiveVideoCheckBox->SetChecked(false);
    });
}

void TCorvaForm::OpenCameraCaptureDialogButtonClick(TObject*)
{
    Handler("TCorvaForm::OpenCameraCaptureDialogButtonClick", [&] { VLDSCapture->ShowPropertyDialog(Widget()); });
}

void TCorvaForm::NoiseReductionCheckBoxClick(TObject*)
{
    // The threshold can be moved only while the filter that uses it is on.
    Handler("TCorvaForm::NoiseReductionCheckBoxClick",
            [&] { NoiseThresholdTrackBar->SetEnabled(NoiseReductionCheckBox->Checked()); });
}

void TCorvaForm::NoiseThresholdTrackBarChange(TObject*)
{
    Handler("TCorvaForm::NoiseThresholdTrackBarChange", [&] {
        const std::string caption = std::to_string(NoiseThresholdTrackBar->Position()) + "%";
        NoiseThresholdPanel->SetCaption(caption);
        NoiseThresholdTrackBar->SetHint("Noise Threshold = " + caption);
        // The panel's hint starts with the track bar's, so the bar's hint has to be set first.
        NoiseThresholdPanel->SetHint(NoiseThresholdTrackBar->Hint() +
                                     "\nCamera Image Noise Threshold\n(Image changes are ignored below this threshold)");
    });
}

void TCorvaForm::ConfigGridButtonClick(TObject*)
{
    Handler("TCorvaForm::ConfigGridButtonClick", [&] {
        // This is a reference to the live detector's grid, so what the dialog changes acts on the
        // detector at once and does not wait for the page to be applied.
        TVLMotionGrid& grid = VLMotionDetect->MotionGrid();
        RunGridDialog(grid);
        // Both sides are bounded after the dialog and written to the grid and the edits alike, so
        // the page later reads back the size the detector has. A grid of 0 rows and 120 columns
        // ends as 10 by 100.
        const int rows = GridSide(grid.Rows());
        const int cols = GridSide(grid.Cols());
        grid.SetRows(static_cast<std::uint32_t>(rows));
        grid.SetCols(static_cast<std::uint32_t>(cols));
        MotionGridRowsEdit->SetText(std::to_string(rows));
        MotionGridColsEdit->SetText(std::to_string(cols));
    });
}

void TCorvaForm::NumImagesBeforeEditChange(TObject*)
{
    // Each of these two handlers moves one end of the range and passes the other through. With 5
    // images before and 10 after, the index runs from -5 to 10; typing 8 here makes it -8 to 10.
    Handler("TCorvaForm::NumImagesBeforeEditChange",
            [&] { MMSImageIndexUpDown->SetRange(-StrToIntSafe(NumImagesBeforeEdit->Text()), MMSImageIndexUpDown->Max()); });
}

void TCorvaForm::NumImagesAfterEditChange(TObject*)
{
    // The upper end is the count itself, while the lower end set by the other edit stays as it is.
    Handler("TCorvaForm::NumImagesAfterEditChange",
            [&] { MMSImageIndexUpDown->SetRange(MMSImageIndexUpDown->Min(), StrToIntSafe(NumImagesAfterEdit->Text())); });
}
