// A category header: a button painted with a vertical gradient between two colours and a bold
// caption, one gradient while its category is open and another while it is closed.
#pragma once

#include "toolkit/color.h"
#include "toolkit/control.h"

#include <QAbstractButton>

class THeaderButton : protected QAbstractButton, public TControl
{
public:
    THeaderButton(TParentWidget parent, const std::string& name, const std::string& caption = "");

    std::string Caption() const { return text().toStdString(); }
    void SetCaption(const std::string& caption);
    // The gradient from top (start) to bottom (end) in each state.
    void SetSelectedGradient(TColor start, TColor end);
    void SetInactiveGradient(TColor start, TColor end);
    bool Selected() const { return selected_; }
    void SetSelected(bool selected);
    void Click() { click(); }

    // The page button the header's category opens first; not owned.
    TControl* DefaultPageButton = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Room for the bold caption inside the margins it is painted with.
    QSize sizeHint() const override;

private:
    TColor selectedStart_ = 0x94E6FB;
    TColor selectedEnd_ = 0x1595EE;
    TColor inactiveStart_ = 0xBBBBBB;
    TColor inactiveEnd_ = 0x666666;
    bool selected_ = false;
};
