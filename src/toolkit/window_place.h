// A top-level window's place on the display as the display has it. Qt keeps a record of where it
// asked the window to be and corrects it only when it handles the window manager's answer; a
// change asked for before the window manager has taken the window on can be lost on the way while
// Qt records it as done, and Qt then skips a later request for that same place as nothing to do.
// Rectangles here are in Qt's device-independent pixels, whatever the screen's scale.
#pragma once

#include <cstdint>

class QRect;
class QWidget;

// The window's rectangle (frame excluded) on the screen: on X the server's own, false while the
// window is not on the screen (not yet mapped by the window manager, or hidden); on other
// platforms Qt's record.
bool DisplayedRect(QWidget* window, QRect& rect);
// Another window of the display (by its X id), as the server has it; false without X or when no
// such window is shown. Reckoned on own's screen.
bool OtherDisplayedRect(const QWidget* own, std::uint64_t other, QRect& rect);
// On X asks the server itself for the window's rectangle, after Qt has been asked: Qt asks nothing
// when its record already has the window there. Nothing on other platforms.
void AskDisplayedRect(QWidget* window, const QRect& rect);
