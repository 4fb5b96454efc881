#include "toolkit/group_box.h"

TGroupBox::TGroupBox(TParentWidget parent, const std::string& name, const std::string& caption)
    : QGroupBox(QString::fromStdString(caption), parent.Widget()), TControl(this, name)
{
    SetClickOnMouse(true);
}

void TGroupBox::SetColor(TColor color)
{
    color_ = color;
    SetBackgroundColor(this, color);
}

void TGroupBox::SetFontColor(TColor color)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, ColorToQt(color));
    setPalette(p);
}
