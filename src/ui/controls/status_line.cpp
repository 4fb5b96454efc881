#include "ui/controls/status_line.h"

#include "ui/controls/text_advance.h"

#include <QWidget>

#include <algorithm>

TStatusLine::TStatusLine(TParentWidget parent, const std::string& name)
    : TCustomTitleBar(parent, name)
{
    SetAlignment(TTitleAlignment::taCenter);
}

void TStatusLine::SetCentred(bool centred)
{
    SetAlignment(centred ? TTitleAlignment::taCenter : TTitleAlignment::taLeftJustify);
}

int TStatusLine::TextWidth(const std::string& text) const
{
    return TextAdvance(Widget()->font(), QString::fromStdString(text));
}

int TStatusLine::TextRoom() const
{
    return std::max(0, Widget()->width() - 2 * (BorderWidth() + CaptionOffset()));
}
