/*
 * Carries signals into ordinary code through a file-scope flag and a non-blocking pipe. Draining
 * the pipe clears the wake-up but not the flag, which stays set.
 */
#include "platform/termination_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int EndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t requested = 0;

void OnEndingSignal(int)
{
    const int saved = errno;
    // Set before the write, so whoever the byte wakes finds it set.
    requested = 1;
    const char byte = 1;
    // A full pipe already holds a wake-up; a byte more or less changes nothing.
    const ssize_t written = ::write(signalPipe[1], &byte, 1);
    (void)written;
    errno = saved;
}

} // namespace

void InstallTerminationSignals()
{
    if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = &OnEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : EndingSignals) {
        ::sigaction(signal, &action, nullptr);
        // Unblocked only after the loop: a pending signal would otherwise meet its default action
        // and end the process.
        sigaddset(&ending, signal);
    }
    ::sigprocmask(SIG_UNBLOCK, &ending, nullptr);
}

bool TerminationRequested()
{
    return requested != 0;
}

int TerminationSignalFd()
{
    return signalPipe[0];
}

void DrainTerminationSignals()
{
    char buffer[64];
    // With 70 bytes waiting, the reads return 64, 6, then -1, which ends the loop.
    while (signalPipe[0] >= 0 && ::read(signalPipe[0], buffer, sizeof buffer) > 0) {
    }
}
