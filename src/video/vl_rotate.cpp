/*
 * Sits between two video pins: frames come in at the input pin, are turned and sent on, stream
 * operations follow the same way, and requests from the output pin go back to the input.
 */
#include "video/vl_rotate.h"

#include "video/image_ops.h"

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
    // The remainder keeps the sign of degrees: -90 stays -90 here and becomes 270.
    if (turned < 0)
        turned += 360;
    angle_ = turned / 90 * 90;
}

TImage TVLRotate::Rotate(const TImage& image, int angle)
{
    if (angle != 90 && angle != 180 && angle != 270)
        return image;
    return ::Rotate(image, angle);
}

void TVLRotate::Receive(const TVideoFrame& frame)
{
    // The atomic is read once, so the test and the turn use the same angle even if SetAngle runs
    // meanwhile.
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
