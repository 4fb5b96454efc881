// The camera page's exchange and the camera settings that act on the window's video components:
// the sections "Camera" and "Motion Grid" of the configuration file go straight into the detectors
// and the toolbar, so they live here with the page (ui/main/pages/camera.inc).
#include "video/camera.h"

#include "engine/corva_configuration_steps.h"
#include "runtime/corva_module.h"
#include "runtime/settings_file.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "toolkit/dialog_service.h"
#include "ui/main/corva_form.h"
#include "ui/pages/camera_zoom.h"
#include "ui/pages/page_exchange.h"
#include "ui/settings/list_editor.h"
#include "video/ip_camera.h"
#include "video/ip_camera_thread.h"
#include "video/vl_ds_capture.h"
#include "video/vl_generic_gen.h"
#include "video/vl_motion_detect.h"
#include "video/vl_motion_grid.h"
#include "video/vl_rotate.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

// ---------------------------------------------------------------------------------------------
// Page and file
// ---------------------------------------------------------------------------------------------

namespace {

// Section and key names are the stored format: reading and writing must use the same text, or
// settings saved earlier fall back to their defaults.
constexpr const char* CameraSection = "Camera";
constexpr const char* GridSection = "Motion Grid";
// One text with three uses: the entry in the device list, the device name stored in the file, and
// the name that stands in when no capture device can be used.
constexpr const char* NetworkCamera = "Network Camera";

// The detector whose grid and noise settings are the master copy. Callers test the pointer for
// null and skip the detector's part.
TVLMotionDetect* LiveDetector(TCorvaForm& form)
{
    return form.VLMotionDetect;
}

// Receives its settings from the live detector through CopyToReview and is not configured on its
// own here.
TVLMotionDetect* ReviewDetector(TCorvaForm& form)
{
    return form.VLMotionDetectReview;
}

// Blanks around the number are cut off before the conversion. No range is applied here, so each
// caller has to bound the result itself.
int EditNumber(const TEdit* edit)
{
    return StrToIntSafe(TrimText(edit->Text()));
}

// Columns come first in this call. It also empties the display, so cell values shown for the old
// grid do not remain in cells of the new one.
void SizeAndClear(TCorvaStringGrid* grid, const TVLMotionGrid& cells)
{
    grid->FitAndClear(static_cast<int>(cells.Cols()), static_cast<int>(cells.Rows()));
}

void Warn(const std::string& text)
{
    Dialogs().MessageBox(text, "Warning", TMsgIcon::Warning, TMsgButtons::Ok);
}

// Takes the threshold as whole percent. The range is set before the position, so the position is
// placed on the 0 to 100 scale; ReadFromIniFile relies on this when it reads the bar's position
// back.
void ShowNoiseThreshold(TCorvaForm& f, int position)
{
    f.NoiseThresholdTrackBar->SetRange(0, 100);  // percent
    f.NoiseThresholdTrackBar->SetPosition(position);
    const std::string caption = std::to_string(position) + "%";
    f.NoiseThresholdPanel->SetCaption(caption);
    f.NoiseThresholdTrackBar->SetHint("Noise Threshold = " + caption);
}


// The caption names the mode a click leads to, not the current one: with live video on, the button
// offers "Motion Only". Both tool bars get the same hints.
void ShowToolBarTexts(TCorvaForm& f, bool liveVideo, bool showGrid)
{
    f.LiveVideoButton->SetCaption(liveVideo ? "  Motion Only" : "  Live Video");
    const std::string liveHint = std::string("Show ") + (liveVideo ? "Detected Motion Only\\n(Camera Images with Motion)"
                                                                   : "Live Video\\n(All Camera Images)");
    f.LiveVideoButton->SetHint(liveHint);
    f.LiveVideoButtonTile->SetHint(liveHint);
    const std::string gridHint = std::string(showGrid ? "Hide" : "Show") + " Motion Grid";
    f.ShowGridButton->SetHint(gridHint);
    f.ShowGridButtonTile->SetHint(gridHint);
}

// Both reads of the settings end by closing this panel, so after a change of camera the user has
// to open it anew. EnablePtzControls sets the state of the controls inside it separately.
void HidePtzControls(TCorvaForm& f)
{
    f.ShowPTZControlsButton->SetEnabled(false);
    f.ShowPTZControls1->SetEnabled(false);
    f.PTZControlPanel->SetVisible(false);
}

// The frame-rate part of the status labels at once; the CPU part after " / " is the supervisor's.
void ShowFrameRate(TCorvaForm& f, double frameInterval)
{
    // Everything from the first " / " on is kept: "A / B" becomes the new rate followed by " / B".
    // A label without the separator shows the rate alone. The side label is built first and the
    // top one copies it, so the two agree.
    const std::string top = f.CamCPULabelTop->Caption();
    const std::size_t slash = top.find(" / ");
    f.CamCPULabelSide->SetCaption(FrameRateText(frameInterval) + (slash == std::string::npos ? "" : top.substr(slash)));
    f.CamCPULabelTop->SetCaption(f.CamCPULabelSide->Caption());
}

// The pan, tilt and zoom controls follow the selected camera: value edits by its flags, command
// buttons when their URL is a real one.
void EnablePtzControls(TUtility* hub, TCorvaForm& f, const TIpCamera* camera)
{
    // A URL counts only when it is filled in, is neither its own placeholder nor the text for a
    // missing automatic URL, and passes the hub's check. The cheap comparisons come first.
    const auto usable = [&](const std::string& url, const char* placeholder) {
        if (!camera || url.empty() || url == placeholder || url == "Auto URL Unavailable")
            return false;
        // The check is handed a copy, so the URL kept in the camera record cannot change here.
        std::string checked = url;
        return hub->IsValidUrl(checked);
    };
    // A null camera ends each condition early, so with no camera selected all nine controls are
    // disabled and no field is read through the pointer.
    f.CameraPanValueEdit->SetEnabled(camera && camera->EnablePanValue);
    f.CameraTiltValueEdit->SetEnabled(camera && camera->EnableTiltValue);
    f.CameraZoomValueEdit->SetEnabled(camera && camera->EnableZoomValue);
    f.CameraZoomInButton->SetEnabled(camera && usable(camera->ZoomInUrl, "Zoom In URL..."));
    f.CameraZoomOutButton->SetEnabled(camera && usable(camera->ZoomOutUrl, "Zoom Out URL..."));
    f.CameraPanLeftButton->SetEnabled(camera && usable(camera->PanLeftUrl, "Pan Left URL..."));
    f.CameraPanRightButton->SetEnabled(camera && usable(camera->PanRightUrl, "Pan Right URL..."));
    f.CameraTiltUpButton->SetEnabled(camera && usable(camera->TiltUpUrl, "Tilt Up URL..."));
    f.CameraTiltDownButton->SetEnabled(camera && usable(camera->TiltDownUrl, "Tilt Down URL..."));
}

// The review detector and the player's grid take the live detector's grid and noise settings.
void CopyToReview(TCorvaForm& f)
{
    // Has to run after ApplyDetectorSettings, as both reads of the settings do, or the review
    // detector would take over the previous noise levels and count mode.
    TVLMotionDetect* live = LiveDetector(f);
    TVLMotionDetect* review = ReviewDetector(f);
    if (!live || !review)
        return;
    review->SetMotionGrid(live->MotionGrid());
    review->NoiseReduction().SetEnabled(live->NoiseReduction().Enabled());
    review->NoiseReduction().SetNoiseLevels(live->NoiseReduction().NoiseLevels());
    review->SetCountMode(live->CountMode());
    // The player's grid takes its size from the review detector after the new grid was set there,
    // and its lines stay hidden whatever the "Show Grid" setting says.
    const TVLMotionGrid& grid = review->MotionGrid();
    SizeAndClear(f.PlayerImageGrid, grid);
    f.PlayerImageGrid->SetGridLineWidth(0);
}

// The threshold is a fraction from 0 to 1, not a percentage, and goes to all three colour channels
// alike: a track bar at 25 arrives as 0.25 for red, green and blue.
void ApplyDetectorSettings(TCorvaForm& f, bool noiseReduction, double threshold, bool absolute)
{
    TVLMotionDetect* live = LiveDetector(f);
    if (!live)
        return;
    live->NoiseReduction().SetEnabled(noiseReduction);
    TVLWienerNoiseLevels& levels = live->NoiseReduction().NoiseLevels();
    levels.SetRed(static_cast<float>(threshold));
    levels.SetGreen(static_cast<float>(threshold));
    levels.SetBlue(static_cast<float>(threshold));
    live->SetCountMode(absolute ? cmAbsolute : cmProportional);
}

} // namespace

