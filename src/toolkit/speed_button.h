// A flat glyph button (a graphic control: it never takes the focus). With a GroupIndex it stays
// down when clicked; buttons of one group on one parent release each other.
#pragma once

#include "toolkit/control.h"

#include <QToolButton>

class TSpeedButton : protected QToolButton, public TControl
{
public:
    TSpeedButton(TParentWidget parent, const std::string& name);

    std::string Caption() const { return text().toStdString(); }
    void SetCaption(const std::string& caption);
    // An image file (PNG, BMP, ...) shown on the button; false when it cannot be read.
    bool LoadGlyph(const std::string& path);
    bool Flat() const { return autoRaise(); }
    void SetFlat(bool flat) { setAutoRaise(flat); }
    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int index);
    bool AllowAllUp = false;
    bool Down() const { return isChecked(); }
    void SetDown(bool down);
    void Click() { click(); }

private:
    void ReleaseOthers();

    int groupIndex_ = 0;
};
