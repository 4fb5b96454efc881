#include "toolkit/label.h"

TLabel::TLabel(TParentWidget parent, const std::string& name, const std::string& caption)
    : QLabel(QString::fromStdString(caption), parent.Widget()), TControl(this, name, false)
{
    setTextFormat(Qt::PlainText);
    SetClickOnMouse(true);
}

void TLabel::SetFontColor(TColor color)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, ColorToQt(color));
    setPalette(p);
}

void TLabel::SetBold(bool bold)
{
    QFont f = font();
    f.setBold(bold);
    setFont(f);
}
