// Which keys are down as the program's windows see them (the meaning of GetKeyState's high bit):
// tracked from the windows' key events, left and right Ctrl, Alt and Shift told apart by the
// native key code. A key counts only while a window of the program has the focus: the tracked
// keys are forgotten when the application loses activation, since their releases go elsewhere.
#pragma once

// Starts tracking on the application (once; every form calls it as it is built).
void TrackKeyState();
// Whether the virtual key is down; Control, Menu and Shift ask for either side.
bool KeyIsDown(int virtualKey);
