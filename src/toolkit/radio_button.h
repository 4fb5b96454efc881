// A single radio button; the buttons with the same parent exclude each other.
#pragma once

#include "toolkit/control.h"

#include <QRadioButton>

class TRadioButton : protected QRadioButton, public TControl
{
public:
    TRadioButton(TParentWidget parent, const std::string& name, const std::string& caption = "");

    std::string Caption() const { return text().toStdString(); }
    void SetCaption(const std::string& caption) { setText(QString::fromStdString(caption)); }
    bool Checked() const { return isChecked(); }
    // OnClick runs when the button becomes checked, by the user or by the program.
    void SetChecked(bool checked) { setChecked(checked); }
};
