// The camera settings: the rules of their values, the camera page and the sections "Camera" and
// "Motion Grid" of the configuration file, applied at once to the video components.
#include "video/camera.h"

#include "runtime/list_snapshot.h"
#include "runtime/settings_file.h"
#include "runtime/utility.h"
#include "toolkit/dialog_service.h"
#include "video/ip_camera.h"
#include "video/ip_camera_thread.h"
#include "video/vl_motion_detect.h"
#include "video/vl_ds_capture.h"
#include "video/vl_generic_gen.h"
#include "video/vl_motion_grid.h"
#include "video/vl_rotate.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

// ---------------------------------------------------------------------------------------------
// Rules
// ---------------------------------------------------------------------------------------------

double ApplyFrameRate(int& frameNumber, int& frameSeconds, bool reduceToWholeSeconds)
{
    // The test for more than 1 second comes first, so the remainder is never taken by 0. A rate
    // that does not divide evenly, such as 7 every 2, stays as it is.
    if (reduceToWholeSeconds && frameSeconds > 1 && frameNumber % frameSeconds == 0) {
        frameNumber /= frameSeconds;
        frameSeconds = 1;
    }
    if (frameSeconds == 0)
        frameSeconds = 1;
    double interval = frameNumber >= 1 ? static_cast<double>(frameSeconds) / frameNumber : 0.0;
    // Negative seconds with a valid count give a negative interval, which the second test catches.
    // Both references are overwritten, so the caller's settings then match the interval returned.
    if (frameNumber < 1 || !(interval > 0)) {
        frameNumber = 3;
        frameSeconds = 1;
        interval = 1.0 / 3.0;
    }
    // Only the interval is limited: 200 frames every second would be 5 ms and returns 10, while
    // the count stays 200.
    return std::max(interval * 1000.0, 10.0);
}

int GeneratorFrameRate(double frameInterval)
{
    // 400 ms is 2.5 frames a second and gives 3; 5000 ms is 0.2, which rounds to 0 and is lifted
    // to 1.
    return std::max(1, static_cast<int>(std::floor(1000.0 / frameInterval + 0.5)));
}

void CapBufferedImages(int& imagesBefore, int& imagesAfter, double frameInterval)
{
    // A negative count would never be reached by the frame buffer's trim.
    imagesBefore = std::max(imagesBefore, 0);
    imagesAfter = std::max(imagesAfter, 0);
    // The product is a double, so a huge count cannot overflow here. At 500 ms the limits come to
    // 240 frames before and 600 after.
    if (imagesBefore * frameInterval > 120000)
        imagesBefore = static_cast<int>(120000 / frameInterval);
    if (imagesAfter * frameInterval > 300000)
        imagesAfter = static_cast<int>(300000 / frameInterval);
}

bool ParseVideoSize(const std::string& text, int& width, int& height)
{
    static const boost::regex sizePattern("([0-9]+)[^0-9]+([0-9]+)");
    boost::smatch match;
    if (!boost::regex_search(text, match, sizePattern))
        return false;
    const auto number = [](const std::string& digits, int& value) {
        // Digits too large for an int come back as an error instead of a wrapped number.
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return error == std::errc() && end == digits.data() + digits.size() && value > 0;
    };
    // Parsed into locals first, so a failure leaves the caller's width and height untouched.
    int w = 0;
    int h = 0;
    if (!number(match[1].str(), w) || !number(match[2].str(), h))
        return false;
    width = w;
    height = h;
    return true;
}

