#include "video/image_qt.h"

namespace {

void ReleaseImage(void* info)
{
    delete static_cast<TImage*>(info);
}

} // namespace

QImage ToQImage(const TImage& image)
{
    if (image.Empty())
        return QImage();
    const QImage::Format format =
        image.Format() == TPixelFormat::Gray8 ? QImage::Format_Grayscale8 : QImage::Format_BGR888;
    // The copy shares the pixels; it lives until Qt lets go of the buffer.
    auto* holder = new TImage(image);
    return QImage(holder->Bits(), holder->Width(), holder->Height(), static_cast<qsizetype>(holder->Stride()), format,
                  &ReleaseImage, holder);
}
