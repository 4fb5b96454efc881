// Entry point of the surveillance program: claims an instance slot, shows the splash, builds the
// main window (which builds the engine and completes the start-up on its first tick) and runs the
// message loop. The slot is given back once, by whatever ends the program.
#include "build_version.h"
#include "engine/corva.h"
#include "engine/instance_slots.h"
#include "engine/pending_alert.h"
#include "engine/shipped_files.h"
#include "platform/application_state.h"
#include "platform/atomic_file.h"
#include "platform/exception.h"
#include "platform/folders.h"
#include "platform/heap_policy.h"
#include "platform/termination_signals.h"
#include "runtime/net/http_client.h"
#include "runtime/shared/log.h"
#include "runtime/system/system_control.h"
#include "runtime/utility.h"
#include "store/event_database.h"
#include "toolkit/dialog_service.h"
#include "toolkit/window_helpers.h"
#include "ui/windows/about_form.h"
#include "ui/windows/help_desk_form.h"
#include "ui/windows/help_form.h"
#include "ui/windows/image_preview_form.h"

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

const char* const ProgramTitle = "Quorvane Security System";
// A temporary file untouched this long belongs to no write under way: writes take milliseconds.
constexpr int UnfinishedWriteAgeS = 60;

std::uint32_t TickCount()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// The web server's shipped files (the placeholder image) are copied into the data folder's "WWW/"
// where a first start lacks them, and so is the outputs page's default siren sound "klaxon.wav";
// a file already there stays as it is.
bool InstallWebFiles(const std::string& dataFolder, const std::string& programFolder, std::string& error)
{
    namespace fs = std::filesystem;
    const fs::path source = fs::path(programFolder) / "WWW";
    const fs::path target = fs::path(dataFolder) / "WWW";
    std::error_code status;
    if (!fs::is_directory(source, status)) {
        error = "Unable to read " + source.string();
        return false;
    }
    if (!InstallShippedTree(source, target, error))
        return false;
    const fs::path klaxon = fs::path(programFolder) / "klaxon.wav";
    std::error_code ignored;
    return !fs::is_regular_file(klaxon, ignored) || InstallShippedFile(klaxon, dataFolder, "klaxon.wav", error);
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything else: a signal from now on never kills the program outright.
    InstallTerminationSignals();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Quorvane %s\n", QV_BUILD_VERSION);
            return 0;
        }
    }
    ApplyProgramHeapPolicy();
    // The HTTP library is set up once, before any thread of the program starts.
    HttpGlobalInit();

    // Placing windows, keeping one on top and tiling the copies need X11: on a Wayland desktop the
    // program runs through XWayland. A platform named by the user (or a test) is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    SetProgramFont();
    SetApplicationTitle(ProgramTitle);

    // A termination signal ends the program the orderly way, once, whenever it comes: the waits of
    // start-up end at their next step, and a box of start-up (a slot refused, a configuration
    // file to choose, its file dialog) goes as if it had been answered with a stop.
    bool eventLoopRuns = false;
    bool terminating = false;
    QSocketNotifier signalWatch(TerminationSignalFd(), QSocketNotifier::Read);
    QObject::connect(&signalWatch, &QSocketNotifier::activated, [&] {
        DrainTerminationSignals();
        if (terminating)
            return;
        terminating = true;
        TerminateApplication();
        // Before the event loop runs, quit() leaves a box's own loop running: exit ends it, and
        // makes every box that start-up would open after it end at once.
        if (!eventLoopRuns)
            QCoreApplication::exit(0);
    });

    // Before the hub, which writes the state file and the log into the data folder.
    if (const std::string foreign = ForeignDataFolder(DataFolder()); !foreign.empty()) {
        std::fprintf(stderr, "%s\n", foreign.c_str());
        if (!TerminationRequested())
            Dialogs().MessageBox(foreign, ProgramTitle, TMsgIcon::Error, TMsgButtons::Ok);
        return 1;
    }

    auto ownedHub = std::make_unique<TUtility>();
    // The main window takes the hub over and frees it; this names it all along.
    TUtility* hub = ownedHub.get();
    const std::uint32_t startTick = TickCount();
    TInstanceSlot slot(*hub);
    // Logging out of the desktop: the session manager asks for the data to be saved first.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, [&](QSessionManager&) { slot.Release(); });

    std::unique_ptr<TAboutForm> splash;
    std::unique_ptr<TForm> imagePreview;
    std::unique_ptr<TCorvaForm> mainForm;
    std::vector<std::unique_ptr<TForm>> otherForms;
    // A signal during start-up ends it at the next step.
    auto goOn = [] { return !ApplicationTerminated() && !TerminationRequested(); };
    // Given back while the hub is still there, however the program ends; the windows that use
    // the hub go before the main window, which frees the engine and the hub.
    auto finish = [&] {
        // An alert still collecting its images is kept with those it has, however the end came.
        if (mainForm && mainForm->Corva)
            KeepPendingAlert(*mainForm->Corva);
        slot.Release();
        otherForms.clear();
        imagePreview.reset();
        splash.reset();
        mainForm.reset();
        return 0;
    };
    try {
        TCursorGuard busy;
        bool firstInstance = false;
        std::string refusal;
        if (!slot.Claim(firstInstance, refusal)) {
            // Stopped while waiting for another copy to let go: nothing failed, nothing to report.
            if (refusal.empty() && TerminationRequested())
                return finish();
            throw Exception(refusal.empty() ? "Unable to Initialise Instances" : refusal);
        }

        // A copy killed in the middle of writing a settings file left its temporary file behind.
        RemoveUnfinishedWrites(hub->DataFolder, "Quorvane", UnfinishedWriteAgeS);

        // A first start finds no event database in its data folder: the shipped one is copied in.
        std::string error;
        if (goOn() && !InstallEventDatabase(hub->DataFolder, ProgramFolder(), error))
            hub->Log->WriteErrorRecord(error);
        if (goOn() && !InstallWebFiles(hub->DataFolder, ProgramFolder(), error))
            hub->Log->WriteErrorRecord(error);
        if (goOn() && !InstallHelpFiles(hub->DataFolder, ProgramFolder(), error))
            hub->Log->WriteErrorRecord(error);

        if (goOn()) {
            splash = std::make_unique<TAboutForm>(hub);
            imagePreview = std::make_unique<TImagePreviewForm>();
            splash->Show();
            splash->Widget()->repaint();
            QCoreApplication::processEvents();
        }
        if (hub->ProcessCount == 1) {
            while (goOn() && TicksSince(startTick, TickCount()) < SplashHoldMs) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                QCoreApplication::processEvents();
            }
        }

        SetApplicationTitle("Quorvane Security System v3.0");
        if (goOn()) {
            mainForm = std::make_unique<TCorvaForm>(std::move(ownedHub), nullptr);
            mainForm->InstanceSlot = &slot;
            mainForm->ImagePreviewForm = dynamic_cast<TImagePreviewForm*>(imagePreview.get());
            if (mainForm->Corva)
                mainForm->Corva->FirstInstance = firstInstance;
        }
        if (mainForm) {
            mainForm->HelpWindow();
            otherForms.push_back(std::make_unique<THelpDeskForm>(mainForm->Utility));
            mainForm->HelpWindow()->AuthoringWindow();
        }
        if (mainForm && goOn()) {
            mainForm->FormCreate(mainForm.get());
            if (goOn())
                mainForm->Show();
        }
    } catch (const Exception& error) {
        hub->ReportError("WinMain", error.Message());
        if (!TerminationRequested())
            Dialogs().MessageBox(error.Message(), ProgramTitle, TMsgIcon::Error, TMsgButtons::Ok);
        return finish();
    }

    eventLoopRuns = true;
    if (goOn())
        application.exec();
    return finish();
}
