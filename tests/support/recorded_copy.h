// Another running copy of the program as the copies know each other: a live process with a
// process record in the hub's state file that gives its id, its start time and its slot. The
// process runs a system program under a file name of the test's choosing, so a test can show that
// the name plays no part. A process list read after it is made counts the copy.
#pragma once

#include "platform/process_list.h"
#include "renamed_process.h"
#include "runtime/shared/proc_reg_data.h"
#include "runtime/utility.h"
#include "test_support.h"

#include <string>
#include <sys/types.h>

namespace qvtest {

class RecordedCopy
{
public:
    RecordedCopy(TUtility* hub, int instance, const std::string& name = "quorvane-3.0") : process_(bin_.File(name))
    {
        TProcRegData record(hub, instance);
        record.RegData->ProcessId = process_.Pid();
        record.RegData->StartTime = ProcessStartTime(process_.Pid());
        record.RegData->Running = true;
        written_ = record.RegData->StartTime != 0 && record.WriteToRegistry();
    }

    pid_t Pid() const { return process_.Pid(); }
    // Whether the record was written (the process had started and the state file took it).
    bool Written() const { return written_; }

private:
    TempDir bin_;
    RenamedProcess process_;
    bool written_ = false;
};

} // namespace qvtest
