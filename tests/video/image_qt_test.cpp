/*
 * Checks that ToQImage turns colour and gray images into a QImage with the same colours, that the
 * result outlives its TImage and has pixels of its own, and that an empty TImage gives a null
 * QImage.
 */
#include "video/image_qt.h"

#include <gtest/gtest.h>

namespace {

TEST(ImageQt, ColourAndGrayImagesShowTheirPixels)
{
    QImage colour;
    {
        // Blue, green, red bytes per pixel; the TImage goes away before the QImage is read.
        const TImage image(3, 2, TPixelFormat::Bgr24, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 20, 10});
        colour = ToQImage(image);
    }
    ASSERT_EQ(colour.size(), QSize(3, 2));
    // The bytes 1, 2, 3 are blue, green, red, while QColor takes red first.
    EXPECT_EQ(colour.pixelColor(0, 0), QColor(3, 2, 1));
    EXPECT_EQ(colour.pixelColor(2, 1), QColor(10, 20, 30));

    const QImage gray = ToQImage(TImage(2, 1, TPixelFormat::Gray8, {0, 200}));
    EXPECT_EQ(gray.pixelColor(1, 0), QColor(200, 200, 200));
    EXPECT_TRUE(ToQImage(TImage()).isNull());
}

TEST(ImageQt, PaintingOnTheQImageLeavesTheFrameAlone)
{
    const TImage frame(1, 1, TPixelFormat::Bgr24, {5, 6, 7});
    QImage shown = ToQImage(frame);
    shown.setPixelColor(0, 0, QColor(255, 255, 255));
    EXPECT_EQ(frame.Bits()[0], 5);
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(255, 255, 255));
}

} // namespace
