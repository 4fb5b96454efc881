/*
 * Forks a child that reports over a pipe, in one byte, whether its take succeeded, and times a
 * step against a watcher thread that kills that child.
 */
#include "holding_child.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <mutex>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace qvtest {

THoldingChild::THoldingChild(const std::function<bool()>& take)
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        const char ok = take() ? '1' : '0';
        (void)!write(fds[1], &ok, 1);
        for (;;)
            pause();
    }
    // With this end still open here, a child that died before reporting would leave the read
    // waiting forever instead of giving end of file.
    close(fds[1]);
    char ok = 0;
    held_ = pid_ > 0 && read(fds[0], &ok, 1) == 1 && ok == '1';
    close(fds[0]);
}

void THoldingChild::Kill()
{
    // A repeated call must stop here: kill with pid -1 signals every process the caller may
    // signal.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

bool ReturnsWhileHeld(THoldingChild& holder, const std::function<void()>& step, std::chrono::seconds patience)
{
    std::mutex lock;
    std::condition_variable changed;
    bool returned = false;
    bool ended = false;
    std::thread watch([&] {
        std::unique_lock guard(lock);
        if (changed.wait_for(guard, patience, [&] { return returned; }))
            return;
        holder.Kill();
        ended = true;
    });
    // Kept until the watcher is joined, because unwinding past a joinable std::thread calls
    // std::terminate.
    std::exception_ptr thrown;
    try {
        step();
    } catch (...) {
        thrown = std::current_exception();
    }
    {
        std::lock_guard guard(lock);
        returned = true;
    }
    changed.notify_all();
    watch.join();
    if (thrown)
        std::rethrow_exception(thrown);
    return !ended;
}

} // namespace qvtest
