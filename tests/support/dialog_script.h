// A test's scripted dialog service: installed for the test, then checked: no box came unasked and
// every scripted answer was taken.
#pragma once

#include "toolkit/dialog_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qvtest {

// Installs a fresh script as the dialog service for as long as scope lives.
inline TScriptedDialogs* InstallDialogScript(std::unique_ptr<TScopedDialogs>& scope)
{
    auto scripted = std::make_unique<TScriptedDialogs>();
    TScriptedDialogs* script = scripted.get();
    scope = std::make_unique<TScopedDialogs>(std::move(scripted));
    return script;
}

inline void ExpectAllAnswered(const TScriptedDialogs& script)
{
    EXPECT_TRUE(script.UnexpectedCalls().empty()) << script.UnexpectedCalls().front();
    EXPECT_EQ(script.Pending(), 0u);
}

// Scripted answers that also keep each file dialog's request as it was shown.
class TShownDialogs : public TScriptedDialogs
{
public:
    bool OpenFile(TFileDialogRequest& request) override
    {
        shown.push_back(request);
        return TScriptedDialogs::OpenFile(request);
    }
    bool SaveFile(TFileDialogRequest& request) override
    {
        shown.push_back(request);
        return TScriptedDialogs::SaveFile(request);
    }
    std::vector<TFileDialogRequest> shown;
};

} // namespace qvtest
