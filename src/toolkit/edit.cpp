#include "toolkit/edit.h"

#include "platform/paths.h"

#include <QValidator>

#include <algorithm>

namespace {

// A one-line field never holds a control character, however it comes: typed, pasted, dropped,
// from an input method or set by the program. A line break in a title or a server name would
// break the settings file's lines, the caption and every log line.
class TOneLineValidator : public QValidator
{
public:
    using QValidator::QValidator;

    std::size_t MaxCharacters = 0;  // 0: no limit

    State validate(QString& input, int& pos) const override
    {
        const std::string text = input.toStdString();
        std::string kept = WithoutControlCharacters(text);
        if (MaxCharacters > 0)
            kept = Utf8CharacterPrefix(kept, MaxCharacters);
        if (kept != text) {
            const QString shown = QString::fromStdString(kept);
            pos = std::min(static_cast<int>(QString::fromStdString(WithoutControlCharacters(input.left(pos).toStdString())).size()),
                           static_cast<int>(shown.size()));
            input = shown;
        }
        return Acceptable;
    }
};

} // namespace

TEdit::TEdit(TParentWidget parent, const std::string& name)
    : QLineEdit(parent.Widget()), TControl(this, name)
{
    oneLine_ = new TOneLineValidator(this);
    setValidator(oneLine_);
    connect(this, &QLineEdit::textChanged, this, [this] { Fire("OnChange", OnChange); });
}

std::string TEdit::Text() const
{
    return text().toStdString();
}

void TEdit::SetText(const std::string& text)
{
    setText(QString::fromStdString(text));
}

void TEdit::SetPasswordChar(char c)
{
    passwordChar_ = c;
    if (c == 0) {
        setEchoMode(QLineEdit::Normal);
        setStyleSheet(QString());
        return;
    }
    setEchoMode(QLineEdit::Password);
    const unsigned code = static_cast<unsigned char>(c);
    setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: %1; }").arg(code));
}

void TEdit::SetMaxCharacters(int characters)
{
    const std::size_t limit = characters > 0 ? static_cast<std::size_t>(characters) : 0;
    static_cast<TOneLineValidator*>(oneLine_)->MaxCharacters = limit;
    // What stands is cut too (setting the same text again would not be checked).
    const std::string shown = Text();
    if (limit > 0 && Utf8CharacterPrefix(shown, limit) != shown)
        setText(QString::fromStdString(Utf8CharacterPrefix(shown, limit)));
}
