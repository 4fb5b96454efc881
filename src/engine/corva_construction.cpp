// The engine's construction and teardown, the keyboard-hook library, the error reporter and the
// accessors of this copy's records.
#include "engine/corva.h"

#include "alarmio/input_ports.h"
#include "alarmio/io_interface.h"
#include "alarmio/key_pad.h"
#include "alarmio/output_ports.h"
#include "alarmio/scheduler.h"
#include "alarmio/swipe_card.h"
#include "engine/alert_store.h"
#include "engine/corva_engine_link.h"
#include "engine/event_reader.h"
#include "runtime/settings_file.h"
#include "notify/email.h"
#include "notify/ftp.h"
#include "notify/run.h"
#include "notify/sms.h"
#include "notify/update_thread.h"
#include "platform/application_state.h"
#include "platform/atomic_file.h"
#include "platform/exception.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/keyboard_hook_host.h"
#include "remote/corva_web_server.h"
#include "remote/http_listener.h"
#include "remote/ipc_thread.h"
#include "remote/remote.h"
#include "runtime/system/cpu_usage.h"
#include "runtime/net/http_client.h"
#include "runtime/shared/inst_reg_data.h"
#include "runtime/shared/log.h"
#include "runtime/shared/mutex.h"
#include "runtime/shared/proc_reg_data.h"
#include "runtime/system/serial.h"
#include "runtime/system/system_control.h"
#include "runtime/utility.h"
#include "store/archive_index.h"
#include "store/event_database.h"
#include "store/event_log.h"
#include "store/images.h"
#include "store/player_thread.h"
#include "store/recorder.h"
#include "toolkit/dialog_service.h"
#include "toolkit/message_pump.h"
#include "toolkit/timer.h"
#include "video/camera.h"
#include "video/corva_image_list.h"

#include <dlfcn.h>
#include <mutex>

namespace {

constexpr const char* ConstructorName = "TCorvaForm::TCorva::TCorva";

std::mutex hookFileLock;
std::string hookFileOverride;

} // namespace

TCorvaForm::TCorva::TCorva(TCorvaForm* form)
{
    // Step 1, every field zero, null, false or empty, is the members' own initialisation.
    constructing_ = true;
    const bool built = Guarded(ConstructorName,
                               [this](const std::string& where, const std::string& message) {
                                   ReportError(where, message, false, false);
                               },
                               [&] { Construct(form); });
    constructing_ = false;
    // Like the form's own pointer to the engine, the link answers once construction returns, even
    // a failed one.
    if (Link)
        static_cast<TCorvaEngineLink&>(*Link).Built = true;
    if (!built) {
        // Reported first: once the application terminates, reports are only recorded.
        Failed_ = true;
        TerminateApplication();
    }
}

