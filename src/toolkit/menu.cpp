/*
 * Builds popup menus and nested items over QMenu and QAction. Each menu or item owns its direct
 * sub-items, while the popup's all_ also lists the items of every depth, so that a new image list
 * reaches them in one pass. A user's choice and Click() both arrive through the action's triggered
 * signal, which restores the tick and then runs OnClick inside Guarded; OnPopup runs the same way
 * when the menu is about to show.
 */
#include "toolkit/menu.h"

#include "toolkit/image_list.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

TMenuItem::TMenuItem(TPopupMenu& menu, QMenu* owner, const std::string& name, const std::string& caption)
    : menu_(menu), name_(name), action_(new QAction(owner))
{
    action_->setObjectName(QString::fromStdString(name));
    owner->addAction(action_);
    SetCaption(caption);
    menu_.all_.push_back(this);
    QObject::connect(action_, &QAction::triggered, [this] {
        // The tick is the program's to set: Qt's toggle on a choice is undone.
        if (action_->isCheckable() && action_->isChecked() != checked_)
            action_->setChecked(checked_);
        if (!OnClick)
            return;
        // A copy, so that a handler may replace or clear OnClick while it runs.
        const TNotifyEvent handler = OnClick;
        const std::string where = name_ + ".OnClick";
        const TEventScope scope;
        Guarded(where.c_str(), EventErrorReporter(), [&] { handler(this); });
    });
}

TMenuItem::~TMenuItem()
{
    items_.clear();
    auto& all = menu_.all_;
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void TMenuItem::SetHint(const std::string& hint)
{
    hint_ = hint;
    action_->setStatusTip(QString::fromStdString(hint));
}

std::string TMenuItem::Caption() const
{
    return action_->isSeparator() ? "-" : action_->text().toStdString();
}

void TMenuItem::SetCaption(const std::string& caption)
{
    action_->setSeparator(caption == "-");
    action_->setText(QString::fromStdString(caption));
}

void TMenuItem::SetImageIndex(int index)
{
    // Kept even without an image list, so a later SetImages can still find the picture.
    imageIndex_ = index;
    ShowImage();
}

void TMenuItem::ShowImage()
{
    const QPixmap picture = menu_.images_ ? menu_.images_->Picture(imageIndex_) : QPixmap();
    action_->setIcon(picture.isNull() ? QIcon() : QIcon(picture));
}

bool TMenuItem::Checked() const
{
    return checked_;
}

void TMenuItem::SetChecked(bool checked)
{
    checked_ = checked;
    // Once ticked, an item stays checkable; clearing an item never ticked leaves it plain.
    action_->setCheckable(checked || action_->isCheckable());
    action_->setChecked(checked);
}

bool TMenuItem::Enabled() const
{
    return action_->isEnabled();
}

void TMenuItem::SetEnabled(bool enabled)
{
    action_->setEnabled(enabled);
}

bool TMenuItem::Visible() const
{
    return action_->isVisible();
}

void TMenuItem::SetVisible(bool visible)
{
    action_->setVisible(visible);
}

TMenuItem* TMenuItem::Add(const std::string& name, const std::string& caption)
{
    // The sub-menu is made with the first sub-item, and its Qt parent is the popup's own menu
    // whatever the depth, so it is deleted with that menu.
    if (!subMenu_) {
        subMenu_ = new QMenu(menu_.Menu());
        action_->setMenu(subMenu_);
    }
    items_.push_back(std::unique_ptr<TMenuItem>(new TMenuItem(menu_, subMenu_, name, caption)));
    return items_.back().get();
}

TMenuItem* TMenuItem::Item(int index) const
{
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

void TMenuItem::Click()
{
    action_->trigger();
}

TPopupMenu::TPopupMenu(const std::string& name)
    : name_(name), menu_(std::make_unique<QMenu>())
{
    menu_->setObjectName(QString::fromStdString(name));
    QObject::connect(menu_.get(), &QMenu::aboutToShow, [this] {
        if (!OnPopup)
            return;
        const TNotifyEvent handler = OnPopup;
        const std::string where = name_ + ".OnPopup";
        const TEventScope scope;
        Guarded(where.c_str(), EventErrorReporter(), [&] { handler(this); });
    });
}

TPopupMenu::~TPopupMenu()
{
    // Items take themselves out of all_ as they go, and all_ is declared after items_ and so
    // destroyed before it; they must be gone while it still exists.
    items_.clear();
}

TMenuItem* TPopupMenu::Add(const std::string& name, const std::string& caption)
{
    items_.push_back(std::unique_ptr<TMenuItem>(new TMenuItem(*this, menu_.get(), name, caption)));
    return items_.back().get();
}

TMenuItem* TPopupMenu::Item(int index) const
{
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

void TPopupMenu::SetImages(const TImageList* images)
{
    images_ = images;
    for (TMenuItem* item : all_)
        item->ShowImage();
}

void TPopupMenu::Popup(int x, int y)
{
    menu_->popup(QPoint(x, y));
}