std::string VideoSizeText(int width, int height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

int ClampGridSize(int value)
{
    return value < 1 ? 10 : value > 100 ? 100 : value;
}

int ZoomItemIndex(double zoomFactor)
{
    // Written as a negation so that NaN takes this path too.
    if (!(zoomFactor > 0))
        zoomFactor = 1.0;
    // The small margin keeps a stored 1.4 (1.3999...) on its own item when truncated.
    const int index = static_cast<int>(zoomFactor * 5 - 1 + 1e-9);
    // A factor between two items takes the lower one: 1.5 gives 6.5, cut to index 6, which is
    // 140%.
    return std::clamp(index, 0, 39);
}

double RoundZoom(double zoomFactor)
{
    if (!(zoomFactor > 0))
        return 1.0;
    // Rounds to tenths, not to the combo's steps: 1.3 stays 1.3.
    return std::clamp(std::floor(zoomFactor * 10 + 0.5) / 10, 0.2, 8.0);
}

double ZoomFromItemIndex(int index)
{
    // Index 4 gives 1.0; no selection, -1, gives 0 and so falls to the default below.
    const double zoom = (index + 1) * 0.2;
    return zoom > 0 ? zoom : 1.0;
}

int VideoFormatItemIndex(int videoFormat)
{
    // Gray scale has no entry of its own and shows as the last item, like any value other than 3
    // and 0.
    return videoFormat == 3 ? 0 : videoFormat == 0 ? 1 : 2;
}

int VideoFormatFromItemIndex(int index)
{
    return index == 0 ? 3 : index == 1 ? 0 : 1;
}

int VideoRotationItemIndex(int rotation)
{
    return rotation == 0 ? 0 : rotation == 90 ? 1 : rotation == 180 ? 2 : 3;
}

int RotationTurn(int fromDegrees, int toDegrees)
{
    // The remainder keeps its sign, so 270 to 0 starts as -270 and becomes 90. A half turn either
    // way ends as 180, the one value TurnGrid tests for.
    int turn = (toDegrees - fromDegrees) % 360;
    if (turn <= -180)
        turn += 360;
    else if (turn > 180)
        turn -= 360;
    return turn;
}

void TurnGrid(TVLMotionGrid& grid, int turnDegrees)
{
    std::uint32_t cols = 0;
    std::uint32_t rows = 0;
    // A copy of the old cells, row after row, since the loops below write into the same grid they
    // read from.
    const std::vector<std::uint8_t> cells = grid.Cells(&cols, &rows);
    const auto cell = [&](std::uint32_t c, std::uint32_t r) { return cells[c + r * cols]; };
    // Brings the turn into range first: 270 counts as -90, and a full turn becomes 0, which
    // changes nothing.
    const int turn = RotationTurn(0, turnDegrees);
    if (turn == 180) {
        for (std::uint32_t r = 0; r < rows; ++r)
            for (std::uint32_t c = 0; c < cols; ++c)
                grid.SetItem(c, r, cell(cols - 1 - c, rows - 1 - r));
    } else if (turn == 90 || turn == -90) {
        // The old sizes stay in cols and rows for the lookups. With 2 columns and 3 rows, a
        // clockwise turn fills the new top left from cell(0, 2), the old bottom left;
        // counter-clockwise it comes from cell(1, 0), the old top right.
        grid.SetCols(rows);
        grid.SetRows(cols);
        // New column c and row r of the rows x cols result.
        for (std::uint32_t r = 0; r < cols; ++r)
            for (std::uint32_t c = 0; c < rows; ++c)
                grid.SetItem(c, r, turn == 90 ? cell(r, rows - 1 - c) : cell(cols - 1 - r, c));
    }
}

std::string ConfigurationRealText(double value)
{
    char text[32];
    // Independent of the locale, so the decimal sign is a point everywhere. Sign, 15 digits, point
    // and exponent fit the 32 characters.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
    return std::string(text, result.ptr);
}

int NoiseThresholdPosition(double threshold)
{
    // 0.57 * 100 lies just below 57 in binary; cutting it off would give 56.
    return static_cast<int>(std::lround(std::clamp(threshold, 0.0, 1.0) * 100));
}

std::string FrameIntervalText(double frameInterval)
{
    return FloatToStrFixed(std::floor(frameInterval + 0.5), 1);
}

std::string FrameRateText(double frameInterval)
{
    // 350 ms is 2.857 frames a second: 28.57 rounds to 29, giving 2.9.
    const double rate = std::floor(1000.0 / frameInterval * 10 + 0.5) / 10;
    return ConfigurationRealText(rate) + " fps";
}

// ---------------------------------------------------------------------------------------------
// The network cameras' list
// ---------------------------------------------------------------------------------------------

void TCamera::TConfiguration::SortIpCameras()
{
    if (IpCameras.empty()) {
        IpCameraIndex = -1;
        return;
    }
    // Sorting moves the cameras but leaves each Index at its old position, which is how the loop
    // below finds the selected one again. If none matches, the first camera becomes the selected
    // one.
    SortByName(IpCameras, &TIpCamera::Title);
    int selected = 0;
    for (std::size_t i = 0; i < IpCameras.size(); ++i)
        if (IpCameras[i]->Index == IpCameraIndex)
            selected = static_cast<int>(i);
    for (std::size_t i = 0; i < IpCameras.size(); ++i)
        IpCameras[i]->Index = static_cast<int>(i);
    // Set only after the search, which compares against the old value.
    IpCameraIndex = selected;
}

TIpCamera* TCamera::TConfiguration::SelectedIpCamera() const
{
    // The list keeps ownership of the camera returned.
    if (IpCameraIndex < 0 || IpCameraIndex >= static_cast<int>(IpCameras.size()))
        return nullptr;
    return IpCameras[static_cast<std::size_t>(IpCameraIndex)].get();
}

void TCamera::TConfiguration::SaveIpCameras()
{
    TakeListSnapshot(IpCameras, IpCameraIndex, SavedIpCameras, SavedIpCameraIndex);
}

void TCamera::TConfiguration::RestoreIpCameras()
{
    RestoreListSnapshot(IpCameras, IpCameraIndex, SavedIpCameras, SavedIpCameraIndex);
}

std::string TCamera::TConfiguration::PollerImageUrl() const
{
    // The cast gives null both when there is no poller and when the thread is of another type.
    auto* poller = dynamic_cast<TIpCameraThread*>(IpCameraThread);
    if (!poller)
        return "";
    // The poller's fields are only read while it is held.
    poller->Suspend();
    // Copied while the poller is held, so the text returned no longer depends on its field after
    // Resume.
    const std::string url = poller->ImageUrl;
    poller->Resume();
    return url;
}
