// A horizontal track bar. OnChange fires whenever Position changes, by the user or the program.
#pragma once

#include "toolkit/control.h"
#include "toolkit/paint_deferral.h"

#include <QRect>
#include <QSlider>

class TTrackBar : protected QSlider, public TControl
{
public:
    TTrackBar(TParentWidget parent, const std::string& name);

    int Min() const { return minimum(); }
    int Max() const { return maximum(); }
    void SetRange(int min, int max) { setRange(min, max); }
    int Position() const { return value(); }
    void SetPosition(int position) { setValue(position); }
    void SetFrequency(int ticks) { setTickInterval(ticks); }
    int Frequency() const { return tickInterval(); }
    void SetPageSize(int size) { setPageStep(size); }

    // While deferred, a new position waits for the deferral's end to be painted.
    TPaintDeferral& PositionDeferral() { return positionDeferral_; }

    TNotifyEvent OnChange;

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Where the style puts the handle for the current position.
    QRect HandleRect() const;

    TPaintDeferral positionDeferral_{this};
    // The handle as last painted; invalid before the first paint.
    QRect paintedHandle_;
};