// Brings the zoom list and both button hints in line with one factor. It changes no setting, so
// the caller decides whether the factor in use or the user's own is shown.
void ShowZoom(TCorvaForm& f, double zoomFactor)
{
    f.CameraZoomComboBox->SetItemIndex(ZoomItemIndex(zoomFactor));
    // Rounds to the nearest percent. 1.15 * 100 lies just below 115 in binary floating point, and
    // cutting it off without the added half would show 114.
    const std::string percent = std::to_string(static_cast<int>(std::floor(zoomFactor * 100 + 0.5)));
    f.ZoomPlusButton->SetHint("Scaled zoom up\\n[Magnfication = " + percent + "%]");
    f.ZoomMinusButton->SetHint("Scaled zoom down\\n[Magnfication = " + percent + "%]");
}

// Reads the two display flags and the grid's cells. The values held so far serve as defaults, so a
// missing key changes nothing. The tool bar texts also depend on LiveVideo, which ReadFromIniFile
// must have read before calling this.
void TCamera::TConfiguration::ReadMotionGrid(const IniFile::Snapshot& ini)
{
    TCorvaForm& f = *Utility->MainForm;
    ShowGrid = ini.ReadBool(GridSection, "Show Grid", ShowGrid);
    HighlightMotion = ini.ReadBool(GridSection, "Highlight Motion", HighlightMotion);
    // The cells go straight into the detector's grid; the display grid is sized afterwards, when
    // the rows and columns from the file are known.
    if (TVLMotionDetect* live = LiveDetector(f)) {
        ReadMotionGridRows(ini, live->MotionGrid());
        SizeAndClear(f.StringGrid, live->MotionGrid());
    }
    ShowToolBarTexts(f, LiveVideo, ShowGrid);
}

