#include "engine/window_fit.h"

#include <algorithm>
#include <cmath>

namespace {

// A step of the zoom, kept to one decimal so that repeated steps do not drift.
double Step(double zoom, double by) { return std::floor((zoom + by) * 10 + 0.5) * 0.1; }

constexpr double MinZoom = 0.2;
// The display's largest factor: an image this small is shown at its minimum window instead of
// growing without end.
constexpr double MaxZoom = 8.0;
constexpr double Slack = 1e-9;

} // namespace

namespace {

// The area the window must fit: the screen in kiosk mode, else the work area; empty when it
// cannot be used (one that ends at or before the origin).
QRect FitArea(const TWindowFitInput& in)
{
    const QRect area = in.Kiosk ? QRect(0, 0, in.Screen.width(), in.Screen.height()) : in.WorkArea;
    if (area.left() + area.width() > 0 && area.top() + area.height() > 0 && area.width() > 0 && area.height() > 0)
        return area;
    return {};
}

// The window, its least size included, is cut to the area: on a small or scaled screen (200 %
// on 1920 x 1080 leaves 960 x 540) the pane's pages scroll and the picture shrinks instead of
// the Ok row and the status bar going off the screen.
TWindowFit CutToArea(TWindowFit fit, const QRect& area)
{
    if (area.isEmpty())
        return fit;
    fit.Width = std::min(fit.Width, area.width());
    fit.Height = std::min(fit.Height, area.height());
    fit.MinWidth = std::min(fit.MinWidth, area.width());
    fit.MinHeight = std::min(fit.MinHeight, area.height());
    return fit;
}

} // namespace

TWindowFit FitWindow(const TWindowFitInput& in)
{
    const QRect area = FitArea(in);
    TWindowFit fit;
    if (in.Configuring) {
        fit.Width = fit.MinWidth = in.ChromeWidth + 640 + in.ConfigWidth;
        fit.Height = fit.MinHeight = in.ChromeHeight + 480 + in.ConfigHeight;
        fit.Zoom = in.Zoom;
        return CutToArea(fit, area);
    }
    const bool quarter = in.Rotation == 90 || in.Rotation == 270;
    int baseWidth = quarter ? 480 : 640, baseHeight = quarter ? 640 : 480;
    if (in.Thumbnail) {
        baseWidth /= 2;
        baseHeight /= 2;
    }
    fit.MinWidth = in.ChromeWidth + baseWidth;
    fit.MinHeight = in.ChromeHeight + baseHeight;
    if (in.Thumbnail) {
        fit.Width = in.ThumbnailWidth < 0 ? fit.MinWidth : in.ThumbnailWidth;
        fit.Height = in.ThumbnailHeight < 0 ? fit.MinHeight : in.ThumbnailHeight;
        fit.Zoom = in.Zoom;
        return CutToArea(fit, area);
    }

    double zoom = in.Zoom > 0 ? std::clamp(Step(in.Zoom, 0), MinZoom, MaxZoom) : 1.0;
    if (in.ImageWidth <= 0 || in.ImageHeight <= 0) {
        // No picture yet: the smallest window, the factor as it is.
        fit.Width = fit.MinWidth;
        fit.Height = fit.MinHeight;
        fit.Zoom = zoom;
        return CutToArea(fit, area);
    }
    const auto compute = [&] {
        fit.Width = static_cast<int>(std::trunc(in.ImageWidth * zoom + in.ChromeWidth));
        fit.Height = static_cast<int>(std::trunc(in.ImageHeight * zoom + in.ChromeHeight));
    };
    compute();
    while ((fit.Width < fit.MinWidth || fit.Height < fit.MinHeight) && zoom < MaxZoom - Slack) {
        zoom = Step(zoom, 0.2);
        compute();
    }
    if (!area.isEmpty()) {
        while (zoom > MinZoom + Slack && fit.Width > area.width()) {
            zoom = std::max(Step(zoom, -0.2), MinZoom);  // 0.3 steps to 0.2, not 0.1
            compute();
        }
        while (zoom > MinZoom + Slack && fit.Height > area.height()) {
            zoom = std::max(Step(zoom, -0.2), MinZoom);  // 0.3 steps to 0.2, not 0.1
            compute();
        }
    }
    fit.Zoom = zoom;
    // The frame never goes below its minimum (a tiny image at the largest factor) within the area.
    fit.Width = std::max(fit.Width, fit.MinWidth);
    fit.Height = std::max(fit.Height, fit.MinHeight);
    return CutToArea(fit, area);
}

TWindowFit FitPlayerWindow(const TWindowFitInput& in)
{
    TWindowFit fit;
    fit.Width = fit.MinWidth = in.ChromeWidth + in.ImageWidth;
    fit.Height = fit.MinHeight = in.ChromeHeight + in.ImageHeight;
    fit.Zoom = in.Zoom;
    return CutToArea(fit, FitArea(in));
}

QRect PlacementInArea(int left, int top, int width, int height, const QRect& area)
{
    if (area.width() <= 0 || area.height() <= 0)
        return QRect(left, top, width, height);
    // In 64 bits: the record's numbers may be anything an int holds.
    const auto fit = [](long long start, long long size, long long areaStart, long long areaSize, int& outStart,
                        int& outSize) {
        size = std::clamp(size, 0LL, areaSize);
        start = std::clamp(start, areaStart, areaStart + areaSize - size);
        outStart = static_cast<int>(start);
        outSize = static_cast<int>(size);
    };
    int x = 0, y = 0, w = 0, h = 0;
    fit(left, width, area.left(), area.width(), x, w);
    fit(top, height, area.top(), area.height(), y, h);
    return QRect(x, y, w, h);
}
