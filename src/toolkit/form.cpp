#include "toolkit/form.h"

#include "toolkit/form_key_button.h"
#include "toolkit/key_state.h"
#include "toolkit/tab_order.h"
#include "toolkit/virtual_keys.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QEventLoop>
#include <QWindow>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>

// Sees the form's own resizes before the control's handling, which fires OnResize.
class TFormResizeFilter : public QObject
{
public:
    explicit TFormResizeFilter(TForm* form) : QObject(static_cast<QWidget*>(form)), form_(form) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Resize || watched != parent())
            return false;
        return form_->CheckResize(static_cast<QResizeEvent*>(event));
    }

private:
    TForm* form_;
};

// Hands the keys of a previewing form's controls to the form first.
class TKeyPreviewFilter : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A handler that installs an application filter (context help does) puts it in front of
        // this one in the list Qt is walking, and Qt then asks this filter about the same event
        // again. Key events often share one address, so the one last previewed is known by its
        // address, kind and time, and forgotten at the next event that differs. The events the
        // handler itself causes (a window it makes, a loop it pumps) pass by untouched: forgotten
        // there, the key was previewed again once the handler returned and acted twice.
        if (depth_ > 0)
            return false;
        const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
        if (previewed_) {
            if (key && event == previewed_ && event->type() == previewedType_ &&
                static_cast<QKeyEvent*>(event)->timestamp() == previewedTime_)
                return false;
            previewed_ = nullptr;
        }
        if (!key)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            return false;
        // Only the first delivery, to the focused part; a key its parents see later was seen.
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            focus = widget->window()->focusWidget();  // an inactive window keeps its focus child
        if (widget != (focus ? focus : widget->window()))
            return false;
        auto* form = dynamic_cast<TForm*>(TControl::FromWidget(widget->window()));
        if (!form || !form->KeyPreview || widget == widget->window())
            return false;
        // A character the form changes is sent on to the control; that one is not previewed again.
        ++depth_;
        previewed_ = event;
        previewedType_ = event->type();
        previewedTime_ = static_cast<QKeyEvent*>(event)->timestamp();
        const bool consumed = form->PreviewKey(watched, static_cast<QKeyEvent*>(event));
        --depth_;
        return consumed;
    }

private:
    int depth_ = 0;
    const QEvent* previewed_ = nullptr;
    QEvent::Type previewedType_ = QEvent::None;
    quint64 previewedTime_ = 0;
};

