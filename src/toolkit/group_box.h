// A captioned frame around other controls, with its own background and caption colours.
#pragma once

#include "toolkit/color.h"
#include "toolkit/control.h"

#include <QGroupBox>

class TGroupBox : protected QGroupBox, public TControl
{
public:
    TGroupBox(TParentWidget parent, const std::string& name, const std::string& caption = "");

    std::string Caption() const { return title().toStdString(); }
    void SetCaption(const std::string& caption) { setTitle(QString::fromStdString(caption)); }
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    void SetFontColor(TColor color);

private:
    TColor color_ = clBtnFace;
};
