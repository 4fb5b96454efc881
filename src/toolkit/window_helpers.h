// Helpers over windows and controls that the program's forms share.
#pragma once

#include <set>
#include <string>

class QWidget;
class TControl;
class TForm;
class TMemo;

// True for a windowed control of ours (not a label, speed button or light); false for none.
bool IsWinControl(const TControl* control);
// Gives the control and every control below it the flag, each one explicitly; false for none.
bool EnableControls(TControl* control, bool enabled);
// The width of the vertical scroll bar when the control shows one, else 0.
int VerticalScrollBarWidth(const TControl* control);
// The deepest windowed control under (x, y) of the parent's client area, plain widgets (a scroll box's viewport)
// looked through; on a caption label, the control it names. It does not go into a control whose tag is in the set.
// winControl is the control of that window; control the smallest visible child control of it under the point whose
// tag is not in the set (edges count). Returns the window found, the parent when none is below it, null for none.
QWidget* ControlAtPoint(int x, int y, QWidget* parent, TControl*& winControl, TControl*& control,
                        const std::set<int>& tags);
// Raises the main form (without moving or sizing it), then shows the dialog modally and returns
// its result; mrCancel (2) when there is no dialog or it fails.
int ShowModalOnTop(TForm* mainForm, TForm* dialog);
// The top-level form of that name (its objectName); null when there is none.
TForm* TopLevelForm(const std::string& name);
// Shows the memo's vertical scroll bar only while its text is taller than the memo; the caret
// goes to the end when that changes. False for no memo.
bool FitMemoScrollBars(TMemo* memo);
// Repainting of a widget (and its children) off while its panels change, back as it was however
// the change ends; holds nest. The window is not hidden for this: on X11 a hide unmaps it and the
// window manager may place it elsewhere when it comes back.
class TRedrawHeld
{
public:
    explicit TRedrawHeld(QWidget* widget);
    ~TRedrawHeld();
    TRedrawHeld(const TRedrawHeld&) = delete;
    TRedrawHeld& operator=(const TRedrawHeld&) = delete;

private:
    QWidget* widget_;
    bool wasEnabled_;
};

// The application's title (shown by the desktop for the program, e.g. in the task bar's list).
void SetApplicationTitle(const std::string& title);
std::string ApplicationTitle();

// One font for the whole program: the desktop's sans-serif face at the size the windows were
// laid out for (8 point, 11 pixels high), so that texts fit the controls' pixel sizes.
void SetProgramFont();
