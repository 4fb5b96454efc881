// A container whose contents scroll when they are taller or wider than the box. Controls are
// placed on Contents(); the box follows the size the contents' layout asks for.
#pragma once

#include "toolkit/control.h"

#include <QScrollArea>

class TScrollBox : protected QScrollArea, public TControl
{
public:
    TScrollBox(TParentWidget parent, const std::string& name);

    QWidget* Contents() const { return contents_; }
    int VertScrollPosition() const;
    void SetVertScrollPosition(int position);
    // Scrolls the least that brings a control of the contents into view, laid out as it is now.
    void ShowControl(const TControl* control);

private:
    QWidget* contents_;
};
