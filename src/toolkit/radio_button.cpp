/*
 * Turns Qt's toggled signal into OnClick, but only for the button that becomes checked, not the
 * one it unchecks.
 */
#include "toolkit/radio_button.h"

TRadioButton::TRadioButton(TParentWidget parent, const std::string& name, const std::string& caption)
    : QRadioButton(QString::fromStdString(caption), parent.Widget()), TControl(this, name)
{
    connect(this, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Fire("OnClick", OnClick);
    });
}
