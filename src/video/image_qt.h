// Conversion of our image type to QImage, for the widgets that show frames. Only widget code
// includes this; the rest of the video side stays free of Qt types.
#pragma once

#include "video/image.h"

#include <QImage>

// A QImage over the same pixel memory (no copy): the QImage keeps the pixels alive and takes a
// private copy only if it is painted on. An empty image gives a null QImage.
QImage ToQImage(const TImage& image);
