/*
 * A tool button whose checked state serves as Down. A group is no object of its own: it is the
 * sibling buttons with the same nonzero index, looked up each time one of them goes down by a
 * click or by SetDown.
 */
#include "toolkit/speed_button.h"

#include <QIcon>
#include <QPixmap>

TSpeedButton::TSpeedButton(TParentWidget parent, const std::string& name)
    : QToolButton(parent.Widget()), TControl(this, name, false)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Qt has already toggled a checkable button when clicked arrives, so unchecked here means the
    // button that was down got clicked. The group is settled before OnClick, so the handler sees
    // its final state.
    connect(this, &QToolButton::clicked, this, [this] {
        if (groupIndex_ != 0) {
            if (!isChecked() && !AllowAllUp)
                setChecked(true);  // the last one down of a group stays down
            if (isChecked())
                ReleaseOthers();
        }
        Fire("OnClick", OnClick);
    });
}

void TSpeedButton::SetCaption(const std::string& caption)
{
    setText(QString::fromStdString(caption));
    setToolButtonStyle(icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
}

bool TSpeedButton::LoadGlyph(const std::string& path)
{
    QPixmap pixmap(QString::fromStdString(path));
    if (pixmap.isNull())
        return false;
    setIcon(QIcon(pixmap));
    setIconSize(pixmap.size());
    setToolButtonStyle(text().isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    return true;
}

void TSpeedButton::SetGroupIndex(int index)
{
    groupIndex_ = index;
    setCheckable(index != 0);
}

void TSpeedButton::SetDown(bool down)
{
    if (groupIndex_ == 0)
        return;
    setChecked(down);
    if (down)
        ReleaseOthers();
}

void TSpeedButton::ReleaseOthers()
{
    if (!parentWidget())
        return;
    for (QWidget* child : parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        auto* other = dynamic_cast<TSpeedButton*>(TControl::FromWidget(child));
        // Unchecking emits toggled but not clicked, so the released buttons do not fire OnClick.
        if (other && other != this && other->groupIndex_ == groupIndex_)
            other->setChecked(false);
    }
}
