// Ruzado: sounds the alarm from the notification area at a volume, after a delay and for a time
// given on its command line, then ends and puts the mixer back.
#include <QApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "klaxon/ezeraz_avuv.h"
#include "platform/folders.h"
#include "platform/termination_signals.h"

namespace {

// SIGTERM, SIGINT and SIGHUP end the program the orderly way, so the form still puts the mixer
// back: a signal that came while the program started waits in the pipe and ends the event loop as
// soon as it runs.
void QuitOnSignals(QApplication& app)
{
    if (TerminationSignalFd() < 0)
        return;
    auto* notifier = new QSocketNotifier(TerminationSignalFd(), QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        DrainTerminationSignals();
        QCoreApplication::quit();
    });
}

} // namespace

int main(int argc, char** argv)
{
    InstallTerminationSignals();
    try {
        QApplication app(argc, argv);
        QApplication::setApplicationName("Quorvane Ruzado");
        QApplication::setQuitOnLastWindowClosed(false);
        QuitOnSignals(app);

        TKlaxonSetup setup;
        setup.ProgramFolder = QCoreApplication::applicationDirPath().toStdString() + "/";
        for (int i = 1; i < argc; ++i)
            setup.Arguments.emplace_back(argv[i]);
        setup.StateFolder = TKlaxonHandOver::MeetingFolder();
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
