/*
 * Runs OnPaint with a canvas that lives on the stack of paintEvent.
 */
#include "toolkit/paint_box.h"

#include <QPainter>

TPaintBox::TPaintBox(TParentWidget parent, const std::string& name)
    : QWidget(parent.Widget()), TControl(this, name)
{
    SetClickOnMouse(true);
}

void TPaintBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    TCanvas canvas(painter);
    canvas_ = &canvas;
    const std::weak_ptr<const void> life = Life();
    Fire("OnPaint", OnPaint);
    // The handler may have destroyed the control; canvas_ is then gone too.
    if (!life.expired())
        canvas_ = nullptr;
}
