/*
 * Reads and requests top-level window rectangles, converting between the X server's pixels and
 * Qt's. Both directions take their scale and origin from one widget's screen, so a rectangle asked
 * for and one read back are comparable up to rounding. Off X, a window's own rectangle comes from
 * Qt's geometry and a request does nothing.
 */
#include "toolkit/window_place.h"

#include "platform/x_window.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <cstdint>

namespace {

bool OnX()
{
    return QGuiApplication::platformName() == "xcb";
}

std::uint32_t XId(QWidget* window)
{
    // winId() creates the native window if the widget has none yet.
    return static_cast<std::uint32_t>(window->winId());
}

// The X server counts the screen's own pixels and Qt's widgets device-independent ones: at a scale
// of 200 % one of Qt's is two of the server's. The screen's top-left corner is the same point in
// both, as Qt keeps it.
struct TDeviceScale
{
    double Factor = 1.0;
    QPoint Origin;
};

TDeviceScale DeviceScale(const QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return {window->devicePixelRatioF() > 0 ? window->devicePixelRatioF() : 1.0,
            screen ? screen->geometry().topLeft() : QPoint()};
}

int FromDevice(int device, int origin, double factor)
{
    // With origin 1920 and factor 2, device 2120 gives 1920 + 200 / 2 = 2020.
    return origin + static_cast<int>(std::lround((device - origin) / factor));
}

int ToDevice(int logical, int origin, double factor)
{
    return origin + static_cast<int>(std::lround((logical - origin) * factor));
}

} // namespace

bool DisplayedRect(QWidget* window, QRect& rect)
{
    if (!OnX()) {
        rect = window->geometry();
        return true;
    }
    return OtherDisplayedRect(window, XId(window), rect);
}

bool OtherDisplayedRect(const QWidget* own, std::uint64_t other, QRect& rect)
{
    TScreenRect shown;
    // On failure the caller's rect is left untouched.
    if (!ReadXWindowRect(static_cast<std::uint32_t>(other), shown))
        return false;
    const TDeviceScale scale = DeviceScale(own);
    const double f = scale.Factor;
    const QPoint o = scale.Origin;
    const int left = FromDevice(shown.Left, o.x(), f), top = FromDevice(shown.Top, o.y(), f);
    // Edges are rounded, not sizes, so adjoining windows still meet: at factor 1.5 and origin 0,
    // edges 100 and 200 become 67 and 133, width 66.
    rect = QRect(left, top, FromDevice(shown.Right, o.x(), f) - left, FromDevice(shown.Bottom, o.y(), f) - top);
    return true;
}

void AskDisplayedRect(QWidget* window, const QRect& rect)
{
    if (!OnX())
        return;
    const TDeviceScale scale = DeviceScale(window);
    const double f = scale.Factor;
    const QPoint o = scale.Origin;
    // QRect::right() is left + width - 1, so the exclusive edges are computed from the width and
    // height.
    AskXWindowRect(XId(window), {ToDevice(rect.left(), o.x(), f), ToDevice(rect.top(), o.y(), f),
                                 ToDevice(rect.left() + rect.width(), o.x(), f),
                                 ToDevice(rect.top() + rect.height(), o.y(), f)});
}
