// The header strip of a page or pane: the program's title bar with a bold caption on a soft
// gradient and a lighter subtitle after it.
#pragma once

#include "ui/controls/custom_title_bar.h"

#include <QFont>
#include <QRect>

class TTitleBarPanel : public TCustomTitleBar
{
public:
    TTitleBarPanel(TParentWidget parent, const std::string& name);

    // The second line of a caption given as "caption\nsubtitle" is the subtitle.
    const std::string& Subtitle() const { return subtitle_; }
    void SetTitle(const std::string& captionAndSubtitle);
    // Where the caption and subtitle end: short of the buttons that sit on the strip's right.
    int TextRight() const;
    // Where the subtitle is written: after the caption, up to TextRight, the strip's whole height.
    QRect SubtitleRect() const;
    QFont SubtitleFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // A subtitle longer than its line breaks between words onto further lines, and the strip
    // keeps the height they need.
    void resizeEvent(QResizeEvent* event) override;
    int CaptionRight() const override { return TextRight(); }

private:
    void KeepSubtitleHeight();

    std::string subtitle_;
};
