#include "toolkit/combo_box.h"

#include <QLineEdit>

TComboBox::TComboBox(TParentWidget parent, const std::string& name, TComboBoxStyle style)
    : QComboBox(parent.Widget()), TControl(this, name)
{
    SetStyle(style);
    connect(this, &QComboBox::activated, this, [this] { Fire("OnChange", OnChange); });
}

void TComboBox::SetStyle(TComboBoxStyle style)
{
    const bool editable = style == TComboBoxStyle::csDropDown;
    if (editable == isEditable())
        return;
    setEditable(editable);
    if (editable) {
        setInsertPolicy(QComboBox::NoInsert);
        connect(lineEdit(), &QLineEdit::textEdited, this, [this] { Fire("OnChange", OnChange); });
        WatchChild(lineEdit());
    }
}

void TComboBox::AddItem(const std::string& item, void* data)
{
    addItem(QString::fromStdString(item), QVariant::fromValue(data));
}

void* TComboBox::ItemData(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return itemData(index).value<void*>();
}

void TComboBox::SetItemData(int index, void* data)
{
    if (index >= 0 && index < count())
        setItemData(index, QVariant::fromValue(data));
}

void TComboBox::ClearItems()
{
    clear();
}

void TComboBox::SetItems(const std::vector<std::string>& items)
{
    const QString text = currentText();
    clear();
    for (const std::string& item : items)
        addItem(QString::fromStdString(item));
    // A list starts with nothing chosen, as the framework's does.
    if (isEditable())
        setEditText(text);
    else
        setCurrentIndex(-1);
}

std::vector<std::string> TComboBox::Items() const
{
    std::vector<std::string> items;
    for (int i = 0; i < count(); ++i)
        items.push_back(itemText(i).toStdString());
    return items;
}

void TComboBox::SetItemIndex(int index)
{
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
}

void TComboBox::SetText(const std::string& text)
{
    const QString q = QString::fromStdString(text);
    if (isEditable())
        setEditText(q);
    else
        setCurrentIndex(findText(q, Qt::MatchExactly));
}
