// "Edit Motion Grid": the editor of a motion grid's size and cell sensitivities. Each cell shows
// its value 0 to 9 on a gray from dark (0) to white (9); typing a digit sets the selected cell.
#pragma once

#include <QDialog>
#include <QString>

#include <string>

class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QRect;
class QStatusBar;
class QTableWidget;
class QWidget;
class TVLMotionGrid;

class TVLMotionGridDialog : public QDialog
{
    Q_OBJECT

public:
    // Grid sizes the edits accept.
    static constexpr int MaxGridSide = 1000;

    explicit TVLMotionGridDialog(QWidget* owner = nullptr);

    // Shows the grid, runs the dialog and, on OK, writes size and cells back. True on OK.
    bool Execute(TVLMotionGrid& grid);

    // Handlers of the controls' events.
    void StringGridKeyPress(QChar key);
    void StringGridSelectCell(int column, int row);
    void StringGridDrawCell(QPainter& painter, int column, int row, const QRect& rect, bool selected);
    // True when the key was used or discarded here.
    bool AnyEditKeyPress(QLineEdit* edit, int key, const QString& text);
    void AnyEditEnter(QLineEdit* edit);
    // False (after telling the user) when the edit does not hold a valid number.
    bool AnyEditExit(QLineEdit* edit);
    void ResizeGrid();

    std::string CellText(int column, int row) const;
    void SetCellText(int column, int row, const std::string& text);
    // Background of an unselected cell of the given value.
    static QColor CellColor(int value);

    QTableWidget* StringGrid = nullptr;
    QWidget* RightPanel = nullptr;
    QLabel* ColsLabel = nullptr;
    QLabel* RowsLabel = nullptr;
    QLineEdit* ColsEdit = nullptr;
    QLineEdit* RowsEdit = nullptr;
    QWidget* BottomPanel = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QStatusBar* StatusBar = nullptr;

protected:
    // Runs the dialog modally; tests replace it so that no modal loop runs.
    virtual int RunModal();
    bool eventFilter(QObject* watched, QEvent* event) override;
};
