#include "toolkit/edit.h"

TEdit::TEdit(TParentWidget parent, const std::string& name)
    : QLineEdit(parent.Widget()), TControl(this, name)
{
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
