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
    // A scrolling caption is a window on the rotated message, cut at the line's edge: an ellipsis
    // there hid the next words at every step ("Click on any item for Help, Pre...").
    SetShowEllipsis(centred);
}

int TStatusLine::TextWidth(const std::string& text) const
{
    return TextAdvance(Widget()->font(), QString::fromStdString(text));
}

int TStatusLine::TextRoom() const
{
    return std::max(0, Widget()->width() - 2 * (BorderWidth() + CaptionOffset()));
}
