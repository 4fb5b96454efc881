#include "ui/controls/status_line.h"

#include <QFontMetrics>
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
    return QFontMetrics(Widget()->font()).horizontalAdvance(QString::fromStdString(text));
}

int TStatusLine::TextRoom() const
{
    return std::max(0, Widget()->width() - 2 * (BorderWidth() + CaptionOffset()));
}
