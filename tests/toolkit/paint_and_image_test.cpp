/*
 * Renders controls into images with grab() and checks single pixels, chosen so that each can only
 * have the expected colour if the drawing went to the right place. Source pictures are plain
 * one-colour files written to a temporary directory, which gives exact colours to compare. The
 * tests cover painting through a canvas, an image control's placement modes and the background of
 * a button by state.
 */
#include "toolkit/form.h"
#include "toolkit/glyph_button.h"
#include "toolkit/image_control.h"
#include "toolkit/image_list.h"
#include "toolkit/paint_box.h"

#include <QImage>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// A picture file of one colour.
std::string WritePicture(const QTemporaryDir& dir, const char* name, QColor color, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    const QString path = dir.filePath(QString::fromLatin1(name));
    // A failed save is reported here, but the path is still returned, so the caller's load then
    // fails as well.
    EXPECT_TRUE(image.save(path));
    return path.toStdString();
}

} // namespace

// A title bar painted by its owner: the canvas fills, draws text ending in "..." and draws
// pictures of an image list; the grab shows each.
TEST(PaintBox, OnPaintDrawsThroughTheCanvas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TImageList glyphs(15, 15);
    EXPECT_EQ(glyphs.AddFromFile(WritePicture(dir, "blue.png", Qt::blue, 15, 15)), 0);
    EXPECT_EQ(glyphs.AddFromFile(WritePicture(dir, "green.png", Qt::green, 30, 30)), 1);  // scaled down
    // A file that cannot be loaded gives -1 and adds nothing, so the count below stays 2.
    EXPECT_EQ(glyphs.AddFromFile(dir.filePath("missing.png").toStdString()), -1);
    EXPECT_EQ(glyphs.Count(), 2);

    TForm form(nullptr, "Form");
    auto* bar = new TPaintBox(&form, "CustomTitleBar34");
    bar->SetBounds(0, 0, 120, 19);
    int paints = 0;
    bar->OnPaint = [&](TObject*) {
        ++paints;
        TCanvas& c = bar->Canvas();
        c.Brush.Color = clYellow;
        c.FillRect(bar->ClientRect());
        glyphs.Draw(c, 2, 2, 0);
        glyphs.Draw(c, 20, 2, 1);
        glyphs.Draw(c, 40, 2, 7);  // outside the list: nothing
        c.Font.Color = clBlack;
        c.TextRectEllipsis({60, 0, 120, 19}, 62, 2, "SMS Receiver Name and more");
    };
    // The grab makes the widget paint itself, which runs OnPaint without the form being shown.
    const QImage image = bar->Widget()->grab().toImage();
    EXPECT_GT(paints, 0);
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::blue));
    // The second picture starts at (20, 2) and is 15 pixels wide and high, so (34, 16) is its last
    // corner. Green there and yellow at x = 36 show that the 30 by 30 file was scaled to fit and
    // not cropped or drawn whole.
    EXPECT_EQ(image.pixelColor(34, 16), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(36, 5), QColor(Qt::yellow));
    EXPECT_EQ(image.pixelColor(45, 5), QColor(Qt::yellow));
    // The elided text stays inside its rectangle: nothing drawn past its right edge.
    int darkAt = -1;
    // Pure yellow has a lightness of 127, so with a limit of 100 the background does not count and
    // only the dark text does.
    for (int x = 60; x < 120; ++x)
        for (int y = 0; y < 19; ++y)
            if (image.pixelColor(x, y).lightness() < 100)
                darkAt = std::max(darkAt, x);
    EXPECT_GT(darkAt, 62);
    EXPECT_LT(darkAt, 120);
}

TEST(Image, ShowsAFileOrAListPicture)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TForm form(nullptr, "Form");
    auto* image = new TImageControl(&form, "Image7");
    image->SetBounds(0, 0, 40, 40);
    EXPECT_TRUE(image->Empty());
    EXPECT_FALSE(image->LoadFromFile(dir.filePath("missing.png").toStdString()));
    ASSERT_TRUE(image->LoadFromFile(WritePicture(dir, "red.png", Qt::red, 10, 10)));
    EXPECT_EQ(image->Widget()->grab().toImage().pixelColor(5, 5), QColor(Qt::red));
    image->SetCenter(true);
    QImage shown = image->Widget()->grab().toImage();
    // Centred, the 10 by 10 picture covers 15 to 24 in the 40 by 40 control: (20, 20) is inside
    // and (2, 2) is not.
    EXPECT_EQ(shown.pixelColor(20, 20), QColor(Qt::red));
    EXPECT_NE(shown.pixelColor(2, 2), QColor(Qt::red));
    image->SetStretch(true);
    // A centred picture would end at 24, so red at (38, 38) needs the stretch.
    EXPECT_EQ(image->Widget()->grab().toImage().pixelColor(38, 38), QColor(Qt::red));

    TImageList list(15, 15);
    list.AddFromFile(WritePicture(dir, "blue.png", Qt::blue, 15, 15));
    image->SetFromList(list, 0);
    EXPECT_EQ(image->Widget()->grab().toImage().pixelColor(20, 20), QColor(Qt::blue));
}

// A disabled button shows its disabled colour when it has one, else its resting colour; enabled,
// the disabled colour never shows.
TEST(GlyphButton, TheBackgroundFollowsTheEnabledStateAndTheDisabledColour)
{
    TForm form(nullptr, "Form");
    auto* button = new TGlyphButton(&form, "PlayButton", "  Player");
    button->SetBounds(0, 0, 80, 24);
    button->SetColors(clRed, clBlue, clGreen);
    // A TColor keeps red in its lowest byte: 3845618 is 0x3AADF2, which is red 0xF2, green 0xAD
    // and blue 0x3A, the orange here. The green is the third colour given to SetColors, the one
    // shown at rest.
    const QColor green(0, 0x80, 0), grey(0xAA, 0xAA, 0xAA), orange(0xF2, 0xAD, 0x3A);
    struct Case
    {
        bool enabled;
        TColor disabled;
        QColor shown;
    } cases[] = {
        {true, clNone, green},          {false, clNone, green},          {true, TColor(0xAAAAAA), green},
        {false, TColor(0xAAAAAA), grey}, {false, TColor(3845618), orange},
    };
    for (const Case& c : cases) {
        button->SetColorDisabled(c.disabled);
        button->SetEnabled(c.enabled);
        // The point is near the top right corner, away from the caption, so it shows pure
        // background.
        EXPECT_EQ(button->Widget()->grab().toImage().pixelColor(76, 2), c.shown)
            << "enabled " << c.enabled << ", disabled colour " << c.disabled;
    }
}
