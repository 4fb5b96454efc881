/*
 * Scans the widgets under a window for the button that a plain Enter or Escape should click.
 */
#include "toolkit/form_key_button.h"

#include "toolkit/control.h"

#include <QKeyEvent>
#include <QWidget>

TFormKeyButton* TFormKeyButton::For(const QWidget* widget, const QKeyEvent* event)
{
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (!widget || (!enter && key != Qt::Key_Escape) || event->modifiers() != Qt::NoModifier)
        return nullptr;
    const QWidget* window = widget->window();
    for (QWidget* child : window->findChildren<QWidget*>()) {
        auto* button = dynamic_cast<TFormKeyButton*>(TControl::FromWidget(child));
        // The search also descends into child windows, so comparing window() keeps a nested
        // dialog's buttons out; of several matches the first found wins.
        if (button && child->window() == window && child->isVisible() && child->isEnabled() &&
            (enter ? button->Default : button->Cancel))
            return button;
    }
    return nullptr;
}