void TCorvaForm::TCorva::Construct(TCorvaForm* form)
{
    if (!form)
        throw Exception("Pointer to Quorvane main form is NULL");

    Form = form;
    Utility = Form->Utility;
    Log = Utility ? Utility->Log.get() : nullptr;
    if (!Utility)
        throw Exception("Pointer to Quorvane main form is NULL");
    // On the hub before the modules are made: their threads take the window's handle from it.
    Link = std::make_unique<TCorvaEngineLink>(*this);
    Utility->Engine = Link.get();

    SerialPorts = std::make_unique<TSerial>(Utility);
    Scheduler = std::make_unique<TScheduler>(Utility);
    EventLog = std::make_unique<TEventLog>(Utility, Utility->DataFolder + "Alert.log");
    Camera = std::make_unique<TCamera>(Utility);
    SMS = std::make_unique<TSMS>(Utility);
    Email = std::make_unique<TEmail>(Utility);
    Images = std::make_unique<TImages>(Utility);
    Recorder = std::make_unique<TRecorder>(Utility);
    FTP = std::make_unique<TFTP>(Utility);
    Run = std::make_unique<TRun>(Utility);
    InputPorts = std::make_unique<TInputPorts>(Utility);
    OutputPorts = std::make_unique<TOutputPorts>(Utility);
    SwipeCard = std::make_unique<TSwipeCard>(Utility);
    KeyPad = std::make_unique<TKeyPad>(Utility);
    Remote = std::make_unique<TRemote>(Utility);
    WebServer = std::make_unique<TCorvaWebServer>(Utility);
    IOInterface = std::make_unique<TIOInterface>(Utility);

    // Start-up made the lists; from here on the engine frees them.
    ProcRegData.reset(Utility->ProcRegData);
    InstRegData.reset(Utility->InstRegData);

    EventDatabase = std::make_unique<TEventDatabase>(Utility, Utility->DataFolder + EventDatabaseFileName);
    CameraMutex = std::make_unique<TMutex>(Utility, TUtility::MutexName("Camera"));
    TempMutex = std::make_unique<TMutex>(Utility, TUtility::MutexName("Temp"));
    ImageMutex = std::make_unique<TMutex>(Utility, TUtility::MutexName("Image"));
    MMSImageMutex = std::make_unique<TMutex>(Utility, TUtility::MutexName("MMSImage"));
    ImagesMutex = std::make_unique<TMutex>(Utility, TUtility::MutexName("Images"));
    ArchiveIndex = std::make_unique<TArchiveIndex>();
    AlertStore = std::make_unique<TAlertStore>(Utility);
    EventReader = std::make_unique<TEventReader>(Utility);
    TileMutex = std::make_unique<TMutex>(Utility, TUtility::MutexName("Tile"));

    SelectedCells.clear();
    CpuUsage = std::make_unique<TCpuUsage>();
    // The web server's answers (a client asking for large pictures many times a second) are not
    // the camera's load: counted in, they made "Adjust Frame Rate" slow the camera to a crawl.
    CpuUsage->OthersWork = [this] {
        return WebServer && WebServer->HttpServer ? WebServer->HttpServer->ProcessorNanoseconds() : 0;
    };
    MaxCpuUsage = 50.0;

    // Suspended, so that nothing runs before the configuration is read.
    const AppReceiverId window = Form->Handle();
    UpdateThread = std::make_unique<TThread<TUpdateThread>>(true, window);
    PlayerThread = std::make_unique<TThread<TPlayerThread>>(true, window);
    IPCThread = std::make_unique<TThread<TIPCThread>>(true, window);

    GridItems.clear();
    HookLibraryLoaded = false;
    KeyboardHooked = false;
    HookLibrary = nullptr;
    if (!LoadKeyboardHookDLL())
        throw Exception("Unable to load Keyboard Hook DLL");

    Pinned = false;
    CellSelecting = false;
    VideoStopped = true;
    VideoStarted = false;
    TempDriveLow = false;
    TileChanged = Stripped = ThumbnailMode = PaneFromThumbnail = false;
    ShowAllRequested = CloseAllRequested = ShutdownRequested = RebootDue = false;
    ShowAllFrames = true;
    NoActionEnabled = false;
    ThumbnailLeft = ThumbnailTop = ThumbnailWidth = ThumbnailHeight = -1;
    RestoreLeft = Form->Left();
    RestoreTop = Form->Top();
    ControlsLocked = false;
    TitleDragging = false;

    LinkSectionButtons();

    Running = FillingPages = Configuring = GridMode = PlayerMode = ContextHelp = false;
    SecurityLogMode = HelpAuthoring = AlertInProgress = ForcedTrigger = false;
    MotionSearch = MotionFound = Quiet = false;
    SMSFinished = EmailFinished = FTPFinished = false;
    Starting = true;
    TestsRunning = 0;
    CurrentSMSThread = nullptr;
    CurrentEmailThread = nullptr;
    CurrentFTPThread = nullptr;
    SMSThreadCount = EmailThreadCount = FTPThreadCount = 0;
    RefreshPending = false;
    LastAlert = TCorvaDateTime();
    MotionCount = SearchHitCount = 0;
    MotionColumn = MotionRow = -1;

    ImageBuffer = std::make_unique<TCorvaImageList>(
        [this](const std::string& where, const std::string& message) { ReportError(where, message); });
    // The frame size follows the rotation stage once the video pipeline is on the form; until
    // then the buffer keeps its own default size.

    ClearCameraFolder();

    ScrollPosition = 0;
    TitleScrollTimer = std::make_unique<TTimer>("TitleScrollTimer");
    TitleScrollTimer->SetEnabled(false);
    TitleScrollTimer->OnTimer = [this](TObject*) { ScrollTitle(); };

    // The program never creates the database: it is installed ready-made.
    DatabaseFile = Utility->DataFolder + EventDatabaseFileName;
    if (!IsRegularFile(DatabaseFile))
        throw Exception("Unable to locate Help system database.\r\nQuorvane Security System will now terminate.");
}

