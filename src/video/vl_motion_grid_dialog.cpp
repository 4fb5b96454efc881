/*
 * Moves a motion grid into a table of texts, lets the user edit it there and moves it back.
 * Execute fills the table, runs the dialog modally and, on OK, reads the table into a temporary
 * grid that it assigns to the caller's; on Cancel that grid is left alone. Meanwhile the event
 * filter routes digit keys in the table to the selected cell, and keys and focus changes in the
 * two size edits to handlers that check the number and resize the table.
 */
#include "video/vl_motion_grid_dialog.h"

#include "toolkit/dialog_service.h"
#include "video/vl_motion_grid.h"

#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int CellSide = 18;
constexpr int DefaultValue = 9;

// An integer with optional blanks around it.
bool ParseInt(const QString& text, int& value)
{
    // The output is written only on success, so a caller's earlier value survives blank,
    // non-numeric or overflowing text.
    bool ok = false;
    const int parsed = text.trimmed().toInt(&ok, 10);
    if (ok)
        value = parsed;
    return ok;
}

// Checks no range: " 5 " gives 5 and an empty text 9, but "300" gives 300, which the callers must
// bound themselves.
int ValueOrDefault(const QString& text)
{
    int value = DefaultValue;
    return ParseInt(text, value) ? value : DefaultValue;
}

// Hands the painting of each cell to the dialog, which is also its parent and so outlives it. The
// dialog's cell methods take the column first.
class TCellDelegate : public QStyledItemDelegate
{
public:
    TCellDelegate(TVLMotionGridDialog* dialog) : QStyledItemDelegate(dialog), dialog_(dialog) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        dialog_->StringGridDrawCell(*painter, index.column(), index.row(), option.rect,
                                    option.state.testFlag(QStyle::State_Selected));
    }

private:
    TVLMotionGridDialog* dialog_;
};

} // namespace

TVLMotionGridDialog::TVLMotionGridDialog(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                         Qt::WindowCloseButtonHint)
{
    setWindowTitle("Edit Motion Grid");
    resize(429, 281);
    setMinimumSize(280, 200);

    StringGrid = new QTableWidget(this);
    StringGrid->setObjectName("StringGrid");
    StringGrid->horizontalHeader()->hide();
    StringGrid->verticalHeader()->hide();
    // A style's own minimum can be larger than CellSide and would keep the cells wider, so it is
    // lowered before the default size is set.
    StringGrid->horizontalHeader()->setMinimumSectionSize(1);
    StringGrid->verticalHeader()->setMinimumSectionSize(1);
    StringGrid->horizontalHeader()->setDefaultSectionSize(CellSide);
    StringGrid->verticalHeader()->setDefaultSectionSize(CellSide);
    // With in-place editing off, a digit typed in the table goes through the event filter instead
    // of opening an editor.
    StringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid->setItemDelegate(new TCellDelegate(this));
    StringGrid->installEventFilter(this);
    // The signal delivers the row first, the handler takes the column first.
    connect(StringGrid, &QTableWidget::currentCellChanged, this,
            [this](int row, int column, int, int) { StringGridSelectCell(column, row); });

    RightPanel = new QWidget(this);
    RightPanel->setObjectName("RightPanel");
    ColsLabel = new QLabel("Cols :", RightPanel);
    RowsLabel = new QLabel("Rows :", RightPanel);
    ColsEdit = new QLineEdit(RightPanel);
    ColsEdit->setObjectName("ColsEdit");
    RowsEdit = new QLineEdit(RightPanel);
    RowsEdit->setObjectName("RowsEdit");
    for (QLineEdit* edit : {ColsEdit, RowsEdit}) {
        edit->setMaximumWidth(60);
        edit->installEventFilter(this);
    }

    BottomPanel = new QWidget(RightPanel);
    BottomPanel->setObjectName("BottomPanel");
    OKButton = new QPushButton("OK", BottomPanel);
    OKButton->setObjectName("OKButton");
    OKButton->setDefault(true);
    CancelButton = new QPushButton("Cancel", BottomPanel);
    CancelButton->setObjectName("CancelButton");
    // Keeps Cancel from becoming the default button when it receives focus.
    CancelButton->setAutoDefault(false);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QVBoxLayout(BottomPanel);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);

    auto* right = new QVBoxLayout(RightPanel);
    right->addWidget(ColsLabel);
    right->addWidget(ColsEdit);
    right->addWidget(RowsLabel);
    right->addWidget(RowsEdit);
    right->addStretch(1);
    right->addWidget(BottomPanel);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setSizeGripEnabled(false);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(StringGrid, 0, 0);
    layout->addWidget(RightPanel, 0, 1);
    layout->addWidget(StatusBar, 1, 0, 1, 2);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(0, 1);
}

