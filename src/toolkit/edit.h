// A one-line text field.
#pragma once

#include "toolkit/control.h"

#include <QLineEdit>

class TEdit : protected QLineEdit, public TControl
{
public:
    TEdit(TParentWidget parent, const std::string& name);

    std::string Text() const;
    // Fires OnChange when the text differs, as a user's edit does.
    void SetText(const std::string& text);
    // 0 shows the text; any other character hides each typed character behind it.
    char PasswordChar() const { return passwordChar_; }
    void SetPasswordChar(char c);
    int MaxLength() const { return maxLength(); }
    void SetMaxLength(int length) { setMaxLength(length > 0 ? length : 32767); }
    void SelectAll() { selectAll(); }
    // The most characters (not UTF-16 units) the field takes, however they come; 0: no limit.
    void SetMaxCharacters(int characters);
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool readOnly) { setReadOnly(readOnly); }

    TNotifyEvent OnChange;

private:
    char passwordChar_ = 0;
    QValidator* oneLine_ = nullptr;  // keeps control characters out; owned by the field
};
