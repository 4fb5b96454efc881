/*
 * Keeps one radio button per item, with the item's position as its id in the button group. A
 * check, by the user or through SetItemIndex, arrives as idToggled and goes to Choose, which
 * stores the index and fires OnClick.
 */
#include "toolkit/radio_group.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

TRadioGroup::TRadioGroup(TParentWidget parent, const std::string& name, const std::string& caption)
    : QGroupBox(QString::fromStdString(caption), parent.Widget()), TControl(this, name), layout_(new QGridLayout(this)),
      group_(new QButtonGroup(this))
{
    layout_->setContentsMargins(8, 4, 8, 4);
    layout_->setVerticalSpacing(2);
    connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            Choose(id);
    });
}

void TRadioGroup::SetItems(const std::vector<std::string>& items)
{
    // Deleting a button also takes it out of the group and the layout.
    for (QRadioButton* b : buttons_)
        delete b;
    buttons_.clear();
    // Set directly and not through Choose, so new items clear the choice without OnClick.
    index_ = -1;
    for (const std::string& item : items) {
        auto* b = new QRadioButton(QString::fromStdString(item), this);
        group_->addButton(b, static_cast<int>(buttons_.size()));
        WatchChild(b);
        buttons_.push_back(b);
    }
    Arrange();
}

std::vector<std::string> TRadioGroup::Items() const
{
    std::vector<std::string> items;
    for (const QRadioButton* b : buttons_)
        items.push_back(b->text().toStdString());
    return items;
}

void TRadioGroup::SetColumns(int columns)
{
    columns_ = columns < 1 ? 1 : columns;
    Arrange();
}

void TRadioGroup::Arrange()
{
    const int count = static_cast<int>(buttons_.size());
    // Rounds up and fills column by column: 5 items in 2 columns give 3 rows, so item 3 goes to
    // row 0 of column 1.
    const int rows = (count + columns_ - 1) / columns_;
    for (int i = 0; i < count; ++i)
        layout_->addWidget(buttons_[static_cast<size_t>(i)], rows ? i % rows : 0, rows ? i / rows : 0);
}

QRadioButton* TRadioGroup::Button(int index) const
{
    return index >= 0 && index < ItemCount() ? buttons_[static_cast<size_t>(index)] : nullptr;
}

void TRadioGroup::SetItemIndex(int index)
{
    if (index < -1 || index >= ItemCount())
        index = -1;
    if (index == index_)
        return;
    if (index == -1) {
        // A button group never unchecks its last button by itself.
        group_->setExclusive(false);
        // index_ is a valid position here, since -1 returned above. The signal for unchecking is
        // ignored by the constructor's handler, so Choose(-1) has to be called directly.
        buttons_[static_cast<size_t>(index_)]->setChecked(false);
        group_->setExclusive(true);
        Choose(-1);
        return;
    }
    buttons_[static_cast<size_t>(index)]->setChecked(true);
}

void TRadioGroup::Choose(int index)
{
    if (index == index_)
        return;
    // Stored before the event, so the handler reads the new ItemIndex.
    index_ = index;
    Fire("OnClick", OnClick);
}