// Loads the whole camera setup and puts it into effect at once: the fields first, then the
// capture, the poller, the generator and both detectors. Most reads pass the current field as the
// default, so a missing key keeps what Initialise left there.
bool TCamera::TConfiguration::ReadFromIniFile(IniFile* given)
{
    return GuardedBy(Utility, "TCamera::TConfiguration::ReadFromIniFile", [&] {
        CheckMainForm(Owner, Utility);
        TSettingsFile file(Owner, Utility, given, false);
        const IniFile::Snapshot ini = file->Read();
        TCorvaForm& f = *Utility->MainForm;
        Initialise();
        // Video is disconnected before source, size and rotation change and is connected again as
        // the very last step, so no image passes through a half-changed chain. New steps belong
        // between the two calls.
        DisconnectVideo();

        Enabled = ini.ReadBool(CameraSection, "Enable Camera", Enabled);
        const std::string device = ini.ReadString(CameraSection, "Device Name", "");
        // A missing or empty device name means the network camera.
        DeviceName = device.empty() ? NetworkCamera : device;
        NetworkMode = DeviceName == NetworkCamera;
        // When the capture does not accept the stored device, the network camera takes its place.
        // Name and mode must change together, since later steps look at either one.
        if (!NetworkMode && !SelectCaptureDevice(DeviceName)) {
            DeviceName = NetworkCamera;
            NetworkMode = true;
        }

        // Without the key neither the field nor the track bar is touched.
        if (ini.ValueExists(CameraSection, "Noise Threshold")) {
            ParseConfigurationReal(ini.ReadString(CameraSection, "Noise Threshold", ""), NoiseThreshold);
            // The track bar shows 0 to 100 percent, so a stored 1.7 is cut to 1.0 before its
            // position is worked out.
            NoiseThreshold = std::clamp(NoiseThreshold, 0.0, 1.0);
            ShowNoiseThreshold(f, NoiseThresholdPosition(NoiseThreshold));
        }
        if (ini.ValueExists(CameraSection, "Noise Reduction")) {
            NoiseReduction = ini.ReadBool(CameraSection, "Noise Reduction", NoiseReduction);
            // A threshold of zero percent leaves nothing to filter, so reduction goes off even if
            // the file says on. The position comes from the track bar, hence the threshold has to
            // be read and shown first.
            if (f.NoiseThresholdTrackBar->Position() == 0)
                NoiseReduction = false;
            f.NoiseThresholdTrackBar->SetEnabled(NoiseReduction);
        }
        AbsoluteDetection = ini.ReadBool(CameraSection, "Absolute Detection", AbsoluteDetection);
        LiveVideo = ini.ReadBool(CameraSection, "Live Video", LiveVideo);
        // Refreshing by hand is offered only while live video is off.
        f.RefreshImage1->SetEnabled(!LiveVideo);

        // The delays and counts are taken as they stand in the file and bounded further down, so
        // nothing between here and those clamps may rely on their ranges.
        NotificationDelay = ini.ReadInteger(CameraSection, "Notification Delay", NotificationDelay);
        ActivationDelay = ini.ReadInteger(CameraSection, "Activation Delay", ActivationDelay);
        TriggerDelay = ini.ReadInteger(CameraSection, "Trigger Delay", TriggerDelay);
        NumberOfMotions = ini.ReadInteger(CameraSection, "Number of Motions", NumberOfMotions);
        NumberOfSeconds = ini.ReadInteger(CameraSection, "Number of Seconds", NumberOfSeconds);
        ImagesBefore = ini.ReadInteger(CameraSection, "Number of Images Before", ImagesBefore);
        ImagesAfter = ini.ReadInteger(CameraSection, "Number of Images After", ImagesAfter);
        CompressImages = ini.ReadBool(CameraSection, "Compress Images", CompressImages);
        AdjustFrameRate = ini.ReadBool(CameraSection, "Adjust Frame Rate", AdjustFrameRate);
        FrameNumber = ini.ReadInteger(CameraSection, "Camera Frame Number", FrameNumber);
        FrameSeconds = ini.ReadInteger(CameraSection, "Camera Frame Seconds", FrameSeconds);
        // The interval follows from the two numbers just read. The image buffers, the generator
        // and the rate label all depend on it, so it has to be set before they are.
        FrameInterval = ApplyFrameRate(FrameNumber, FrameSeconds, false);
        ShowFrameRate(f, FrameInterval);

        // The parse works on a local copy that starts from the current factor, and only the
        // rounded result reaches the field.
        double zoom = ZoomFactor;
        ParseConfigurationReal(ini.ReadString(CameraSection, "Zoom Factor", ""), zoom);
        ZoomFactor = RoundZoom(zoom);
        // Two factors are kept: the one in use, which the window may enlarge, and the user's own,
        // which is shown on the page and written to the file. After loading they are equal.
        ChosenZoomFactor = ZoomFactor;
        ShowZoom(f, ZoomFactor);

        // A side of 0 or less would divide by zero in the display and the rotation.
        const int height = ini.ReadInteger(CameraSection, "Video Height", VideoHeight);
        const int width = ini.ReadInteger(CameraSection, "Video Width", VideoWidth);
        // Each side is judged alone: a stored height of 0 with a width of 640 keeps the old height
        // and takes the 640.
        if (height > 0)
            VideoHeight = height;
        if (width > 0)
            VideoWidth = width;

        VideoSizes.clear();
        // The sizes seen so far by name: a file may hold tens of thousands of keys, and a search
        // of the list per key would make reading it quadratic.
        std::unordered_set<std::string> listed;
        // Reading stops at the first missing or empty number: with sizes 0, 1 and 3 in the file,
        // only the first two are read. WriteToIniFile therefore numbers them without gaps.
        for (int i = 0;; ++i) {
            std::string size = ini.ReadString(CameraSection, "Video Size " + std::to_string(i), "");
            if (size.empty())
                break;
            // The set stores its own copy of the text, so the string may still be moved into the
            // list afterwards. A repeated size is skipped and the first one keeps its place.
            if (listed.insert(size).second)
                VideoSizes.push_back(std::move(size));
        }
        // A hand-edited file may hold anything: what the page cannot offer takes the default.
        const auto oneOf = [](int value, std::initializer_list<int> allowed, int fallback) {
            // A value outside the allowed set yields the fallback and not the nearest choice: a
            // rotation of 45 leaves the rotation as it was.
            return std::find(allowed.begin(), allowed.end(), value) != allowed.end() ? value : fallback;
        };
        const auto positiveOr = [](int value, int fallback) { return value > 0 ? value : fallback; };
        MaxRotateWidth = positiveOr(ini.ReadInteger(CameraSection, "Max Rotate Width", MaxRotateWidth), MaxRotateWidth);
        MaxRotateHeight =
            positiveOr(ini.ReadInteger(CameraSection, "Max Rotate Height", MaxRotateHeight), MaxRotateHeight);
        VideoFormat = oneOf(ini.ReadInteger(CameraSection, "Video Format", VideoFormat), {0, 1, 2, 3}, VideoFormat);
        VideoRotation =
            oneOf(ini.ReadInteger(CameraSection, "Video Rotation", VideoRotation), {0, 90, 180, 270}, VideoRotation);
        // Hands size, format, rate and rotation to the video components, so it has to follow the
        // checks of all of them.
        ApplyCaptureSettings();

        // The same limits as in ReadConfigurationFromPanel; the two places must be changed
        // together. A stored notification delay of 0 becomes 1, while the other two delays may be
        // 0.
        NotificationDelay = std::clamp(NotificationDelay, 1, 999);
        ActivationDelay = std::clamp(ActivationDelay, 0, 999);
        TriggerDelay = std::clamp(TriggerDelay, 0, 999);
        NumberOfMotions = std::clamp(NumberOfMotions, 1, 99);
        NumberOfSeconds = std::clamp(NumberOfSeconds, 1, 60);
        // Needs the final interval, since the cap on the images kept around a trigger takes it
        // into account.
        CapBufferedImages(ImagesBefore, ImagesAfter, FrameInterval);

        // The index is read before the list is sorted and a camera selected, so that both steps
        // work with the index belonging to this file.
        IpCameraIndex = ini.ReadInteger(CameraSection, "IP Camera Index", IpCameraIndex);
        IpCameras = TIpCamera::ReadListFromIniFile(Utility, this, &*file);
        // An index outside the list selects the first camera, which must then feed the poller.
        SortIpCameras();
        if (TIpCamera* selected = SelectedIpCamera())
            selected->LoadPoller();
        EnablePtzControls(Utility, f, SelectedIpCamera());
        // Uses the interval set above; the generator would otherwise go on at the rate of the
        // previous settings.
        ApplyGeneratorRate();

        ReadMotionGrid(ini);
        f.StringGrid->SetGridLineWidth(ShowGrid ? 1 : 0);
        HidePtzControls(f);
        // Detector settings first, then the copy to the review detector, then the connection: each
        // step builds on the one before.
        ApplyDetectorSettings(f, NoiseReduction, NoiseThreshold, AbsoluteDetection);
        CopyToReview(f);
        ConnectVideo();
    });
}

