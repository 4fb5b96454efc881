// The engine on its main form over a real event database in a private data folder, for the
// modules that write through the engine (the alert store, the recorder, the archive settings).
// Reports are captured; every box is refused by the suite's dialog service.
#pragma once

#include "store_fixture.h"

#include "event_reads.h"

#include "engine/corva.h"
#include "platform/application_state.h"
#include "platform/date_time.h"
#include "store/event_log.h"
#include "toolkit/list_view.h"

#include <filesystem>
#include <memory>

namespace storetest {

class StoreEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TMutex::SetTimingForTesting(2000, 20);
        SetApplicationTerminated(false);
        MakeEventDatabase(Data(EventDatabaseFileName));
        std::filesystem::create_directories(Data("WWW/images"));
        qvtest::WriteFile(Data("WWW/images/noimage.jpg"), "placeholder");
        unsetenv("QV_HOOK_STANDIN_LOG");
        TCorvaForm::TCorva::SetHookLibraryFileForTesting(QV_HOOK_STANDIN);
        hub = std::make_unique<TUtility>();
        form = std::make_unique<TCorvaForm>();
        form->Utility = hub.get();
        hub->MainForm = form.get();
        form->Corva = std::make_unique<TCorvaForm::TCorva>(form.get());
        engine = form->Corva.get();
        ASSERT_FALSE(engine->Failed());
        hub->ErrorCallback = &hubtest::Reports::Capture;
        hub->ErrorData = &reports;
    }

    void TearDown() override
    {
        if (form) {
            FreeSecurityLogRecords(*form->CameraAlertList);
            form->Corva.reset();
        }
        form.reset();
        hub.reset();
        TCorvaForm::TCorva::SetHookLibraryFileForTesting("");
        SetClockForTesting({});
        SetApplicationTerminated(false);
        TMutex::SetTimingForTesting(0, 0);
    }

    // Lets the window take what the event reader read for the lists the test asked.
    void WaitForReads() { ASSERT_TRUE(qvtest::WaitForEventReads(*engine)); }

    std::string Data(const std::string& name) const { return folders.data.File(name); }
    std::string DatabasePath() const { return Data(EventDatabaseFileName); }
    // The messages reported under where.
    std::vector<std::string> ReportsOf(const std::string& where)
    {
        std::vector<std::string> found;
        for (const auto& [w, m] : reports.Items())
            if (w == where)
                found.push_back(m);
        return found;
    }
    // The whole status text (a wide one scrolls through the caption).
    std::string Status() const { return form->StatusLabel->Hint(); }

    hubtest::Folders folders;
    hubtest::Reports reports;
    std::unique_ptr<TUtility> hub;
    std::unique_ptr<TCorvaForm> form;
    TCorvaForm::TCorva* engine = nullptr;
};

// A moment of local time.
inline TDateTime At(int year, int month, int day, int hour, int minute, int second = 0, int ms = 0)
{
    return EncodeDate(year, month, day).Val + EncodeTime(hour, minute, second, ms).Val;
}

} // namespace storetest
