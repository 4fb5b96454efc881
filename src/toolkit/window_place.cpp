#include "toolkit/window_place.h"

#include "platform/x_window.h"

#include <QGuiApplication>
#include <QRect>
#include <QWidget>

#include <cstdint>

namespace {

bool OnX()
{
    return QGuiApplication::platformName() == "xcb";
}

std::uint32_t XId(QWidget* window)
{
    return static_cast<std::uint32_t>(window->winId());
}

} // namespace

bool DisplayedRect(QWidget* window, QRect& rect)
{
    if (!OnX()) {
        rect = window->geometry();
        return true;
    }
    TScreenRect shown;
    if (!ReadXWindowRect(XId(window), shown))
        return false;
    rect = QRect(shown.Left, shown.Top, shown.Right - shown.Left, shown.Bottom - shown.Top);
    return true;
}

void AskDisplayedRect(QWidget* window, const QRect& rect)
{
    if (OnX())
        AskXWindowRect(XId(window), {rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1});
}