bool TCamera::TConfiguration::WriteToIniFile(IniFile* given)
{
    // Lives outside the lambda because the result needs it after the guarded block. The &&
    // evaluates its left side first, so the block has run before the flag is looked at; if the
    // block stops early, the flag is still false.
    bool camerasWritten = false;
    return GuardedBy(Utility, "TCamera::TConfiguration::WriteToIniFile", [&] {
        CheckMainForm(Owner, Utility);
        TSettingsFile file(Owner, Utility, given, true);
        TCorvaForm& f = *Utility->MainForm;
        // The camera settings are written in one edit, the camera list after it through the file
        // itself, and the grid in a second edit.
        file->Edit([&](IniFile::Snapshot& ini) {
            const auto integer = [&](const char* key, int value) { ini.WriteInteger(CameraSection, key, value); };
            const auto boolean = [&](const char* key, bool value) { ini.WriteBool(CameraSection, key, value); };
            // Real numbers are stored as text made by ConfigurationRealText, the counterpart of
            // the ParseConfigurationReal used when reading.
            const auto real = [&](const char* key, double value) {
                ini.WriteString(CameraSection, key, ConfigurationRealText(value));
            };
            boolean("Enable Camera", Enabled);
            ini.WriteString(CameraSection, "Device Name", DeviceName);
            boolean("Noise Reduction", NoiseReduction);
            real("Noise Threshold", NoiseThreshold);
            boolean("Absolute Detection", AbsoluteDetection);
            boolean("Live Video", LiveVideo);
            integer("Notification Delay", NotificationDelay);
            integer("Activation Delay", ActivationDelay);
            integer("Trigger Delay", TriggerDelay);
            integer("Number of Motions", NumberOfMotions);
            integer("Number of Seconds", NumberOfSeconds);
            integer("Number of Images Before", ImagesBefore);
            integer("Number of Images After", ImagesAfter);
            boolean("Compress Images", CompressImages);
            boolean("Adjust Frame Rate", AdjustFrameRate);
            integer("Camera Frame Number", FrameNumber);
            integer("Camera Frame Seconds", FrameSeconds);
            real("Zoom Factor", ChosenZoomFactor);  // the user's, not the one the window grew
            integer("Video Height", VideoHeight);
            integer("Video Width", VideoWidth);
            // The counter is declared outside the loops because the second one goes on where the
            // first stopped: with 3 sizes now and keys 0 to 4 in the file, it deletes 3 and 4.
            std::size_t i = 0;
            for (; i < VideoSizes.size(); ++i)
                ini.WriteString(CameraSection, "Video Size " + std::to_string(i), VideoSizes[i]);
            // A size list that shrank must not read back its old tail.
            for (; ini.ValueExists(CameraSection, "Video Size " + std::to_string(i)); ++i)
                ini.DeleteKey(CameraSection, "Video Size " + std::to_string(i));
            integer("Video Format", VideoFormat);
            integer("Video Rotation", VideoRotation);
            integer("Max Rotate Width", MaxRotateWidth);
            integer("Max Rotate Height", MaxRotateHeight);
            integer("IP Camera Index", IpCameraIndex);
        });
        // The camera list reports its own failure.
        camerasWritten = TIpCamera::WriteListToIniFile(Utility, this, IpCameras, &*file);
        file->Edit([&](IniFile::Snapshot& ini) {
            ini.WriteBool(GridSection, "Show Grid", ShowGrid);
            ini.WriteBool(GridSection, "Highlight Motion", HighlightMotion);
            TVLMotionDetect* live = LiveDetector(f);
            // Without a detector there is no grid to save: the two flags are written and the rows
            // in the file stay as they are.
            if (!live)
                return;
            std::uint32_t cols = 0;
            std::uint32_t rows = 0;
            // The cells come as one flat list, row after row, so a cell's place is column plus row
            // times columns: with 10 columns, column 3 of row 2 is cell 23.
            const std::vector<std::uint8_t> cells = live->MotionGrid().Cells(&cols, &rows);
            ini.WriteInteger(GridSection, "Grid Rows", static_cast<int>(rows));
            ini.WriteInteger(GridSection, "Grid Cols", static_cast<int>(cols));
            for (std::uint32_t r = 0; r < rows; ++r) {
                // One key per row, with the values separated by commas and none at the end: three
                // cells 1, 0 and 1 give "1,0,1".
                std::string row;
                for (std::uint32_t c = 0; c < cols; ++c)
                    row += (c ? "," : "") + std::to_string(cells[c + r * cols]);
                ini.WriteString(GridSection, "Row" + std::to_string(r), row);
            }
        });
        SaveIpCameras();
    }) && camerasWritten;
}

