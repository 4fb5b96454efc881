// TEventLog: the event-store module: records alerts and their image sequences in the event
// database and lists them in the security log.
#pragma once

#include "engine/lifetime_record.h"

#include <cstdint>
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

    // Records the current alert in the event database, linked to the image set imageSetId (the
    // archive's own set; -1: an empty image set is created for it). True when the alert row was
    // written.
    bool AddAlert(std::int64_t imageSetId);

    TUtility* Utility;  // not owned
};