bool TVLMotionGridDialog::Execute(TVLMotionGrid& grid)
{
    std::uint32_t cols = 0, rows = 0;
    // Size and cells come from one locked reading, so the indexing below fits the array even if
    // the grid changes meanwhile.
    const std::vector<std::uint8_t> cells = grid.Cells(&cols, &rows);
    // The counts are set before the cells are filled, because SetCellText drops writes outside the
    // table.
    StringGrid->setColumnCount(static_cast<int>(cols));
    StringGrid->setRowCount(static_cast<int>(rows));
    ColsEdit->setText(QString::number(cols));
    RowsEdit->setText(QString::number(rows));
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < cols; ++c)
            SetCellText(static_cast<int>(c), static_cast<int>(r),
                        std::to_string(cells[c + static_cast<std::size_t>(r) * cols]));
    StatusBar->showMessage("0:0");

    if (RunModal() != QDialog::Accepted)
        return false;

    // Takes a size still standing in an edit that neither Enter nor a loss of focus has applied;
    // an invalid one keeps the table's size.
    ResizeGrid();
    // Built aside and taken in one step, so the owner recomputes its thresholds once.
    TVLMotionGrid edited;
    // A new grid is 20 x 20, and SetItem ignores cells outside it, so the size must be set before
    // the values.
    edited.SetCols(static_cast<std::uint32_t>(StringGrid->columnCount()));
    edited.SetRows(static_cast<std::uint32_t>(StringGrid->rowCount()));
    for (int r = 0; r < StringGrid->rowCount(); ++r)
        for (int c = 0; c < StringGrid->columnCount(); ++c) {
            int value = ValueOrDefault(QString::fromStdString(CellText(c, r)));
            // Tested before the cast to a byte, where 300 would wrap to 44; out-of-range values
            // become 9 instead.
            if (value < 0 || value > 255)
                value = DefaultValue;
            edited.SetItem(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(r),
                           static_cast<std::uint8_t>(value));
        }
    grid.Assign(edited);
    return true;
}

int TVLMotionGridDialog::RunModal() { return exec(); }

std::string TVLMotionGridDialog::CellText(int column, int row) const
{
    // A cell that was never filled has no item and reads as empty, which is how ResizeGrid finds
    // the cells it must fill.
    const QTableWidgetItem* item = StringGrid->item(row, column);
    return item ? item->text().toStdString() : std::string();
}

void TVLMotionGridDialog::SetCellText(int column, int row, const std::string& text)
{
    if (column < 0 || row < 0 || column >= StringGrid->columnCount() || row >= StringGrid->rowCount())
        return;
    // An existing item is reused; a new one passes to the table, which owns and deletes it.
    if (QTableWidgetItem* item = StringGrid->item(row, column))
        item->setText(QString::fromStdString(text));
    else
        StringGrid->setItem(row, column, new QTableWidgetItem(QString::fromStdString(text)));
}

QColor TVLMotionGridDialog::CellColor(int value)
{
    // Value 0 gives gray 75 and 9 gives 75 + 180 = 255; the clamp holds larger ones at white, such
    // as 10 with its 275.
    const int level = std::clamp(75 + 20 * value, 0, 255);
    return QColor(level, level, level);
}

void TVLMotionGridDialog::StringGridKeyPress(QChar key)
{
    // Only ASCII digits pass, though the event filter's isDigit also accepts those of other
    // scripts, so the cast to char below loses nothing.
    if (key < QChar('0') || key > QChar('9'))
        return;
    // Without a current cell these are -1, which SetCellText ignores.
    int column = StringGrid->currentColumn();
    int row = StringGrid->currentRow();
    const QList<QTableWidgetSelectionRange> ranges = StringGrid->selectedRanges();
    // A selection takes precedence over the current cell, but only the top left cell of its first
    // range is set.
    if (!ranges.isEmpty()) {
        column = ranges.first().leftColumn();
        row = ranges.first().topRow();
    }
    SetCellText(column, row, std::string(1, static_cast<char>(key.unicode())));
}

