// Menus: popup menus (a control's right-click menu, the tray icon's menu) and their items.
// An item has a caption ("-" makes a separator), an image of the menu's image list, a tick,
// Enabled and Visible, sub-items, and OnClick for the user's choice or Click().
#pragma once

#include "toolkit/control.h"

#include <memory>
#include <vector>

class QAction;
class QMenu;
class TImageList;
class TPopupMenu;

class TMenuItem : public TObject
{
public:
    ~TMenuItem() override;
    TMenuItem(const TMenuItem&) = delete;
    TMenuItem& operator=(const TMenuItem&) = delete;

    const std::string& Name() const { return name_; }
    std::intptr_t Tag = 0;
    std::string Caption() const;
    void SetCaption(const std::string& caption);
    // Kept as given; the menu shows it as the item's status tip.
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& hint);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index);
    bool Checked() const;
    void SetChecked(bool checked);
    bool Enabled() const;
    void SetEnabled(bool enabled);
    bool Visible() const;
    void SetVisible(bool visible);

    // Sub-items make this item open a sub-menu.
    TMenuItem* Add(const std::string& name, const std::string& caption);
    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Item(int index) const;
    // Runs the item as the user's choice does: nothing while it is disabled.
    void Click();

    TNotifyEvent OnClick;

private:
    friend class TPopupMenu;
    TMenuItem(TPopupMenu& menu, QMenu* owner, const std::string& name, const std::string& caption);
    void ShowImage();

    TPopupMenu& menu_;
    std::string name_;
    QAction* action_;
    QMenu* subMenu_ = nullptr;
    int imageIndex_ = -1;
    bool checked_ = false;
    std::string hint_;
    std::vector<std::unique_ptr<TMenuItem>> items_;
};

class TPopupMenu : public TObject
{
public:
    explicit TPopupMenu(const std::string& name);
    ~TPopupMenu() override;

    const std::string& Name() const { return name_; }
    TMenuItem* Add(const std::string& name, const std::string& caption);
    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Item(int index) const;
    // The pictures of the items' ImageIndex; none shows no pictures.
    void SetImages(const TImageList* images);
    const TImageList* Images() const { return images_; }
    // Opens the menu with its top-left corner at a point of the screen.
    void Popup(int x, int y);
    TNotifyEvent OnPopup;

    // The Qt menu, for the tray and for tests that drive it.
    QMenu* Menu() const { return menu_.get(); }

private:
    friend class TMenuItem;
    std::string name_;
    std::unique_ptr<QMenu> menu_;
    const TImageList* images_ = nullptr;
    std::vector<std::unique_ptr<TMenuItem>> items_;
    std::vector<TMenuItem*> all_;
};