bool TCamera::TConfiguration::WriteConfigurationToPanel()
{
    return OnPage(Utility, Owner, "TCamera::TConfiguration::WriteConfigurationToPanel", [&](TCorvaForm& f) {
        {
            // The handler is copied before the guard takes it away, because the branch without
            // devices still has to call it by hand.
            const TNotifyEvent deviceListChange = f.DeviceList->OnChange;
            TEventGuard<TNotifyEvent> quiet(f.DeviceList->OnChange);
            // The first three entries have fixed places. ReadConfigurationFromPanel takes index 2
            // for the network camera, and the page's handlers count on the same order, so new
            // fixed entries would have to change all of them.
            std::vector<std::string> devices = {"None", "Default", NetworkCamera};
            for (const std::string& name : CaptureDeviceNames())
                devices.push_back(name);
            f.DeviceList->SetItems(devices);
            // Three entries means the fixed ones alone, so no capture device was found.
            if (devices.size() == 3 && DeviceName != NetworkCamera) {
                // Nothing to capture from here: the network camera is the only real choice.
                NetworkMode = true;
                DeviceName = NetworkCamera;
                f.DeviceList->SetItemIndex(2);
                // The list's event is held off here, so its handler is called directly to bring
                // the camera fields and the size list in line with the forced choice. The steps
                // below then write the stored settings over what it set.
                if (deviceListChange)
                    deviceListChange(f.DeviceList);
            } else {
                f.DeviceList->SetItemIndex(f.DeviceList->IndexOf(DeviceName));
            }
        }
        // Only an entry after "None" lets the box be ticked; index 0, or no chosen entry at all,
        // leaves it clear whatever the setting says.
        f.EnableCameraCheckBox->SetChecked(Enabled && f.DeviceList->ItemIndex() > 0);
        f.ConfigCameraButton2->SetEnabled(!NetworkMode);
        f.ConfigCameraButton3->SetEnabled(NetworkMode);

        WriteIpCamerasToPanel();
        f.IpCameraImageUrlEdit->SetText(PollerImageUrl());

        // Written as a negated comparison so that it also catches a NaN, for which every ordinary
        // comparison is false.
        if (!(ZoomFactor > 0))
            ZoomFactor = 1.0;
        if (!(ChosenZoomFactor > 0))
            ChosenZoomFactor = ZoomFactor;
        // The user's zoom: the one the window grew for a picture smaller than its least size is
        // not, and a read of the page would make it the user's.
        ShowZoom(f, ChosenZoomFactor);
        {
            // With its event active, ticking the box could bring up the performance question of
            // LiveVideoCheckBoxClick while the page is only being filled.
            TEventGuard<TNotifyEvent> quiet(f.LiveVideoCheckBox->OnClick);
            f.LiveVideoCheckBox->SetChecked(LiveVideo);
        }
        f.NoiseReductionCheckBox->SetChecked(NoiseReduction);
        f.NoiseThresholdTrackBar->SetEnabled(NoiseReduction);
        ShowNoiseThreshold(f, NoiseThresholdPosition(NoiseThreshold));
        f.AbsoluteCheckBox->SetChecked(AbsoluteDetection);
        f.DisplayGridCheckBox->SetChecked(ShowGrid);
        f.HighlightMotionCheckBox->SetChecked(HighlightMotion);
        f.ActivationDelayEdit->SetText(std::to_string(ActivationDelay));
        f.NotificationDelayEdit->SetText(std::to_string(NotificationDelay));
        f.TriggerDelayEdit->SetText(std::to_string(TriggerDelay));
        f.NumMotionsEdit->SetText(std::to_string(NumberOfMotions));
        f.NumSecondsEdit->SetText(std::to_string(NumberOfSeconds));
        f.NumImagesBeforeEdit->SetText(std::to_string(ImagesBefore));
        f.NumImagesAfterEdit->SetText(std::to_string(ImagesAfter));
        f.CompressImagesCheckBox->SetChecked(CompressImages);
        f.AdjustFrameRateCheckBox->SetChecked(AdjustFrameRate);
        f.CameraFrameNumberEdit->SetText(std::to_string(FrameNumber));
        f.CameraFrameSecondsEdit->SetText(std::to_string(FrameSeconds));
        f.FrameIntervalStaticText->SetCaption(FrameIntervalText(FrameInterval));
        if (TVLMotionDetect* live = LiveDetector(f)) {
            f.MotionGridRowsEdit->SetText(std::to_string(live->MotionGrid().Rows()));
            f.MotionGridColsEdit->SetText(std::to_string(live->MotionGrid().Cols()));
        }

        std::vector<std::string> sizes;
        // A network camera reports no modes here, so it gets the stored sizes, as does a capture
        // device that names none.
        const std::vector<std::pair<int, int>> modes = NetworkMode ? std::vector<std::pair<int, int>>() : CaptureModes();
        if (modes.empty()) {
            sizes = VideoSizes;
        } else {
            for (const auto& [width, height] : modes) {
                const std::string text = VideoSizeText(width, height);
                // Modes with the same width and height give the same text and appear once.
                if (std::find(sizes.begin(), sizes.end(), text) == sizes.end())
                    sizes.push_back(text);
            }
        }
        std::vector<std::string> sorted = sizes;
        // CompareVideoSizes takes a list and two positions in it, so each comparison builds a list
        // of two. The stable sort keeps entries that compare as equal in their former order.
        std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
            const std::vector<std::string> pair = {a, b};
            return CompareVideoSizes(pair, 0, 1) < 0;
        });
        f.VideoSizeComboBox->SetItems(sorted);
        // A size that is not in the list is still shown, as typed text, so that reading the page
        // does not replace it with another.
        const std::string current = VideoSizeText(VideoWidth, VideoHeight);
        const int index = f.VideoSizeComboBox->IndexOf(current);
        if (index >= 0)
            f.VideoSizeComboBox->SetItemIndex(index);
        else
            f.VideoSizeComboBox->SetText(current);

        f.VideoFormatComboBox->SetItemIndex(VideoFormatItemIndex(VideoFormat));
        {
            // Held off for the same reason as live video above: a stored rotation must not raise a
            // question while the page is filled.
            TEventGuard<TNotifyEvent> quiet(f.VideoRotateComboBox->OnChange);
            f.VideoRotateComboBox->SetItemIndex(VideoRotationItemIndex(VideoRotation));
        }
    });
}

