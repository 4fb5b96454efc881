// The window's colours and pictures: a dark frame around the camera picture, a dark control column
// and status bar, and light settings pages; the page list and the category headers in the colours
// the navigation keeps.
#pragma once

class TCorvaForm;

void ApplyMainWindowLook(TCorvaForm& form);
