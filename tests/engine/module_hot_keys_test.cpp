// The modules' hot keys: each module answers its own function key by switching its setting, and
// no other key; a module with no key of its own answers none.
#include "engine_fixture.h"

#include "alarmio/input_ports.h"
#include "alarmio/key_pad.h"
#include "alarmio/output_ports.h"
#include "alarmio/scheduler.h"
#include "alarmio/swipe_card.h"
#include "notify/email.h"
#include "notify/ftp.h"
#include "notify/run.h"
#include "notify/sms.h"
#include "platform/ini_file.h"
#include "remote/remote.h"
#include "store/images.h"
#include "store/recorder.h"
#include "toolkit/virtual_keys.h"
#include "video/camera.h"

#include <functional>

namespace {

using enginetest::EngineTest;
using TCorva = TCorvaForm::TCorva;

// One row describes one module, and the parametrised tests below run once for each row. The row
// holds functions instead of pointers because the table is filled before any engine exists; a test
// calls Build first and then resolves the row against its own engine. One test sends keys to the
// module and watches the setting, the other carries the setting through the INI file in both
// directions. The plain tests at the end cover a null INI object, the recorder's new sequence and
// the scheduler's held thread.
struct HotKeyCase
{
    const char* name;
    int key;  // 0: the module has no key
    std::function<TCorvaModule*(TCorva&)> module;
    std::function<bool&(TCorva&)> setting;
    std::function<bool(TCorva&, IniFile*, bool reading)> io;  // the settings' INI read or write
    const char* section;
    const char* iniKey;
};

// The module is given as a pointer to a member of the engine, so one template serves configuration
// types that share only the names of their two INI methods. The returned function picks the read
// or the write by its last argument and passes on the result.
template <auto Module>
std::function<bool(TCorva&, IniFile*, bool)> SettingsIo()
{
    return [](TCorva& engine, IniFile* ini, bool reading) {
        auto& settings = *(engine.*Module)->Configuration;
        return reading ? settings.ReadFromIniFile(ini) : settings.WriteToIniFile(ini);
    };
}

// googletest finds this overload through the argument's type and uses it when it prints a
// parameter. Without it, a failing case would be shown as raw bytes.
void PrintTo(const HotKeyCase& c, std::ostream* out)
{
    *out << c.name;
}

// The numbers are function keys counted from 1, so 9 stands for F9. Each setting lambda spells out
// bool& as its return type: left to deduction it would return a copy, and the tests could neither
// watch nor change the live field.
const std::vector<HotKeyCase> Cases = {
    {"Remote", 2, [](TCorva& e) { return e.Remote.get(); },
     [](TCorva& e) -> bool& { return e.Remote->Configuration->EnableRemoteControl; },
     SettingsIo<&TCorva::Remote>(), "Remote", "Enable Remote Control"},
    {"Outputs", 3, [](TCorva& e) { return e.OutputPorts.get(); },
     [](TCorva& e) -> bool& { return e.OutputPorts->Configuration->EnableOutputs; },
     SettingsIo<&TCorva::OutputPorts>(), "Outputs", "Enable Outputs"},
    {"Run", 4, [](TCorva& e) { return e.Run.get(); },
     [](TCorva& e) -> bool& { return e.Run->Configuration->RunPrograms; },
     SettingsIo<&TCorva::Run>(), "Run", "Run Programs"},
    {"SMS", 5, [](TCorva& e) { return e.SMS.get(); },
     [](TCorva& e) -> bool& { return e.SMS->Configuration->NotifyBySMS; },
     SettingsIo<&TCorva::SMS>(), "SMS", "Notify By SMS"},
    {"Email", 6, [](TCorva& e) { return e.Email.get(); },
     [](TCorva& e) -> bool& { return e.Email->Configuration->NotifyByEmail; },
     SettingsIo<&TCorva::Email>(), "Email", "Notify By Email"},
    {"FTP", 7, [](TCorva& e) { return e.FTP.get(); },
     [](TCorva& e) -> bool& { return e.FTP->Configuration->UploadImages; },
     SettingsIo<&TCorva::FTP>(), "FTP", "Upload Images"},
    {"Images", 8, [](TCorva& e) { return e.Images.get(); },
     [](TCorva& e) -> bool& { return e.Images->Configuration->SaveImages; },
     SettingsIo<&TCorva::Images>(), "Images", "Save Images"},
    {"Recorder", 9, [](TCorva& e) { return e.Recorder.get(); },
     [](TCorva& e) -> bool& { return e.Recorder->Configuration->RecordImages; },
     SettingsIo<&TCorva::Recorder>(), "Recorder", "Record Images"},
    // F10 starts or stops every copy (the camera suite tests it) and switches no setting.
    {"Camera", 0, [](TCorva& e) { return e.Camera.get(); },
     [](TCorva& e) -> bool& { return e.Camera->Configuration->Enabled; },
     SettingsIo<&TCorva::Camera>(), "Camera", "Enable Camera"},
    {"Scheduler", 11, [](TCorva& e) { return e.Scheduler.get(); },
     [](TCorva& e) -> bool& { return e.Scheduler->Configuration->EnableScheduler; },
     SettingsIo<&TCorva::Scheduler>(), "Scheduler", "Enable Scheduler"},
    {"Inputs", 13, [](TCorva& e) { return e.InputPorts.get(); },
     [](TCorva& e) -> bool& { return e.InputPorts->Configuration->EnableInputs; },
     SettingsIo<&TCorva::InputPorts>(), "Inputs", "Enable"},
    // Swipe cards and key pads read codes from the keyboard hook; no function key is theirs.
    // Their ParseHotKeys answers true for every key it reads (false only after a caught failure):
    // only the setting is checked for them.
    {"SwipeCard", 0, [](TCorva& e) { return e.SwipeCard.get(); },
     [](TCorva& e) -> bool& { return e.SwipeCard->Configuration->Enable; },
     SettingsIo<&TCorva::SwipeCard>(), "SwipeCard", "Enabled"},
    {"KeyPad", 0, [](TCorva& e) { return e.KeyPad.get(); },
     [](TCorva& e) -> bool& { return e.KeyPad->Configuration->Enable; },
     SettingsIo<&TCorva::KeyPad>(), "KeyPad", "Enabled"},
};

class ModuleHotKey : public EngineTest, public ::testing::WithParamInterface<HotKeyCase>
{
};

TEST_P(ModuleHotKey, SwitchesItsSettingOnItsOwnKeyOnly)
{
    const HotKeyCase& c = GetParam();
    Build();
    ASSERT_FALSE(engine->Failed());
    TCorvaModule* module = c.module(*engine);
    bool& setting = c.setting(*engine);
    // Since setting is a reference into the configuration, the starting value has to be copied
    // here to have something to compare with later.
    const bool before = setting;

    for (int f = 1; f <= 24; ++f) {
        // The key codes run on from F1, so f = 3 gives F1 + 2, which is F3. The module's own key
        // is skipped in this loop and tried separately at the end.
        unsigned short key = static_cast<unsigned short>(vk::F1 + f - 1);
        if (f == c.key)
            continue;
        const bool taken = module->ParseHotKeys(key, 0);
        if (c.key != 0) {
            EXPECT_FALSE(taken) << "F" << f;
        }
    }
    for (unsigned short other : {static_cast<unsigned short>(vk::Escape), static_cast<unsigned short>('A')}) {
        const bool taken = module->ParseHotKeys(other, 0);
        if (c.key != 0) {
            EXPECT_FALSE(taken) << other;
        }
    }
    // For a row without a key the return values above were ignored, so this line is the only check
    // it gets before the test returns.
    EXPECT_EQ(setting, before);

    if (c.key == 0)
        return;
    unsigned short key = static_cast<unsigned short>(vk::F1 + c.key - 1);
    EXPECT_TRUE(module->ParseHotKeys(key, 0));
    EXPECT_EQ(setting, !before);
    // The second press must bring the first value back, which shows that the key toggles the
    // setting and does not just set it.
    EXPECT_TRUE(module->ParseHotKeys(key, 0));
    EXPECT_EQ(setting, before);
}

TEST_P(ModuleHotKey, TheSwitchTravelsThroughItsSectionOfTheConfigurationFile)
{
    const HotKeyCase& c = GetParam();
    Build();
    ASSERT_FALSE(engine->Failed());
    IniFile ini(folders.data.File("Quorvane.ini"));
    // The file starts with the switch on, so the read has to bring in true. The field is then set
    // to false and written, and the file must follow.
    ini.WriteBool(c.section, c.iniKey, true);

    ASSERT_TRUE(c.io(*engine, &ini, true));
    EXPECT_TRUE(c.setting(*engine));
    c.setting(*engine) = false;
    ASSERT_TRUE(c.io(*engine, &ini, false));
    // The empty default separates the cases: a missing key would give an empty string, while a
    // stored false gives "0".
    EXPECT_EQ(ini.ReadString(c.section, c.iniKey, ""), "0");
}

// The row's name becomes the suffix of the test's name. googletest requires these suffixes to be
// unique and free of spaces and punctuation, so a new row needs a name of that kind.
INSTANTIATE_TEST_SUITE_P(Modules, ModuleHotKey, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, WithoutAnIniObjectTheSettingsUseTheEnginesConfigurationFile)
{
    Build();
    ASSERT_FALSE(engine->Failed());
    engine->IniFile = folders.data.File("Quorvane.ini");
    IniFile ini(engine->IniFile);
    ini.WriteBool("SMS", "Notify By SMS", true);
    auto& settings = *engine->SMS->Configuration;

    // With a null pointer the settings open the file named by the engine's IniFile, which is why
    // that path is set before the read and replaced further down to provoke the failure.
    ASSERT_TRUE(settings.ReadFromIniFile(nullptr));
    EXPECT_TRUE(settings.NotifyBySMS);
    settings.NotifyBySMS = false;
    ASSERT_TRUE(settings.WriteToIniFile(nullptr));
    EXPECT_EQ(ini.ReadString("SMS", "Notify By SMS", ""), "0");

    engine->IniFile = folders.data.File("missing.ini");
    EXPECT_FALSE(settings.ReadFromIniFile(nullptr));
    EXPECT_NE(LogText().find("TSMS::TConfiguration::ReadFromIniFile: Configuration File does not exist"),
              std::string::npos);
}

TEST_F(EngineTest, TheRecorderKeyAlsoAsksForANewSequenceWhenRecordingStarts)
{
    Build();
    ASSERT_FALSE(engine->Failed());
    auto& settings = *engine->Recorder->Configuration;
    // F1 plus 8 is F9, the same key as in the recorder's row of the table.
    unsigned short key = static_cast<unsigned short>(vk::F1 + 8);
    ASSERT_FALSE(settings.RecordImages);
    ASSERT_TRUE(engine->Recorder->ParseHotKeys(key, 0));
    // The flag follows the switch: it is raised by the press that starts recording and lowered by
    // the press that stops it.
    EXPECT_TRUE(settings.NewSequence);
    ASSERT_TRUE(engine->Recorder->ParseHotKeys(key, 0));
    EXPECT_FALSE(settings.NewSequence);
}

TEST_F(EngineTest, ReadingTheSchedulerSettingsLeavesItsThreadHeldAsBefore)
{
    Build();
    ASSERT_FALSE(engine->Failed());
    IniFile ini(folders.data.File("Quorvane.ini"));
    ini.WriteBool("Scheduler", "Enable Scheduler", true);
    TSchedulerThread& thread = *engine->Scheduler->Configuration->SchedulerThread;
    ASSERT_TRUE(engine->Scheduler->Configuration->ReadFromIniFile(&ini));
    // Still held once, as created: start-up's one resume starts it.
    EXPECT_TRUE(thread.Suspended());
    EXPECT_FALSE(thread.Started());
    // Holds are counted. Suspend raises the count from one to two and Resume brings it back to
    // one, so the thread must still be held after the pair.
    thread.Suspend();
    thread.Resume();
    EXPECT_TRUE(thread.Suspended());
}

} // namespace
