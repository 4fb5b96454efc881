// Building and tearing down the engine: the order of its parts, its state after construction,
// and construction failures that end the program while the teardown frees only what exists.
#include "engine_fixture.h"

#include "alarmio/key_pad.h"
#include "alarmio/scheduler.h"
#include "alarmio/swipe_card.h"
#include "notify/update_thread.h"
#include "remote/ipc_thread.h"
#include "remote/remote.h"
#include "runtime/shared/inst_reg_data.h"
#include "runtime/shared/log.h"
#include "runtime/shared/proc_reg_data.h"
#include "store/player_thread.h"
#include "toolkit/timer.h"
#include "video/corva_image_list.h"

#include <cstdio>

namespace {

using enginetest::EngineTest;

// The parts in the order the engine makes them (a module's own thread right after its module)...
const std::vector<std::string> MadeInOrder = {
    "TScheduler", "TSchedulerThread", "TEventLog", "TCamera", "TSMS", "TEmail", "TImages",
    "TRecorder", "TFTP", "TRun", "TInputPorts", "TOutputPorts", "TSwipeCard", "TKeyPad", "TRemote",
    "TRemoteThread", "TCorvaWebServer", "TIOInterface", "TUpdateThread", "TPlayerThread", "TIPCThread",
};
// ...and frees them: threads first, then the modules from the remote control on, the web server
// and the I/O board last.
const std::vector<std::string> FreedInOrder = {
    "TUpdateThread", "TPlayerThread", "TIPCThread", "TRemoteThread", "TRemote", "TCamera",
    "TSchedulerThread", "TScheduler", "TEventLog", "TSMS", "TEmail", "TImages", "TRecorder", "TFTP",
    "TRun", "TInputPorts", "TOutputPorts", "TSwipeCard", "TKeyPad", "TCorvaWebServer", "TIOInterface",
};

TEST_F(EngineTest, BuildsItsPartsInOrderAndFreesThemInTheTeardownOrder)
{
    Build();
    ASSERT_FALSE(engine->Failed());
    EXPECT_EQ(lifetimes.Made(), MadeInOrder);
    EXPECT_TRUE(lifetimes.Freed().empty());

    FreeEngine();
    EXPECT_EQ(lifetimes.Freed(), FreedInOrder);
    EXPECT_FALSE(ApplicationTerminated());
}

TEST_F(EngineTest, TheMainFormFreesItsEngine)
{
    Build();
    ASSERT_FALSE(engine->Failed());
    engine = nullptr;
    hub->MainForm = nullptr;
    form.reset();
    EXPECT_EQ(lifetimes.Freed(), FreedInOrder);
    EXPECT_EQ(HookEvents(), "unload\n");
}

TEST_F(EngineTest, AfterConstructionNoThreadHasRunAndTheRunTimeStateIsAtRest)
{
    Build();
    ASSERT_FALSE(engine->Failed());

    // Created suspended: nothing runs before start-up has read the configuration.
    const std::vector<std::pair<const char*, ThreadBase*>> threads = {
        {"update", engine->UpdateThread.get()},
        {"player", engine->PlayerThread.get()},
        {"instance status", engine->IPCThread.get()},
        {"scheduler", engine->Scheduler->Configuration->SchedulerThread.get()},
        {"remote control", engine->Remote->RemoteThread.get()},
    };
    for (const auto& [name, thread] : threads) {
        ASSERT_NE(thread, nullptr) << name;
        EXPECT_FALSE(thread->Started()) << name;
        EXPECT_TRUE(thread->Suspended()) << name;
    }

    EXPECT_TRUE(engine->Starting);
    EXPECT_FALSE(engine->Running);
    EXPECT_TRUE(engine->VideoStopped);
    EXPECT_FALSE(engine->VideoStarted);
    EXPECT_TRUE(engine->ShowAllFrames);
    EXPECT_EQ(engine->MaxCpuUsage, 50.0);
    EXPECT_EQ(engine->MotionColumn, -1);
    EXPECT_EQ(engine->MotionRow, -1);
    EXPECT_EQ(engine->ThumbnailLeft, -1);
    EXPECT_EQ(engine->ThumbnailHeight, -1);
    EXPECT_EQ(engine->RestoreLeft, form->Left());
    EXPECT_EQ(engine->RestoreTop, form->Top());
    EXPECT_EQ(engine->DatabaseFile, folders.data.File("Quorvane.dat"));
    EXPECT_FALSE(engine->TitleScrollTimer->Enabled());
    EXPECT_TRUE(engine->HookLibraryLoaded);
    EXPECT_FALSE(engine->KeyboardHooked);
    EXPECT_EQ(HookEvents(), "");  // loaded, not hooked
}

TEST_F(EngineTest, TeardownStopsThreadsThatRun)
{
    Build();
    ASSERT_FALSE(engine->Failed());
    // As start-up leaves them: resumed until no hold is left.
    for (ThreadBase* thread : {static_cast<ThreadBase*>(engine->UpdateThread.get()),
                               static_cast<ThreadBase*>(engine->PlayerThread.get()),
                               static_cast<ThreadBase*>(engine->IPCThread.get())}) {
        while (thread->Suspended())
            thread->Resume();
        EXPECT_TRUE(thread->Started());
    }
    FreeEngine();
    EXPECT_EQ(lifetimes.Freed(), FreedInOrder);
}

TEST_F(EngineTest, StoppingAThreadEndsAndFreesIt)
{
    Build();
    ASSERT_FALSE(engine->Failed());
    EXPECT_TRUE(engine->StopThread(static_cast<TQVThread*>(nullptr)));

    engine->UpdateThread->Resume();
    EXPECT_TRUE(engine->StopThread(engine->UpdateThread));
    EXPECT_EQ(engine->UpdateThread, nullptr);
    // A thread that never ran counts as ended.
    EXPECT_TRUE(engine->StopThread(engine->PlayerThread));
    const std::vector<std::string> freed = {"TUpdateThread", "TPlayerThread"};
    EXPECT_EQ(lifetimes.Freed(), freed);
}

TEST_F(EngineTest, SectionButtonsAreTheFiveCategoryButtonsInOrder)
{
    Build();
    ASSERT_FALSE(engine->Failed());

    const std::vector<TControl*> expected = {form->StatusButton, form->OtherButton, form->SensorButton,
                                             form->ModulesButton, form->ActionsButton};
    EXPECT_EQ(engine->SectionButtons, expected);
    const std::vector<THeaderButton*> categories = form->CategoryButtons();
    EXPECT_EQ(std::vector<TControl*>(categories.begin(), categories.end()), expected);
    EXPECT_EQ(engine->CurrentSectionButton, form->StatusButton);

    // Each section opens its first page; the pane starts on the status page.
    EXPECT_EQ(form->StatusButton->DefaultPageButton, form->ConfigStatusButton);
    EXPECT_EQ(form->OtherButton->DefaultPageButton, form->ConfigOtherButton);
    EXPECT_EQ(form->SensorButton->DefaultPageButton, form->ConfigCameraButton);
    EXPECT_EQ(form->ModulesButton->DefaultPageButton, form->ConfigSchedulerButton);
    EXPECT_EQ(form->ActionsButton->DefaultPageButton, form->ConfigImagesButton);
    EXPECT_EQ(form->SelectedPageButton, form->ConfigStatusButton);
}

TEST_F(EngineTest, ThePlaceholderStandsInForThisProcesssTriggerImage)
{
    Build();
    ASSERT_FALSE(engine->Failed());
    EXPECT_EQ(qvtest::ReadFile(OwnTriggerImage()), enginetest::PlaceholderBytes);
    EXPECT_EQ(engine->TriggerImageCaption, "Image Unavailable");
}

TEST_F(EngineTest, TheRecordListsAreTakenOverAndGiveThisProcesssRecords)
{
    // Start-up makes the lists on the main thread's hub before the main form.
    auto processes = std::make_unique<TProcRegDataList>(hub.get());
    auto instances = std::make_unique<TInstRegDataList>(hub.get());
    hub->ProcRegData = processes.get();
    hub->InstRegData = instances.get();
    TProcRegData* ownProcess = processes->OwnRecord;
    TInstRegData* ownInstance = instances->OwnRecord;
    processes.release();
    instances.release();

    Build();
    ASSERT_FALSE(engine->Failed());
    EXPECT_EQ(engine->GetProcRegData(), ownProcess);
    EXPECT_EQ(engine->GetInstRegData(), ownInstance);
    ASSERT_NE(ownProcess, nullptr);
    EXPECT_EQ(ownProcess->RegData->ProcessId, getpid());
    // The engine frees them; the sanitizer would report them otherwise.
}

TEST_F(EngineTest, WithoutRecordListsTheAccessorsGiveNull)
{
    hub->ProcRegData = nullptr;
    hub->InstRegData = nullptr;
    Build();
    EXPECT_EQ(engine->GetProcRegData(), nullptr);
    EXPECT_EQ(engine->GetInstRegData(), nullptr);
}

// A failing step ends the program: its report reaches the log (the error-report switch is still
// off, so nothing is asked), the steps after it are not run, and the teardown frees what exists.
struct FailureCase
{
    const char* name;
    const char* hookLibrary;  // null: the stand-in with both exports
    bool removeDatabase;
    std::vector<std::string> logLines;
    bool builtToTheEnd;  // the frame buffer, the camera folder and the timer exist
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}


class ConstructionFailure : public EngineTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(ConstructionFailure, ReportsEndsTheProgramAndTearsDownWhatWasBuilt)
{
    const FailureCase& c = GetParam();
    if (c.hookLibrary)
        TCorvaForm::TCorva::SetHookLibraryFileForTesting(c.hookLibrary);
    if (c.removeDatabase) {
        ASSERT_EQ(std::remove(folders.data.File("Quorvane.dat").c_str()), 0);
    }

