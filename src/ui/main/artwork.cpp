/*
 * Turns each glyph into a small image by stroking and filling simple shapes with QPainter.
 * PaintGlyph sizes a transparent image in device pixels, gives it the density, scales the painter
 * so that 24 units span the side, and hands over to Draw, which picks the shape. PaintHelpIcon
 * calls PaintGlyph and flattens the result onto white, while PaintLed repeats the same set-up but
 * paints its own gradient disc. No state is kept between calls; what matters within one call is
 * the painter's current pen, brush and transform.
 */
#include "ui/main/artwork.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Shapes are drawn on a 24 x 24 grid and scaled to the picture.
void Draw(QPainter& p, TGlyph glyph, const QColor& color)
{
    // The width is in grid units and scales with the picture: 1 logical pixel at side 12, 4 at
    // side 48. The stroke and its round caps reach one unit past the coordinates, so a shape
    // placed closer than that to 0 or 24 would be cut off.
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Makes the closed shapes drawn after the call solid; those drawn before it stay outlines. The
    // order of fill() and the draw calls within a case is therefore part of the picture.
    auto fill = [&] { p.setBrush(color); };
    // There is no default: a TGlyph value added without a case here yields a fully transparent
    // picture and no error.
    switch (glyph) {
    case TGlyph::Close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case TGlyph::Maximize:
        p.drawRect(QRectF(5, 5, 14, 14));
        p.drawLine(QPointF(5, 8), QPointF(19, 8));
        break;
    case TGlyph::Minimize:
        p.drawLine(QPointF(6, 17), QPointF(18, 17));
        break;
    case TGlyph::CloseAll:
        p.drawRect(QRectF(4, 7, 12, 12));
        p.drawLine(QPointF(8, 4), QPointF(20, 4));
        p.drawLine(QPointF(20, 4), QPointF(20, 15));
        p.drawLine(QPointF(7, 10), QPointF(13, 16));
        p.drawLine(QPointF(13, 10), QPointF(7, 16));
        break;
    case TGlyph::BringToFront:
    case TGlyph::Windows:
        p.drawRect(QRectF(4, 4, 11, 9));
        // Only the second rectangle is solid. The two overlap at x 9 to 15 and y 11 to 13, where
        // the corner of the first one disappears into it.
        fill();
        p.drawRect(QRectF(9, 11, 11, 9));
        break;
    case TGlyph::Tile:
        // Squares 7 wide starting at 4 and 13 cover 4 to 11 and 13 to 20, which keeps the four of
        // them centred on 12.
        for (int x : {4, 13})
            for (int y : {4, 13})
                p.drawRect(QRectF(x, y, 7, 7));
        break;
    case TGlyph::ZoomIn:
    case TGlyph::ZoomOut:
    case TGlyph::ZoomRestore:
        // The three zoom shapes share the lens, centred on (9.5, 9.5), and the handle. They differ
        // in what is inside it: a bar for ZoomOut, a bar and an upright for ZoomIn, and a figure 1
        // for ZoomRestore.
        p.drawEllipse(QRectF(3, 3, 13, 13));
        p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
        if (glyph != TGlyph::ZoomRestore)
            p.drawLine(QPointF(6.5, 9.5), QPointF(12.5, 9.5));
        if (glyph == TGlyph::ZoomIn)
            p.drawLine(QPointF(9.5, 6.5), QPointF(9.5, 12.5));
        if (glyph == TGlyph::ZoomRestore) {
            p.drawLine(QPointF(8, 7), QPointF(10, 6));
            p.drawLine(QPointF(10, 6), QPointF(10, 13));
        }
        break;
    case TGlyph::Pin: {
        p.drawLine(QPointF(12, 15), QPointF(12, 21));
        fill();
        QPainterPath head;
        head.moveTo(8, 4);
        head.lineTo(16, 4);
        head.lineTo(15, 10);
        head.lineTo(18, 15);
        head.lineTo(6, 15);
        head.lineTo(9, 10);
        head.closeSubpath();
        p.drawPath(head);
        break;
    }
    case TGlyph::Lock:
        // Qt takes arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so
        // 0 and 180 * 16 give the upper half of the ellipse. It ends at (17, 9) and (7, 9), and
        // the two short lines carry it down to the body's top at y 11.
        p.drawArc(QRectF(7, 3, 10, 12), 0, 180 * 16);
        p.drawLine(QPointF(7, 9), QPointF(7, 11));
        p.drawLine(QPointF(17, 9), QPointF(17, 11));
        fill();
        p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
        break;
    case TGlyph::Update: {
        // Sweeps from 60 to 330 degrees and leaves a quarter open on the right. With centre (12,
        // 12) and radius 8 the arc starts near (16, 5), which lies inside the arrow head drawn
        // below.
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 270 * 16);
        fill();
        QPainterPath arrow;
        arrow.moveTo(13, 2);
        arrow.lineTo(19, 5);
        arrow.lineTo(13, 9);
        arrow.closeSubpath();
        p.drawPath(arrow);
        break;
    }
    case TGlyph::Help:
    case TGlyph::Info: {
        p.drawEllipse(QRectF(3, 3, 18, 18));
        QFont font = p.font();
        // The pixel size counts in grid units because the painter is already scaled: 13 fits the
        // circle of 18 at every picture size.
        font.setPixelSize(13);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(3, 3, 18, 18), Qt::AlignCenter, glyph == TGlyph::Help ? "?" : "i");
        break;
    }
    case TGlyph::Power:
        // Starting at 120 degrees and sweeping 300 ends at 420, which is 60 again, so the 60
        // degrees around the top stay free for the upright line.
        p.drawArc(QRectF(4, 5, 16, 16), 120 * 16, 300 * 16);  // open at the top
        p.drawLine(QPointF(12, 3), QPointF(12, 12));
        break;
    case TGlyph::Configure: {
        p.drawEllipse(QRectF(8.5, 8.5, 7, 7));
        for (int i = 0; i < 8; ++i) {
            // Each spoke turns from the unrotated grid. Without save and restore the translations
            // and rotations would add up and carry later spokes, and the ring after the loop, out
            // of place.
            p.save();
            p.translate(12, 12);
            p.rotate(i * 45);
            p.drawLine(QPointF(0, -6.5), QPointF(0, -9.5));
            p.restore();
        }
        // This ring has radius 6.5 around (12, 12), exactly where the spokes begin, so they stand
        // on it like teeth.
        p.drawEllipse(QRectF(5.5, 5.5, 13, 13));
        break;
    }
    case TGlyph::Open:
    case TGlyph::Browse:
        p.drawLine(QPointF(3, 6), QPointF(9, 6));
        p.drawLine(QPointF(9, 6), QPointF(11, 8));
        p.drawLine(QPointF(11, 8), QPointF(20, 8));
        p.drawRect(QRectF(3, 6, 17, 13));
        if (glyph == TGlyph::Browse) {
            fill();
            for (int x : {8, 12, 16})
                p.drawEllipse(QPointF(x, 14), 1, 1);
        }
        break;
    case TGlyph::Player:
    case TGlyph::Start: {
        fill();
        QPainterPath play;
        play.moveTo(8, 5);
        play.lineTo(19, 12);
        play.lineTo(8, 19);
        play.closeSubpath();
        p.drawPath(play);
        if (glyph == TGlyph::Start)
            p.drawLine(QPointF(5, 5), QPointF(5, 19));
        break;
    }
    case TGlyph::End:
    case TGlyph::Step:
    case TGlyph::StepBack: {
        fill();
        QPainterPath arrow;
        // The backward arrow is the forward one mirrored about x 12: 7 becomes 17 and 16 becomes
        // 8.
        const bool back = glyph == TGlyph::StepBack;
        arrow.moveTo(back ? 17 : 7, 6);
        arrow.lineTo(back ? 8 : 16, 12);
        arrow.lineTo(back ? 17 : 7, 18);
        arrow.closeSubpath();
        p.drawPath(arrow);
        if (glyph == TGlyph::End)
            p.drawLine(QPointF(19, 5), QPointF(19, 19));
        break;
    }
    case TGlyph::Stop:
        fill();
        p.drawRect(QRectF(6, 6, 12, 12));
        break;
    case TGlyph::Log:
    case TGlyph::Status:
        p.drawRoundedRect(QRectF(4, 3, 16, 18), 2, 2);
        for (int y : {8, 12, 16})
            p.drawLine(QPointF(8, y), QPointF(16, y));
        break;
    case TGlyph::Sensitivity:
        for (int i = 0; i < 3; ++i) {
            // Three sliders at x 6, 12 and 18; the middle knob sits at y 8 and the outer two at
            // 15, so that they look set differently.
            const qreal x = 6 + i * 6;
            p.drawLine(QPointF(x, 4), QPointF(x, 20));
            p.drawEllipse(QPointF(x, i == 1 ? 8 : 15), 1.5, 1.5);
        }
        break;
    case TGlyph::LiveVideo:
    case TGlyph::Camera: {
        p.drawRoundedRect(QRectF(3, 7, 13, 11), 2, 2);
        fill();
        QPainterPath lens;
        lens.moveTo(16, 11);
        lens.lineTo(21, 8);
        lens.lineTo(21, 17);
        lens.lineTo(16, 14);
        lens.closeSubpath();
        p.drawPath(lens);
        break;
    }
    case TGlyph::Grid:
        p.drawRect(QRectF(4, 4, 16, 16));
        // The lines divide the 16 unit square into thirds: 4 + 16 / 3 is 9.33 and 4 + 32 / 3 is
        // 14.67.
        for (qreal v : {9.33, 14.67}) {
            p.drawLine(QPointF(v, 4), QPointF(v, 20));
            p.drawLine(QPointF(4, v), QPointF(20, v));
        }
        break;
    case TGlyph::Surveillance: {
        QPainterPath eye;
        eye.moveTo(2, 12);
        // A quadratic curve rises only half way to its control point, so the lids pass through y 7
        // and 17, not 2 and 22. The pupil, from y 9 to 15, fits between them.
        eye.quadTo(12, 2, 22, 12);
        eye.quadTo(12, 22, 2, 12);
        p.drawPath(eye);
        fill();
        p.drawEllipse(QPointF(12, 12), 3, 3);
        break;
    }
    case TGlyph::Record:
        // The disc is red whatever colour the caller gives; that colour only reaches the thinner
        // rim.
        p.setBrush(QColor(220, 40, 40));
        p.setPen(QPen(color, 1.5));
        p.drawEllipse(QRectF(5, 5, 14, 14));
        break;
    case TGlyph::Exit: {
        p.drawLine(QPointF(10, 4), QPointF(4, 4));
        p.drawLine(QPointF(4, 4), QPointF(4, 20));
        p.drawLine(QPointF(4, 20), QPointF(10, 20));
        p.drawLine(QPointF(9, 12), QPointF(20, 12));
        p.drawLine(QPointF(16, 8), QPointF(20, 12));
        p.drawLine(QPointF(16, 16), QPointF(20, 12));
        break;
    }
    case TGlyph::Add:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case TGlyph::Modify:
        p.drawLine(QPointF(5, 13), QPointF(10, 18));
        p.drawLine(QPointF(10, 18), QPointF(19, 6));
        break;
    case TGlyph::Delete:
        p.drawLine(QPointF(5, 7), QPointF(19, 7));
        p.drawLine(QPointF(10, 4), QPointF(14, 4));
        p.drawRoundedRect(QRectF(7, 7, 10, 13), 1.5, 1.5);
        break;
    case TGlyph::Test:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(8, 12), QPointF(11, 15));
        p.drawLine(QPointF(11, 15), QPointF(16, 9));
        break;
    case TGlyph::Tutorial: {
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 3, 3);
        fill();
        QPainterPath play;
        play.moveTo(10, 9);
        play.lineTo(15, 12);
        play.lineTo(10, 15);
        play.closeSubpath();
        p.drawPath(play);
        break;
    }
    case TGlyph::Led:
        fill();
        p.drawEllipse(QRectF(6, 6, 12, 12));
        break;
    case TGlyph::Network:
    case TGlyph::WebServer:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawEllipse(QRectF(8, 3, 8, 18));
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        break;
    case TGlyph::Inputs:
    case TGlyph::Output:
        p.drawRect(QRectF(3, 8, 8, 8));
        p.drawLine(QPointF(11, 12), QPointF(20, 12));
        // Both shapes are a box with a lead to the right; Output ends it in an arrow head, Inputs
        // in a small ring.
        if (glyph == TGlyph::Output) {
            p.drawLine(QPointF(17, 9), QPointF(20, 12));
            p.drawLine(QPointF(17, 15), QPointF(20, 12));
        } else
            p.drawEllipse(QPointF(20, 12), 1.5, 1.5);
        break;
    case TGlyph::KeyPad:
        fill();
        for (int x : {6, 12, 18})
            for (int y : {6, 12, 18})
                p.drawEllipse(QPointF(x, y), 1.6, 1.6);
        break;
    case TGlyph::SwipeCard:
        p.drawRoundedRect(QRectF(3, 6, 18, 12), 2, 2);
        p.drawLine(QPointF(3, 10), QPointF(21, 10));
        break;
    case TGlyph::Microphone:
        p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
        // From 180 degrees a further 180 gives the lower half of the ellipse. Its lowest point is
        // (12, 17), where the stem starts.
        p.drawArc(QRectF(6, 7, 12, 10), 180 * 16, 180 * 16);
        p.drawLine(QPointF(12, 17), QPointF(12, 21));
        break;
    case TGlyph::Scheduler:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(12, 7), QPointF(12, 12));
        p.drawLine(QPointF(12, 12), QPointF(16, 14));
        break;
    case TGlyph::Remote:
        p.drawRoundedRect(QRectF(8, 3, 8, 18), 2, 2);
        // Covers 30 to 150 degrees, a shallow arch centred over the top of the body.
        p.drawArc(QRectF(3, 1, 18, 10), 30 * 16, 120 * 16);
        break;
    case TGlyph::Images:
        p.drawRect(QRectF(3, 5, 18, 14));
        p.drawLine(QPointF(5, 17), QPointF(10, 11));
        p.drawLine(QPointF(10, 11), QPointF(14, 15));
        p.drawLine(QPointF(14, 15), QPointF(16, 13));
        p.drawLine(QPointF(16, 13), QPointF(19, 17));
        break;
    case TGlyph::Upload:
        p.drawLine(QPointF(12, 4), QPointF(12, 16));
        p.drawLine(QPointF(7, 9), QPointF(12, 4));
        p.drawLine(QPointF(17, 9), QPointF(12, 4));
        p.drawLine(QPointF(4, 20), QPointF(20, 20));
        break;
    case TGlyph::Programs:
        p.drawRect(QRectF(3, 4, 18, 16));
        p.drawLine(QPointF(3, 8), QPointF(21, 8));
        p.drawLine(QPointF(7, 12), QPointF(10, 14));
        p.drawLine(QPointF(10, 14), QPointF(7, 16));
        break;
    case TGlyph::Email:
        p.drawRect(QRectF(3, 6, 18, 12));
        p.drawLine(QPointF(3, 6), QPointF(12, 13));
        p.drawLine(QPointF(21, 6), QPointF(12, 13));
        break;
    case TGlyph::Mobile:
        p.drawRoundedRect(QRectF(7, 3, 10, 18), 2, 2);
        p.drawLine(QPointF(11, 18), QPointF(13, 18));
        break;
    case TGlyph::General:
        for (int y : {6, 12, 18}) {
            p.drawLine(QPointF(4, y), QPointF(20, y));
        }
        fill();
        p.drawEllipse(QPointF(8, 6), 2, 2);
        p.drawEllipse(QPointF(15, 12), 2, 2);
        p.drawEllipse(QPointF(10, 18), 2, 2);
        break;
    case TGlyph::Back:
        p.drawLine(QPointF(20, 12), QPointF(5, 12));
        p.drawLine(QPointF(10, 7), QPointF(5, 12));
        p.drawLine(QPointF(10, 17), QPointF(5, 12));
        break;
    case TGlyph::Movie:
        p.drawRect(QRectF(3, 5, 18, 14));
        // x is 3 or 17 and the holes start one unit further in, at 4 and 18, so both columns lie
        // inside the frame, which spans 3 to 21.
        for (int x : {3, 17})
            for (int y : {7, 11, 15})
                p.drawRect(QRectF(x + 1, y, 2, 2));
        break;
    }
}

}  // namespace

