// The program's caption panel: a colour gradient, an optional border and a caption drawn twice,
// first one pixel down and right in a shadow colour, then in the font's colour; across (with an
// ellipsis when it does not fit) or letter by letter downwards. Title bars of the borderless
// windows, page headers and the status line are made of it. A setter repaints only on a change, so
// a status text written every second costs a paint only when it changes.
#pragma once

#include "toolkit/paint_deferral.h"
#include "toolkit/panel.h"

#include <QImage>

class QPainter;

enum class TTitleAlignment { taLeftJustify, taRightJustify, taCenter };

// The value of one colour channel on line i of n gradient lines from start to end: rounded half up,
// exactly start when the two agree.
int GradientChannel(int start, int end, int i, int n);

class TCustomTitleBar : public TPanel
{
public:
    TCustomTitleBar(TParentWidget parent, const std::string& name);

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    bool Horizontal() const { return horizontal_; }
    void SetHorizontal(bool on) { Change(horizontal_, on); }
    bool HorizontalGrad() const { return horizontalGrad_; }
    void SetHorizontalGrad(bool on) { Change(horizontalGrad_, on); }
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool on);
    bool ShowEllipsis() const { return showEllipsis_; }
    void SetShowEllipsis(bool on) { Change(showEllipsis_, on); }
    int BorderWidth() const { return borderWidth_; }
    // A negative width counts as 0 (no border).
    void SetBorderWidth(int width) { Change(borderWidth_, std::max(width, 0)); }
    int CaptionOffset() const { return captionOffset_; }
    void SetCaptionOffset(int offset) { Change(captionOffset_, offset); }
    TColor BorderColor() const { return borderColor_; }
    void SetBorderColor(TColor color) { Change(borderColor_, color); }
    TColor TextShadow() const { return textShadow_; }
    void SetTextShadow(TColor color) { Change(textShadow_, color); }
    TColor StartColor() const { return startColor_; }
    void SetStartColor(TColor color) { Change(startColor_, color); }
    TColor EndColor() const { return endColor_; }
    void SetEndColor(TColor color) { Change(endColor_, color); }
    TTitleAlignment Alignment() const { return alignment_; }
    void SetAlignment(TTitleAlignment alignment) { Change(alignment_, alignment); }

    int Data = 0;
    TNotifyEvent OnPaint;
    // Paints done so far: a repaint that a setter skipped leaves it as it was.
    int PaintCount() const { return paints_; }
    // While deferred, a new caption waits for the deferral's end to be painted.
    TPaintDeferral& CaptionDeferral() { return captionDeferral_; }

    // Draws border, gradient and caption as a paint does (AutoSize resizes first).
    void PaintOn(QPainter& painter);
    // With AutoSize, makes the width (across) or height (downwards) follow the caption.
    bool CalcMetrics();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Where a caption across ends (its ellipsis starts there): the right edge unless buttons sit
    // on the bar.
    virtual int CaptionRight() const { return width(); }

private:
    template <class T>
    void Change(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        repaint();
    }
    int CharHeight(const QString& c) const;
    void DrawBorder(QPainter& painter);
    void DrawGradient(QPainter& painter);
    void DrawCaption(QPainter& painter);

    std::string caption_;
    bool horizontal_ = true;
    bool horizontalGrad_ = true;
    bool autoSize_ = false;
    bool showEllipsis_ = true;
    int borderWidth_ = 0;
    int captionOffset_ = 4;
    TColor borderColor_ = clBlack;
    TColor textShadow_ = clBlack;
    TColor startColor_ = 6956042;  // red 10, green 36, blue 106
    TColor endColor_ = clWhite;
    TTitleAlignment alignment_ = TTitleAlignment::taLeftJustify;
    int paints_ = 0;
    TPaintDeferral captionDeferral_{this};
    // What the kept gradient was drawn for.
    struct TGradientLook
    {
        int width = 0, height = 0, border = 0;
        bool horizontal = true;
        TColor start = 0, end = 0;
        bool operator==(const TGradientLook&) const = default;
    };
    TGradientLook gradientLook_;
    QImage gradient_;
};
