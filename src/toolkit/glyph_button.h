// A flat button with a picture and a caption: one picture while the mouse is over it (active),
// one otherwise (inactive) and one while it is disabled. The background follows three colours
// (mouse over, pressed, at rest), so a row of them reads as a menu of pages.
#pragma once

#include "toolkit/color.h"
#include "toolkit/control.h"
#include "toolkit/form_key_button.h"

#include <QAbstractButton>
#include <QImage>

enum class TGlyphState { Active, Inactive, Disabled };

class TGlyphButton : protected QAbstractButton, public TControl, public TFormKeyButton
{
public:
    TGlyphButton(TParentWidget parent, const std::string& name, const std::string& caption = "");

    std::string Caption() const { return text().toStdString(); }
    void SetCaption(const std::string& caption);
    // One picture per state; a state without its own picture shows the inactive one (the
    // disabled one greyed when none is given).
    void SetGlyph(TGlyphState state, const QImage& image);
    bool HasGlyph(TGlyphState state) const;
    QImage Glyph(TGlyphState state) const { return glyphs_[static_cast<int>(state)]; }
    // Room for the picture, in pixels; the picture is scaled into it for any screen density.
    void SetGlyphSize(int size);

    TColor ColorActive() const { return colorActive_; }
    TColor ColorDown() const { return colorDown_; }
    TColor ColorInactive() const { return colorInactive_; }
    void SetColors(TColor active, TColor down, TColor inactive);
    // The background while disabled; clNone keeps the resting colour.
    TColor ColorDisabled() const { return colorDisabled_; }
    void SetColorDisabled(TColor color);
    TColor FontColor() const { return fontColor_; }
    void SetFontColor(TColor color);
    // Caption beside the picture, left-aligned (page lists) or centred (tool buttons).
    void SetCaptionCentred(bool centred);
    void Click() override { click(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    QSize sizeHint() const override;

private:
    QImage glyphs_[3];
    int glyphSize_ = 16;
    TColor colorActive_ = clNone;
    TColor colorDown_ = clNone;
    TColor colorInactive_ = clNone;
    TColor colorDisabled_ = clNone;
    TColor fontColor_ = clDefault;
    bool hover_ = false;
    bool centred_ = false;
};
