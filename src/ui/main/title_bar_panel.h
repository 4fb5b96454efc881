// The header strip of a page or pane: the program's title bar with a bold caption on a soft
// gradient and a lighter subtitle after it.
#pragma once

#include "ui/controls/custom_title_bar.h"

class TTitleBarPanel : public TCustomTitleBar
{
public:
    TTitleBarPanel(TParentWidget parent, const std::string& name);

    // The second line of a caption given as "caption\nsubtitle" is the subtitle.
    const std::string& Subtitle() const { return subtitle_; }
    void SetTitle(const std::string& captionAndSubtitle);
    // Where the caption and subtitle end: short of the buttons that sit on the strip's right.
    int TextRight() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    int CaptionRight() const override { return TextRight(); }

private:
    std::string subtitle_;
};
