// The programs page's exchange (ui/main/pages/run.inc) and its browse button.
#include "ui/pages/run_page.h"

#include "notify/run.h"
#include "platform/folders.h"
#include "platform/guard.h"
#include "runtime/corva_module.h"
#include "runtime/utility.h"
#include "toolkit/dialog_service.h"
#include "toolkit/list_view.h"
#include "ui/main/corva_form.h"
#include "ui/pages/page_exchange.h"

namespace {

constexpr const char* BrowseTitle = "Select Program";
// Programs here carry no extension: a list of extensions would hide every one of them.
constexpr const char* BrowseFilter = "Programs|*|All Files (*)|*";
// The dialog belongs to the form, not to this page, so name, folder, filter and title are all set
// again at each click. Cancelling leaves RunProgramEdit as it was.
void RunProgramButtonClick(TCorvaForm& f)
{
    Guarded("TCorvaForm::RunProgramButtonClick", EventErrorReporter(), [&] {
        TOpenDialog& dialog = *f.OpenFileDialog;
        // Made before the first property changes and kept until the body ends, so it spans the
        // whole use of the dialog.
        const TDialogRestore restore(dialog);
        dialog.FileName.clear();
        dialog.InitialDir = ProgramFolder();
        dialog.Filter = BrowseFilter;
        dialog.FilterIndex = 1;
        dialog.Title = BrowseTitle;
        // Only the field: the user then adds or modifies.
        if (dialog.Execute())
            f.RunProgramEdit->SetText(dialog.FileName);
    });
}

void RunProgramListResize(TCorvaForm& f)
{
    Guarded("TCorvaForm::RunProgramListResize", EventErrorReporter(), [&] {
        TListView* list = f.RunProgramList;
        if (list->ColumnCount() > 0)
            list->Column(0)->SetWidth(list->Width());
    });
}

}  // namespace

void InstallRunPage(TCorvaForm& form)
{
    TCorvaForm* f = &form;
    form.RunProgramButton->OnClick = [f](TObject*) { RunProgramButtonClick(*f); };
    form.RunProgramList->OnResize = [f](TObject*) { RunProgramListResize(*f); };
}

// ProgramEnabled and CommandLines are parallel lists, emptied and refilled together in item order,
// so entry i of both describes the same program. A ticked "a" above an unticked "b" gives {true,
// false} and {"a", "b"}.
bool TRun::TConfiguration::ReadConfigurationFromPanel()
{
    return OnPage(Utility, Owner, "TRun::TConfiguration::ReadConfigurationFromPanel", [&](TCorvaForm& f) {
        RunPrograms = f.RunProgramsCheckBox->Checked();
        ProgramEnabled.clear();
        CommandLines.clear();
        TListView* list = f.RunProgramList;
        for (int i = 0; i < list->Count(); ++i) {
            ProgramEnabled.push_back(list->Item(i)->Checked());
            CommandLines.push_back(list->Item(i)->Caption());
        }
        const TListItem* selected = list->Selected();
        // With nothing selected the index becomes 0, even when the list is empty, so RunIndex
        // alone does not prove that a program exists.
        RunIndex = selected ? selected->Index() : 0;
        RefreshIndicator();
    });
}

bool TRun::TConfiguration::WriteConfigurationToPanel()
{
    return OnPage(Utility, Owner, "TRun::TConfiguration::WriteConfigurationToPanel", [&](TCorvaForm& f) {
        f.RunProgramsCheckBox->SetChecked(RunPrograms);
        TListView* list = f.RunProgramList;
        list->BeginUpdate();
        list->Clear();
        // CommandLines decides how many items there are. A missing flag counts as off: three lines
        // with one flag leave the second and third unticked.
        for (std::size_t i = 0; i < CommandLines.size(); ++i)
            list->Add(CommandLines[i])->SetChecked(i < ProgramEnabled.size() && ProgramEnabled[i]);
        list->EndUpdate();
        // An index past the list selects nothing.
        list->SetItemIndex(RunIndex < list->Count() ? RunIndex : -1);
    });
}
