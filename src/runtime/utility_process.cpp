#include "runtime/utility.h"

#include "platform/process_list.h"

int TUtility::CountProcesses(const std::string& programName)
{
    try {
        const std::string wanted = programName.empty() ? OwnExecutableName() : programName;
        if (wanted.empty())
            return 0;
        int count = 0;
        for (const TProcessEntry& entry : ListProcessEntries()) {
            if (ProcessNameMatches(entry.Name, wanted))
                ++count;
        }
        return count;
    } catch (...) {
        return 0;
    }
}
