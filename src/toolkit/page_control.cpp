/*
 * Keeps the active page in active_ apart from Qt's current tab, so a switch by the user can be
 * announced, refused and undone. Changes made from code run under quiet_, which makes CurrentMoved
 * ignore Qt's signal, and then read the index back into active_. A sheet joins its control in its
 * constructor and leaves it in its destructor.
 */
#include "toolkit/page_control.h"

#include <QTabBar>

TTabSheet::TTabSheet(TPageControl* pageControl, const std::string& name, const std::string& caption)
    : QWidget(nullptr), TControl(this, name), owner_(pageControl), caption_(caption)
{
    if (pageControl)
        pageControl->Adopt(this);
}

TTabSheet::~TTabSheet()
{
    if (TPageControl* owner = owner_.get())
        owner->Remove(this);
}

int TTabSheet::PageIndex() const
{
    const TPageControl* owner = owner_.get();
    return owner ? owner->indexOf(const_cast<TTabSheet*>(this)) : -1;
}

void TTabSheet::SetCaption(const std::string& caption)
{
    caption_ = caption;
    if (TPageControl* owner = owner_.get())
        owner->setTabText(PageIndex(), QString::fromStdString(caption));
}

TPageControl::TPageControl(TParentWidget parent, const std::string& name)
    : QTabWidget(parent.Widget()), TControl(this, name)
{
    WatchChild(tabBar());
    connect(this, &QTabWidget::currentChanged, this, [this](int index) { CurrentMoved(index); });
}

TPageControl::~TPageControl()
{
    // The base class may still move the current tab while it is destroyed, when active_ and the
    // handlers are already gone.
    disconnect(this, &QTabWidget::currentChanged, this, nullptr);
}

TTabSheet* TPageControl::Page(int index) const
{
    return index >= 0 && index < count() ? static_cast<TTabSheet*>(widget(index)) : nullptr;
}

void TPageControl::SetActivePage(TTabSheet* page)
{
    if (page && page->PageControl() == this)
        SetActivePageIndex(page->PageIndex());
}

void TPageControl::SetActivePageIndex(int index)
{
    if (index < 0 || index >= count())
        return;
    quiet_ = true;
    setCurrentIndex(index);
    quiet_ = false;
    active_ = currentIndex();
}

void TPageControl::Adopt(TTabSheet* page)
{
    quiet_ = true;
    addTab(page, QString::fromStdString(page->caption_));
    quiet_ = false;
    active_ = currentIndex();
}

void TPageControl::Remove(TTabSheet* page)
{
    quiet_ = true;
    removeTab(indexOf(page));
    // removeTab leaves the page a child of Qt's inner stack, so its parent is cleared as well.
    page->setParent(nullptr);
    quiet_ = false;
    // Removing page 0 while page 2 is active leaves the same page active, now at index 1.
    active_ = currentIndex();
}

void TPageControl::CurrentMoved(int index)
{
    if (quiet_ || index == active_)
        return;
    // The tab has moved already; ActivePage still names the page being left while OnChanging
    // decides.
    bool allow = true;
    const std::weak_ptr<const void> life = Life();
    Fire("OnChanging", OnChanging, allow);
    if (life.expired())
        return;
    if (!allow) {
        // Moves the tab back under quiet_, so OnChanging is not asked again.
        SetActivePageIndex(active_);
        return;
    }
    active_ = index;
    Fire("OnChange", OnChange);
}
