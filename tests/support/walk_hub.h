// The hub of a copy that a user's walk through the real window runs on, made as the program makes
// it: the instance slot taken first, then the event database (and the help, when asked) installed
// in the data folder. Each step is reported as a check of the walk.
#pragma once

#include "engine/instance_slots.h"
#include "engine/shipped_files.h"
#include "platform/folders.h"
#include "runtime/utility.h"
#include "store/event_database.h"
#include "x_window_tools.h"

#include <memory>
#include <string>

namespace qvtest {

inline std::unique_ptr<TUtility> WalkHub(bool withHelp)
{
    auto hub = std::make_unique<TUtility>();
    bool firstInstance = false;
    std::string refusal;
    WalkCheck(InitialiseInstances(*hub, firstInstance, refusal), "the copy has its slot", refusal);
    std::string error;
    WalkCheck(InstallEventDatabase(hub->DataFolder, ProgramFolder(), error), "the event database is installed", error);
    if (withHelp)
        WalkCheck(InstallHelpFiles(hub->DataFolder, ProgramFolder(), error), "the help is installed", error);
    return hub;
}

}  // namespace qvtest
