/*
 * Draws a button by hand on top of QAbstractButton, which supplies the pressed state and the
 * clicked signal that is passed on as OnClick. Setters and the enter and leave handlers only store
 * state and ask for a repaint. paintEvent then works out the look afresh from that state, laying
 * down background, glyph, caption and focus frame in that order.
 */
#include "toolkit/glyph_button.h"

#include <QEnterEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

TGlyphButton::TGlyphButton(TParentWidget parent, const std::string& name, const std::string& caption)
    : QAbstractButton(parent.Widget()), TControl(this, name)
{
    setText(QString::fromStdString(caption));
    // Tab reaches the button but a mouse click does not move the focus to it, so the control being
    // used keeps the keyboard.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [this] { Fire("OnClick", OnClick); });
}

void TGlyphButton::SetCaption(const std::string& caption)
{
    setText(QString::fromStdString(caption));
    update();
}

void TGlyphButton::SetGlyph(TGlyphState state, const QImage& image)
{
    glyphs_[static_cast<int>(state)] = image;
    update();
}

bool TGlyphButton::HasGlyph(TGlyphState state) const
{
    return !glyphs_[static_cast<int>(state)].isNull();
}

void TGlyphButton::SetGlyphSize(int size)
{
    glyphSize_ = size;
    // sizeHint depends on the glyph size, so layouts must ask for it again.
    updateGeometry();
    update();
}

void TGlyphButton::SetColors(TColor active, TColor down, TColor inactive)
{
    colorActive_ = active;
    colorDown_ = down;
    colorInactive_ = inactive;
    update();
}

void TGlyphButton::SetColorDisabled(TColor color)
{
    colorDisabled_ = color;
    update();
}

void TGlyphButton::SetFontColor(TColor color)
{
    fontColor_ = color;
    update();
}

void TGlyphButton::SetCaptionCentred(bool centred)
{
    centred_ = centred;
    update();
}

void TGlyphButton::enterEvent(QEnterEvent* event)
{
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TGlyphButton::leaveEvent(QEvent* event)
{
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

QSize TGlyphButton::sizeHint() const
{
    // Must leave room for what paintEvent lays out: with a glyph of 16 and a caption 40 wide the
    // hint is 16 + 8 + 50 = 74; the caption starts at 25 and gets 74 - 25 - 2 = 47.
    const int textWidth = text().isEmpty() ? 0 : fontMetrics().horizontalAdvance(text()) + 10;
    return {glyphSize_ + 8 + textWidth, std::max(glyphSize_ + 6, fontMetrics().height() + 8)};
}

void TGlyphButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool enabled = isEnabled();
    const TColor disabled = colorDisabled_ != clNone ? colorDisabled_ : colorInactive_;
    // Disabled outranks pressed, and pressed outranks hover. clNone means no fill.
    const TColor back = !enabled ? disabled : isDown() ? colorDown_ : hover_ ? colorActive_ : colorInactive_;
    if (back != clNone)
        painter.fillRect(rect(), ColorToQt(back));
    else if (enabled && (hover_ || isDown())) {
        // Flat buttons without colours of their own light up like tool buttons.
        QColor light = palette().color(QPalette::Highlight);
        light.setAlpha(isDown() ? 90 : 45);
        painter.fillRect(rect().adjusted(1, 1, -1, -1), light);
    }

    // A pressed button has no picture of its own, and a missing one falls back to Inactive.
    QImage glyph = glyphs_[static_cast<int>(!enabled ? TGlyphState::Disabled : hover_ ? TGlyphState::Active : TGlyphState::Inactive)];
    if (glyph.isNull())
        glyph = glyphs_[static_cast<int>(TGlyphState::Inactive)];
    if (!enabled && !HasGlyph(TGlyphState::Disabled) && !glyph.isNull()) {
        // The pixel loop needs 32-bit QRgb with plain alpha. scanLine detaches the shared image,
        // so the stored glyph keeps its colours.
        glyph = glyph.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < glyph.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(glyph.scanLine(y));
            for (int x = 0; x < glyph.width(); ++x) {
                const int g = qGray(line[x]);
                line[x] = qRgba(g, g, g, qAlpha(line[x]) / 2);
            }
        }
    }
    // Shrinks the glyph to keep a pixel free on each side: 24 in a button 20 high becomes 18.
    const int side = std::min({glyphSize_, height() - 2, width() - 2});
    int textLeft = 6;
    QRect glyphRect;
    if (!glyph.isNull() && side > 0) {
        if (text().isEmpty())
            glyphRect = QRect((width() - side) / 2, (height() - side) / 2, side, side);
        else
            glyphRect = QRect(4, (height() - side) / 2, side, side);
        painter.drawImage(glyphRect, glyph);
        // right() is the last pixel inside, so 4 + 16 - 1 + 6 gives 25.
        textLeft = glyphRect.right() + 6;
    }
    if (!text().isEmpty()) {
        QColor pen = fontColor_ == clDefault ? palette().color(QPalette::ButtonText) : ColorToQt(fontColor_);
        if (!enabled)
            pen = palette().color(QPalette::Disabled, QPalette::ButtonText);
        painter.setPen(pen);
        const QRect textRect(textLeft, 0, width() - textLeft - 2, height());
        const QString shown = fontMetrics().elidedText(text().trimmed(), Qt::ElideRight, textRect.width());
        painter.drawText(textRect, Qt::AlignVCenter | (centred_ && glyph.isNull() ? Qt::AlignHCenter : Qt::AlignLeft), shown);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(2, 2, -2, -2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}
