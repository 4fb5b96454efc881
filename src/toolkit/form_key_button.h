// A button that Enter or Escape in its window clicks: the Default button for Enter, the Cancel
// button for Escape, as a desktop's dialogs have them. Push buttons and picture buttons alike take
// the roles.
#pragma once

class QKeyEvent;
class QWidget;

class TFormKeyButton
{
public:
    virtual ~TFormKeyButton() = default;

    bool Default = false;
    bool Cancel = false;
    virtual void Click() = 0;

    // The button of widget's window that the key clicks: a plain Enter the shown and enabled
    // Default button, a plain Escape the Cancel one; nullptr for any other key or when the window
    // has no such button.
    static TFormKeyButton* For(const QWidget* widget, const QKeyEvent* event);
};
