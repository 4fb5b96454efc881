// Where Tab and Shift+Tab take the focus in a window: to the controls a user can see, in the order
// they lie on the screen.
#pragma once

class QWidget;

// The control that Tab (forward) or Shift+Tab takes the focus to from the window's focused control:
// each container before its contents, its controls as they lie (rows top to bottom, left to right
// within a row; a control whose top lies within the height of a row's topmost control belongs to
// that row), docked strips as their layout lays them (top, left, client, right, bottom). A control
// that is hidden, disabled or clipped out of its parents is passed over. nullptr when no other
// control takes the focus.
QWidget* NextTabStop(QWidget* window, bool forward);

// Some part of the widget lies inside each of its parents up to its window. A control placed wholly
// outside its parent is not hidden, yet nobody sees it. Within a scroll box the contents count
// wherever they lie: the box scrolls to them.
bool InsideItsParents(const QWidget* widget);