void TVLMotionGridDialog::StringGridSelectCell(int column, int row)
{
    StatusBar->showMessage(QString("%1:%2").arg(column).arg(row));
}

void TVLMotionGridDialog::StringGridDrawCell(QPainter& painter, int column, int row, const QRect& rect,
                                             bool selected)
{
    const QString text = QString::fromStdString(CellText(column, row));
    if (selected) {
        painter.fillRect(rect, palette().color(QPalette::Highlight));
        painter.setPen(palette().color(QPalette::HighlightedText));
    } else {
        // Text that is not a number gets the gray of 9, the value Execute would store for it.
        painter.fillRect(rect, CellColor(ValueOrDefault(text)));
        painter.setPen(Qt::black);
    }
    painter.drawText(rect, Qt::AlignCenter, text);
}

bool TVLMotionGridDialog::AnyEditKeyPress(QLineEdit* edit, int key, const QString& text)
{
    // The key is consumed whether or not the number was valid, so it does not go on to the
    // dialog's default button.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        AnyEditExit(edit);
        edit->selectAll();
        return true;
    }
    // Printable characters other than digits never reach the edit.
    if (text.size() == 1 && text[0].isPrint() && !text[0].isDigit())
        return true;
    // Digits go on to the edit, and so do keys without printable text, such as the arrows and
    // Backspace.
    return false;
}

void TVLMotionGridDialog::AnyEditEnter(QLineEdit*)
{
    // Enter in an edit applies the size; it must not close the dialog.
    OKButton->setDefault(false);
    // Auto-default would make OK the default button again as soon as it got focus.
    OKButton->setAutoDefault(false);
}

bool TVLMotionGridDialog::AnyEditExit(QLineEdit* edit)
{
    int value = 0;
    // Accepts 0 to 1000; blank text or 1001 is refused, the table keeps its size and focus returns
    // to the edit for a correction.
    if (!ParseInt(edit->text(), value) || value < 0 || value > MaxGridSide) {
        Dialogs().MessageBox("Invalid value : " + edit->text().toStdString() + " !", "Edit Motion Grid",
                             TMsgIcon::None, TMsgButtons::Ok);
        edit->setFocus();
        return false;
    }
    OKButton->setDefault(false);
    ResizeGrid();
    return true;
}

// Each side is taken on its own: "30" columns and "abc" rows on a 20 x 20 table give 30 x 20.
// Shrinking deletes the items cut off, so growing back shows 9 there, not the old values.
void TVLMotionGridDialog::ResizeGrid()
{
    int cols = StringGrid->columnCount();
    int rows = StringGrid->rowCount();
    int value = 0;
    if (ParseInt(ColsEdit->text(), value) && value >= 0 && value <= MaxGridSide)
        cols = value;
    if (ParseInt(RowsEdit->text(), value) && value >= 0 && value <= MaxGridSide)
        rows = value;
    StringGrid->setColumnCount(cols);
    StringGrid->setRowCount(rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (CellText(c, r).empty())
                SetCellText(c, r, std::to_string(DefaultValue));
}

bool TVLMotionGridDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == StringGrid && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Returning true keeps the digit from the table's own key handling; other keys, such as
        // the arrows, still reach it.
        if (key->text().size() == 1 && key->text()[0].isDigit()) {
            StringGridKeyPress(key->text()[0]);
            return true;
        }
        return false;
    }
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit || (edit != ColsEdit && edit != RowsEdit))
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        return AnyEditKeyPress(edit, key->key(), key->text());
    }
    case QEvent::FocusIn:
        AnyEditEnter(edit);
        // Focus events are only observed: they go on to the edit, which needs them for its cursor.
        break;
    case QEvent::FocusOut: {
        // Switching windows (or the message box itself) is not leaving the edit.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Without this test, the message box opened by AnyEditExit would take the focus and
        // trigger the same check again.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            AnyEditExit(edit);
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}
