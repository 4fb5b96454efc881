// A panel: a container with an optional centred caption, a bevel and a colour. OnClick is a
// mouse click on it.
#pragma once

#include "toolkit/color.h"
#include "toolkit/control.h"

#include <QFrame>

enum class TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : protected QFrame, public TControl
{
public:
    TPanel(TParentWidget parent, const std::string& name, const std::string& caption = "");

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    TBevelCut BevelOuter() const { return bevel_; }
    void SetBevelOuter(TBevelCut bevel);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    // The caption's colour: the colour of the control's Font.
    TColor FontColor() const { return Font().Color; }
    void SetFontColor(TColor color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string caption_;
    TBevelCut bevel_ = TBevelCut::bvRaised;
    TColor color_ = clBtnFace;
};
