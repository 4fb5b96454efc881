// The header strip of a page or pane: a bold caption and a lighter subtitle on a soft gradient.
// A panel with a painted face until the program's own title-bar control takes its place; it keeps
// the panel's published properties, so the code that addresses it by name does not change.
#pragma once

#include "toolkit/panel.h"

class TTitleBarPanel : public TPanel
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

private:
    std::string subtitle_;
};
