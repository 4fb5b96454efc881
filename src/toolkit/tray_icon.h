// The notification-area icon: a picture and a hint, a popup menu on the right button, and
// OnClick / OnDblClick for the left button.
#pragma once

#include "toolkit/control.h"

#include <memory>

class QSystemTrayIcon;
class TImageList;
class TPopupMenu;

class TTrayIcon : public TObject
{
public:
    explicit TTrayIcon(const std::string& name);
    ~TTrayIcon() override;

    const std::string& Name() const { return name_; }
    std::string Hint() const;
    void SetHint(const std::string& hint);
    // The picture of an image list; false for an index outside it.
    bool SetIcon(const TImageList& images, int index);
    bool Visible() const;
    void SetVisible(bool visible);
    TPopupMenu* PopupMenu() const { return popup_; }
    void SetPopupMenu(TPopupMenu* menu);
    // Whether the desktop shows tray icons at all.
    static bool Available();

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;

private:
    std::string name_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    TPopupMenu* popup_ = nullptr;
};
