// A round signal light (a graphic control): lit in its colour, dark when off.
#pragma once

#include "toolkit/color.h"
#include "toolkit/control.h"

#include <QWidget>

class TLed : protected QWidget, public TControl
{
public:
    TLed(TParentWidget parent, const std::string& name, TColor color = clLime);

    bool Active() const { return active_; }
    void SetActive(bool active);
    TColor Color() const { return color_; }
    void SetColor(TColor color);

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool active_ = false;
    TColor color_;
};
