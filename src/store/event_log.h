// TEventLog: the event-store module: records alerts and their image sequences in the event
// database and lists them in the security log.
#pragma once

#include "engine/lifetime_record.h"

#include <string>

class TUtility;

class TEventLog
{
    TLifetimeNote note_{"TEventLog"};

public:
    // The file name is not used: alerts live in the event database.
    TEventLog(TUtility* utility, const std::string& fileName);
    ~TEventLog();
    TEventLog(const TEventLog&) = delete;
    TEventLog& operator=(const TEventLog&) = delete;

    TUtility* Utility;  // not owned
};
