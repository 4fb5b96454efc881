// The drawing surface handed to owner-draw handlers (a grid's OnDrawCell): the framework's
// canvas calls over a QPainter that lives only while the handler runs.
#pragma once

#include "toolkit/color.h"

#include <string>

class QPainter;

struct TRect
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};

class TCanvas
{
public:
    explicit TCanvas(QPainter& painter) : painter_(painter) {}

    struct { TColor Color = clWhite; } Brush;
    struct { TColor Color = clBlack; int Width = 1; } Pen;
    struct { TColor Color = clBlack; int Size = 0; bool Bold = false; } Font;  // Size 0: the control's

    void FillRect(const TRect& r);
    void Rectangle(const TRect& r);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void TextOut(int x, int y, const std::string& text);
    // Text clipped to the rectangle, drawn at (x, y) on the brush colour.
    void TextRect(const TRect& r, int x, int y, const std::string& text);
    // Text that does not fit between x and the rectangle's right edge ends in "..." instead of
    // being cut through a character; drawn at (x, y) on the brush colour like TextRect.
    void TextRectEllipsis(const TRect& r, int x, int y, const std::string& text);
    int TextWidth(const std::string& text);
    int TextHeight(const std::string& text);
    // A check box image (ticked or not) centred in the rectangle.
    void DrawCheckBox(const TRect& r, bool checked);
    // For drawing the calls above do not cover.
    QPainter& Painter() { return painter_; }

private:
    void ApplyFont();

    QPainter& painter_;
    int x_ = 0;
    int y_ = 0;
};
