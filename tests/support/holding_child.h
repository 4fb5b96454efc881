// A child process that takes something another process must find taken (a named lock, a device's
// lock) and holds it until it is killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>

namespace qvtest {

class THoldingChild
{
public:
    // take runs in the child and answers whether it took what it holds; what it takes must
    // outlive it (the child never returns, so nothing it leaks is ever freed).
    explicit THoldingChild(const std::function<bool()>& take);
    ~THoldingChild() { Kill(); }
    THoldingChild(const THoldingChild&) = delete;
    THoldingChild& operator=(const THoldingChild&) = delete;

    // The child took it and holds it.
    bool Held() const { return held_; }
    pid_t Pid() const { return pid_; }
    // Ends the child (what it held is then released) and waits for it.
    void Kill();

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

// Runs step on this thread while holder holds what it took, and answers whether step came back
// before holder was ended. A step that waits for what holder holds is still waiting when patience
// runs out; holder is then ended, so that the step can finish and the test fail rather than hang.
// The step's own wait must be longer than patience (see LongLockWaits).
bool ReturnsWhileHeld(THoldingChild& holder, const std::function<void()>& step,
                      std::chrono::seconds patience = std::chrono::seconds(60));

} // namespace qvtest
