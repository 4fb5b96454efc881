// An engine on a main form, in private data and lock folders: the database file, the placeholder
// image and the hook library stand-in in place unless a test takes one away, every box scripted,
// and the construction and destruction of the engine's parts recorded in order.
#pragma once

#include "engine/corva.h"
#include "runtime/lifetime_record.h"
#include "platform/application_state.h"
#include "runtime/hub_fixture.h"
#include "runtime/shared/mutex.h"
#include "runtime/threads/qv_thread.h"
#include "runtime/utility.h"
#include "test_support.h"
#include "toolkit/dialog_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace enginetest {

// "+TName" for a construction, "-TName" for a destruction.
struct Lifetimes
{
    std::vector<std::string> events;

    static void Observe(void* data, const char* name, bool created)
    {
        static_cast<Lifetimes*>(data)->events.push_back((created ? "+" : "-") + std::string(name));
    }
    std::vector<std::string> Made() const { return Filter('+'); }
    std::vector<std::string> Freed() const { return Filter('-'); }

private:
    std::vector<std::string> Filter(char sign) const
    {
        std::vector<std::string> names;
        for (const std::string& event : events)
            if (event[0] == sign)
                names.push_back(event.substr(1));
        return names;
    }
};

inline const std::string PlaceholderBytes = "placeholder jpeg bytes";

class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TMutex::SetTimingForTesting(2000, 20);
        SetApplicationTerminated(false);
        qvtest::WriteFile(folders.data.File("Quorvane.dat"), "installed database");
        std::filesystem::create_directories(folders.data.File("WWW/images"));
        qvtest::WriteFile(folders.data.File("WWW/images/noimage.jpg"), PlaceholderBytes);
        setenv("QV_HOOK_STANDIN_LOG", hookLog.c_str(), 1);
        unsetenv("QV_HOOK_STANDIN_REFUSE");
        TCorvaForm::TCorva::SetHookLibraryFileForTesting(QV_HOOK_STANDIN);
        hub = std::make_unique<TUtility>();
        form = std::make_unique<TCorvaForm>();
        form->Utility = hub.get();
        hub->MainForm = form.get();
        TLifetimeRecord::SetObserver(&Lifetimes::Observe, &lifetimes);
    }

    void TearDown() override
    {
        FreeEngine();
        TLifetimeRecord::SetObserver(nullptr, nullptr);
        form.reset();
        hub.reset();
        TCorvaForm::TCorva::SetHookLibraryFileForTesting("");
        unsetenv("QV_HOOK_STANDIN_LOG");
        SetApplicationTerminated(false);
        TMutex::SetTimingForTesting(0, 0);
        EXPECT_TRUE(dialogs->UnexpectedCalls().empty()) << dialogs->UnexpectedCalls().front();
    }

    // Builds the engine as the main form does: the form owns it, and its reporter becomes the
    // hub's callback.
    void Build()
    {
        form->Corva = std::make_unique<TCorvaForm::TCorva>(form.get());
        engine = form->Corva.get();
        hub->ErrorCallback = &TCorvaForm::TCorva::ReportError;
        hub->ErrorData = engine;
    }
    // The teardown, as the main form's destructor runs it.
    void FreeEngine()
    {
        if (form)
            form->Corva.reset();
        engine = nullptr;
        hub->ErrorCallback = &TUtility::DefaultErrorHandler;
        hub->ErrorData = hub.get();
    }

    std::string LogText() const { return qvtest::ReadFile(folders.data.File("Quorvane.log")); }
    std::string HookEvents() const { return qvtest::ReadFile(hookLog); }
    std::string OwnTriggerImage() const
    {
        return folders.data.File("WWW/images/camera/" + std::to_string(getpid()) + "T.jpg");
    }

    hubtest::Folders folders;
    TScriptedDialogs* dialogs = new TScriptedDialogs;
    TScopedDialogs scopedDialogs{std::unique_ptr<TDialogService>(dialogs)};
    std::string hookLog = folders.data.File("hook-events.txt");
    Lifetimes lifetimes;
    std::unique_ptr<TUtility> hub;
    std::unique_ptr<TCorvaForm> form;
    TCorvaForm::TCorva* engine = nullptr;  // form->Corva
};

// Where the engine keeps each kind of action thread: the newest one's place and the count.
struct TActionPlace
{
    std::int32_t kind;
    TQVThread* TCorvaForm::TCorva::*place;
    int TCorvaForm::TCorva::*count;
};
inline const TActionPlace ActionPlaces[] = {
    {tkEmail, &TCorvaForm::TCorva::CurrentEmailThread, &TCorvaForm::TCorva::EmailThreadCount},
    {tkFTP, &TCorvaForm::TCorva::CurrentFTPThread, &TCorvaForm::TCorva::FTPThreadCount},
    {tkSMS, &TCorvaForm::TCorva::CurrentSMSThread, &TCorvaForm::TCorva::SMSThreadCount},
};

} // namespace enginetest
