#include "ui/controls/custom_title_bar.h"

#include "ui/controls/text_advance.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

int GradientChannel(int start, int end, int i, int n)
{
    if (start == end || n == 0)
        return start;
    return static_cast<int>(std::floor(start + static_cast<double>(i) * (end - start) / n + 0.5));
}

namespace {

int Red(TColor c) { return c & 0xFF; }
int Green(TColor c) { return (c >> 8) & 0xFF; }
int Blue(TColor c) { return (c >> 16) & 0xFF; }

} // namespace

TCustomTitleBar::TCustomTitleBar(TParentWidget parent, const std::string& name)
    : TPanel(parent, name)
{
    SetBevelOuter(TBevelCut::bvNone);
    resize(200, 17);
    TFont font = Font();
    font.Color = clWhite;
    font.Style |= fsBold;
    SetFont(font);
}

void TCustomTitleBar::SetCaption(const std::string& caption)
{
    // The player writes a status text for every image it shows: the paint waits for the event
    // loop, so the captions written before it runs again cost one paint, and none while the
    // caller waits; a running search defers even that.
    if (caption_ == caption)
        return;
    caption_ = caption;
    captionDeferral_.Changed();
}

void TCustomTitleBar::SetAutoSize(bool on)
{
    if (autoSize_ == on)
        return;
    autoSize_ = on;
    CalcMetrics();
    repaint();
}

int TCustomTitleBar::CharHeight(const QString& c) const
{
    return QFontMetrics(font()).boundingRect(c).height();
}

bool TCustomTitleBar::CalcMetrics()
{
    if (!autoSize_)
        return true;
    const int offsets = alignment_ == TTitleAlignment::taCenter ? 0 : 2 * captionOffset_;
    const QString text = QString::fromStdString(caption_);
    if (horizontal_) {
        const int textWidth = TextAdvance(font(), text);
        resize(textWidth + offsets + 2 * borderWidth_ + 1, height());
    } else {
        int total = 0;
        for (const QChar c : text)
            total += CharHeight(c);
        resize(width(), offsets + 2 * borderWidth_ + 1 + total);
    }
    return true;
}

void TCustomTitleBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintOn(painter);
    Fire("OnPaint", OnPaint);
}

void TCustomTitleBar::PaintOn(QPainter& painter)
{
    ++paints_;
    // A bar with a colour fills all of itself before drawing on it, so nothing beneath shows
    // through: a new caption (the status line takes one for every image the player shows) then
    // repaints the bar alone, not the window and the frame under it as well.
    setAttribute(Qt::WA_OpaquePaintEvent, ColorToQt(Color()).isValid());
    CalcMetrics();
    painter.setFont(font());
    DrawBorder(painter);
    DrawGradient(painter);
    DrawCaption(painter);
}

void TCustomTitleBar::DrawBorder(QPainter& painter)
{
    const int b = borderWidth_;
    if (b < 1) {
        painter.fillRect(rect(), ColorToQt(Color()));
        return;
    }
    // An outline of pen width b centred on the rectangle (0, 0, w, h), inside filled.
    painter.fillRect(rect(), ColorToQt(Color()));
    const int inset = b % 2 == 1 ? 0 : 1;
    QPen pen(ColorToQt(borderColor_), b);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double half = b / 2.0;
    painter.drawRect(QRectF(inset + half - 0.5, inset + half - 0.5, width() - inset - b, height() - inset - b));
}

void TCustomTitleBar::DrawGradient(QPainter& painter)
{
    const int b = borderWidth_;
    const int n = (horizontalGrad_ ? width() : height()) - 2 * b + 1;
    if (n <= 0)
        return;  // narrower than its borders: nothing between them to fill
    // The lines are drawn once per look and kept: the status line repaints for every message (the
    // player writes one per image), and hundreds of lines cost more than the rest of the paint.
    // The kept picture reaches one pixel beyond each side, where the outermost lines start.
    const TGradientLook look{width(), height(), b, horizontalGrad_, startColor_, endColor_};
    if (gradient_.isNull() || !(look == gradientLook_)) {
        gradient_ = QImage(width() + 2, height() + 2, QImage::Format_ARGB32_Premultiplied);
        gradient_.fill(Qt::transparent);
        QPainter lines(&gradient_);
        lines.translate(1, 1);
        for (int i = 0; i <= n; ++i) {
            const QColor colour(GradientChannel(Red(startColor_), Red(endColor_), i, n),
                                GradientChannel(Green(startColor_), Green(endColor_), i, n),
                                GradientChannel(Blue(startColor_), Blue(endColor_), i, n));
            lines.setPen(QPen(colour, 0));
            // Lines exclude their end point: from b - 1 up to the far side's b - 1 inclusive.
            if (horizontalGrad_)
                lines.drawLine(b + i - 1, b - 1, b + i - 1, height() - b);
            else
                lines.drawLine(b - 1, b + i - 1, width() - b, b + i - 1);
        }
        gradientLook_ = look;
    }
    painter.drawImage(-1, -1, gradient_);
}

void TCustomTitleBar::DrawCaption(QPainter& painter)
{
    if (caption_.empty())
        return;
    const QString text = QString::fromStdString(caption_);
    const QFontMetrics metrics(font());
    const int b = borderWidth_;
    const int w = width(), h = height();
    if (horizontal_) {
        const int tw = TextAdvance(font(), text), th = metrics.height();
        int x = alignment_ == TTitleAlignment::taLeftJustify    ? b + captionOffset_
                : alignment_ == TTitleAlignment::taRightJustify ? w - tw - b - captionOffset_
                                                                : (w - tw) / 2;
        x = std::max(x, 0);
        const int y = (h - th) / 2;
        const int right = std::min(w, CaptionRight());
        // The shadow's area is the caption's moved by a pixel: one width, one elided text for both.
        // Elision keeps a text whose unrounded width fits; a rounded width below the room proves
        // that without shaping it again (U+009C separates length variants, which elision picks).
        const bool fits = tw < right - x && !text.contains(QChar(0x9C));
        const QString shown = showEllipsis_ && !fits ? metrics.elidedText(text, Qt::ElideRight, right - x) : text;
        const auto draw = [&](int left, int top, int right, TColor colour) {
            const QRect area(left, top, right - left, th);
            painter.setPen(ColorToQt(colour));
            painter.drawText(area, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, shown);
        };
        painter.save();
        draw(x + 1, y + 1, right + 1, textShadow_);
        draw(x, y, right, Font().Color);
        painter.restore();
        return;
    }
    int total = 0;
    for (const QChar c : text)
        total += CharHeight(c);
    int y = alignment_ == TTitleAlignment::taLeftJustify    ? b + captionOffset_
            : alignment_ == TTitleAlignment::taRightJustify ? h - total - b - captionOffset_
                                                            : (h - total) / 2;
    for (const QChar c : text) {
        const int x = (w - metrics.horizontalAdvance(c)) / 2;
        const int ch = CharHeight(c);
        painter.setPen(ColorToQt(textShadow_));
        painter.drawText(QRect(x + 1, y + 1, w, ch), Qt::AlignLeft | Qt::AlignTop, c);
        painter.setPen(ColorToQt(Font().Color));
        painter.drawText(QRect(x, y, w, ch), Qt::AlignLeft | Qt::AlignTop, c);
        y += ch;
    }
}
