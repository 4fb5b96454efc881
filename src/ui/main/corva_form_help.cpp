// The main window's way into the help viewer.
#include "engine/corva.h"
#include "ui/main/corva_form.h"
#include "ui/windows/help_form.h"

THelpForm* TCorvaForm::HelpWindow()
{
    if (!helpForm_)
        helpForm_ = std::make_unique<THelpForm>(this);
    return static_cast<THelpForm*>(helpForm_.get());
}

void TCorvaForm::HelpButtonClick(TObject*)
{
    Handler("TCorvaForm::HelpButtonClick", [&] {
        THelpForm* help = HelpWindow();
        if (!help->GetHelpFile(nullptr))
            return;
        // Leaving context help the whole way: its click filter and status line go with it.
        if (Corva && Corva->ContextHelp)
            Corva->SetContextHelp();
        if (Corva && Corva->Pinned)
            Corva->PinWindow(false);
        if (help->Widget()->isVisible())
            help->ShowForm();
        else
            help->Show();
        help->BringToFront();
    });
}