    Build();
    EXPECT_TRUE(engine->Failed());
    EXPECT_TRUE(ApplicationTerminated());
    const std::string log = LogText();
    std::size_t at = 0;
    for (const std::string& line : c.logLines) {
        const std::size_t found = log.find(" - " + line + "\r\n", at);
        EXPECT_NE(found, std::string::npos) << line << "\nin:\n" << log;
        at = found == std::string::npos ? at : found;
    }
    EXPECT_EQ(lifetimes.Made(), MadeInOrder);
    EXPECT_EQ(engine->ImageBuffer != nullptr, c.builtToTheEnd);
    EXPECT_EQ(engine->TitleScrollTimer != nullptr, c.builtToTheEnd);
    EXPECT_EQ(qvtest::ReadFile(OwnTriggerImage()).empty(), !c.builtToTheEnd);
    EXPECT_EQ(engine->SectionButtons.empty(), !c.builtToTheEnd);

    FreeEngine();
    EXPECT_EQ(lifetimes.Freed(), FreedInOrder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConstructionFailure,
    ::testing::Values(
        FailureCase{"MissingDatabase", nullptr, true,
                    {"TCorvaForm::TCorva::TCorva: Unable to locate Help system database. Quorvane Security "
                     "System will now terminate."},
                    true},
        // Reported once, by the constructor.
        FailureCase{"MissingHookLibrary", "/nonexistent/libRalvik.so", false,
                    {"TCorvaForm::TCorva::TCorva: Unable to load Keyboard Hook DLL"}, false},
        // The loader's own report first, then the constructor's.
        FailureCase{"HookLibraryWithoutRemoveExport", QV_HOOK_STANDIN_NO_REMOVE, false,
                    {"TCorvaForm::TCorva::LoadKeyboardHookDLL: Could Not Load Keyboard Hook Library",
                     "TCorvaForm::TCorva::TCorva: Unable to load Keyboard Hook DLL"},
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, AMissingLibraryFileIsReportedOnlyByTheConstructor)
{
    TCorvaForm::TCorva::SetHookLibraryFileForTesting("/nonexistent/libRalvik.so");
    Build();
    const std::string log = LogText();
    EXPECT_EQ(log.find("Keyboard Hook"), log.rfind("Keyboard Hook")) << log;
}

TEST_F(EngineTest, ALibraryWithoutBothExportsIsFreedAtOnce)
{
    TCorvaForm::TCorva::SetHookLibraryFileForTesting(QV_HOOK_STANDIN_NO_REMOVE);
    Build();
    EXPECT_FALSE(engine->HookLibraryLoaded);
    EXPECT_EQ(engine->HookLibrary, nullptr);
    EXPECT_EQ(HookEvents(), "unload\n");
    FreeEngine();
    EXPECT_EQ(HookEvents(), "unload\n");
}

TEST_F(EngineTest, ANullFormBuildsNothingAndTearsDownSafely)
{
    form->Corva = std::make_unique<TCorvaForm::TCorva>(nullptr);
    engine = form->Corva.get();
    EXPECT_TRUE(engine->Failed());
    EXPECT_TRUE(ApplicationTerminated());
    EXPECT_EQ(engine->Utility, nullptr);
    FreeEngine();
    EXPECT_TRUE(lifetimes.events.empty());
}

TEST_F(EngineTest, ADuringConstructionQuestionIsABoxOfItsOwn)
{
    // With the error-report switch on, the report asks; the main form is not there yet.
    hub->OfferErrorReports = true;
    TCorvaForm::TCorva::SetHookLibraryFileForTesting("/nonexistent/libRalvik.so");
    dialogs->ExpectMessageBox(idNo, "Unable to load Keyboard Hook DLL");
    Build();
    const std::vector<TDialogCall> calls = dialogs->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Text,
              "Unable to load Keyboard Hook DLL\r\n\r\nSend Error Information to the Quorvane Support Center?");
    EXPECT_EQ(calls[0].Caption, "TCorvaForm::TCorva::TCorva");
    EXPECT_TRUE(calls[0].OnTop);
}

} // namespace
