// The swipe-card page's own controls: the card code of the selected passphrase and the Program
// button.
#include "alarmio/swipe_card.h"
#include "engine/corva.h"
#include "platform/guard.h"
#include "runtime/utility.h"
#include "toolkit/dialog_service.h"
#include "ui/main/corva_form.h"
#include "ui/pages/code_reader_page.h"

TCodePage SwipeCardPage(TCorvaForm& f)
{
    return {f.EnableSwipeCardCheckBox, f.EnableSwipeCardStartStopAllCheckBox, f.SwipeCardCodeList,
            f.SwipeCardCodeEdit, "Swipe Card Passphrase..."};
}

std::function<void(const std::string& passphrase)> SwipeCardSelected(TCorvaForm& form)
{
    TCorvaForm* f = &form;
    return [f](const std::string& passphrase) {
        if (!f->Corva)
            return;
        // The card code stays visible: writing it to a card is what the page is for.
        f->HashCodeEdit->SetText(f->Corva->Utility->HashString(passphrase));
        f->SwipeCardProgramButton->SetEnabled(true);
    };
}

void InstallSwipeCardPage(TCorvaForm& form)
{
    TCorvaForm* f = &form;
    form.HashCodeEdit->SetReadOnly(true);
    form.SwipeCardProgramButton->OnClick = [](TObject*) {
        Guarded("TCorvaForm::SwipeCardProgramButtonClick", EventErrorReporter(), [] {
            Dialogs().MessageBox("This feature is not currently implemented.", "Swipe Card Programmer",
                                 TMsgIcon::Information, TMsgButtons::Ok);
        });
    };
    form.SwipeCardCodeList->OnResize = [f](TObject*) {
        CodeListResize(*f->SwipeCardCodeList, "TCorvaForm::SwipeCardCodeListResize");
    };
}
