#include "toolkit/form.h"

#include "toolkit/button.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QEventLoop>
#include <QPointer>

TForm::TForm(TParentWidget parent, const std::string& name, const std::string& caption)
    : QWidget(parent.Widget(), Qt::Window), TControl(this, name)
{
    SetCaption(caption);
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
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (shown)
        show();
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
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if ((enter || key == Qt::Key_Escape) && event->modifiers() == Qt::NoModifier) {
        for (QWidget* child : findChildren<QWidget*>()) {
            auto* button = dynamic_cast<TButton*>(TControl::FromWidget(child));
            if (!button || child->window() != this || !child->isVisible() || !child->isEnabled())
                continue;
            if (enter ? button->Default : button->Cancel) {
                event->accept();
                button->Click();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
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
