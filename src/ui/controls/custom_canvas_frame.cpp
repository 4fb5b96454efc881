/*
 * Paints a coloured band with corner grips around a panel and lets the user resize the window it
 * sits in by dragging that band. Mouse moves find the zone under the pointer and remember it, a
 * press freezes the window's geometry, and later moves derive new bounds from that frozen geometry
 * until the release. A press therefore relies on an earlier move having set the zone. The width
 * setters keep outlines, grips and band in proportion, which the painting counts on.
 */
#include "ui/controls/custom_canvas_frame.h"

#include <QCursor>
#include <QPainter>
#include <QPolygon>

// Zones run clockwise from the left edge, 0 to 7, and -1 is the interior. The interior starts one
// pixel further in than the zones end, and that strip, like points outside, gives -2. With w = h =
// 100 and l = 10, at y = 50, x = 9 is zone 0, x = 10 gives -2 and x = 11 gives -1.
int FrameZone(int x, int y, int w, int h, int length)
{
    const int l = length;
    const auto in = [&](int left, int top, int right, int bottom) {
        return left <= x && x < right && top <= y && y < bottom;
    };
    if (in(l + 1, l + 1, w - l - 1, h - l - 1))
        return -1;
    const int zones[8][4] = {
        {0, l, l, h - l},         // left edge
        {0, 0, l, l},             // top-left corner
        {0, 0, w - l, l},         // top edge
        {w - l, 0, w, l},         // top-right corner
        {w - l, l, w, h - l},     // right edge
        {w - l, h - l, w, h},     // bottom-right corner
        {l, h - l, w - l, h},     // bottom edge
        {0, h - l, l, h},         // bottom-left corner
    };
    for (int zone = 0; zone < 8; ++zone)
        if (in(zones[zone][0], zones[zone][1], zones[zone][2], zones[zone][3]))
            return zone;
    return -2;
}

// Each rule moves one side to the cursor and keeps the opposite side where it was when the drag
// began. A move that would go below the minimum is ignored for that axis, which keeps its present
// bounds instead of snapping to the minimum. With a start from 100 to 400 and a minimum of 120, a
// left-edge cursor at 250 gives width 150, while one at 290 would leave 110 and changes nothing.
QRect DraggedBounds(int zone, const QRect& start, const QRect& now, QPoint cursor, int minWidth, int minHeight)
{
    // The right and bottom sides are computed from the sizes because QRect::right() and bottom()
    // lie one pixel short of them.
    const int l0 = start.left(), t0 = start.top(), r0 = start.left() + start.width(), b0 = start.top() + start.height();
    int left = now.left(), top = now.top(), width = now.width(), height = now.height();
    const auto leftRule = [&] {
        if (r0 - cursor.x() >= minWidth) {
            left = cursor.x();
            width = r0 - left;
        }
    };
    const auto topRule = [&] {
        if (b0 - cursor.y() >= minHeight) {
            top = cursor.y();
            height = b0 - top;
        }
    };
    const auto rightRule = [&] {
        if (cursor.x() - l0 >= minWidth)
            width = cursor.x() - l0;
    };
    const auto bottomRule = [&] {
        if (cursor.y() - t0 >= minHeight)
            height = cursor.y() - t0;
    };
    switch (zone) {
    case 0: leftRule(); break;
    case 1: leftRule(); topRule(); break;
    case 2: topRule(); break;
    case 3: topRule(); rightRule(); break;
    case 4: rightRule(); break;
    case 5: rightRule(); bottomRule(); break;
    case 6: bottomRule(); break;
    case 7: bottomRule(); leftRule(); break;
    default: break;
    }
    return QRect(left, top, width, height);
}

namespace {

// Indexed by the zone number, so the order must match the table in FrameZone and the switch in
// DraggedBounds.
const Qt::CursorShape ZoneCursors[8] = {Qt::SizeHorCursor, Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                        Qt::SizeBDiagCursor, Qt::SizeHorCursor, Qt::SizeFDiagCursor,
                                        Qt::SizeVerCursor, Qt::SizeBDiagCursor};

// An outlined and filled rectangle (right and bottom exclusive) whose outline of the given width is
// centred on the rectangle's edge, as the frame's outlines are measured.
void FramedRect(QPainter& painter, const QRect& r, int penWidth, TColor pen, TColor brush)
{
    painter.fillRect(r, ColorToQt(brush));
    painter.setPen(QPen(ColorToQt(pen), 0));
    painter.setBrush(Qt::NoBrush);
    // One-pixel rings are nested around the edge: width 3 gives insets -1, 0 and 1.
    for (int k = 0; k < penWidth; ++k) {
        const int inset = k - penWidth / 2;
        const QRect ring = r.adjusted(inset, inset, -inset, -inset);
        if (ring.width() > 0 && ring.height() > 0)
            painter.drawRect(ring.adjusted(0, 0, -1, -1));
    }
}

} // namespace

