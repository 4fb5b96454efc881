#include "ui/controls/text_advance.h"

#include <QFontMetrics>

#include <span>

namespace {

constexpr int Kept = 4;

struct TMeasured
{
    QString text;
    QFont font;
    int advance = -1;
};

} // namespace

int TextAdvance(const QFont& font, const QString& text)
{
    // Widgets are measured on the GUI thread only. The kept texts are never freed: a static array
    // would destroy its fonts after the application has ended.
    static TMeasured* const measured = new TMeasured[Kept];
    static int next = 0;
    for (const TMeasured& m : std::span(measured, Kept))
        if (m.advance >= 0 && m.text == text && m.font == font)
            return m.advance;
    TMeasured& slot = measured[next];
    next = (next + 1) % Kept;
    slot = {text, font, QFontMetrics(font).horizontalAdvance(text)};
    return slot.advance;
}
