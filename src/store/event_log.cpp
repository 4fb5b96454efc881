#include "store/event_log.h"

TEventLog::TEventLog(TUtility* utility, const std::string&)
    : Utility(utility)
{
}

TEventLog::~TEventLog() = default;

bool TEventLog::AddAlert(std::int64_t)
{
    return false;
}
