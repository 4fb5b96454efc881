#include "video/vl_rotate.h"

#include <cstring>

TVLRotate::TVLRotate()
    : outputPin_(std::make_unique<TVideoOutputPin>([this](const TStreamOperation& op) { inputPin_->Request(op); })),
      inputPin_(std::make_unique<TVideoInputPin>([this](const TVideoFrame& frame) { Receive(frame); },
                                                 [this](const TStreamOperation& op) { PassOn(op); }))
{
}

TVLRotate::~TVLRotate() { inputPin_->Disconnect(); }

void TVLRotate::SetAngle(int degrees)
{
    int turned = degrees % 360;
    if (turned < 0)
        turned += 360;
    angle_ = turned / 90 * 90;
}

TImage TVLRotate::Rotate(const TImage& image, int angle)
{
    if (image.Empty() || (angle != 90 && angle != 180 && angle != 270))
        return image;
    const int width = image.Width(), height = image.Height(), channels = image.Channels();
    const bool quarter = angle != 180;
    TImage turned(quarter ? height : width, quarter ? width : height, image.Format());
    const std::uint8_t* from = image.Bits();
    std::uint8_t* to = turned.MutableBits();
    const std::size_t outStride = turned.Stride();
    // Walk the source row by row; each pixel lands at its turned place.
    //   90:  (x, y) -> (H-1-y, x)     180: (x, y) -> (W-1-x, H-1-y)     270: (x, y) -> (y, W-1-x)
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = from + image.Stride() * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x) {
            int tx, ty;
            if (angle == 90) {
                tx = height - 1 - y;
                ty = x;
            } else if (angle == 180) {
                tx = width - 1 - x;
                ty = height - 1 - y;
            } else {
                tx = y;
                ty = width - 1 - x;
            }
            std::memcpy(to + outStride * static_cast<std::size_t>(ty) + static_cast<std::size_t>(tx) * channels,
                        row + static_cast<std::size_t>(x) * channels, static_cast<std::size_t>(channels));
        }
    }
    return turned;
}

void TVLRotate::Receive(const TVideoFrame& frame)
{
    const int angle = angle_;
    if (angle == 0 || frame.IsYuy2()) {
        // Packed YUY2 pairs cannot be turned pixel by pixel; such frames pass as they are.
        outputPin_->Send(frame);
        return;
    }
    outputPin_->Send(TVideoFrame(Rotate(frame.Image(), angle)));
}

void TVLRotate::PassOn(const TStreamOperation& operation)
{
    TStreamOperation turned = operation;
    if (angle_ == 90 || angle_ == 270)
        std::swap(turned.Width, turned.Height);
    outputPin_->SendOperation(turned);
}
