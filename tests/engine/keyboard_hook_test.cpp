// The engine's side of the keyboard-hook library: loading it once, installing and removing the
// hook, and a teardown that never unloads the library under an installed hook.
#include "engine_fixture.h"

#include "alarmio/key_pad.h"
#include "alarmio/swipe_card.h"
#include "platform/keyboard_hook_host.h"

#include <dlfcn.h>

namespace {

using enginetest::EngineTest;

TEST_F(EngineTest, HookingTwiceCallsTheLibraryOnce)
{
    Build();
    ASSERT_FALSE(engine->Failed());
    EXPECT_TRUE(engine->HookKeyboard());
    EXPECT_TRUE(engine->HookKeyboard());
    EXPECT_TRUE(engine->KeyboardHooked);
    EXPECT_EQ(HookEvents(), "install\n");  // with the main form's window
}

TEST_F(EngineTest, UnhookingRemovesTheHookOnceAndThenHasNothingToDo)
{
    Build();
    ASSERT_TRUE(engine->HookKeyboard());
    EXPECT_TRUE(engine->UnhookKeyboard());
    EXPECT_TRUE(engine->UnhookKeyboard());
    EXPECT_FALSE(engine->KeyboardHooked);
    EXPECT_EQ(HookEvents(), "install\nremove\n");
}

TEST_F(EngineTest, TeardownRemovesTheHookBeforeUnloadingTheLibrary)
{
    Build();
    ASSERT_TRUE(engine->HookKeyboard());
    FreeEngine();
    EXPECT_EQ(HookEvents(), "install\nremove\nunload\n");
}

TEST_F(EngineTest, TeardownWithoutAHookOnlyUnloads)
{
    Build();
    FreeEngine();
    EXPECT_EQ(HookEvents(), "unload\n");
}

TEST_F(EngineTest, ARefusedInstallLeavesTheKeyboardUnhookedWithoutAReport)
{
    Build();
    setenv("QV_HOOK_STANDIN_REFUSE", "1", 1);
    EXPECT_FALSE(engine->HookKeyboard());
    EXPECT_FALSE(engine->KeyboardHooked);
    EXPECT_EQ(LogText().find("HookKeyboard"), std::string::npos);
    // Not hooked, so the next attempt calls the library again.
    unsetenv("QV_HOOK_STANDIN_REFUSE");
    EXPECT_TRUE(engine->HookKeyboard());
    EXPECT_EQ(HookEvents(), "install\ninstall\n");
}

TEST_F(EngineTest, ARefusedRemoveKeepsTheHookAndTheLibraryToTheEnd)
{
    Build();
    ASSERT_TRUE(engine->HookKeyboard());
    setenv("QV_HOOK_STANDIN_REFUSE", "1", 1);
    EXPECT_FALSE(engine->UnhookKeyboard());
    EXPECT_TRUE(engine->KeyboardHooked);
    // The teardown tries again and, refused once more, leaves the library where the hook needs it.
    FreeEngine();
    EXPECT_EQ(HookEvents(), "install\nremove\nremove\n");
    void* const stillLoaded = dlopen(QV_HOOK_STANDIN, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(stillLoaded, nullptr);
    // Our look-up and the handle the engine left behind, so later tests load it afresh.
    dlclose(stillLoaded);
    dlclose(stillLoaded);
    EXPECT_EQ(HookEvents(), "install\nremove\nremove\nunload\n");
}

TEST_F(EngineTest, LoadingASecondTimeKeepsTheLoadedLibrary)
{
    Build();
    void* const loaded = engine->HookLibrary;
    EXPECT_TRUE(engine->LoadKeyboardHookDLL());
    EXPECT_EQ(engine->HookLibrary, loaded);
    EXPECT_TRUE(engine->UnloadKeyboardHookDLL());
    EXPECT_FALSE(engine->HookLibraryLoaded);
    EXPECT_EQ(HookEvents(), "unload\n");
    EXPECT_TRUE(engine->UnloadKeyboardHookDLL());  // nothing left to unload
}

// The hook follows the swipe card and the key pad after a read, Ok, Apply or Cancel.
struct HookPolicyCase
{
    const char* name;
    bool cardEnabled;
    int cardCodes;
    bool padEnabled;
    int padCodes;
    bool settingsRead;  // every module read its section
    bool hooked;
};

void PrintTo(const HookPolicyCase& c, std::ostream* out)
{
    *out << c.name;
}

class HookPolicyTest : public EngineTest, public ::testing::WithParamInterface<HookPolicyCase>
{
};

TEST_P(HookPolicyTest, HooksOnlyWhileACardOrAPadIsEnabledWithACode)
{
    const HookPolicyCase& c = GetParam();
    Build();
    ASSERT_FALSE(engine->Failed());
    // Start from the opposite state, so that the call has to change it.
    if (!c.hooked) {
        ASSERT_TRUE(engine->HookKeyboard());
    }
    auto& card = *engine->SwipeCard->Configuration;
    auto& pad = *engine->KeyPad->Configuration;
    card.Enable = c.cardEnabled;
    card.Codes.assign(static_cast<std::size_t>(c.cardCodes), "card passphrase");
    pad.Enable = c.padEnabled;
    pad.Codes.assign(static_cast<std::size_t>(c.padCodes), "123456");

    EXPECT_TRUE(engine->HookKeyboardWhenInUse(c.settingsRead));
    EXPECT_EQ(engine->KeyboardHooked, c.hooked);
    EXPECT_EQ(HookEvents(), c.hooked ? "install\n" : "install\nremove\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HookPolicyTest,
    ::testing::Values(HookPolicyCase{"CardWithACode", true, 1, false, 0, true, true},
                      HookPolicyCase{"PadWithCodes", false, 0, true, 2, true, true},
                      HookPolicyCase{"BothInUse", true, 3, true, 1, true, true},
                      HookPolicyCase{"BothDisabled", false, 2, false, 2, true, false},
                      HookPolicyCase{"BothWithoutCodes", true, 0, true, 0, true, false},
                      HookPolicyCase{"ACardButAModuleFailedToRead", true, 1, false, 0, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, FillingThePagesUnhooksUntilTheSettingsAreAppliedAgain)
{
    Build();
    engine->SwipeCard->Configuration->Enable = true;
    engine->SwipeCard->Configuration->Codes = {"card passphrase"};
    ASSERT_TRUE(engine->HookKeyboardWhenInUse());
    ASSERT_TRUE(engine->UnhookKeyboard());  // the pages are being filled
    EXPECT_TRUE(engine->HookKeyboardWhenInUse());  // Ok, Apply or Cancel
    EXPECT_TRUE(engine->KeyboardHooked);
    EXPECT_EQ(HookEvents(), "install\nremove\ninstall\n");
}

TEST_F(EngineTest, InstallingHandsThePluginTheDevicesOfTheConfigurationFile)
{
    Build();
    engine->IniFile = folders.data.File("Quorvane.ini");
    qvtest::WriteFile(engine->IniFile, "[General]\nKeyboard Devices= /dev/input/by-id/usb-Card-event-kbd ;;"
                                       "/dev/input/by-id/usb-Pad-event-kbd;\n");
    ASSERT_TRUE(engine->HookKeyboard());
    EXPECT_EQ(KeyboardHookDevices(), (std::vector<std::string>{"/dev/input/by-id/usb-Card-event-kbd",
                                                               "/dev/input/by-id/usb-Pad-event-kbd"}));

    // A later install reads the key again, so an emptied list opens nothing.
    ASSERT_TRUE(engine->UnhookKeyboard());
    qvtest::WriteFile(engine->IniFile, "[General]\nWindow Title=x\n");
    ASSERT_TRUE(engine->HookKeyboard());
    EXPECT_TRUE(KeyboardHookDevices().empty());
}

} // namespace
