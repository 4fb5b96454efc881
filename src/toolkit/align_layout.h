// Docking of child controls the way the form designer lays them out: every control aligned to the
// top takes a strip of its height off the top of what is left, in the order they were added; then
// the bottom, left and right ones the same from their sides; a client-aligned control fills the rest. Controls
// without alignment keep their bounds. Hidden controls take no room, so showing or hiding a strip
// re-flows its neighbours.
#pragma once

#include <QLayout>
#include <QList>

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TAlignLayout : public QLayout
{
public:
    explicit TAlignLayout(QWidget* parent);
    ~TAlignLayout() override;

    // size: the height of a top or bottom strip, the width of a left or right one.
    void AddAligned(QWidget* widget, TAlign align, int size);
    // Changes the strip size of a docked widget (the widget's own width or height).
    void SetSize(QWidget* widget, int size);
    // A docked widget's strip size; 0 for one not docked here.
    int SizeOf(QWidget* widget) const;
    TAlign AlignOf(QWidget* widget) const;
    // The docked widgets as they lie on the screen, top to bottom and left to right: the top
    // strips, then the left ones, the client, the right ones, and last the bottom strips.
    QList<QWidget*> InScreenOrder() const;
    // Docks the widget anew, after the others of its side: setting the alignment of a strip puts
    // it innermost on its side, as the form designer's alignment does.
    void Redock(QWidget* widget, TAlign align, int size);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry
    {
        QLayoutItem* item;
        TAlign align;
        int size;
    };
    QList<Entry> items_;
};
