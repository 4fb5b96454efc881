#include "toolkit/combo_box.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QtMath>

#include <algorithm>

namespace {

// What a line edit keeps clear of its text: two pixels at either side and the cursor's pixel after
// the last character (reaching that pixel, it scrolls the text's start out of sight).
constexpr int LineEditMargins = 2 * 2 + 1;

} // namespace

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
    if (isEditable())
        updateGeometry();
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
    if (isEditable()) {
        setEditText(text);
        updateGeometry();
    } else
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
    if (isEditable()) {
        setEditText(q);
        updateGeometry();
    } else
        setCurrentIndex(findText(q, Qt::MatchExactly));
}

QSize TComboBox::sizeHint() const
{
    return WithRoomForText(QComboBox::sizeHint());
}

QSize TComboBox::minimumSizeHint() const
{
    return WithRoomForText(QComboBox::minimumSizeHint());
}

// Qt sizes a box by the ink of its items, which is narrower than the room its line edit needs for
// them: at 200 %, where the text is not hinted to whole pixels, "320 x 240" in the camera's size box
// scrolled its first digit out of sight. The box grows by what its widest item or text lacks.
QSize TComboBox::WithRoomForText(QSize size) const
{
    const QLineEdit* edit = lineEdit();
    if (!edit || !size.isValid())
        return size;
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.rect = QRect(QPoint(0, 0), size);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const QMargins margins = edit->textMargins();
    const int room = field.width() - margins.left() - margins.right() - LineEditMargins;
    const QFontMetricsF metrics(edit->font());
    qreal widest = metrics.horizontalAdvance(currentText());
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    size.rwidth() += std::max(0, qCeil(widest) - room);
    return size;
}
