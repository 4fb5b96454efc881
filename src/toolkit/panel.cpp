#include "toolkit/panel.h"

#include <QPainter>

TPanel::TPanel(TParentWidget parent, const std::string& name, const std::string& caption)
    : QFrame(parent.Widget()), TControl(this, name), caption_(caption)
{
    SetBevelOuter(TBevelCut::bvRaised);
    SetClickOnMouse(true);
}

void TPanel::SetCaption(const std::string& caption)
{
    caption_ = caption;
    update();
}

void TPanel::SetBevelOuter(TBevelCut bevel)
{
    bevel_ = bevel;
    setFrameShape(bevel == TBevelCut::bvNone ? QFrame::NoFrame : QFrame::Panel);
    setFrameShadow(bevel == TBevelCut::bvLowered ? QFrame::Sunken : QFrame::Raised);
    setLineWidth(1);
}

void TPanel::SetColor(TColor color)
{
    color_ = color;
    SetBackgroundColor(this, color);
}

void TPanel::SetFontColor(TColor color)
{
    TFont font = Font();
    font.Color = color;
    SetFont(font);
    update();
}

void TPanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (caption_.empty())
        return;
    QPainter painter(this);
    painter.drawText(contentsRect(), Qt::AlignCenter, QString::fromStdString(caption_));
}
