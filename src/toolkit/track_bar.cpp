#include "toolkit/track_bar.h"

#include <QStyle>
#include <QStyleOptionSlider>

TTrackBar::TTrackBar(TParentWidget parent, const std::string& name)
    : QSlider(Qt::Horizontal, parent.Widget()), TControl(this, name)
{
    setTickPosition(QSlider::TicksBelow);
    setRange(0, 10);
    connect(this, &QSlider::valueChanged, this, [this] { Fire("OnChange", OnChange); });
}

void TTrackBar::sliderChange(SliderChange change)
{
    if (change != SliderValueChange) {
        QSlider::sliderChange(change);
        return;
    }
    // A player's bar over a long recording moves by less than a pixel for most images: a
    // position whose handle lands where the painted one is changes nothing on the screen. A
    // repaint already due paints the position it finds then.
    if (paintedHandle_.isValid() && HandleRect() == paintedHandle_)
        return;
    positionDeferral_.Changed();
}

void TTrackBar::paintEvent(QPaintEvent* event)
{
    paintedHandle_ = HandleRect();
    QSlider::paintEvent(event);
}

QRect TTrackBar::HandleRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}
