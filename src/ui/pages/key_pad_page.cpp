// The key-pad page's controls.
#include "ui/main/corva_form.h"
#include "ui/pages/code_reader_page.h"

// Gathers the key pad's switches, code list, code box and placeholder into one record, and routes
// the list's resize event to CodeListResize.
TCodePage KeyPadPage(TCorvaForm& f)
{
    return {f.EnableKeyPadCheckBox, f.EnableKeyPadStartStopAllCheckBox, f.KeyPadCodeList, f.KeyPadCodeEdit,
            "Key Pad Pass Code..."};
}

void InstallKeyPadPage(TCorvaForm& form)
{
    TCorvaForm* f = &form;
    form.KeyPadCodeList->OnResize = [f](TObject*) { CodeListResize(*f->KeyPadCodeList, "TCorvaForm::KeyPadCodeListResize"); };
}