QImage PaintGlyph(TGlyph glyph, int side, const QColor& color, qreal density)
{
    // Device pixels, rounded: side 18 at density 1.5 gives 27. At least one is kept, because a
    // QImage of size zero is null and cannot be painted on.
    const int pixels = qMax(1, qRound(side * density));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so it must be cleared before shapes are blended onto
    // it.
    image.fill(Qt::transparent);
    // Set before the painter is created, so that the painter works in logical units and the scale
    // below needs the side alone. At side 48 and density 2 one grid unit is 2 logical units, or 4
    // pixels.
    image.setDevicePixelRatio(density);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(side / 24.0, side / 24.0);
    Draw(painter, glyph, color);
    return image;
}

QImage PaintHelpIcon()
{
    // The format has no alpha channel, so the glyph's soft edges become opaque mixes of blue and
    // white, and only pixels the glyph leaves untouched stay pure white.
    QImage icon(18, 18, QImage::Format_RGB888);
    icon.fill(Qt::white);
    QPainter painter(&icon);
    painter.drawImage(0, 0, PaintGlyph(TGlyph::Help, 18, QColor(0, 70, 160)));
    return icon;
}

QImage PaintLed(bool lit, int side, qreal density)
{
    // Same sizing and scaling as in PaintGlyph, so the coordinates below are on the 24 unit grid
    // too.
    const int pixels = qMax(1, qRound(side * density));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(density);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(side / 24.0, side / 24.0);
    // The centre lies up and left of the disc's own centre, (12, 12), which makes the highlight.
    // The disc's far edge is about 10.6 units away, just past the radius of 10; there the gradient
    // goes on with its last colour.
    QRadialGradient light(QPointF(10, 9), 10);
    light.setColorAt(0, lit ? QColor(170, 255, 170) : QColor(150, 150, 150));
    light.setColorAt(1, lit ? QColor(0, 170, 40) : QColor(70, 70, 70));
    painter.setBrush(light);
    // The dark rim is the same in both states; only the gradient tells lit from unlit.
    painter.setPen(QPen(QColor(30, 30, 30), 1.2));
    painter.drawEllipse(QRectF(5, 5, 14, 14));
    return image;
}
