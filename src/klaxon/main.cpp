// Ruzado: sounds the alarm from the notification area at a volume, after a delay and for a time
// given on its command line, then ends and puts the mixer back.
#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

#include "klaxon/ezeraz_avuv.h"
#include "platform/folders.h"

namespace {

int signalPipe[2] = {-1, -1};
constexpr int EndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP end the program the orderly way, so the form still puts the mixer
// back. Caught from the first line of main: a signal that comes while the program starts waits
// in the pipe and ends the event loop as soon as it runs. A starter that left them blocked
// would make the program deaf to them, so they are unblocked here.
void CatchEndingSignals()
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : EndingSignals) {
        sigaction(signal, &action, nullptr);
        sigaddset(&ending, signal);
    }
    sigprocmask(SIG_UNBLOCK, &ending, nullptr);
}

void QuitOnSignals(QApplication& app)
{
    if (signalPipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        while (::read(signalPipe[0], &byte, 1) > 0) {
        }
        QCoreApplication::quit();
    });
}

// Where copies meet to hand the sound over; without it this copy plays alone.
std::string HandOverFolder()
{
    try {
        return RuntimeFolder();
    } catch (...) {
        return {};
    }
}

} // namespace

int main(int argc, char** argv)
{
    CatchEndingSignals();
    try {
        QApplication app(argc, argv);
        QApplication::setApplicationName("Quorvane Ruzado");
        QApplication::setQuitOnLastWindowClosed(false);
        QuitOnSignals(app);

        TKlaxonSetup setup;
        setup.ProgramFolder = QCoreApplication::applicationDirPath().toStdString() + "/";
        for (int i = 1; i < argc; ++i)
            setup.Arguments.emplace_back(argv[i]);
        setup.StateFolder = HandOverFolder();
        setup.Terminate = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };

        auto form = std::make_unique<VEzerazAvuv>(nullptr, std::move(setup));
        if (form->Terminating())
            return 0;
        app.exec();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Ruzado: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Ruzado: Unknown Exception\n");
    }
    return 1;
}
