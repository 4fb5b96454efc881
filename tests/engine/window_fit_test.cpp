// The window's size as a table: chrome, image, zoom, rotation and area in, size and zoom out.
#include "engine/window_fit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The expected window sizes are worked out by hand and compared with what FitWindow returns for
// plain numbers, with no window involved. Input makes the ordinary window's figures, With changes
// single fields of a copy, and each table row pairs such an input with the size, least size and
// zoom it must give. A sweep over many zooms and area widths then checks the rules that hold
// between the rows. The last test does the same for PlacementInArea, which places a stored
// rectangle inside the work area.
struct Case
{
    const char* why;
    TWindowFitInput in;
    // The rows are filled by position, so this order is also the order of the numbers in the
    // table.
    int width, height, minWidth, minHeight;
    double zoom;
};

// The default work area is 30 lower than the screen set below, which lets a row tell the two
// apart.
TWindowFitInput Input(int imageWidth, int imageHeight, double zoom, QRect area = QRect(0, 0, 1920, 1050))
{
    TWindowFitInput in;
    in.ChromeWidth = 137;  // frame 6 + 6, control column 124 + 1
    in.ChromeHeight = 87;  // frame 6 + 6, title 30 + 1, status bars 22 + 22
    in.ImageWidth = imageWidth;
    in.ImageHeight = imageHeight;
    in.Zoom = zoom;
    in.WorkArea = area;
    in.Screen = QRect(0, 0, 1920, 1080);
    return in;
}

// The input is taken by value, so the change touches only this copy. The plain function pointer
// accepts only lambdas that capture nothing.
TWindowFitInput With(TWindowFitInput in, void (*change)(TWindowFitInput&))
{
    change(in);
    return in;
}

// Sizes are chrome plus image times zoom: 137 + 640 = 777 and 87 + 480 = 567. In the narrow area
// of 1400 the zoom falls from 3.0 by 0.2 at a time; 2.0 still needs 137 + 1280 = 1417, so 1.8 with
// 1289 is the first that fits.
const Case Cases[] = {
    {"640 x 480 at 1.0 fits as it is", Input(640, 480, 1.0), 777, 567, 777, 567, 1.0},
    {"320 x 240 at 1.0 grows to 2.0 to cover 640 x 480", Input(320, 240, 1.0), 777, 567, 777, 567, 2.0},
    {"a zoom that is not a multiple of 0.1 is rounded first", Input(640, 480, 1.04), 777, 567, 777, 567, 1.0},
    {"1.5 on a large area stays", Input(640, 480, 1.5), 1097, 807, 777, 567, 1.5},
    {"a narrow area takes the zoom down in steps of 0.2", Input(640, 480, 3.0, QRect(0, 0, 1400, 3000)),
     137 + 1152, 87 + 864, 777, 567, 1.8},
    {"a low area takes the zoom down by height", Input(640, 480, 2.0, QRect(0, 0, 3000, 800)),
     137 + 896, 87 + 672, 777, 567, 1.4},
    {"never below 0.2; a window that still does not fit is cut to the area",
     Input(3200, 2400, 1.0, QRect(0, 0, 300, 200)), 300, 200, 300, 200, 0.2},
    {"200 % on 1920 x 1080 (960 x 540, a task bar of 30): the least size is cut to the area",
     Input(640, 480, 1.0, QRect(0, 0, 960, 510)), 777, 510, 777, 510, 0.8},
    {"an area that ends at or before the origin is not used", Input(640, 480, 3.0, QRect(-100, -100, 50, 50)),
     137 + 1920, 87 + 1440, 777, 567, 3.0},
    {"90 degrees exchanges the base size", With(Input(480, 640, 1.0), [](TWindowFitInput& in) { in.Rotation = 90; }),
     617, 727, 617, 727, 1.0},
    {"270 degrees too, and grows a small image to it",
     With(Input(240, 320, 1.0), [](TWindowFitInput& in) { in.Rotation = 270; }), 617, 727, 617, 727, 2.0},
    {"180 degrees keeps it", With(Input(640, 480, 1.0), [](TWindowFitInput& in) { in.Rotation = 180; }),
     777, 567, 777, 567, 1.0},
    {"a tiny image stops growing at the largest factor", Input(40, 30, 1.0), 777, 567, 777, 567, 8.0},
    {"no picture yet: the smallest window", Input(0, 0, 1.0), 777, 567, 777, 567, 1.0},
    {"configuration: a fixed size from 640 x 480 and the pane's panels",
     With(Input(320, 240, 3.0), [](TWindowFitInput& in) {
         // The picture and its zoom do not enter the size: 12 + 181 + 640 = 833 and 43 + 40 + 480
         // = 563. The chrome here is only the frame, 6 + 6, and for the height also the title's 30
         // + 1.
         in.Configuring = true;
         in.ChromeWidth = 12;
         in.ChromeHeight = 43;
         in.ConfigWidth = 181;
         in.ConfigHeight = 40;
     }),
     833, 563, 833, 563, 3.0},
    {"configuration at 200 % on 1920 x 1080: cut to the work area, the pages scroll",
     With(Input(320, 240, 1.0, QRect(0, 0, 960, 510)), [](TWindowFitInput& in) {
         // The same sum gives 833 x 563, and the height is then cut to the area's 510, for the
         // least size too.
         in.Configuring = true;
         in.ChromeWidth = 12;
         in.ChromeHeight = 43;
         in.ConfigWidth = 181;
         in.ConfigHeight = 40;
     }),
     833, 510, 833, 510, 1.0},
    {"thumbnail: -1 takes the minimum around 320 x 240", With(Input(640, 480, 1.0), [](TWindowFitInput& in) {
         // 8 + 320 = 328 and 29 + 240 = 269.
         in.Thumbnail = true;
         in.ChromeWidth = 8;
         in.ChromeHeight = 29;
     }),
     328, 269, 328, 269, 1.0},
    {"thumbnail: a given size is used as it is", With(Input(640, 480, 1.0), [](TWindowFitInput& in) {
         // The least size still comes from the chrome around 320 x 240: 137 + 320 = 457 and 87 +
         // 240 = 327.
         in.Thumbnail = true;
         in.ThumbnailWidth = 500;
         in.ThumbnailHeight = 400;
     }),
     500, 400, 457, 327, 1.0},
    {"thumbnail at 90 degrees: 240 x 320", With(Input(640, 480, 1.0), [](TWindowFitInput& in) {
         // The turned base gives 137 + 240 = 377 and 87 + 320 = 407.
         in.Thumbnail = true;
         in.Rotation = 90;
     }),
     377, 407, 377, 407, 1.0},
    {"kiosk mode fits the screen, not the smaller work area",
     With(Input(640, 480, 2.0, QRect(0, 0, 1400, 800)), [](TWindowFitInput& in) { in.Kiosk = true; }),
     137 + 1280, 87 + 960, 777, 567, 2.0},
    {"without kiosk mode the same case fits the work area", Input(640, 480, 2.0, QRect(0, 0, 1400, 800)),
     137 + 896, 87 + 672, 777, 567, 1.4},
};

