/*
 * Draws a header strip in two layers: the base title bar paints gradient and caption, then the
 * subtitle is written over it in the room left between caption and buttons. SetTitle splits its
 * text and sets the height; each resize measures the subtitle again, since a narrower strip wraps
 * it onto more lines. Painting and measuring share SubtitleRect and SubtitleFont, so the height
 * kept fits the text drawn.
 */
#include "ui/main/title_bar_panel.h"

#include <QPainter>

#include <algorithm>

namespace {

// Top to bottom: red 74, green 98, blue 140 to red 44, green 62, blue 96.
constexpr TColor HeaderTop = 74 | 98 << 8 | 140 << 16;
// Red is the lowest byte, green is shifted by 8 and blue by 16.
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
    // Without a line break find gives npos, and substr(0, npos) is the whole text.
    const auto cut = captionAndSubtitle.find('\n');
    subtitle_ = cut == std::string::npos ? "" : captionAndSubtitle.substr(cut + 1);
    SetCaption(captionAndSubtitle.substr(0, cut));
    KeepSubtitleHeight();
    Widget()->update();
}

int TTitleBarPanel::TextRight() const
{
    // With a width of 400 and buttons at 340 and 370 the text ends at 332.
    int right = Widget()->width() - 8;
    for (QObject* child : Widget()->children())
        if (auto* button = qobject_cast<QWidget*>(child); button && !button->isHidden() && button->x() > 0)
            right = std::min(right, button->x() - 8);
    return right;
}

QFont TTitleBarPanel::SubtitleFont() const
{
    QFont plain = Widget()->font();
    plain.setBold(false);
    return plain;
}

QRect TTitleBarPanel::SubtitleRect() const
{
    const QWidget* self = Widget();
    const int used = CaptionOffset() + QFontMetrics(self->font()).horizontalAdvance(QString::fromStdString(Caption())) + 10;
    return {used, 0, std::max(0, TextRight() - used), self->height()};
}

void TTitleBarPanel::resizeEvent(QResizeEvent* event)
{
    TCustomTitleBar::resizeEvent(event);
    KeepSubtitleHeight();
}

void TTitleBarPanel::KeepSubtitleHeight()
{
    if (subtitle_.empty())
        return;
    // One line keeps the strip's 24; more lines take their height and a margin above and below.
    const QRect room = SubtitleRect();
    const QRect needs = QFontMetrics(SubtitleFont())
                            .boundingRect(QRect(0, 0, std::max(room.width(), 1), 100000), Qt::TextWordWrap,
                                          QString::fromStdString(subtitle_));
    const int height = std::max(24, needs.height() + 8);
    // resizeEvent calls this method, so an unchanged height is not set again.
    if (Widget()->minimumHeight() != height)
        Widget()->setMinimumHeight(height);
}

void TTitleBarPanel::paintEvent(QPaintEvent* event)
{
    TCustomTitleBar::paintEvent(event);
    if (subtitle_.empty())
        return;
    QPainter painter(Widget());
    painter.setFont(SubtitleFont());
    painter.setPen(QColor(200, 214, 236));
    painter.drawText(SubtitleRect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, QString::fromStdString(subtitle_));
}
