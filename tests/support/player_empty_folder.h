// The player pane's "No Images" state as a user reaches it: an empty folder chosen in the folder
// picker (scripted) after the pane's folder button.
#pragma once

#include "event_reads.h"
#include "ui/main/corva_form.h"
#include "ui/windows/select_folder_form.h"
#include "toolkit/edit.h"

#include <filesystem>
#include <string>

namespace qvtest {

inline void ChooseEmptyPlayerFolder(TCorvaForm& form, const std::string& folder)
{
    std::filesystem::create_directories(folder);
    TSelectFolderForm::SetModalRunForTesting([&](TSelectFolderForm& picker) {
        picker.FolderEdit->SetText(folder);
        return int(mrOk);
    });
    form.PlayerFolderButtonClick(form.PlayerFolderButton);
    TSelectFolderForm::SetModalRunForTesting({});
    WaitForEventReads(*form.Corva);
}

} // namespace qvtest
