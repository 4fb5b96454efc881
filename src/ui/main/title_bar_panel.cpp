#include "ui/main/title_bar_panel.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

TTitleBarPanel::TTitleBarPanel(TParentWidget parent, const std::string& name)
    : TPanel(parent, name)
{
    SetBevelOuter(TBevelCut::bvNone);
    Widget()->setMinimumHeight(24);
}

void TTitleBarPanel::SetTitle(const std::string& captionAndSubtitle)
{
    const auto cut = captionAndSubtitle.find('\n');
    SetCaption(captionAndSubtitle.substr(0, cut));
    subtitle_ = cut == std::string::npos ? "" : captionAndSubtitle.substr(cut + 1);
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

void TTitleBarPanel::paintEvent(QPaintEvent*)
{
    QWidget* self = Widget();
    QPainter painter(self);
    QLinearGradient gradient(0, 0, 0, self->height());
    gradient.setColorAt(0, QColor(74, 98, 140));
    gradient.setColorAt(1, QColor(44, 62, 96));
    painter.fillRect(self->rect(), gradient);
    QFont bold = self->font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(Qt::white);
    const QRect area(8, 0, std::max(0, TextRight() - 8), self->height());
    const QString caption = QString::fromStdString(Caption());
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, caption);
    if (!subtitle_.empty()) {
        const int used = painter.fontMetrics().horizontalAdvance(caption) + 10;
        painter.setFont(self->font());
        painter.setPen(QColor(200, 214, 236));
        const QRect rest = area.adjusted(used, 0, 0, 0);
        painter.drawText(rest, Qt::AlignVCenter | Qt::AlignLeft,
                         painter.fontMetrics().elidedText(QString::fromStdString(subtitle_), Qt::ElideRight, rest.width()));
    }
}
