/*
 * Converts between TColor integers and QColor. System colours are looked up in the application's
 * palette at each call, so a QColor obtained earlier does not change with the palette.
 */
#include "toolkit/color.h"

#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

QColor ColorToQt(TColor color)
{
    // Tested first, because neither value has the high bit set and the last line would read clNone
    // as white.
    if (color == clNone || color == clDefault)
        return {};
    const auto value = static_cast<std::uint32_t>(color);
    if (value & 0x80000000u) {
        const QPalette palette = QGuiApplication::palette();
        switch (value & 0xFF) {
        case 0x05: return palette.color(QPalette::Base);
        case 0x08: return palette.color(QPalette::Text);
        case 0x0D: return palette.color(QPalette::Highlight);
        case 0x0E: return palette.color(QPalette::HighlightedText);
        case 0x10: return palette.color(QPalette::Dark);
        case 0x11: return palette.color(QPalette::Disabled, QPalette::Text);
        case 0x12: return palette.color(QPalette::ButtonText);
        case 0x17: return palette.color(QPalette::ToolTipText);
        case 0x18: return palette.color(QPalette::ToolTipBase);
        case 0x02: return palette.color(QPalette::Highlight);
        // Other indexes, clBtnFace and clScrollBar among them, get the window colour.
        default: return palette.color(QPalette::Window);
        }
    }
    // Red is the lowest byte: clMaroon, 0x000080, gives red 128 and no green or blue.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

TColor ColorFromQt(const QColor& color)
{
    return static_cast<TColor>(static_cast<std::uint32_t>(color.red()) | (static_cast<std::uint32_t>(color.green()) << 8) |
                               (static_cast<std::uint32_t>(color.blue()) << 16));
}

void SetBackgroundColor(QWidget* widget, TColor color)
{
    const QColor q = ColorToQt(color);
    // An invalid colour switches the filling off and leaves the widget's palette as it is.
    widget->setAutoFillBackground(q.isValid());
    if (q.isValid()) {
        QPalette p = widget->palette();
        p.setColor(QPalette::Window, q);
        widget->setPalette(p);
    }
}
