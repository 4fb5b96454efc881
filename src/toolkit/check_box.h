// A check box. OnClick fires whenever Checked changes, by the user or by the program, and not
// when it is set to the state it already has.
#pragma once

#include "toolkit/control.h"

#include <QCheckBox>

class TCheckBox : protected QCheckBox, public TControl
{
public:
    TCheckBox(TParentWidget parent, const std::string& name, const std::string& caption = "");

    std::string Caption() const { return text().toStdString(); }
    void SetCaption(const std::string& caption) { setText(QString::fromStdString(caption)); }
    bool Checked() const { return isChecked(); }
    void SetChecked(bool checked) { setChecked(checked); }
};
