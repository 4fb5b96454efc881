#include "holding_child.h"

#include <cerrno>
#include <csignal>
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
    close(fds[1]);
    char ok = 0;
    held_ = pid_ > 0 && read(fds[0], &ok, 1) == 1 && ok == '1';
    close(fds[0]);
}

void THoldingChild::Kill()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

} // namespace qvtest