// Takes the page into the settings and applies them in the same order as ReadFromIniFile. The flag
// decides only whether message boxes appear; values are bounded either way.
bool TCamera::TConfiguration::ReadConfigurationFromPanel(bool warn)
{
    return OnPage(Utility, Owner, "TCamera::TConfiguration::ReadConfigurationFromPanel", [&](TCorvaForm& f) {
        DisconnectVideo();

        Enabled = f.EnableCameraCheckBox->Checked();
        // The old values are needed at the end: the rotation to turn the grid, the others to tell
        // which warning fits. They must be saved before the fields below are overwritten.
        const bool oldLiveVideo = LiveVideo;
        const int oldWidth = VideoWidth;
        const int oldHeight = VideoHeight;
        const int oldRotation = VideoRotation;
        LiveVideo = f.LiveVideoCheckBox->Checked();
        f.RefreshImage1->SetEnabled(!LiveVideo);

        // Reading the page makes the listed zoom the user's own, so both factors are set. That is
        // why the page is filled with the chosen factor and not with one the window grew.
        ZoomFactor = ZoomFromItemIndex(f.CameraZoomComboBox->ItemIndex());
        ChosenZoomFactor = ZoomFactor;
        ShowZoom(f, ZoomFactor);

        NoiseReduction = f.NoiseReductionCheckBox->Checked();
        const int position = f.NoiseThresholdTrackBar->Position();
        // Percent to fraction: position 35 gives 0.35. Position 0 also switches the reduction off,
        // as it does when the file is read.
        NoiseThreshold = position * 0.01;
        if (position == 0) {
            NoiseThreshold = 0;
            NoiseReduction = false;
        }
        AbsoluteDetection = f.AbsoluteCheckBox->Checked();
        ShowGrid = f.DisplayGridCheckBox->Checked();
        HighlightMotion = f.HighlightMotionCheckBox->Checked();
        ShowToolBarTexts(f, LiveVideo, ShowGrid);

        // Out-of-range entries are moved to the nearest limit without a message: 75 seconds become
        // 60 and 0 become 1.
        NumberOfMotions = std::clamp(EditNumber(f.NumMotionsEdit), 1, 99);
        NumberOfSeconds = std::clamp(EditNumber(f.NumSecondsEdit), 1, 60);
        ActivationDelay = std::clamp(EditNumber(f.ActivationDelayEdit), 0, 999);
        NotificationDelay = std::clamp(EditNumber(f.NotificationDelayEdit), 1, 999);
        TriggerDelay = std::clamp(EditNumber(f.TriggerDelayEdit), 0, 999);
        // These three messages only advise. The short delay has already been taken over and is
        // kept.
        if (warn && ActivationDelay < 30)
            Warn("A short Activation delay may not give you adequate time to vacate the premises");
        if (warn && NotificationDelay < 30)
            Warn("A short minimum Notification delay can cause serious problems by flooding the system with "
                 "notifications");
        if (warn && TriggerDelay < 10)
            Warn("A short Wait delay may not give you adequate time to cancel the alarm");

        CompressImages = f.CompressImagesCheckBox->Checked();
        AdjustFrameRate = f.AdjustFrameRateCheckBox->Checked();
        FrameNumber = EditNumber(f.CameraFrameNumberEdit);
        FrameSeconds = EditNumber(f.CameraFrameSecondsEdit);
        FrameInterval = ApplyFrameRate(FrameNumber, FrameSeconds, true);
        // The edits get the numbers that are now in force, so text that was not a plain number
        // does not stay on the page.
        f.CameraFrameNumberEdit->SetText(std::to_string(FrameNumber));
        f.CameraFrameSecondsEdit->SetText(std::to_string(FrameSeconds));
        ShowFrameRate(f, FrameInterval);

        ImagesBefore = EditNumber(f.NumImagesBeforeEdit);
        ImagesAfter = EditNumber(f.NumImagesAfterEdit);
        // Comes after the new interval, on which the cap depends.
        CapBufferedImages(ImagesBefore, ImagesAfter, FrameInterval);

        TVLMotionDetect* live = LiveDetector(f);
        // Columns are passed first, as in the other grid calls. The size from the edits is set
        // before the turn further down, so the turn works on the new grid.
        if (live)
            live->MotionGrid().RecalcArray(static_cast<std::uint32_t>(ClampGridSize(EditNumber(f.MotionGridColsEdit))),
                                           static_cast<std::uint32_t>(ClampGridSize(EditNumber(f.MotionGridRowsEdit))));

        DeviceName = f.DeviceList->ItemIndex() >= 0 ? f.DeviceList->Item(f.DeviceList->ItemIndex()) : "";
        // The mode follows the entry's position and not its name, so the order of the fixed
        // entries matters here.
        NetworkMode = f.DeviceList->ItemIndex() == 2;
        if (!NetworkMode)
            SelectCaptureDevice(DeviceName);

        ReadVideoSizeFromPanel();
        VideoFormat = VideoFormatFromItemIndex(f.VideoFormatComboBox->ItemIndex());
        // With no entry chosen the rotation becomes 0.
        const int rotation = f.VideoRotateComboBox->ItemIndex() >= 0
                                 ? StrToIntSafe(f.VideoRotateComboBox->Item(f.VideoRotateComboBox->ItemIndex()))
                                 : 0;
        VideoRotation = rotation;
        ApplyCaptureSettings();
        if (live) {
            // The marked cells have to follow the picture, so the grid is turned by the step from
            // the old rotation to the new one, not by the full new angle. The display grid is
            // sized afterwards from the sides the turn leaves.
            TurnGrid(live->MotionGrid(), RotationTurn(oldRotation, VideoRotation));
            SizeAndClear(f.StringGrid, live->MotionGrid());
        }

        // The page's fields belong to the camera selected now, so they are read before sorting can
        // change the order of the list.
        if (TIpCamera* camera = SelectedIpCamera())
            camera->ReadConfigurationFromPanel();
        // An index outside the list selects the first camera, which must then feed the poller.
        SortIpCameras();
        if (TIpCamera* selected = SelectedIpCamera())
            selected->LoadPoller();
        EnablePtzControls(Utility, f, SelectedIpCamera());

        ApplyGeneratorRate();
        // Drops the last network image, so a picture from the former camera or size is not used
        // with the new settings.
        LastNetworkImage = TImage();
        ApplyDetectorSettings(f, NoiseReduction, NoiseThreshold, AbsoluteDetection);

        // The limits are strict: 320 x 240 is not big, and an interval of exactly 200 ms, five
        // images a second, is not fast.
        const bool big = VideoHeight > 240 || VideoWidth > 320;
        const bool fast = FrameInterval < 200;
        const bool sameSize = VideoWidth == oldWidth && VideoHeight == oldHeight;
        if (warn) {
            // At most one of the three messages appears. The first two need an unchanged size and
            // a setting that was already on; at 640 x 480 and 150 ms, a newly changed size goes to
            // the general one. An interval below 100 ms reaches that one even for a small picture.
            if (sameSize && LiveVideo == oldLiveVideo && LiveVideo && big && fast)
                Warn("On some systems displaying Live Video can reduce performance at higher Frame Rates and "
                     "Resolutions > [320 x 240] pixels.");
            else if (sameSize && VideoRotation == oldRotation && VideoRotation != 0 && big && fast)
                Warn("On some systems Rotation angles other than 0 degrees can reduce performance at higher Frame "
                     "Rates and Resolutions > [320 x 240] pixels.");
            else if ((big && fast) || FrameInterval < 100)
                Warn("High Frame Rates can slow down your computer.");
        }

        f.StringGrid->SetGridLineWidth(ShowGrid ? 1 : 0);
        f.StringGrid->ClearCells();
        HidePtzControls(f);
        CopyToReview(f);
        ConnectVideo();
    });
}

