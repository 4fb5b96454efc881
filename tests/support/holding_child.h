// A child process that takes something another process must find taken (a named lock, a device's
// lock) and holds it until it is killed.
#pragma once

#include <sys/types.h>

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

} // namespace qvtest