TCustomCanvasFrame::TCustomCanvasFrame(TParentWidget parent, const std::string& name)
    : TPanel(parent, name)
{
    SetBevelOuter(TBevelCut::bvNone);
    QWidget* owner = parent.Widget();
    if (owner && owner->isWindow()) {
        window_ = owner;
        window_->setWindowFlag(Qt::FramelessWindowHint, true);
    }
    // Moves must arrive with no button held, as they choose the zone that a press will use.
    setMouseTracking(true);
    SetFrameWidth(5);
    AttachMouse();
}

void TCustomCanvasFrame::Changed()
{
    if (RepaintOnChange)
        update();
}

void TCustomCanvasFrame::SetFrameBoundsWidth(int w)
{
    if (!window_ || w <= 0 || w == width())
        return;
    // The window is resized by the difference, not the frame: a window of 400 around a frame of
    // 380, asked for 400, becomes 420.
    window_->resize(window_->width() + w - width(), window_->height());
    Changed();
}

void TCustomCanvasFrame::SetFrameBoundsHeight(int h)
{
    if (!window_ || h <= 0 || h == height())
        return;
    window_->resize(window_->width(), window_->height() + h - height());
    Changed();
}

void TCustomCanvasFrame::SetMinWidth(int w)
{
    if (w != minWidth_ && w >= 1)
        Store(minWidth_, w);
}

void TCustomCanvasFrame::SetMinHeight(int h)
{
    if (h != minHeight_ && h >= 1)
        Store(minHeight_, h);
}

void TCustomCanvasFrame::SetFrameWidth(int w)
{
    if (w == frameWidth_ || w <= 0)
        return;
    // The parts are fitted to the new band before it is stored: outlines of 2 and 2 both fall back
    // to 1 when the band shrinks to 3.
    if (w < outerFrameWidth_ + innerFrameWidth_)
        outerFrameWidth_ = innerFrameWidth_ = 1;
    if (w < 2 * handleFrameWidth_)
        handleFrameWidth_ = 1;
    // A grip's arm is never shorter than the band is thick, or its L shape would fold over itself.
    if (handleLength_ < w)
        handleLength_ = w;
    frameWidth_ = w;
    // The band is the panel's border: the children sit inside it.
    setContentsMargins(w, w, w, w);
    Changed();
}

void TCustomCanvasFrame::SetOuterFrameWidth(int w)
{
    if (w != outerFrameWidth_ && w >= 1 && w + innerFrameWidth_ < frameWidth_)
        Store(outerFrameWidth_, w);
}

void TCustomCanvasFrame::SetInnerFrameWidth(int w)
{
    if (w != innerFrameWidth_ && w >= 1 && w + outerFrameWidth_ < frameWidth_)
        Store(innerFrameWidth_, w);
}

void TCustomCanvasFrame::SetHandleFrameWidth(int w)
{
    // Strict, so that some fill remains between the grip's two outlines: a band of 5 admits 2 but
    // not 3.
    if (w != handleFrameWidth_ && w >= 1 && 2 * w < frameWidth_)
        Store(handleFrameWidth_, w);
}

void TCustomCanvasFrame::SetHandleLength(int l)
{
    if (l != handleLength_ && l >= 1 && l >= frameWidth_)
        Store(handleLength_, l);
}

void TCustomCanvasFrame::SetAllowResize(bool on)
{
    if (on == allowResize_)
        return;
    allowResize_ = on;
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
    // With the handlers detached no release can end a drag, so the state is reset on switching
    // back on; a move must then choose a zone again.
    if (on) {
        dragging_ = false;
        zone_ = -1;
        AttachMouse();
    } else {
        OnMouseDown = nullptr;
        OnMouseMove = nullptr;
        OnMouseUp = nullptr;
    }
    Changed();
}

void TCustomCanvasFrame::AttachMouse()
{
    OnMouseDown = [this](TObject*, TMouseButton button, TShiftState, int x, int y) { DoMouseDown(button, x, y); };
    OnMouseMove = [this](TObject*, TShiftState, int x, int y) { DoMouseMove(x, y); };
    OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int, int) { DoMouseUp(); };
}

void TCustomCanvasFrame::DoMouseDown(TMouseButton, int, int)
{
    if (zone_ == -1 || !window_)
        return;
    dragging_ = true;
    start_ = window_->geometry();
}

void TCustomCanvasFrame::DoMouseMove(int x, int y)
{
    if (!window_ || window_->isMaximized())
        return;
    // The point is the frame's own but is measured against the window's size, which presumes that
    // the frame fills the window.
    const int zone = FrameZone(x, y, window_->width(), window_->height(), handleLength_);
    if (zone == -1) {
        unsetCursor();
        // The zone is held during a drag, so the same sides keep moving wherever the pointer goes.
        // A result of -2 leaves both cursor and zone as they were.
        if (!dragging_)
            zone_ = -1;
    } else if (zone >= 0) {
        setCursor(ZoneCursors[zone]);
        if (!dragging_)
            zone_ = zone;
    }
    if (!dragging_ || zone_ < 0)
        return;
    // Screen coordinates, like the window's geometry; the frame's own would shift as the left or
    // top side moves.
    const QPoint cursor = CursorPos ? CursorPos() : QCursor::pos();
    // Never narrower than the band on both sides: the window would turn inside out.
    const QRect bounds = DraggedBounds(zone_, start_, window_->geometry(), cursor,
                                       std::max(minWidth_, 2 * frameWidth_), std::max(minHeight_, 2 * frameWidth_));
    if (bounds != window_->geometry())
        window_->setGeometry(bounds);
}

