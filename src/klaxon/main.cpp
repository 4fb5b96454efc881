// Ruzado: sounds the alarm from the notification area at a volume, after a delay and for a time
// given on its command line, then ends and puts the mixer back.
#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "klaxon/ezeraz_avuv.h"

namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP end the event loop, so the form still puts the mixer back.
void QuitOnSignals(QApplication& app)
{
    if (::pipe2(signalPipe, O_CLOEXEC) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] ssize_t n = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    try {
        QApplication app(argc, argv);
        QApplication::setApplicationName("Quorvane Ruzado");
        QApplication::setQuitOnLastWindowClosed(false);
        QuitOnSignals(app);

        TKlaxonSetup setup;
        setup.ProgramFolder = QCoreApplication::applicationDirPath().toStdString() + "/";
        for (int i = 1; i < argc; ++i)
            setup.Arguments.emplace_back(argv[i]);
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