// Tries the text shown, then the first entry of the list, then 320 x 240, so width and height end
// up set in each case.
void TCamera::TConfiguration::ReadVideoSizeFromPanel()
{
    TCorvaForm& f = *Utility->MainForm;
    const std::string text = TrimText(f.VideoSizeComboBox->Text());
    const bool listed = f.VideoSizeComboBox->IndexOf(text) >= 0;
    int width = 0;
    int height = 0;
    bool found = ParseVideoSize(text, width, height);
    // Only text that is not an entry of the list falls back to the first entry; an entry that does
    // not parse goes on to the fixed size.
    if (!found && !listed && f.VideoSizeComboBox->ItemCount() > 0)
        found = ParseVideoSize(f.VideoSizeComboBox->Item(0), width, height);
    if (!found) {
        width = 320;
        height = 240;
    }
    VideoWidth = width;
    VideoHeight = height;
    const std::string size = VideoSizeText(width, height);
    // A size that was typed joins the stored list, in the normal form of VideoSizeText, so it is
    // offered again later. The search keeps it from being added twice, and the 320 x 240 fallback
    // is not added.
    if (found && !listed && std::find(VideoSizes.begin(), VideoSizes.end(), size) == VideoSizes.end())
        VideoSizes.push_back(size);
}

// ---------------------------------------------------------------------------------------------
// The capture source, the frame generator and the rotation filter
// ---------------------------------------------------------------------------------------------

