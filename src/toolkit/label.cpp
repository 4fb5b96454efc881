/*
 * Extends a Qt label with a caption that can be limited in where it wraps, a text colour and a
 * one-pixel shadow. The break rule is carried in the text itself: spaces that must not break are
 * stored as no-break spaces and turned back when the caption is read. Setters that run often
 * compare first, so a repeated value costs no repaint.
 */
#include "toolkit/label.h"

#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>

TLabel::TLabel(TParentWidget parent, const std::string& name, const std::string& caption)
    : QLabel(QString::fromStdString(caption), parent.Widget()), TControl(this, name, false)
{
    // Keeps a caption with angle brackets from being read as markup.
    setTextFormat(Qt::PlainText);
    SetClickOnMouse(true);
}

namespace {
constexpr QChar NoBreakSpace(0x00A0);
}

std::string TLabel::Caption() const
{
    if (breakAfter_.isEmpty())
        return text().toStdString();
    QString caption = text();
    return caption.replace(NoBreakSpace, QLatin1Char(' ')).toStdString();
}

void TLabel::SetBreakOnlyAfter(const std::string& mark)
{
    // Read back while the old mark still applies, so its no-break spaces are plain again before
    // the new mark converts them.
    const std::string caption = Caption();
    breakAfter_ = QString::fromStdString(mark);
    setText({});
    SetCaption(caption);
}

void TLabel::SetCaption(const std::string& caption)
{
    QString text = QString::fromStdString(caption);
    // With the mark "," the text "red car, blue" keeps its space after the comma, while the one
    // between "red" and "car" becomes a no-break space.
    if (!breakAfter_.isEmpty())
        for (qsizetype i = 0; i < text.size(); ++i)
            if (text[i] == QLatin1Char(' ') && !QStringView(text).first(i).endsWith(breakAfter_))
                text[i] = NoBreakSpace;
    if (text == this->text())
        return;
    setText(text);
}

void TLabel::SetFontColor(TColor color)
{
    // The stored colour alone proves nothing: it starts as clDefault before the palette was
    // touched, and the palette can change without this setter.
    if (color == fontColor_ && palette().color(QPalette::WindowText) == ColorToQt(color))
        return;
    fontColor_ = color;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, ColorToQt(color));
    setPalette(p);
}

void TLabel::SetCentred(bool centred)
{
    centred_ = centred;
    setAlignment(Qt::AlignVCenter | (centred ? Qt::AlignHCenter : Qt::AlignLeft));
}

void TLabel::SetTextShadow(TColor color)
{
    // The status line sets its shadow with every default text, as often as each camera frame: a
    // new effect each time would re-render the label and everything under it.
    if (color == shadow_ && (graphicsEffect() != nullptr) == (color != clNone && color != clDefault))
        return;
    shadow_ = color;
    if (color == clNone || color == clDefault) {
        // Qt deletes the effect that was installed before.
        setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsDropShadowEffect;
    effect->setBlurRadius(0);
    effect->setOffset(1, 1);
    effect->setColor(ColorToQt(color));
    setGraphicsEffect(effect);  // the label owns it
}

int TLabel::TextWidth(const std::string& text) const
{
    return QFontMetrics(font()).horizontalAdvance(QString::fromStdString(text));
}

int TLabel::TextRoom() const
{
    const QMargins margins = contentsMargins();
    return width() - margins.left() - margins.right();
}

void TLabel::SetBold(bool bold)
{
    QFont f = font();
    f.setBold(bold);
    setFont(f);
}
