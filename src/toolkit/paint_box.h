// The base of controls that paint themselves (a canvas frame, a title bar): OnPaint draws the
// whole control on Canvas(), which is valid only while OnPaint runs. OnClick is a mouse click.
#pragma once

#include "toolkit/canvas.h"
#include "toolkit/control.h"

#include <QWidget>

class TPaintBox : protected QWidget, public TControl
{
public:
    TPaintBox(TParentWidget parent, const std::string& name);

    TCanvas& Canvas() { return *canvas_; }
    // Paints again soon (Invalidate) or at once (Repaint).
    void Invalidate() { update(); }
    void Repaint() { repaint(); }
    TRect ClientRect() const { return {0, 0, width(), height()}; }

    TNotifyEvent OnPaint;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TCanvas* canvas_ = nullptr;
};
