// A page (tab) control: one tab per TTabSheet, the active page's controls shown below the tabs.
//
// A switch the user makes (a click on a tab, or the keyboard) first asks OnChanging, while
// ActivePage is still the page being left; a handler that refuses keeps that page. OnChange then
// follows with the new page active. Setting the active page from code fires neither.
#pragma once

#include "toolkit/control.h"

#include <QTabWidget>
#include <QWidget>

class TPageControl;

using TTabChangingEvent = std::function<void(TObject* Sender, bool& AllowChange)>;

class TTabSheet : protected QWidget, public TControl
{
public:
    // Appended as the last page of its page control.
    TTabSheet(TPageControl* pageControl, const std::string& name, const std::string& caption = "");
    ~TTabSheet() override;

    TPageControl* PageControl() const { return owner_.get(); }
    // Its position among the pages, -1 once its page control is gone.
    int PageIndex() const;
    std::string Caption() const { return caption_; }
    void SetCaption(const std::string& caption);

private:
    friend class TPageControl;
    TControlRef<TPageControl> owner_;
    std::string caption_;
};

class TPageControl : protected QTabWidget, public TControl
{
public:
    TPageControl(TParentWidget parent, const std::string& name);
    ~TPageControl() override;

    int PageCount() const { return count(); }
    TTabSheet* Page(int index) const;
    TTabSheet* ActivePage() const { return Page(active_); }
    // A page of another control, or none, changes nothing.
    void SetActivePage(TTabSheet* page);
    int ActivePageIndex() const { return active_; }
    // An index outside the pages changes nothing.
    void SetActivePageIndex(int index);

    TNotifyEvent OnChange;
    TTabChangingEvent OnChanging;

private:
    friend class TTabSheet;
    void Adopt(TTabSheet* page);
    void Remove(TTabSheet* page);
    void CurrentMoved(int index);

    int active_ = -1;
    bool quiet_ = false;  // changes made from code, not by the user
};
