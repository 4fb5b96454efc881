// Entry point of the surveillance program: claims an instance slot, shows the splash, builds the
// windows and the engine, and runs the message loop.
#include "build_version.h"
#include "engine/corva.h"
#include "engine/instance_slots.h"
#include "platform/application_state.h"
#include "platform/exception.h"
#include "platform/folders.h"
#include "runtime/http_client.h"
#include "runtime/log.h"
#include "runtime/system_control.h"
#include "runtime/utility.h"
#include "store/event_database.h"
#include "toolkit/dialog_service.h"
#include "toolkit/label.h"
#include "toolkit/window_helpers.h"
#include "ui/windows/about_form.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace {

const char* const ProgramTitle = "Quorvane Security System";

std::uint32_t TickCount()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// A window whose own code has not been written yet: created in its place in the order, never shown.
std::unique_ptr<TForm> PlainForm(const char* name)
{
    return std::make_unique<TForm>(nullptr, name, ProgramTitle);
}

// The main window's creation: the engine, its reporter on the hub and the start-up sequence. A
// failure is reported and ends the program once the loop would start.
void CreateMainForm(TCorvaForm& form, TUtility& hub, TAboutForm& splash, bool firstInstance)
{
    form.Corva = std::make_unique<TCorvaForm::TCorva>(&form);
    TCorvaForm::TCorva& engine = *form.Corva;
    hub.ErrorCallback = &TCorvaForm::TCorva::ReportError;
    hub.ErrorData = &engine;
    engine.FirstInstance = firstInstance;
    splash.StatusPanel->SetCaption("Starting Quorvane Security System...");
    splash.BringToFront();
    QCoreApplication::processEvents();
    if (engine.Failed())
        return;
    if (!engine.Startup()) {
        engine.ReportError("TCorvaForm::FormCreate", "Unable to Initialise Quorvane Security System.");
        TerminateApplication();
        return;
    }
    form.Show();
    // The first tick of the main window turns the splash into the About box.
    QTimer::singleShot(1000, form.Widget(), [&splash] {
        splash.SysCloseButton->SetVisible(true);
        splash.Hide();
    });
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Quorvane %s\n", QV_BUILD_VERSION);
            return 0;
        }
    }
    // The HTTP library is set up once, before any thread of the program starts.
    HttpGlobalInit();

    QApplication application(argc, argv);
    SetProgramFont();
    SetApplicationTitle(ProgramTitle);
    auto hub = std::make_unique<TUtility>();
    const std::uint32_t startTick = TickCount();

    std::unique_ptr<TAboutForm> splash;
    std::unique_ptr<TForm> imagePreview;
    std::unique_ptr<TCorvaForm> mainForm;
    std::vector<std::unique_ptr<TForm>> otherForms;
    bool claimed = false;
    try {
        TCursorGuard busy;
        bool firstInstance = false;
        claimed = InitialiseInstances(*hub, firstInstance);
        if (!claimed)
            throw Exception("Unable to Initialise Instances");

        // A first start finds no event database in its data folder: the shipped one is copied in.
        std::string error;
        if (!InstallEventDatabase(hub->DataFolder, ProgramFolder(), error))
            hub->Log->WriteErrorRecord(error);

        splash = std::make_unique<TAboutForm>(hub.get());
        imagePreview = PlainForm("ImagePreviewForm");
        splash->Show();
        splash->Widget()->repaint();
        QCoreApplication::processEvents();

        if (hub->ProcessCount == 1) {
            while (!ApplicationTerminated() && TicksSince(startTick, TickCount()) < SplashHoldMs) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                QCoreApplication::processEvents();
            }
        }

        SetApplicationTitle("Quorvane Security System v3.0");
        mainForm = std::make_unique<TCorvaForm>();
        mainForm->Utility = hub.get();
        hub->MainForm = mainForm.get();
        if (!ApplicationTerminated())
            CreateMainForm(*mainForm, *hub, *splash, firstInstance);
        for (const char* name : {"HelpDeskForm", "HelpForm", "SelectFolderForm", "ScreenShotForm"})
            otherForms.push_back(PlainForm(name));
    } catch (const Exception& error) {
        hub->ReportError("WinMain", error.Message());
        Dialogs().MessageBox(error.Message(), ProgramTitle, TMsgIcon::Error, TMsgButtons::Ok);
        return 0;
    }

    if (!ApplicationTerminated())
        application.exec();

    if (claimed)
        ReleaseInstanceSlot(*hub);
    otherForms.clear();
    mainForm.reset();
    hub->ErrorCallback = &TUtility::DefaultErrorHandler;
    hub->ErrorData = hub.get();
    imagePreview.reset();
    splash.reset();
    return 0;
}
