/*
 * Paints a round lamp from a colour and an on/off flag, repainting only when one of them changes.
 */
#include "toolkit/led.h"

#include <QPainter>
#include <QRadialGradient>

TLed::TLed(TParentWidget parent, const std::string& name, TColor color)
    : QWidget(parent.Widget()), TControl(this, name, false), color_(color)
{
    SetClickOnMouse(true);
    resize(16, 16);
}

void TLed::SetActive(bool active)
{
    if (active_ == active)
        return;
    active_ = active;
    update();
}

void TLed::SetColor(TColor color)
{
    if (color_ == color)
        return;
    color_ = color;
    update();
}

void TLed::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Leaves a pixel on each side for the outline: a 16 x 16 control gets a circle 14 wide,
    // starting at (1, 1).
    const int side = qMin(width(), height()) - 2;
    const QRectF r((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    QColor base = ColorToQt(color_);
    // A colour without a valid Qt counterpart is shown as green.
    if (!base.isValid())
        base = Qt::green;
    const QColor face = active_ ? base : base.darker(300);
    // The bright spot sits a fifth of the width up and left of the centre, which makes the disc
    // look domed.
    QRadialGradient shine(r.center() - QPointF(side / 5.0, side / 5.0), side / 1.5);
    shine.setColorAt(0, active_ ? face.lighter(170) : face.lighter(130));
    shine.setColorAt(1, face);
    painter.setPen(QPen(QColor(60, 60, 60), 1));
    painter.setBrush(shine);
    painter.drawEllipse(r);
}
