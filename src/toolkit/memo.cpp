#include "toolkit/memo.h"

#include <QTextBlock>

namespace {

// Any of CR LF, LF or CR to the editor's LF.
QString ToEditor(const std::string& text)
{
    QString s = QString::fromStdString(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

} // namespace

int TMemoLines::Count() const
{
    // An empty memo has no lines; a final line break does not start another line.
    const std::string text = memo_.Text();
    if (text.empty())
        return 0;
    return static_cast<int>(ToVector().size());
}

std::string TMemoLines::operator[](int index) const
{
    const std::vector<std::string> lines = ToVector();
    return index >= 0 && index < static_cast<int>(lines.size()) ? lines[static_cast<size_t>(index)] : std::string();
}

std::vector<std::string> TMemoLines::ToVector() const
{
    std::vector<std::string> lines;
    const QString text = memo_.toPlainText();
    if (text.isEmpty())
        return lines;
    QStringList parts = text.split(QLatin1Char('\n'));
    if (parts.size() > 1 && parts.back().isEmpty())
        parts.removeLast();
    for (const QString& part : parts)
        lines.push_back(part.toStdString());
    return lines;
}

void TMemoLines::Add(const std::string& line)
{
    const std::string text = memo_.Text();
    if (text.empty() && memo_.document()->blockCount() <= 1)
        memo_.SetText(line);
    else
        memo_.SetText(text + "\r\n" + line);
}

void TMemoLines::Clear()
{
    memo_.SetText("");
}

std::string TMemoLines::Text() const
{
    std::string out;
    for (const std::string& line : ToVector())
        out += line + "\r\n";
    return out;
}

void TMemoLines::SetText(const std::string& text)
{
    std::string trimmed = text;
    if (trimmed.size() >= 2 && trimmed.compare(trimmed.size() - 2, 2, "\r\n") == 0)
        trimmed.resize(trimmed.size() - 2);
    else if (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r'))
        trimmed.pop_back();
    memo_.SetText(trimmed);
}

TMemo::TMemo(TParentWidget parent, const std::string& name)
    : QPlainTextEdit(parent.Widget()), TControl(this, name)
{
    SetScrollBars(TScrollStyle::ssNone);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { Fire("OnChange", OnChange); });
}

std::string TMemo::Text() const
{
    QString s = toPlainText();
    s.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return s.toStdString();
}

void TMemo::SetText(const std::string& text)
{
    const QString next = ToEditor(text);
    if (next != toPlainText())
        setPlainText(next);
}

void TMemo::SetWordWrap(bool wrap)
{
    setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TMemo::SetScrollBars(TScrollStyle style)
{
    scrollBars_ = style;
    const bool vertical = style == TScrollStyle::ssVertical || style == TScrollStyle::ssBoth;
    const bool horizontal = style == TScrollStyle::ssHorizontal || style == TScrollStyle::ssBoth;
    setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}
