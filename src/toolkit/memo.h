// A multi-line text field. Its text uses CR LF line breaks, as the forms and settings expect.
#pragma once

#include "toolkit/control.h"

#include <QPlainTextEdit>

#include <vector>

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TMemo;

// The memo's lines, as the framework's string list of a memo.
class TMemoLines
{
public:
    explicit TMemoLines(TMemo& memo) : memo_(memo) {}
    int Count() const;
    std::string operator[](int index) const;
    void Add(const std::string& line);
    void Clear();
    // Every line followed by CR LF.
    std::string Text() const;
    void SetText(const std::string& text);
    std::vector<std::string> ToVector() const;

private:
    TMemo& memo_;
};

class TMemo : protected QPlainTextEdit, public TControl
{
public:
    TMemo(TParentWidget parent, const std::string& name);

    // Lines joined with CR LF (no break after the last line).
    std::string Text() const;
    // Accepts CR LF, LF or CR breaks. Fires OnChange when the text differs.
    void SetText(const std::string& text);
    void Clear() { SetText(""); }
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool readOnly) { setReadOnly(readOnly); }
    bool WordWrap() const { return lineWrapMode() != QPlainTextEdit::NoWrap; }
    void SetWordWrap(bool wrap);
    TScrollStyle ScrollBars() const { return scrollBars_; }
    void SetScrollBars(TScrollStyle style);

    TMemoLines Lines{*this};
    TNotifyEvent OnChange;

private:
    friend class TMemoLines;
    TScrollStyle scrollBars_ = TScrollStyle::ssNone;
};
