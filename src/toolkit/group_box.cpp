/*
 * Paints a titled frame and reserves room for its title through the widget's contents margins. The
 * band's height is worked out from the caption and the font at each call and not stored, so the
 * constructor, a caption that comes or goes and a font change each have to set the margins again.
 * The colour setters only store a value and ask for a repaint.
 */
#include "toolkit/group_box.h"

#include <QEvent>
#include <QPainter>

TGroupBox::TGroupBox(TParentWidget parent, const std::string& name, const std::string& caption)
    : QWidget(parent.Widget()), TControl(this, name), caption_(caption)
{
    SetClickOnMouse(true);
    setContentsMargins(4, CaptionHeight() + 4, 4, 4);
}

void TGroupBox::SetCaption(const std::string& caption)
{
    // Taken before the caption is replaced; one non-empty text in place of another leaves the
    // margins alone.
    const bool banded = !caption_.empty();
    caption_ = caption;
    // The band comes and goes with the caption, and the room below it with the band.
    if (banded != !caption_.empty())
        setContentsMargins(4, CaptionHeight() + 4, 4, 4);
    update();
}

void TGroupBox::SetCaptionColor(TColor color)
{
    captionColor_ = color;
    update();
}

void TGroupBox::SetHighlightColor(TColor color)
{
    highlightColor_ = color;
    update();
}

void TGroupBox::SetFontColor(TColor color)
{
    fontColor_ = color;
    update();
}

int TGroupBox::CaptionHeight() const
{
    // A frame without a caption has no band: its controls start at its top.
    return caption_.empty() ? 0 : fontMetrics().height() + 4;
}

void TGroupBox::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        setContentsMargins(4, CaptionHeight() + 4, 4, 4);
}

void TGroupBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect band(0, 0, width(), CaptionHeight());
    painter.fillRect(band, ColorToQt(captionColor_));
    painter.setPen(ColorToQt(highlightColor_));
    // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's size, so
    // without the -1 the right and bottom lines would fall outside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (band.isEmpty())
        return;
    painter.drawLine(0, band.bottom(), width() - 1, band.bottom());
    painter.setPen(ColorToQt(fontColor_));
    const QRect textRect = band.adjusted(6, 0, -6, 0);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(QString::fromStdString(caption_), Qt::ElideRight, textRect.width()));
}
