/*
 * Turns the activations of a Qt tray icon into OnClick and OnDblClick, and passes hint, picture,
 * visibility and menu on to that icon. The Qt icon holds the state, apart from the name and the
 * popup menu pointer, which are kept here.
 */
#include "toolkit/tray_icon.h"

#include "toolkit/control.h"
#include "toolkit/image_list.h"
#include "toolkit/menu.h"

#include <QSystemTrayIcon>

TTrayIcon::TTrayIcon(const std::string& name)
    : name_(name), icon_(std::make_unique<QSystemTrayIcon>())
{
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        const bool dbl = reason == QSystemTrayIcon::DoubleClick;
        if (reason != QSystemTrayIcon::Trigger && !dbl)
            return;  // the menu opens by itself on the right button
        // A copy, so the handler may replace or clear the event while it runs.
        const TNotifyEvent handler = dbl ? OnDblClick : OnClick;
        if (!handler)
            return;
        const std::string where = name_ + (dbl ? ".OnDblClick" : ".OnClick");
        const TEventScope scope;
        Guarded(where.c_str(), EventErrorReporter(), [&] { handler(this); });
    });
}

TTrayIcon::~TTrayIcon()
{
    // The icon does not own its context menu, so the menu is only unhooked here and not deleted.
    icon_->setContextMenu(nullptr);
}

std::string TTrayIcon::Hint() const
{
    return icon_->toolTip().toStdString();
}

void TTrayIcon::SetHint(const std::string& hint)
{
    icon_->setToolTip(PlainToolTip(QString::fromStdString(hint)));
}

bool TTrayIcon::SetIcon(const TImageList& images, int index)
{
    const QPixmap picture = images.Picture(index);
    // A null picture leaves the icon shown so far in place.
    if (picture.isNull())
        return false;
    icon_->setIcon(QIcon(picture));
    return true;
}

bool TTrayIcon::Visible() const
{
    return icon_->isVisible();
}

void TTrayIcon::SetVisible(bool visible)
{
    icon_->setVisible(visible);
}

void TTrayIcon::SetPopupMenu(TPopupMenu* menu)
{
    popup_ = menu;
    icon_->setContextMenu(menu ? menu->Menu() : nullptr);
}

bool TTrayIcon::Available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}
