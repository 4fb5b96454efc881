/*
 * Carries out the canvas calls on a QPainter, reading the Brush, Pen and Font fields anew at each
 * call that uses them, so a change counts from the next call on. MoveTo and LineTo share the
 * position in x_ and y_.
 */
#include "toolkit/canvas.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace {

QRect Q(const TRect& r)
{
    // Right and Bottom lie just outside: Left 10 and Right 30 cover the columns 10 to 29.
    return QRect(r.Left, r.Top, r.Width(), r.Height());
}

} // namespace

void TCanvas::ApplyFont()
{
    QFont f = painter_.font();
    if (Font.Size > 0)
        f.setPointSize(Font.Size);
    f.setBold(Font.Bold);
    painter_.setFont(f);
    painter_.setPen(ColorToQt(Font.Color));
}

void TCanvas::FillRect(const TRect& r)
{
    painter_.fillRect(Q(r), ColorToQt(Brush.Color));
}

void TCanvas::Rectangle(const TRect& r)
{
    painter_.setPen(QPen(ColorToQt(Pen.Color), Pen.Width));
    painter_.setBrush(ColorToQt(Brush.Color));
    // With a pen one pixel wide, drawRect covers one pixel more than the given width and height.
    // Taking one off keeps the outline of a 20 wide rectangle within its 20 columns.
    painter_.drawRect(Q(r).adjusted(0, 0, -1, -1));
}

void TCanvas::MoveTo(int x, int y)
{
    x_ = x;
    y_ = y;
}

void TCanvas::LineTo(int x, int y)
{
    painter_.setPen(QPen(ColorToQt(Pen.Color), Pen.Width));
    painter_.drawLine(x_, y_, x, y);
    x_ = x;
    y_ = y;
}

void TCanvas::TextOut(int x, int y, const std::string& text)
{
    ApplyFont();
    const QFontMetrics m(painter_.font());
    // drawText wants the baseline, while y is the top of the text.
    painter_.drawText(x, y + m.ascent(), QString::fromStdString(text));
}

void TCanvas::TextRectEllipsis(const TRect& r, int x, int y, const std::string& text)
{
    ApplyFont();
    const QString full = QString::fromStdString(text);
    // The room counts from x, not from Left; an x beyond the right edge gives 0 rather than a
    // negative width.
    const QString shown = painter_.fontMetrics().elidedText(full, Qt::ElideRight, std::max(0, r.Right - x));
    TextRect(r, x, y, shown.toStdString());
}

void TCanvas::TextRect(const TRect& r, int x, int y, const std::string& text)
{
    FillRect(r);
    // The restore below drops the clip and also the font and pen that TextOut sets.
    painter_.save();
    painter_.setClipRect(Q(r));
    TextOut(x, y, text);
    painter_.restore();
}

int TCanvas::TextWidth(const std::string& text)
{
    // Applied before measuring, so the width matches what TextOut draws.
    ApplyFont();
    return QFontMetrics(painter_.font()).horizontalAdvance(QString::fromStdString(text));
}

int TCanvas::TextHeight(const std::string&)
{
    ApplyFont();
    return QFontMetrics(painter_.font()).height();
}

void TCanvas::DrawCheckBox(const TRect& r, bool checked)
{
    QStyleOptionButton option;
    const int side = 13;
    // Centres the square: a cell 33 wide leaves 10 pixels on either side.
    option.rect = QRect(r.Left + (r.Width() - side) / 2, r.Top + (r.Height() - side) / 2, side, side);
    option.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter_);
}
