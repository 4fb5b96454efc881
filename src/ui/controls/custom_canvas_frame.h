// The frame of a window without a system frame: it fills its window, paints a coloured band with an
// outer and an inner outline and four L-shaped grips in the corners, and resizes the window when
// the user drags an edge or a corner. The window's other controls sit inside the band.
#pragma once

#include "toolkit/panel.h"

#include <QPoint>
#include <QRect>

#include <functional>

class QPainter;

// The resize zone under (x, y) of a w x h frame whose grips are length long: 0 left edge, 1 top-left,
// 2 top, 3 top-right, 4 right, 5 bottom-right, 6 bottom, 7 bottom-left; -1 inside (the default
// cursor); -2 on the one-pixel ring between the inside and the zones (nothing changes there).
int FrameZone(int x, int y, int w, int h, int length);

// The window's bounds after dragging zone's edges to the cursor from the bounds the drag started
// with; an edge that would make the window smaller than the minimum stays where it is.
QRect DraggedBounds(int zone, const QRect& start, const QRect& now, QPoint cursor, int minWidth, int minHeight);

class TCustomCanvasFrame : public TPanel
{
public:
    // On a top-level window the frame takes it as its owning window and fills it.
    TCustomCanvasFrame(TParentWidget parent, const std::string& name);

    int Data = 0;
    // Repaint after each setter; callers changing several sizes clear it, then repaint once.
    bool RepaintOnChange = true;

    // The frame's size; writing it resizes the owning window so that the frame gets the value.
    void SetFrameBoundsWidth(int width);
    void SetFrameBoundsHeight(int height);
    int MinWidth() const { return minWidth_; }
    void SetMinWidth(int width);
    int MinHeight() const { return minHeight_; }
    void SetMinHeight(int height);
    int FrameWidth() const { return frameWidth_; }
    void SetFrameWidth(int width);
    int OuterFrameWidth() const { return outerFrameWidth_; }
    void SetOuterFrameWidth(int width);
    int InnerFrameWidth() const { return innerFrameWidth_; }
    void SetInnerFrameWidth(int width);
    int HandleFrameWidth() const { return handleFrameWidth_; }
    void SetHandleFrameWidth(int width);
    int HandleLength() const { return handleLength_; }
    void SetHandleLength(int length);
    TColor FrameColor() const { return frameColor_; }
    void SetFrameColor(TColor color) { Store(frameColor_, color); }
    TColor OuterFrameColor() const { return outerFrameColor_; }
    void SetOuterFrameColor(TColor color) { Store(outerFrameColor_, color); }
    TColor InnerFrameColor() const { return innerFrameColor_; }
    void SetInnerFrameColor(TColor color) { Store(innerFrameColor_, color); }
    TColor HandleFrameColor() const { return handleFrameColor_; }
    void SetHandleFrameColor(TColor color) { Store(handleFrameColor_, color); }
    TColor HandleColor() const { return handleColor_; }
    void SetHandleColor(TColor color) { Store(handleColor_, color); }
    bool OwnerDraw() const { return ownerDraw_; }
    void SetOwnerDraw(bool on) { Store(ownerDraw_, on); }
    bool AllowResize() const { return allowResize_; }
    void SetAllowResize(bool on);

    TNotifyEvent OnPaint;

    // The mouse over the frame (the frame's own mouse events while resizing is allowed).
    void DoMouseDown(TMouseButton button, int x, int y);
    void DoMouseMove(int x, int y);
    void DoMouseUp();
    int Zone() const { return zone_; }
    bool Dragging() const { return dragging_; }
    // The cursor's screen position; empty: the real one. Tests set it.
    std::function<QPoint()> CursorPos;

    // Draws the band, outlines and grips as a paint does.
    void PaintOn(QPainter& painter);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    template <class T>
    void Store(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        Changed();
    }
    void Changed();
    void AttachMouse();

    QWidget* window_ = nullptr;
    int minWidth_ = 0;
    int minHeight_ = 0;
    int frameWidth_ = 0;
    int outerFrameWidth_ = 1;
    int innerFrameWidth_ = 1;
    int handleFrameWidth_ = 1;
    int handleLength_ = 10;
    TColor frameColor_ = 8421504;
    TColor outerFrameColor_ = clBlack;
    TColor innerFrameColor_ = clBlack;
    TColor handleFrameColor_ = clBlack;
    TColor handleColor_ = clSilver;
    bool ownerDraw_ = false;
    bool allowResize_ = true;
    bool dragging_ = false;
    int zone_ = -1;
    QRect start_;
};
