// A text label (a graphic control). OnClick is a mouse click on it.
#pragma once

#include "toolkit/color.h"
#include "toolkit/control.h"

#include <QLabel>

class TLabel : protected QLabel, public TControl
{
public:
    TLabel(TParentWidget parent, const std::string& name, const std::string& caption = "");

    std::string Caption() const;
    // Status labels are written as often as every camera frame, mostly with the text they show:
    // only a change is painted.
    void SetCaption(const std::string& caption);
    void SetFontColor(TColor color);
    TColor FontColor() const { return fontColor_; }
    void SetBold(bool bold);
    // Left-aligned or centred text (both vertically centred).
    bool Centred() const { return centred_; }
    void SetCentred(bool centred);
    // A soft shadow one pixel below and right of the text; clNone for none.
    TColor TextShadow() const { return shadow_; }
    void SetTextShadow(TColor color);
    // A caption wider than the label breaks between words onto further lines.
    void SetWordWrap(bool wrap) { setWordWrap(wrap); }
    // A wrapping caption breaks only after this mark (its other spaces hold their words
    // together); empty: between any words.
    void SetBreakOnlyAfter(const std::string& mark);
    // The field the label captions (its buddy): a click on the label in context help or by the
    // help's author stands for the field. Null for none.
    void SetFocusControl(TControl* control) { setBuddy(control ? control->Widget() : nullptr); }
    // Pixels that text takes in the label's font: what decides whether a caption fits.
    int TextWidth(const std::string& text) const;
    // Room for the caption inside the margins.
    int TextRoom() const;

private:
    TColor fontColor_ = clDefault;
    TColor shadow_ = clNone;
    bool centred_ = false;
    QString breakAfter_;
};
