/*
 * Draws a clickable header by hand: the gradient, a dark line at the foot, the bold caption and a
 * dotted frame while it has the keyboard focus. Qt's clicked signal is passed on to OnClick. A
 * click leaves selected_ as it is; the look changes through SetSelected, so whoever handles the
 * click has to call it.
 */
#include "toolkit/header_button.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

THeaderButton::THeaderButton(TParentWidget parent, const std::string& name, const std::string& caption)
    : QAbstractButton(parent.Widget()), TControl(this, name)
{
    setText(QString::fromStdString(caption));
    // Tab reaches the header, but a mouse click does not take the focus from another control.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] { Fire("OnClick", OnClick); });
}

void THeaderButton::SetCaption(const std::string& caption)
{
    setText(QString::fromStdString(caption));
    update();
}

void THeaderButton::SetSelectedGradient(TColor start, TColor end)
{
    selectedStart_ = start;
    selectedEnd_ = end;
    update();
}

void THeaderButton::SetInactiveGradient(TColor start, TColor end)
{
    inactiveStart_ = start;
    inactiveEnd_ = end;
    update();
}

void THeaderButton::SetSelected(bool selected)
{
    selected_ = selected;
    update();
}

QSize THeaderButton::sizeHint() const
{
    // Measured in bold because paintEvent draws in bold; the regular font would give too little
    // room. A caption 60 pixels wide asks for 8 + 60 + 8 = 76.
    QFont bold = font();
    bold.setBold(true);
    return {8 + QFontMetrics(bold).horizontalAdvance(text().trimmed()) + 8, 28};
}

void THeaderButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, ColorToQt(selected_ ? selectedStart_ : inactiveStart_));
    gradient.setColorAt(1, ColorToQt(selected_ ? selectedEnd_ : inactiveEnd_));
    painter.fillRect(rect(), gradient);
    painter.setPen(QColor(0, 0, 0, 60));
    painter.drawLine(0, height() - 1, width(), height() - 1);
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    // White on the darker closed gradient, near-black on the bright open one.
    painter.setPen(selected_ ? QColor(20, 20, 20) : QColor(255, 255, 255));
    painter.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, text().trimmed());
    if (hasFocus()) {
        painter.setPen(QPen(QColor(255, 255, 255, 160), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(2, 2, -3, -3));
    }
}
