#include "toolkit/window_helpers.h"

#include "toolkit/control.h"
#include "toolkit/form.h"
#include "toolkit/memo.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontDatabase>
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
    QWidget* current = parent;
    QPoint at(x, y);
    bool stoppedByTag = false;
    for (;;) {
        // The topmost visible windowed child under the point; graphic controls have no window.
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
        current = found;
        winControl = TControl::FromWidget(found);
        if (!winControl || tags.count(winControl->Tag)) {
            stoppedByTag = winControl != nullptr;
            break;
        }
        at -= found->pos();
    }
    if (current == parent || stoppedByTag || !winControl)
        return current;
    long long best = std::numeric_limits<long long>::max();
    ForEachChildControl(current, [&](TControl* child) {
        const QWidget* w = child->Widget();
        if (w->isHidden() || tags.count(child->Tag))
            return;
        const QRect r = w->geometry();
        // Edges included on every side, as the framework's rectangle test does.
        if (at.x() < r.left() || at.x() > r.left() + r.width() || at.y() < r.top() || at.y() > r.top() + r.height())
            return;
        const long long area = static_cast<long long>(r.width()) * r.height();
        if (area < best) {
            best = area;
            control = child;
        }
    });
    return current;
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
