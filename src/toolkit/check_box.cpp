/*
 * Forwards Qt's toggled signal, sent only when the state really changes, to OnClick.
 */
#include "toolkit/check_box.h"

TCheckBox::TCheckBox(TParentWidget parent, const std::string& name, const std::string& caption)
    : QCheckBox(QString::fromStdString(caption), parent.Widget()), TControl(this, name)
{
    connect(this, &QCheckBox::toggled, this, [this] { Fire("OnClick", OnClick); });
}
