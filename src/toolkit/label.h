// A text label (a graphic control). OnClick is a mouse click on it.
#pragma once

#include "toolkit/color.h"
#include "toolkit/control.h"

#include <QLabel>

class TLabel : protected QLabel, public TControl
{
public:
    TLabel(TParentWidget parent, const std::string& name, const std::string& caption = "");

    std::string Caption() const { return text().toStdString(); }
    void SetCaption(const std::string& caption) { setText(QString::fromStdString(caption)); }
    void SetFontColor(TColor color);
    void SetBold(bool bold);
};
