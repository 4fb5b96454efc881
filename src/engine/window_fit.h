// The window's size for the camera image: the arithmetic of the main window's sizing, apart from
// the widgets, so that every case can be checked as a table.
#pragma once

#include <QRect>

struct TWindowFitInput
{
    int ChromeWidth = 0;  // frame, control column and centre borders around the image
    int ChromeHeight = 0;  // frame, title, bars and centre borders
    int ImageWidth = 0;  // the displayed image (after the rotation filter)
    int ImageHeight = 0;
    double Zoom = 1.0;
    int Rotation = 0;  // degrees; 90 and 270 exchange the base width and height
    bool Thumbnail = false;
    int ThumbnailWidth = -1;  // the thumbnail's window size; -1 the smallest
    int ThumbnailHeight = -1;
    bool Configuring = false;
    int ConfigWidth = 0;  // the configuration pane's buttons and border beside the 640 x 480 area
    int ConfigHeight = 0;  // its action strip below it
    bool Kiosk = false;  // the whole screen instead of the work area
    QRect Screen;
    QRect WorkArea;
};

struct TWindowFit
{
    int Width = 0;
    int Height = 0;
    int MinWidth = 0;
    int MinHeight = 0;
    double Zoom = 1.0;  // the factor the size was made with; the caller keeps it
};

// The size for the window:
//   configuring   a fixed size: the chrome around 640 x 480 and the pane's panels (also the minimum)
//   thumbnail     the size asked for, -1 the minimum: the chrome around 320 x 240
//   otherwise     the image at the zoom plus the chrome; the zoom grows in steps of 0.2 until the
//                 image covers 640 x 480 and shrinks the same way, never below 0.2, until the window
//                 fits the work area (in kiosk mode the screen). The zoom is kept to one decimal.
// In every mode the size and the least size are then cut to that area, so that the window fits it
// at any scale.
TWindowFit FitWindow(const TWindowFitInput& in);

// The player's window: the picture area chosen for its picture (ImageWidth x ImageHeight) with the
// chrome around it, which is also its least size, cut to the area as FitWindow cuts; the picture
// gives up what the area lacks.
TWindowFit FitPlayerWindow(const TWindowFitInput& in);

// A placement asked of the window (another copy's tiling, read from the state file) kept inside
// the area: no wider or higher than it and moved in until it lies wholly inside. A damaged record
// (a width of 2147483647) otherwise put every title-bar button off the screen. An empty area
// leaves the placement as it is.
QRect PlacementInArea(int left, int top, int width, int height, const QRect& area);
