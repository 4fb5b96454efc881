// The framework's shift state and mouse button of Qt's modifiers and buttons, for the controls
// that take the mouse themselves (a grid that counts its own clicks).
#pragma once

#include "toolkit/control.h"

#include <Qt>

TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton);
TMouseButton ButtonOf(Qt::MouseButton button);