namespace {

void WatchKeysForPreview()
{
    static QPointer<TKeyPreviewFilter> filter;
    if (filter || !QCoreApplication::instance())
        return;
    filter = new TKeyPreviewFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

} // namespace

TForm::TForm(TParentWidget parent, const std::string& name, const std::string& caption)
    : QWidget(parent.Widget(), Qt::Window), TControl(this, name)
{
    SetCaption(caption);
    // Installed after the control's own filter, so it runs first.
    installEventFilter(new TFormResizeFilter(this));
    WatchKeysForPreview();
    TrackKeyState();
}

bool TForm::CheckResize(QResizeEvent* event)
{
    const QSize proposed = event->size();
    if (adjusting_ || !OnCanResize || (expected_.isValid() && proposed == expected_)) {
        expected_ = QSize();
        return false;
    }
    int width = proposed.width();
    int height = proposed.height();
    bool allow = true;
    const std::weak_ptr<const void> life = Life();
    Fire("OnCanResize", OnCanResize, width, height, allow);
    if (life.expired())
        return true;
    QSize wanted = allow ? QSize(width, height) : event->oldSize();
    if (!wanted.isValid())
        wanted = proposed;
    wanted = wanted.expandedTo(QSize(0, 0));
    if (wanted == proposed)
        return false;
    // The size proposed is not kept: no OnResize for it. The window moves on to the size wanted,
    // at once or when the window system reports it.
    expected_ = wanted;
    adjusting_ = true;
    resize(wanted);
    adjusting_ = false;
    return true;
}

bool TForm::PreviewKey(QObject* target, QKeyEvent* event)
{
    if (event->type() == QEvent::KeyPress)
        return HandleKeyPress(target, event);
    if (!OnKeyUp)
        return false;
    unsigned short vk = static_cast<unsigned short>(
        GenericVirtualKey(VirtualKeyFromQt(event->key(), event->modifiers(), event->nativeScanCode())));
    if (vk == 0)
        return false;
    TShiftState shift = 0;
    if (event->modifiers() & Qt::ShiftModifier)
        shift |= ssShift;
    if (event->modifiers() & Qt::AltModifier)
        shift |= ssAlt;
    if (event->modifiers() & Qt::ControlModifier)
        shift |= ssCtrl;
    const std::weak_ptr<const void> life = Life();
    Fire("OnKeyUp", OnKeyUp, vk, shift);
    return vk == 0 || life.expired();
}

void TForm::operator delete(TForm* form, std::destroying_delete_t)
{
    if (TEventScope::Active() && QCoreApplication::instance()) {
        form->FreeWhenEventEnds();
        return;
    }
    void* whole = dynamic_cast<void*>(form);
    form->~TForm();
    ::operator delete(whole);
}

void TForm::FreeWhenEventEnds()
{
    // Code up the stack (Qt's and ours) may still use the widgets: they stay until the event loop
    // runs again, but count as freed for every event handler.
    life_.reset();
    for (QWidget* child : findChildren<QWidget*>())
        if (TControl* control = TControl::FromWidget(child))
            control->life_.reset();
    // A parent being freed meanwhile must not keep a child it no longer owns.
    if (parentWidget())
        setParent(nullptr, windowFlags());
    deleteLater();
}

TForm::~TForm()
{
    if (loop_)
        loop_->exit();
}

int TForm::ShowModal()
{
    if (loop_)
        return mrCancel;
    modalResult_ = mrNone;
    const Qt::WindowModality modality = windowModality();
    setWindowModality(Qt::ApplicationModal);
    show();
    BringToFront();
    QEventLoop loop;
    loop_ = &loop;
    QPointer<QWidget> alive(static_cast<QWidget*>(this));
    if (modalResult_ == mrNone)
        loop.exec(QEventLoop::DialogExec);
    if (!alive)
        return mrCancel;
    loop_ = nullptr;
    hide();
    setWindowModality(modality);
    return modalResult_;
}

void TForm::Release()
{
    deleteLater();
}

void TForm::SetModalResult(int result)
{
    modalResult_ = result;
    if (result != mrNone && loop_)
        loop_->exit();
}

void TForm::SetStayOnTop(bool onTop)
{
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    if (QWindow* native = windowHandle()) {
        // The native window takes the new flag as it is (on X11 the window manager's "above"
        // state), without being re-created, hidden, moved or sized.
        overrideWindowFlags(flags);
        native->setFlags(flags);
        return;
    }
    setWindowFlags(flags);
}

void TForm::BringToFront()
{
    raise();
    activateWindow();
}

void TForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        Fire("OnShow", OnShow);
}

void TForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        Fire("OnHide", OnHide);
}

void TForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    if (isActiveWindow())
        Fire("OnActivate", OnActivate);
    else
        Fire("OnDeactivate", OnDeactivate);
}

void TForm::keyPressEvent(QKeyEvent* event)
{
    // Keys the focused control left alone come up here: Enter and Escape go to the form's
    // Default and Cancel buttons.
    if (TFormKeyButton* button = TFormKeyButton::For(this, event)) {
        event->accept();
        button->Click();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TForm::focusNextPrevChild(bool next)
{
    QWidget* to = NextTabStop(this, next);
    if (!to)
        return false;
    to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // A scroll box brings the control it holds into view, whichever control the key came from.
    for (QWidget* parent = to->parentWidget(); parent && parent != this; parent = parent->parentWidget())
        if (auto* box = qobject_cast<QScrollArea*>(parent))
            box->ensureWidgetVisible(to);
    return true;
}

void TForm::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    Fire("OnCloseQuery", OnCloseQuery, canClose);
    if (!canClose) {
        event->ignore();
        return;
    }
    Fire("OnClose", OnClose);
    event->accept();
    if (loop_ && modalResult_ == mrNone)
        SetModalResult(mrCancel);
}
