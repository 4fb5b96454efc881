#include "toolkit/panel.h"

#include <QCheckBox>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

TPanel::TPanel(TParentWidget parent, const std::string& name, const std::string& caption)
    : QFrame(parent.Widget()), TControl(this, name), caption_(caption)
{
    SetBevelOuter(TBevelCut::bvRaised);
    SetClickOnMouse(true);
}

// The engine writes status captions and colours on every camera frame, mostly unchanged: only a
// change is painted.
void TPanel::SetCaption(const std::string& caption)
{
    if (caption == caption_)
        return;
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
    if (font.Color == color)
        return;
    font.Color = color;
    SetFont(font);
    update();
}

namespace {

// The part of the panel its caption is centred in: a child across the whole width at the top or
// the bottom (a day's check box docked under its caption) takes its rows away. Centred in the whole
// panel, a caption such as "Mon" lay under its box and never showed.
QRect CaptionArea(const QWidget& panel, QRect free)
{
    for (const QObject* child : panel.children()) {
        const auto* widget = qobject_cast<const QWidget*>(child);
        if (!widget || !widget->isVisible())
            continue;
        const QRect place = widget->geometry();
        if (place.left() > free.left() || place.right() < free.right())
            continue;
        if (place.top() <= free.top() && place.bottom() < free.bottom())
            free.setTop(place.bottom() + 1);
        else if (place.bottom() >= free.bottom() && place.top() > free.top())
            free.setBottom(place.top() - 1);
    }
    return free;
}

// A caption over a check box without text across the panel (a day's box) is centred over the box's
// square, which the style puts at the box's left: centred over the whole width it stood half way
// to the next day's box.
QRect OverOwnBox(const QWidget& panel, const QRect& area, int captionWidth)
{
    for (const QObject* child : panel.children()) {
        const auto* box = qobject_cast<const QCheckBox*>(child);
        if (!box || !box->isVisible() || !box->text().isEmpty() || box->x() > area.left() ||
            box->geometry().right() < area.right())
            continue;
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect square = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        const int width = std::min(captionWidth + 2, area.width());
        const int left = std::clamp(box->x() + square.center().x() - width / 2, area.left(), area.right() + 1 - width);
        return QRect(left, area.top(), width, area.height());
    }
    return area;
}

} // namespace

void TPanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (caption_.empty())
        return;
    const QRect area = OverOwnBox(*this, CaptionArea(*this, contentsRect()),
                                  fontMetrics().horizontalAdvance(QString::fromStdString(caption_)));
    // A child over the whole caption (a label docked across the panel) shows the text itself; Qt's
    // children are see-through, so the panel's own caption would show a second time under it.
    const QRect text = fontMetrics().boundingRect(area, Qt::AlignCenter, QString::fromStdString(caption_));
    for (const QObject* child : children())
        if (const auto* widget = qobject_cast<const QWidget*>(child); widget && widget->isVisible() && widget->geometry().contains(text))
            return;
    QPainter painter(this);
    painter.drawText(area, Qt::AlignCenter, QString::fromStdString(caption_));
}
