// The store modules without the window: what they ask of the engine goes through its link, here a
// stand-in that records the calls.
#include "recording_engine_link.h"
#include "runtime/hub_fixture.h"
#include "runtime/utility.h"
#include "store/images.h"
#include "store/recorder.h"
#include "test_support.h"
#include "toolkit/virtual_keys.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class ModuleEngineLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hub = std::make_unique<TUtility>();
        hub->ErrorCallback = &hubtest::Reports::Capture;
        hub->ErrorData = &reports;
        // The settings file lies in the fixture's own data folder; a module told to read from no
        // file falls back to this path.
        engine.File = folders.data.File("Quorvane.ini");
        hub->Engine = &engine;
    }

    hubtest::Folders folders;
    hubtest::Reports reports;
    qvtest::RecordingEngineLink engine;
    // Declared last so that it is destroyed first: the hub holds plain pointers to the reports and
    // the engine above, which must outlive it.
    std::unique_ptr<TUtility> hub;
};

TEST_F(ModuleEngineLinkTest, TheHotKeysSwitchTheirSettingAndShowItThroughTheEngine)
{
    TImages images(hub.get());
    TRecorder recorder(hub.get());
    struct Case
    {
        const char* name;
        TCorvaModule* module;
        unsigned short key;
        const bool* setting;
        std::vector<std::string> calls;
    };
    // F1 + 7 is F8 and F1 + 8 is F9. The expected calls are in order: the module's page is shown,
    // then its indicator is refreshed, then the status text is set.
    const Case cases[] = {
        {"F8 archive", &images, static_cast<unsigned short>(vk::F1 + 7), &images.Configuration->SaveImages,
         {"page 0", "indicator 0", "status Save ON 5"}},
        {"F9 recorder", &recorder, static_cast<unsigned short>(vk::F1 + 8), &recorder.Configuration->RecordImages,
         {"page 1", "recorder on", "status Record ON 5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.Calls.clear();
        // F1 + 2 is F3, which neither module takes: it must be refused without a call to the
        // engine.
        unsigned short other = vk::F1 + 2;
        EXPECT_FALSE(c.module->ParseHotKeys(other, TShiftState()));
        EXPECT_TRUE(engine.Calls.empty());
        unsigned short key = c.key;
        EXPECT_TRUE(c.module->ParseHotKeys(key, TShiftState()));
        EXPECT_TRUE(*c.setting);
        EXPECT_EQ(engine.Calls, c.calls);
    }
    // Switching recording on by its key also leaves a new sequence asked for.
    EXPECT_TRUE(recorder.Configuration->NewSequence);
    EXPECT_TRUE(reports.Items().empty());
}

TEST_F(ModuleEngineLinkTest, ReadingWithoutAFileTakesTheEnginesAndRefreshesItsIndicators)
{
    qvtest::WriteFile(engine.File, "[Images]\r\nSave Images=1\r\n[Recorder]\r\nRecord Images=1\r\n");
    TImages images(hub.get());
    TRecorder recorder(hub.get());
    ASSERT_TRUE(images.Configuration->ReadFromIniFile(nullptr));
    ASSERT_TRUE(recorder.Configuration->ReadFromIniFile(nullptr));
    EXPECT_TRUE(images.Configuration->SaveImages);
    EXPECT_TRUE(recorder.Configuration->RecordImages);
    // Unlike a hot key, reading the settings turns no page and sets no status text; only the
    // indicators follow.
    EXPECT_EQ(engine.Calls, (std::vector<std::string>{"indicator 0", "recorder on"}));
}

TEST_F(ModuleEngineLinkTest, WithoutAnEngineTheSettingsRefuseAndSaySo)
{
    // Cleared before the module is built, so that the read finds no engine to take a file from: it
    // returns false and leaves exactly one report.
    hub->Engine = nullptr;
    TImages images(hub.get());
    EXPECT_FALSE(images.Configuration->ReadFromIniFile(nullptr));
    const auto items = reports.Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].first, "TImages::TConfiguration::ReadFromIniFile");
    EXPECT_EQ(items[0].second, "Pointer to Quorvane main form is NULL");
    EXPECT_TRUE(engine.Calls.empty());
}

} // namespace
