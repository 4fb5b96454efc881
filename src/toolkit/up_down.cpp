/*
 * Keeps a number within a range and mirrors it as text in an associated edit. Button clicks and
 * the edit's arrow keys, caught by an event filter, both end in Click, which reads the edit,
 * steps, and hands the result to SetPosition. SetPosition does the clamping, rewrites the edit and
 * reports the change.
 */
#include "toolkit/up_down.h"

#include "toolkit/edit.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

TUpDown::TUpDown(TParentWidget parent, const std::string& name)
    : QWidget(parent.Widget()), TControl(this, name), up_(new QToolButton(this)), down_(new QToolButton(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QToolButton* b : {up_, down_}) {
        b->setArrowType(b == up_ ? Qt::UpArrow : Qt::DownArrow);
        // With auto-repeat, a held button emits clicked again and again, and each one is a full
        // Click.
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(b);
    }
    connect(up_, &QToolButton::clicked, this, [this] { Click(TUDBtnType::btNext); });
    connect(down_, &QToolButton::clicked, this, [this] { Click(TUDBtnType::btPrev); });
    resize(17, 22);
}

void TUpDown::SetRange(int min, int max)
{
    min_ = min;
    max_ = max;
    // Clamps the current position to the new range: 80 becomes 50 under 0 to 50, and OnChange
    // fires.
    SetPosition(position_);
}

void TUpDown::SetPosition(int position)
{
    // The ends may come in either order, while std::clamp needs the lower one first.
    const int lo = std::min(min_, max_);
    const int hi = std::max(min_, max_);
    position = std::clamp(position, lo, hi);
    const bool changed = position != position_;
    position_ = position;
    // The text is rewritten even when the position stays the same, which replaces typed text that
    // is out of range or no number. The position is stored before OnChange, so the handler reads
    // the new one.
    ShowPosition();
    if (changed)
        Fire("OnChange", OnChange);
}

void TUpDown::ShowPosition()
{
    if (!associate_)
        return;
    QString text = QString::number(position_);
    if (Thousands) {
        const int start = text.startsWith(QLatin1Char('-')) ? 1 : 0;
        // Commas go in from the right, so earlier insertions do not shift later places: -1234567
        // becomes -1234,567 and then -1,234,567. The start index keeps -123 from becoming -,123.
        for (int i = static_cast<int>(text.size()) - 3; i > start; i -= 3)
            text.insert(i, QLatin1Char(','));
    }
    associate_->SetText(text.toStdString());
}

void TUpDown::ReadAssociate()
{
    if (!associate_)
        return;
    bool ok = false;
    // Commas are dropped so that the separators ShowPosition wrote can be read back. Text that is
    // not an integer leaves the position as it was.
    const int typed = QString::fromStdString(associate_->Text()).remove(QLatin1Char(',')).trimmed().toInt(&ok);
    if (ok)
        position_ = std::clamp(typed, std::min(min_, max_), std::max(min_, max_));
}

void TUpDown::SetAssociate(TEdit* edit)
{
    if (associate_)
        associate_->Widget()->removeEventFilter(this);
    associate_ = edit;
    associateWidget_ = edit ? edit->Widget() : nullptr;
    if (!edit)
        return;
    QWidget* editWidget = edit->Widget();
    editWidget->installEventFilter(this);
    // Geometry is relative to the parent, so the buttons are placed only beside a sibling edit. An
    // edit at x 10 and 100 wide, with buttons 17 wide, shrinks to 83 and the buttons go to x 93.
    if (editWidget->parentWidget() == parentWidget()) {
        const QRect r = editWidget->geometry();
        editWidget->resize(r.width() - width(), r.height());
        setGeometry(r.x() + r.width() - width(), r.y(), width(), r.height());
    }
    ShowPosition();
}

void TUpDown::Click(TUDBtnType button)
{
    ReadAssociate();
    int next = position_ + (button == TUDBtnType::btNext ? increment_ : -increment_);
    // Wrapping lands on the end itself and drops the excess: in 0 to 100, 98 plus 5 gives 0, not
    // 2.
    if (Wrap) {
        if (next > max_)
            next = min_;
        else if (next < min_)
            next = max_;
    }
    SetPosition(next);
    Fire("OnClick", OnClick, button);
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == associateWidget_ && associate_ && ArrowKeys && event->type() == QEvent::KeyPress && isEnabled()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Click(key == Qt::Key_Up ? TUDBtnType::btNext : TUDBtnType::btPrev);
            // The key is consumed, so the edit does not act on it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
