// The engine of a second process that a suite starts (tests/helpers/), built on its main form as
// the program builds it, in the data folder of $QUORVANE_DATA_DIR: every report is printed on the
// standard error and counted, so that the helper can end with a failure when there was one. Made
// after the process's QApplication.
#pragma once

#include "engine/corva.h"
#include "runtime/utility.h"

#include <cstdio>
#include <memory>
#include <string>

namespace qvtest {

class THelperEngine
{
public:
    // hookLibrary: the hook library the engine loads (the suites' stand-in).
    explicit THelperEngine(const std::string& hookLibrary)
    {
        TCorvaForm::TCorva::SetHookLibraryFileForTesting(hookLibrary);
        form_.Utility = &hub_;
        hub_.MainForm = &form_;
        form_.Corva = std::make_unique<TCorvaForm::TCorva>(&form_);
        // The engine made its own reporter the hub's.
        TakeReports();
    }
    ~THelperEngine() { form_.Corva.reset(); }
    THelperEngine(const THelperEngine&) = delete;
    THelperEngine& operator=(const THelperEngine&) = delete;

    TUtility& Hub() { return hub_; }
    TCorvaForm::TCorva& Engine() { return *form_.Corva; }
    bool Failed() const { return form_.Corva->Failed(); }
    // The reports printed so far.
    int Reports() const { return reports_; }

private:
    bool TakeReports()
    {
        hub_.ErrorCallback = &Print;
        hub_.ErrorData = this;
        return true;
    }
    static bool Print(void* data, const std::string& where, const std::string& message, bool, bool)
    {
        std::fprintf(stderr, "%s: %s\n", where.c_str(), message.c_str());
        ++static_cast<THelperEngine*>(data)->reports_;
        return true;
    }

    int reports_ = 0;
    TUtility hub_;
    // The reports of the form's own making are printed too.
    bool reporting_ = TakeReports();
    TCorvaForm form_;
};

} // namespace qvtest