TEST(WindowFit, SizesFollowTheTable)
{
    for (const Case& c : Cases) {
        const TWindowFit fit = FitWindow(c.in);
        EXPECT_EQ(fit.Width, c.width) << c.why;
        EXPECT_EQ(fit.Height, c.height) << c.why;
        EXPECT_EQ(fit.MinWidth, c.minWidth) << c.why;
        EXPECT_EQ(fit.MinHeight, c.minHeight) << c.why;
        // Tenths have no exact binary form, so the zoom is compared with a small tolerance.
        EXPECT_NEAR(fit.Zoom, c.zoom, 1e-9) << c.why;
    }
}

TEST(WindowFit, TheZoomIsAlwaysAMultipleOfATenthAndAtLeastTwoTenths)
{
    for (int start = 1; start <= 80; ++start)
        for (int areaWidth : {200, 700, 1100, 2000, 5000}) {
            // The added 0.03 keeps every start off a tenth, from 0.13 up to 8.03. At a width of
            // 200 even a zoom of 0.2 needs 137 + 128 = 265, so the lower limit is reached as well.
            const TWindowFit fit = FitWindow(Input(640, 480, start * 0.1 + 0.03, QRect(0, 0, areaWidth, 4000)));
            EXPECT_NEAR(fit.Zoom * 10, std::round(fit.Zoom * 10), 1e-6) << start << " " << areaWidth;
            EXPECT_GE(fit.Zoom, 0.2 - 1e-9);
            // A window wider than the area is accepted only at the lowest zoom or at its least
            // width.
            EXPECT_TRUE(fit.Width <= areaWidth || fit.Zoom < 0.2 + 1e-9 || fit.Width == fit.MinWidth)
                << start << " " << areaWidth;
        }
}

// A placement from the state file stays inside the work area, whatever numbers the record holds.
TEST(WindowFit, APlacementIsKeptInsideTheArea)
{
    const QRect area(0, 30, 1920, 1050);  // a task bar of 30 at the top
    // The size is limited first and the place after it. For the row off the right and bottom, 1920
    // - 400 = 1520 and 30 + 1050 - 300 = 780. The number 2147483647 is the largest 32-bit int, so
    // adding a width to such a place would overflow.
    struct Row
    {
        const char* why;
        int left, top, width, height;
        QRect kept;
    } rows[] = {
        {"inside: as asked", 100, 100, 400, 300, QRect(100, 100, 400, 300)},
        {"a damaged width", 0, 0, 2147483647, 300, QRect(0, 30, 1920, 300)},
        {"a damaged place and size", 2147483647, 2147483647, 2147483647, 2147483647, QRect(0, 30, 1920, 1050)},
        {"hanging off the right and bottom: moved in", 1800, 1000, 400, 300, QRect(1520, 780, 400, 300)},
        {"above the work area: moved down", 10, 0, 400, 300, QRect(10, 30, 400, 300)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PlacementInArea(row.left, row.top, row.width, row.height, area), row.kept) << row.why;
    // An empty rectangle switches the limiting off and does not squeeze the window into nothing.
    EXPECT_EQ(PlacementInArea(5, 6, 7, 8, QRect()), QRect(5, 6, 7, 8)) << "no area read: as asked";
}

} // namespace