TCorvaForm::TCorva::~TCorva()
{
    // As the form's pointer to the engine is, the link is gone before the parts are freed.
    if (Utility && Link && Utility->Engine == Link.get())
        Utility->Engine = nullptr;
    // The hook calls into the library, so the library stays while a hook is left.
    if (KeyboardHooked)
        UnhookKeyboard();
    if ((HookLibraryLoaded || HookLibrary) && !KeyboardHooked)
        UnloadKeyboardHookDLL();

    // The alerts handed over are stored before anything they use goes.
    AlertStore.reset();
    // No read's result is shown on a window that goes.
    EventReader.reset();
    StopThread(UpdateThread);
    StopThread(PlayerThread);
    StopThread(IPCThread);
    DropWaitingNotices("the program ends");
    // The requests of a picture still being uploaded, which nobody will send now.
    while (!MMSRequests.empty())
        DropMMSRequests(MMSRequests.front().Upload, nullptr);

    SectionButtons.clear();
    GridItems.clear();

    // The "Data" mutex goes with the event database, whose connection closes with it.
    EventDatabase.reset();
    CameraMutex.reset();
    TempMutex.reset();
    ImageMutex.reset();
    MMSImageMutex.reset();
    ImagesMutex.reset();
    TileMutex.reset();

    SelectedCells.clear();
    CpuUsage.reset();

    Remote.reset();
    Camera.reset();
    Scheduler.reset();
    EventLog.reset();
    SMS.reset();
    Email.reset();
    Images.reset();
    Recorder.reset();
    FTP.reset();
    Run.reset();
    InputPorts.reset();
    OutputPorts.reset();
    SwipeCard.reset();
    KeyPad.reset();

    ImageBuffer.reset();
    SerialPorts.reset();
    WebServer.reset();
    IOInterface.reset();

    ProcRegData.reset();
    InstRegData.reset();

    TitleScrollTimer.reset();
}

// ---------------------------------------------------------------------------------------------
// Error reporter
// ---------------------------------------------------------------------------------------------

bool TCorvaForm::TCorva::ReportError(void* engine, const std::string& where, const std::string& message,
                                     bool offer, bool silent)
{
    auto* self = static_cast<TCorva*>(engine);
    return self ? self->ReportError(where, message, offer, silent) : false;
}

