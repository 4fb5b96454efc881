// The engine's side of the keyboard-hook library: loading it once, installing and removing the
// hook, and a teardown that never unloads the library under an installed hook.
#include "engine_fixture.h"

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

} // namespace
