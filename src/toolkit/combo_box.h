// A combo box: an editable drop-down (csDropDown) or a fixed list (csDropDownList).
// OnChange fires for the user only: picking an item, or typing in the editable kind. Setting
// ItemIndex, Text or the items fires nothing.
#pragma once

#include "toolkit/control.h"

#include <QComboBox>

#include <vector>

enum class TComboBoxStyle { csDropDown, csDropDownList };

class TComboBox : protected QComboBox, public TControl
{
public:
    TComboBox(TParentWidget parent, const std::string& name, TComboBoxStyle style = TComboBoxStyle::csDropDown);

    TComboBoxStyle Style() const { return isEditable() ? TComboBoxStyle::csDropDown : TComboBoxStyle::csDropDownList; }
    void SetStyle(TComboBoxStyle style);

    int ItemCount() const { return count(); }
    std::string Item(int index) const { return itemText(index).toStdString(); }
    // data: kept with the item (the framework's Objects), null by default.
    void AddItem(const std::string& item, void* data = nullptr);
    void* ItemData(int index) const;
    void SetItemData(int index, void* data);
    void ClearItems();
    void SetItems(const std::vector<std::string>& items);
    std::vector<std::string> Items() const;
    // -1 when nothing is chosen.
    int ItemIndex() const { return currentIndex(); }
    void SetItemIndex(int index);
    // How many items the open list shows before it scrolls.
    int DropDownCount() const { return maxVisibleItems(); }
    void SetDropDownCount(int count) { setMaxVisibleItems(count); }
    // The edit's text (editable) or the chosen item's.
    std::string Text() const { return currentText().toStdString(); }
    // Editable: the text as given; a list: the item with that text, or none.
    void SetText(const std::string& text);
    int IndexOf(const std::string& item) const { return findText(QString::fromStdString(item), Qt::MatchExactly); }

    TNotifyEvent OnChange;

    // An editable box is as wide as its widest item and its text need in its line edit.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QSize WithRoomForText(QSize size) const;
};
