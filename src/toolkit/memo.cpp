/*
 * Bridges the CR LF text of callers and the LF blocks of a QPlainTextEdit: text going in passes
 * through ToEditor, and text coming out gets its CR LF breaks put back. TMemoLines holds no text
 * of its own; it works on the memo's document, so both classes see the same state. Edits through
 * either class, or by the user, raise textChanged and from there OnChange.
 */
#include "toolkit/memo.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Any of CR LF, LF or CR to the editor's LF.
QString ToEditor(const std::string& text)
{
    QString s = QString::fromStdString(text);
    // Pairs go first: replacing lone CRs before them would turn "a\r\nb" into "a\n\nb", one line
    // too many.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

} // namespace

// Line access goes through the document's blocks, so that building a memo line by line stays
// linear. A final line break does not start another line; an empty memo has none.
int TMemoLines::Count() const
{
    const QTextDocument* document = memo_.document();
    const int blocks = document->blockCount();
    if (blocks <= 1)
        return document->isEmpty() ? 0 : 1;
    // "a\nb\n" makes three blocks, the last one empty, so the count is 2.
    return document->lastBlock().text().isEmpty() ? blocks - 1 : blocks;
}

std::string TMemoLines::operator[](int index) const
{
    if (index < 0 || index >= Count())
        return {};
    return memo_.document()->findBlockByNumber(index).text().toStdString();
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
    QTextDocument* document = memo_.document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    const QString added = ToEditor(line);
    // The break goes before the new line, so that none trails the last one; a line holding breaks
    // itself adds several lines.
    cursor.insertText(document->isEmpty() ? added : QLatin1Char('\n') + added);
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
    // CR LF is tested as a pair first; popping only its LF would leave a CR that ToEditor turns
    // into a break again.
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
    // A memo takes no tab characters: Tab and Shift+Tab move the focus on, as from every field.
    setTabChangesFocus(true);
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
    // Compared in the editor's form, so text that differs only in its kind of break keeps the
    // cursor and undo history, which setPlainText resets.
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
