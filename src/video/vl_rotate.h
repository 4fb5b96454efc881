// Turns each frame by a quarter, half or three-quarter turn clockwise. Every output pixel is one
// input pixel (nothing is interpolated), and the output size comes from each frame: a quarter
// turn of a W x H frame is H x W whatever Width and Height say.
#pragma once

#include "toolkit/control.h"
#include "video/image.h"
#include "video/video_pin.h"

#include <atomic>
#include <memory>

class TVLRotate : public TObject
{
public:
    TVLRotate();
    ~TVLRotate() override;
    TVLRotate(const TVLRotate&) = delete;
    TVLRotate& operator=(const TVLRotate&) = delete;

    TVideoInputPin& InputPin() { return *inputPin_; }
    TVideoOutputPin& OutputPin() { return *outputPin_; }

    // Degrees clockwise: 0, 90, 180 or 270; any other value is taken modulo 360 and rounded down
    // to a quarter turn.
    int Angle() const { return angle_; }
    void SetAngle(int degrees);
    // The output size the program expects (it sizes the window from it); frames are not scaled to it.
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetWidth(int width) { width_ = width; }
    void SetHeight(int height) { height_ = height; }

    // image turned clockwise by angle (0, 90, 180 or 270; another value returns the image).
    static TImage Rotate(const TImage& image, int angle);

private:
    void Receive(const TVideoFrame& frame);
    void PassOn(const TStreamOperation& operation);

    std::atomic<int> angle_{0};
    std::atomic<int> width_{640};
    std::atomic<int> height_{480};
    std::unique_ptr<TVideoOutputPin> outputPin_;
    std::unique_ptr<TVideoInputPin> inputPin_;
};
