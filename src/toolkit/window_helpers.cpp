#include "toolkit/window_helpers.h"

#include "toolkit/control.h"
#include "toolkit/form.h"
#include "toolkit/memo.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>

#include <limits>

namespace {

// Visits the controls directly below a widget; plain Qt widgets between (layout holders, scroll
// area viewports) are looked through. Inner parts of a control hold no controls of ours.
void ForEachChildControl(QWidget* widget, const std::function<void(TControl*)>& visit)
{
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow())
            continue;
        if (TControl* c = TControl::FromWidget(child))
            visit(c);
        else
            ForEachChildControl(child, visit);
    }
}

// The windowed control a caption label names (its buddy) under parent, not stopped by a tag; null
// for anything else.
TControl* FieldNamedBy(QWidget* widget, QWidget* parent, const std::set<int>& tags)
{
    const auto* label = qobject_cast<const QLabel*>(widget);
    TControl* named = label && label->buddy() ? TControl::FromWidget(label->buddy()) : nullptr;
    if (named && named->IsWindowed() && !tags.count(named->Tag) && parent->isAncestorOf(named->Widget()))
        return named;
    return nullptr;
}

} // namespace

bool IsWinControl(const TControl* control)
{
    return control && control->IsWindowed();
}

bool EnableControls(TControl* control, bool enabled)
{
    if (!control)
        return false;
    ForEachChildControl(control->Widget(), [enabled](TControl* child) {
        if (child->IsWindowed())
            EnableControls(child, enabled);
        else
            child->SetEnabled(enabled);
    });
    control->SetEnabled(enabled);
    control->Widget()->update();
    return true;
}

int VerticalScrollBarWidth(const TControl* control)
{
    if (!IsWinControl(control))
        return 0;
    const auto* area = qobject_cast<const QAbstractScrollArea*>(control->Widget());
    if (!area || !area->verticalScrollBar()->isVisible())
        return 0;
    return area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
}

QWidget* ControlAtPoint(int x, int y, QWidget* parent, TControl*& winControl, TControl*& control,
                        const std::set<int>& tags)
{
    winControl = nullptr;
    control = nullptr;
    if (!parent)
        return nullptr;
    // Down the topmost visible child under the point. Plain Qt widgets on the way (layout holders,
    // a scroll box's viewport, a control's inner parts) are looked through: the window found is
    // the deepest control of ours among them, the nearest one above whatever the point is on.
    QWidget* window = parent;
    QWidget* current = parent;
    QPoint at(x, y);  // in current's coordinates
    bool stoppedByTag = false;
    for (;;) {
        // Graphic controls have no window of their own: they are the smallest-control search's.
        QWidget* found = nullptr;
        const QList<QWidget*> children = current->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            QWidget* child = *it;
            const TControl* c = TControl::FromWidget(child);
            if (child->isWindow() || child->isHidden() || (c && !c->IsWindowed()))
                continue;
            if (child->geometry().contains(at)) {
                found = child;
                break;
            }
        }
        if (!found)
            break;
        at -= found->pos();
        current = found;
        TControl* c = TControl::FromWidget(found);
        if (!c)
            continue;
        window = found;
        winControl = c;
        if (tags.count(c->Tag)) {
            stoppedByTag = true;
            break;
        }
    }
    // A caption of the window builder's is a plain label whose buddy is the control it names: the
    // point is on that control.
    if (!stoppedByTag && current != window) {
        if (TControl* named = FieldNamedBy(current, parent, tags)) {
            winControl = named;
            return named->Widget();
        }
    }
    if (window == parent || stoppedByTag)
        return window;
    const QPoint point = current->mapTo(window, at);
    long long best = std::numeric_limits<long long>::max();
    ForEachChildControl(window, [&](TControl* child) {
        const QWidget* w = child->Widget();
        if (!w->isVisibleTo(window) || tags.count(child->Tag))
            return;
        // Edges included on every side, as the framework's rectangle test does.
        const QPoint p = w->mapFrom(window, point);
        if (p.x() < 0 || p.x() > w->width() || p.y() < 0 || p.y() > w->height())
            return;
        const long long area = static_cast<long long>(w->width()) * w->height();
        if (area < best) {
            best = area;
            control = child;
        }
    });
    // A label control that captions a field stands for it, as the builder's captions do.
    if (TControl* named = control ? FieldNamedBy(control->Widget(), parent, tags) : nullptr) {
        winControl = named;
        control = nullptr;
        return named->Widget();
    }
    return window;
}

int ShowModalOnTop(TForm* mainForm, TForm* dialog)
{
    if (!dialog)
        return mrCancel;
    try {
        if (mainForm && mainForm->Visible() && mainForm->Widget()->isVisible())
            mainForm->BringToFront();
        return dialog->ShowModal();
    } catch (...) {
        return mrCancel;
    }
}

TForm* TopLevelForm(const std::string& name)
{
    const QString wanted = QString::fromStdString(name);
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == wanted)
            if (auto* form = dynamic_cast<TForm*>(TControl::FromWidget(window)))
                return form;
    return nullptr;
}

void SetProgramFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(11);
    QApplication::setFont(font);
}

bool FitMemoScrollBars(TMemo* memo)
{
    if (!memo)
        return false;
    auto* edit = static_cast<QPlainTextEdit*>(memo->Widget());
    // Lines as laid out (wrapped lines count), each as tall as the font's line spacing.
    QTextDocument* document = edit->document();
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    int lines = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        layout->blockBoundingRect(block);  // lays the block out
        lines += block.layout() && block.layout()->lineCount() > 0 ? block.layout()->lineCount() : 1;
    }
    const int textHeight = lines * edit->fontMetrics().lineSpacing() + 2 * static_cast<int>(document->documentMargin());
    const int room = edit->height() - 2 * edit->frameWidth();
    const bool tall = textHeight > room;
    const TScrollStyle current = memo->ScrollBars();
    const bool hasVertical = current == TScrollStyle::ssVertical || current == TScrollStyle::ssBoth;
    if (tall == hasVertical)
        return true;
    const bool hasHorizontal = current == TScrollStyle::ssHorizontal || current == TScrollStyle::ssBoth;
    memo->SetScrollBars(tall ? (hasHorizontal ? TScrollStyle::ssBoth : TScrollStyle::ssVertical)
                             : (hasHorizontal ? TScrollStyle::ssHorizontal : TScrollStyle::ssNone));
    edit->moveCursor(QTextCursor::End);
    return true;
}

void SetApplicationTitle(const std::string& title)
{
    QGuiApplication::setApplicationDisplayName(QString::fromStdString(title));
}

std::string ApplicationTitle()
{
    return QGuiApplication::applicationDisplayName().toStdString();
}

// A child of a held window reads as disabled too; only its own hold is put back, so that an inner
// hold never leaves it disabled after the window's hold ends.
TRedrawHeld::TRedrawHeld(QWidget* widget)
    : widget_(widget), wasEnabled_(!widget->testAttribute(Qt::WA_ForceUpdatesDisabled))
{
    widget_->setUpdatesEnabled(false);
}

TRedrawHeld::~TRedrawHeld()
{
    widget_->setUpdatesEnabled(wasEnabled_);
}