bool TCorvaForm::TCorva::ReportError(const std::string& where, const std::string& message, bool offer,
                                     bool silent)
{
    std::string shown;
    try {
        if (Utility)
            Utility->LastError = message;
        if (ApplicationTerminated())
            return true;
        // Messages can quote camera and gateway URLs; their passwords never reach the log or a box.
        shown = HideUrlCredentials(message);
        if (Log)
            Log->WriteRecord(where + ": " + shown);
        if (TestsRunning != 0)
            Dialogs().MessageBox(shown, where, TMsgIcon::Error, TMsgButtons::Ok);
        const bool switchOn = Utility && Utility->OfferErrorReports;
        if (!(switchOn ? !silent : offer))
            return true;
    } catch (...) {
        return false;
    }
    try {
        // Before the main form exists the question is a box of its own, above everything.
        const int answer = Dialogs().MessageBox(shown + "\r\n\r\nSend Error Information to the Quorvane Support Center?",
                                                where, TMsgIcon::Error, TMsgButtons::YesNo, constructing_);
        if (answer != idYes)
            return true;
        return Utility && Utility->SendErrorReport(where, message);
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

TProcRegData* TCorvaForm::TCorva::GetProcRegData() const
{
    return ProcRegData ? ProcRegData->OwnRecord : nullptr;
}

TInstRegData* TCorvaForm::TCorva::GetInstRegData() const
{
    return InstRegData ? InstRegData->OwnRecord : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Keyboard-hook library
// ---------------------------------------------------------------------------------------------

std::string TCorvaForm::TCorva::HookLibraryFile()
{
    {
        std::lock_guard guard(hookFileLock);
        if (!hookFileOverride.empty())
            return hookFileOverride;
    }
    return ProgramFolder() + "libRalvik.so";
}

void TCorvaForm::TCorva::SetHookLibraryFileForTesting(const std::string& path)
{
    std::lock_guard guard(hookFileLock);
    hookFileOverride = path;
}

bool TCorvaForm::TCorva::LoadKeyboardHookDLL()
{
    bool loaded = false;
    GuardedReport("TCorvaForm::TCorva::LoadKeyboardHookDLL", [&] {
        if (HookLibraryLoaded || HookLibrary) {
            loaded = true;
            return;
        }
        // By absolute path only: the library runs inside the program.
        HookLibrary = dlopen(HookLibraryFile().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!HookLibrary)
            return;
        InstallHook = reinterpret_cast<THookInstall>(dlsym(HookLibrary, "_InstallKeyboardHook"));
        RemoveHook = reinterpret_cast<THookRemove>(dlsym(HookLibrary, "_RemoveKeyboardHook"));
        if (!InstallHook || !RemoveHook) {
            dlclose(HookLibrary);
            HookLibrary = nullptr;
            InstallHook = nullptr;
            RemoveHook = nullptr;
            throw Exception("Could Not Load Keyboard Hook Library");
        }
        HookLibraryLoaded = true;
        loaded = true;
    });
    return loaded;
}

bool TCorvaForm::TCorva::UnloadKeyboardHookDLL()
{
    return GuardedReport("TCorvaForm::TCorva::UnloadKeyboardHookDLL", [&] {
        if (!HookLibraryLoaded && !HookLibrary)
            return;
        if (!HookLibrary)
            throw Exception("Could Not Unload Hook Library");
        if (dlclose(HookLibrary) != 0)
            throw Exception("Could Not Unload Keyboard Hook Library");
        HookLibraryLoaded = false;
        HookLibrary = nullptr;
        InstallHook = nullptr;
        RemoveHook = nullptr;
    });
}

bool TCorvaForm::TCorva::HookKeyboard()
{
    bool hooked = false;
    GuardedReport("TCorvaForm::TCorva::HookKeyboard", [&] {
        if (!KeyboardHooked) {
            if (!InstallHook)
                throw Exception("Keyboard Hook Library not loaded");
            // The plug-in opens the devices named now, so an edited list takes effect at the
            // next install. No page shows the key; the file is its only source.
            const std::vector<std::string> refused = SetKeyboardHookDevices(
                IniFile.empty() ? std::string() : ::IniFile(IniFile).ReadString("General", KeyboardDevicesKey, ""));
            for (const std::string& path : refused)
                if (Log)
                    Log->WriteErrorRecord("Keyboard Devices: " + path + " is not an input device and is not read");
            KeyboardHooked = InstallHook(Form ? Form->Handle() : 0);
        }
        hooked = KeyboardHooked;
    });
    return hooked;
}

bool TCorvaForm::TCorva::UnhookKeyboard()
{
    bool unhooked = false;
    GuardedReport("TCorvaForm::TCorva::UnhookKeyboard", [&] {
        if (KeyboardHooked) {
            if (!RemoveHook)
                throw Exception("Keyboard Hook Library not loaded");
            KeyboardHooked = !RemoveHook();
        }
        unhooked = !KeyboardHooked;
    });
    return unhooked;
}

bool TCorvaForm::TCorva::HookKeyboardWhenInUse(bool settingsRead)
{
    const auto inUse = [](const auto& settings) { return settings.Enable && !settings.Codes.empty(); };
    const bool cards = SwipeCard && SwipeCard->Configuration && inUse(*SwipeCard->Configuration);
    const bool keys = KeyPad && KeyPad->Configuration && inUse(*KeyPad->Configuration);
    if (settingsRead && (cards || keys))
        return HookKeyboard();
    return UnhookKeyboard();
}

// ---------------------------------------------------------------------------------------------
// What the engine takes from the main form
// ---------------------------------------------------------------------------------------------

void TCorvaForm::TCorva::LinkSectionButtons()
{
    CurrentSectionButton = Form->StatusButton;
    SectionButtons = {Form->StatusButton, Form->OtherButton, Form->SensorButton, Form->ModulesButton,
                      Form->ActionsButton};
    // Each section opens its first page; the pane starts on the status page.
    Form->StatusButton->DefaultPageButton = Form->ConfigStatusButton;
    Form->OtherButton->DefaultPageButton = Form->ConfigOtherButton;
    Form->SensorButton->DefaultPageButton = Form->ConfigCameraButton;
    Form->ModulesButton->DefaultPageButton = Form->ConfigSchedulerButton;
    Form->ActionsButton->DefaultPageButton = Form->ConfigImagesButton;
    Form->SelectedPageButton = Form->ConfigStatusButton;
}

