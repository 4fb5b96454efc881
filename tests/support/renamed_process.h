// A child process that runs a copy of a system program under a name of the test's choosing, for
// tests that look processes up by executable name.
#pragma once

#include <string>
#include <sys/types.h>

namespace qvtest {

class RenamedProcess
{
public:
    // Copies /bin/sleep to path (a file in a temporary folder) and starts it for a minute.
    explicit RenamedProcess(const std::string& path);
    // Kills and reaps the child.
    ~RenamedProcess();
    RenamedProcess(const RenamedProcess&) = delete;
    RenamedProcess& operator=(const RenamedProcess&) = delete;

    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

} // namespace qvtest
