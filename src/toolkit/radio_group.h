// A captioned group of radio buttons, one per item. OnClick fires whenever ItemIndex changes, by
// the user or the program, and not when it is set to the item already chosen.
#pragma once

#include "toolkit/control.h"

#include <QGroupBox>

#include <vector>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

class TRadioGroup : protected QGroupBox, public TControl
{
public:
    TRadioGroup(TParentWidget parent, const std::string& name, const std::string& caption = "");

    std::string Caption() const { return title().toStdString(); }
    void SetCaption(const std::string& caption) { setTitle(QString::fromStdString(caption)); }
    void SetItems(const std::vector<std::string>& items);
    std::vector<std::string> Items() const;
    int ItemCount() const { return static_cast<int>(buttons_.size()); }
    // -1 when none is chosen.
    int ItemIndex() const { return index_; }
    void SetItemIndex(int index);
    int Columns() const { return columns_; }
    void SetColumns(int columns);
    // The button of one item (for its own Enabled, hints, focus).
    QRadioButton* Button(int index) const;

private:
    void Arrange();
    void Choose(int index);

    QGridLayout* layout_;
    QButtonGroup* group_;
    std::vector<QRadioButton*> buttons_;
    int index_ = -1;
    int columns_ = 1;
};
