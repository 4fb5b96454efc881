#include "ui/main/title_bar_panel.h"

#include <QPainter>

#include <algorithm>

namespace {

// Top to bottom: red 74, green 98, blue 140 to red 44, green 62, blue 96.
constexpr TColor HeaderTop = 74 | 98 << 8 | 140 << 16;
constexpr TColor HeaderBottom = 44 | 62 << 8 | 96 << 16;
constexpr TColor HeaderShadow = 20 | 28 << 8 | 48 << 16;

} // namespace

TTitleBarPanel::TTitleBarPanel(TParentWidget parent, const std::string& name)
    : TCustomTitleBar(parent, name)
{
    Widget()->setMinimumHeight(24);
    SetHorizontalGrad(false);
    SetStartColor(HeaderTop);
    SetEndColor(HeaderBottom);
    SetTextShadow(HeaderShadow);
    SetCaptionOffset(8);
}

void TTitleBarPanel::SetTitle(const std::string& captionAndSubtitle)
{
    const auto cut = captionAndSubtitle.find('\n');
    subtitle_ = cut == std::string::npos ? "" : captionAndSubtitle.substr(cut + 1);
    SetCaption(captionAndSubtitle.substr(0, cut));
    Widget()->update();
}

int TTitleBarPanel::TextRight() const
{
    int right = Widget()->width() - 8;
    for (QObject* child : Widget()->children())
        if (auto* button = qobject_cast<QWidget*>(child); button && !button->isHidden() && button->x() > 0)
            right = std::min(right, button->x() - 8);
    return right;
}

void TTitleBarPanel::paintEvent(QPaintEvent* event)
{
    TCustomTitleBar::paintEvent(event);
    if (subtitle_.empty())
        return;
    QWidget* self = Widget();
    QPainter painter(self);
    QFont bold = self->font();
    const int used = CaptionOffset() + QFontMetrics(bold).horizontalAdvance(QString::fromStdString(Caption())) + 10;
    QFont plain = bold;
    plain.setBold(false);
    painter.setFont(plain);
    painter.setPen(QColor(200, 214, 236));
    const QRect rest(used, 0, std::max(0, TextRight() - used), self->height());
    painter.drawText(rest, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(QString::fromStdString(subtitle_), Qt::ElideRight, rest.width()));
}
