/*
 * Puts a plain widget inside a Qt scroll area that stretches it with the viewport and scrolls once
 * the widget's minimum size no longer fits.
 */
#include "toolkit/scroll_box.h"

#include <QLayout>
#include <QScrollBar>

TScrollBox::TScrollBox(TParentWidget parent, const std::string& name)
    : QScrollArea(parent.Widget()), TControl(this, name), contents_(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidget(contents_);
}

int TScrollBox::VertScrollPosition() const
{
    return verticalScrollBar()->value();
}

void TScrollBox::SetVertScrollPosition(int position)
{
    verticalScrollBar()->setValue(position);
}

void TScrollBox::ShowControl(const TControl* control)
{
    // Applies pending layout changes first, because ensureWidgetVisible scrolls to the geometry
    // the control has at that moment.
    if (QLayout* layout = contents_->layout())
        layout->activate();
    ensureWidgetVisible(control->Widget());
}
