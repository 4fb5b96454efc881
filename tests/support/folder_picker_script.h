// Plays the user on the folder picker in window tests: each showing takes the next scripted
// answer (a folder typed into its path field, then OK or Cancel) and records what the picker
// showed. Header-only: the window suites include it, the support library does not link the window.
#pragma once

#include "toolkit/button.h"
#include "toolkit/edit.h"
#include "toolkit/form.h"
#include "toolkit/panel.h"
#include "ui/windows/select_folder_form.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace qvtest {

class TPickerScript
{
public:
    TPickerScript()
    {
        TSelectFolderForm::SetModalRunForTesting([this](TSelectFolderForm& picker) { return Run(picker); });
    }
    ~TPickerScript() { TSelectFolderForm::SetModalRunForTesting({}); }
    TPickerScript(const TPickerScript&) = delete;
    TPickerScript& operator=(const TPickerScript&) = delete;

    // folder: typed into the path field first ("" types nothing); act: more of the user's doing.
    TPickerScript& Expect(int result, const std::string& folder = "",
                          std::function<void(TSelectFolderForm&)> act = {})
    {
        answers_.push_back({result, folder, std::move(act)});
        return *this;
    }

    struct Shown
    {
        std::string Path;  // the tree's folder when it was shown
        int BarHeight;     // the date and step bar's height
    };
    std::vector<Shown> Showings;
    int Unexpected = 0;
    size_t Pending() const { return answers_.size(); }

private:
    struct Answer
    {
        int result;
        std::string folder;
        std::function<void(TSelectFolderForm&)> act;
    };

    int Run(TSelectFolderForm& picker)
    {
        Showings.push_back({picker.Path(), picker.PlayerDateStepPanel->Visible() ? picker.PlayerDateStepPanel->Height() : 0});
        if (answers_.empty()) {
            ++Unexpected;
            return mrCancel;
        }
        Answer answer = std::move(answers_.front());
        answers_.pop_front();
        if (!answer.folder.empty())
            picker.FolderEdit->SetText(answer.folder);
        if (answer.act)
            answer.act(picker);
        if (answer.result == mrCancel)
            picker.CancelButtonClick(picker.CancelButton);
        return answer.result;
    }

    std::deque<Answer> answers_;
};

} // namespace qvtest
