// A test's scripted dialog service: installed for the test, then checked: no box came unasked and
// every scripted answer was taken.
#pragma once

#include "toolkit/dialog_service.h"

#include <gtest/gtest.h>

#include <memory>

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

} // namespace qvtest
