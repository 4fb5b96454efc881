// A push button. OnClick fires for the user's click and for Click(); a button with a
// ModalResult closes its modal form with that result.
#pragma once

#include "toolkit/control.h"
#include "toolkit/form_key_button.h"

#include <QPushButton>

class TButton : protected QPushButton, public TControl, public TFormKeyButton
{
public:
    TButton(TParentWidget parent, const std::string& name, const std::string& caption = "");

    std::string Caption() const { return text().toStdString(); }
    void SetCaption(const std::string& caption) { setText(QString::fromStdString(caption)); }
    int ModalResult = 0;
    void Click() override { click(); }
};
