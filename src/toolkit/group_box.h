// A captioned frame around other controls. Its caption sits in a band across the top, filled
// with the caption colour and drawn in the font colour; the frame line takes the highlight
// colour. The controls inside keep their own colours.
#pragma once

#include "toolkit/color.h"
#include "toolkit/control.h"

#include <QWidget>

class TGroupBox : protected QWidget, public TControl
{
public:
    TGroupBox(TParentWidget parent, const std::string& name, const std::string& caption = "");

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    TColor CaptionColor() const { return captionColor_; }
    void SetCaptionColor(TColor color);
    TColor HighlightColor() const { return highlightColor_; }
    void SetHighlightColor(TColor color);
    // The caption's text colour only.
    void SetFontColor(TColor color);
    // The height of the caption band, 0 without a caption; the controls inside start below it.
    int CaptionHeight() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::string caption_;
    TColor captionColor_ = clBtnFace;
    TColor highlightColor_ = clGray;
    TColor fontColor_ = clBlack;
};
