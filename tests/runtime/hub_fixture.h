// A hub in private data and runtime folders, with its reports captured.
#pragma once

#include "platform/test_util.h"
#include "runtime/shared/mutex.h"
#include "runtime/utility.h"
#include "holding_child.h"
#include "test_support.h"

#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace hubtest {

// Reports as (where, message), from any thread.
struct Reports
{
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> items;

    static bool Capture(void* data, const std::string& where, const std::string& message, bool, bool)
    {
        auto* self = static_cast<Reports*>(data);
        std::lock_guard guard(self->lock);
        self->items.emplace_back(where, message);
        return true;
    }
    std::vector<std::pair<std::string, std::string>> Items()
    {
        std::lock_guard guard(lock);
        return items;
    }
    void Clear()
    {
        std::lock_guard guard(lock);
        items.clear();
    }
};

// Private folders for the data and the lock files of one test.
struct Folders
{
    qvtest::TempDir data;
    qvtest::TempDir runtime;
    plattest::ScopedEnv dataEnv{"QUORVANE_DATA_DIR", data.Path().c_str()};
    plattest::ScopedEnv runtimeEnv{"QUORVANE_RUNTIME_DIR", runtime.Path().c_str()};
};

// Runs body in a child process; the child's exit code is body's result.
template <class Body>
pid_t Spawn(Body&& body)
{
    pid_t pid = fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
        }
        _exit(code);
    }
    return pid;
}

inline int Reap(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A child that holds a lock name until it is killed.
class Holder : public qvtest::THoldingChild
{
public:
    explicit Holder(const std::string& name)
        : THoldingChild([name] { return (new TMutex(nullptr, name))->Acquire(1000); })
    {
    }
};

} // namespace hubtest