std::vector<std::string> TCamera::TConfiguration::CaptureDeviceNames() const
{
    return Utility->MainForm->VLDSCapture->DeviceNames();
}

std::vector<std::pair<int, int>> TCamera::TConfiguration::CaptureModes() const
{
    std::vector<std::pair<int, int>> modes;
    for (const TVLVideoMode& mode : Utility->MainForm->VLDSCapture->VideoModes())
        modes.emplace_back(mode.Width, mode.Height);
    // Equal sizes are not merged here; WriteConfigurationToPanel does that when it builds the
    // list.
    return modes;
}

bool TCamera::TConfiguration::SelectCaptureDevice(const std::string& name)
{
    TVLDSCapture& capture = *Utility->MainForm->VLDSCapture;
    capture.SetDeviceName(name);
    // Success is judged by the capture itself: if it names no device after the call, the requested
    // one was not taken.
    return !capture.DeviceName().empty();
}

// Sends size, format, rate and angle to the components. The rate is set only when both numbers are
// at least 1, which also rules out a division by zero; one image in 2 seconds gives 0.5.
void TCamera::TConfiguration::ApplyCaptureSettings()
{
    TCorvaForm& f = *Utility->MainForm;
    const int width = VideoWidth;
    const int height = VideoHeight;
    f.VLDSCapture->SetUseConfiguredSize(true);
    f.VLDSCapture->SetVideoSize(width, height);
    f.VLDSCapture->SetVideoFormat(static_cast<TVLVideoFormat>(VideoFormat));
    // The device is asked for the rate of the settings, the gate then keeps to the interval.
    if (FrameNumber >= 1 && FrameSeconds >= 1)
        f.VLDSCapture->SetFrameRate(static_cast<double>(FrameNumber) / FrameSeconds);
    f.VLGenericGen->SetImageSize(width, height);
    // A quarter turn swaps the sides of the result: 640 x 480 at 90 degrees leaves the filter as
    // 480 x 640, while the capture and the generator keep the unturned size.
    const bool quarter = VideoRotation == 90 || VideoRotation == 270;
    f.VLRotate->SetWidth(quarter ? height : width);
    f.VLRotate->SetHeight(quarter ? width : height);
    f.VLRotate->SetAngle(VideoRotation);
}

// Reads FrameInterval, so it has to be called again after each change of the interval.
void TCamera::TConfiguration::ApplyGeneratorRate()
{
    Utility->MainForm->VLGenericGen->SetFrameRate(GeneratorFrameRate(FrameInterval));
}

bool TCamera::TConfiguration::WriteIpCamerasToPanel()
{
    return OnPage(Utility, Owner, "TCamera::TConfiguration::WriteIpCamerasToPanel", [&](TCorvaForm& f) {
        // The last argument makes a new camera record owned by this configuration; the list code
        // calls it when it needs one.
        WriteRecordListToPanel(f.IpCameraListView, f.IpCameraGroupBox, IpCameras, IpCameraIndex,
                               [&] { return std::make_unique<TIpCamera>(Utility, this, 0); });
    });
}
