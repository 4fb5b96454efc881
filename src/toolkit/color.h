// Colours are TColor integers inside the program: 0x00BBGGRR, or a system colour (0x80000000 plus
// the system colour's index) that follows the desktop's palette. Converted to Qt only here.
#pragma once

#include <QColor>

#include <cstdint>

using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF;
constexpr TColor clScrollBar = TColor(0x80000000), clBackground = TColor(0x80000001),
                 clActiveCaption = TColor(0x80000002), clWindow = TColor(0x80000005),
                 clWindowText = TColor(0x80000008), clHighlight = TColor(0x8000000D),
                 clHighlightText = TColor(0x8000000E), clBtnFace = TColor(0x8000000F),
                 clBtnShadow = TColor(0x80000010), clGrayText = TColor(0x80000011),
                 clBtnText = TColor(0x80000012), clInfoText = TColor(0x80000017), clInfoBk = TColor(0x80000018);
constexpr TColor clNone = 0x1FFFFFFF, clDefault = 0x20000000;

// clNone and clDefault give an invalid QColor (draw nothing / keep the widget's own colour).
QColor ColorToQt(TColor color);
class QWidget;
// Fills the widget's background with the colour; clNone/clDefault leave the style's own.
void SetBackgroundColor(QWidget* widget, TColor color);
// The 0x00BBGGRR value of a Qt colour (alpha dropped).
TColor ColorFromQt(const QColor& color);
