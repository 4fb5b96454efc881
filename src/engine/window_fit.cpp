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

TWindowFit FitWindow(const TWindowFitInput& in)
{
    TWindowFit fit;
    if (in.Configuring) {
        fit.Width = fit.MinWidth = in.ChromeWidth + 640 + in.ConfigWidth;
        fit.Height = fit.MinHeight = in.ChromeHeight + 480 + in.ConfigHeight;
        fit.Zoom = in.Zoom;
        return fit;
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
        return fit;
    }

    double zoom = in.Zoom > 0 ? std::clamp(Step(in.Zoom, 0), MinZoom, MaxZoom) : 1.0;
    if (in.ImageWidth <= 0 || in.ImageHeight <= 0) {
        // No picture yet: the smallest window, the factor as it is.
        fit.Width = fit.MinWidth;
        fit.Height = fit.MinHeight;
        fit.Zoom = zoom;
        return fit;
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
    const QRect area = in.Kiosk ? QRect(0, 0, in.Screen.width(), in.Screen.height()) : in.WorkArea;
    if (area.left() + area.width() > 0 && area.top() + area.height() > 0) {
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
    // The frame never goes below its minimum (a tiny image at the largest factor, a tiny screen).
    fit.Width = std::max(fit.Width, fit.MinWidth);
    fit.Height = std::max(fit.Height, fit.MinHeight);
    return fit;
}
