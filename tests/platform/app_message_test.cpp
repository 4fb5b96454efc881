// Message numbers registered by name, and the list of reader devices the keyboard hook opens.
#include "platform/app_message.h"
#include "platform/keyboard_hook_host.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Registered names are expected to give one stable number each, from any thread and through the
// plug-in's entry as well. The keyboard device list is set as one text separated by semicolons,
// then read back as paths or copied into a plug-in's buffer. The list is shared by the whole
// program, so the tests that set it clear it at their end, and an entry left behind cannot reach
// another test.
TEST(RegisterAppMessage, TheSameNameAlwaysGivesTheSameNumberAndOthersDiffer)
{
    const unsigned keyboard = RegisterAppMessage("HKMTestKeyboard");
    const unsigned other = RegisterAppMessage("HKMTestOther");
    EXPECT_GE(keyboard, FirstRegisteredAppMessage);
    EXPECT_GE(other, FirstRegisteredAppMessage);
    EXPECT_NE(keyboard, other);
    EXPECT_EQ(RegisterAppMessage("HKMTestKeyboard"), keyboard);
    EXPECT_EQ(QvHostRegisterAppMessage("HKMTestKeyboard"), keyboard); // the plug-in's way in
    // Names are told apart by case.
    EXPECT_NE(RegisterAppMessage("hkmtestkeyboard"), keyboard);
    // 0 stands for no number; an empty name and a null one both give it.
    EXPECT_EQ(RegisterAppMessage(""), 0u);
    EXPECT_EQ(QvHostRegisterAppMessage(nullptr), 0u);
}

TEST(RegisterAppMessage, ThreadsRegisteringOneNameAtOnceGetOneNumber)
{
    // Sized before the threads start. Each thread writes its own element, so the test needs no
    // lock.
    std::vector<unsigned> numbers(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        threads.emplace_back([&numbers, i] {
            // All eight threads register the same hundred names, and each element ends up with the
            // number its thread got for the last, "HKMTestRace99".
            for (int n = 0; n < 100; ++n)
                numbers[i] = RegisterAppMessage("HKMTestRace" + std::to_string(n));
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(std::set<unsigned>(numbers.begin(), numbers.end()).size(), 1u);
    std::set<unsigned> distinct;
    for (int n = 0; n < 100; ++n)
        distinct.insert(RegisterAppMessage("HKMTestRace" + std::to_string(n)));
    // A number given to two names during the race would make this set smaller than 100.
    EXPECT_EQ(distinct.size(), 100u);
}

TEST(KeyboardHookDevices, TheListDropsBlanksAndEmptyEntries)
{
    struct Case
    {
        const char* list;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"", {}},
        {" ; ;", {}},
        {"/dev/input/by-id/usb-A-event-kbd", {"/dev/input/by-id/usb-A-event-kbd"}},
        {" /dev/a ;/dev/b;", {"/dev/a", "/dev/b"}},
        {";;/dev/a;;\t/dev/b\t", {"/dev/a", "/dev/b"}},
    };
    for (const Case& c : cases) {
        // Each call replaces the list, so no row sees the paths of the one before.
        SetKeyboardHookDevices(c.list);
        EXPECT_EQ(KeyboardHookDevices(), c.paths) << '"' << c.list << '"';
    }
    SetKeyboardHookDevices("");
}

TEST(KeyboardHookDevices, ThePluginsCopyIsNeverCutAndTellsTheLengthItNeeds)
{
    SetKeyboardHookDevices("/dev/a ; /dev/bb");
    // The blanks around the separator are gone, which leaves 6 + 1 + 7 = 14 characters.
    const std::string joined = "/dev/a;/dev/bb";
    char small[4] = {'x', 'x', 'x', 'x'};
    // The result is the full length without the closing zero, 14 here, even when 4 bytes are
    // offered.
    EXPECT_EQ(QvHostKeyboardHookDevices(small, sizeof small), joined.size());
    EXPECT_EQ(std::string(small, sizeof small), "xxxx"); // left alone, not cut
    // One more byte for the closing zero. The filling of x would run on into the text if that zero
    // were not written.
    std::vector<char> fits(joined.size() + 1, 'x');
    EXPECT_EQ(QvHostKeyboardHookDevices(fits.data(), fits.size()), joined.size());
    EXPECT_EQ(std::string(fits.data()), joined);
    SetKeyboardHookDevices("");
}

TEST(KeyboardHookDevices, OnlyInputDevicesAndFifosAreKeptTheOthersAreReturned)
{
    qvtest::TempDir folder;
    const std::string file = folder.File("keys.txt");
    const std::string fifo = folder.File("reader");
    const std::string linkToZero = folder.File("zero");
    qvtest::WriteFile(file, "abc");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", linkToZero.c_str()), 0);
    const struct
    {
        const char* why;
        std::string path;
        bool kept;
    } cases[] = {
        {"a FIFO plays a device", fifo, true},
        {"an unplugged reader is tried at each install", folder.File("unplugged"), true},
        {"a regular file would be replayed as keys", file, false},
        {"a device that is no input device", "/dev/zero", false},
        {"a link to one", linkToZero, false},
        {"a folder", folder.Path(), false},
    };
    for (const auto& c : cases) {
        // The refused paths come back to the caller, so each path is either in the list or in this
        // result.
        const std::vector<std::string> refused = SetKeyboardHookDevices(c.path);
        EXPECT_EQ(KeyboardHookDevices().size(), c.kept ? 1u : 0u) << c.why;
        EXPECT_EQ(refused, c.kept ? std::vector<std::string>{} : std::vector<std::string>{c.path}) << c.why;
    }
    SetKeyboardHookDevices("");
}

} // namespace
