#include "toolkit/track_bar.h"

TTrackBar::TTrackBar(TParentWidget parent, const std::string& name)
    : QSlider(Qt::Horizontal, parent.Widget()), TControl(this, name)
{
    setTickPosition(QSlider::TicksBelow);
    setRange(0, 10);
    connect(this, &QSlider::valueChanged, this, [this] { Fire("OnChange", OnChange); });
}

void TTrackBar::sliderChange(SliderChange change)
{
    if (change == SliderValueChange)
        positionDeferral_.Changed();
    else
        QSlider::sliderChange(change);
}
