/*
 * Passes Qt's clicked signal to OnClick, then gives a nonzero ModalResult to the TForm the button
 * stands in. Life() is taken before the handler runs, since members may be touched afterwards only
 * if the button still exists.
 */
#include "toolkit/button.h"

#include "toolkit/form.h"

TButton::TButton(TParentWidget parent, const std::string& name, const std::string& caption)
    : QPushButton(QString::fromStdString(caption), parent.Widget()), TControl(this, name)
{
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        const std::weak_ptr<const void> life = Life();
        Fire("OnClick", OnClick);
        if (life.expired())
            return;  // the handler freed the button (or its form)
        if (ModalResult != 0)
            if (auto* form = dynamic_cast<TForm*>(TControl::FromWidget(window())))
                form->SetModalResult(ModalResult);
    });
}