void TCustomCanvasFrame::DoMouseUp()
{
    if (zone_ != -1)
        dragging_ = false;
}

void TCustomCanvasFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Owner drawing needs a handler as well; without one the standard frame is painted.
    if (OnPaint && ownerDraw_) {
        painter.fillRect(rect(), ColorToQt(Color()));
        Fire("OnPaint", OnPaint);
        return;
    }
    PaintOn(painter);
}

void TCustomCanvasFrame::PaintOn(QPainter& painter)
{
    const int w = width(), h = height(), f = frameWidth_;
    {
        const int pen = outerFrameWidth_, half = pen / 2;
        const QRect r = pen % 2 == 0 ? QRect(QPoint(half, half), QPoint(w - half, h - half))
                                     : QRect(QPoint(half, half), QPoint(w - half - 1, h - half - 1));
        painter.fillRect(rect(), ColorToQt(frameColor_));
        FramedRect(painter, r, pen, outerFrameColor_, frameColor_);
    }
    {
        const int pen = innerFrameWidth_, half = pen / 2;
        // For odd widths the rings end on the band's innermost pixel: with f = 5, width 1 draws at
        // 4 and width 3 at 2, 3 and 4. The fill then covers the middle, leaving the band's colour
        // outside it.
        const QRect r = pen % 2 == 0 ? QRect(QPoint(f - half, f - half), QPoint(w - f + half, h - f + half))
                                     : QRect(QPoint(f - 1 - half, f - 1 - half), QPoint(w - f + half, h - f + half));
        FramedRect(painter, r, pen, innerFrameColor_, Color());
    }
    if (!allowResize_)
        return;
    const int l = handleLength_, a = handleFrameWidth_;
    // L-shaped grips, clockwise from the top left, with arms l long and f thick; when l equals f
    // they become squares.
    const QPolygon outlines[4] = {
        QPolygon({QPoint(0, 0), QPoint(l - 1, 0), QPoint(l - 1, f - 1), QPoint(f - 1, f - 1), QPoint(f - 1, l - 1), QPoint(0, l - 1)}),
        QPolygon({QPoint(w - 1, 0), QPoint(w - l, 0), QPoint(w - l, f - 1), QPoint(w - f, f - 1), QPoint(w - f, l - 1), QPoint(w - 1, l - 1)}),
        QPolygon({QPoint(w - 1, h - 1), QPoint(w - 1, h - l), QPoint(w - f, h - l), QPoint(w - f, h - f), QPoint(w - l, h - f), QPoint(w - l, h - 1)}),
        QPolygon({QPoint(0, h - 1), QPoint(l - 1, h - 1), QPoint(l - 1, h - f), QPoint(f - 1, h - f), QPoint(f - 1, h - l), QPoint(0, h - l)}),
    };
    // The same pen draws the edge of these shapes and supplies the last pixel of the grip's
    // outline. So a = 1 coincides with the outer shape, and a = 2 starts one pixel further in.
    const QPolygon insides[4] = {
        QPolygon({QPoint(a - 1, a - 1), QPoint(l - a, a - 1), QPoint(l - a, f - a), QPoint(f - a, f - a), QPoint(f - a, l - a), QPoint(a - 1, l - a)}),
        QPolygon({QPoint(w - a, a - 1), QPoint(w + a - l - 1, a - 1), QPoint(w + a - l - 1, f - a), QPoint(w + a - f - 1, f - a), QPoint(w + a - f - 1, l - a), QPoint(w - a, l - a)}),
        QPolygon({QPoint(w - a, h - a), QPoint(w - a, h + a - l - 1), QPoint(w + a - f - 1, h + a - l - 1), QPoint(w + a - f - 1, h + a - f - 1), QPoint(w + a - l - 1, h + a - f - 1), QPoint(w + a - l - 1, h - a)}),
        QPolygon({QPoint(a - 1, h - a), QPoint(l - a, h - a), QPoint(l - a, h + a - f - 1), QPoint(f - a, h + a - f - 1), QPoint(f - a, h + a - l - 1), QPoint(a - 1, h + a - l - 1)}),
    };
    painter.setPen(QPen(ColorToQt(handleFrameColor_), 0));
    for (int grip = 0; grip < 4; ++grip) {
        painter.setBrush(ColorToQt(handleFrameColor_));
        painter.drawPolygon(outlines[grip]);
        painter.setBrush(ColorToQt(handleColor_));
        painter.drawPolygon(insides[grip]);
    }
}
