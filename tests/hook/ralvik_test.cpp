// The keyboard-hook plug-in as the program loads it: recorded key events of reader devices (files
// and pipes in place of /dev/input) become the hook message with virtual-key codes and the
// release bit, posted to the window the hook was installed for.
#include "platform/app_message.h"
#include "platform/keyboard_hook_host.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>
#include <csignal>
#include <pthread.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::intptr_t Press = 0x00000001;
constexpr std::intptr_t Repeat = 0x40000001;
constexpr std::intptr_t Release = 0xC0000001;

struct Received
{
    unsigned message;
    std::uintptr_t key;
    std::intptr_t flags;
    bool operator==(const Received&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Received& r)
{
    return out << "{" << r.message << ", 0x" << std::hex << r.key << ", 0x" << r.flags << std::dec << "}";
}

// A window stand-in that keeps every message it is sent.
class Window : public QObject
{
public:
    std::vector<Received> messages;

    bool event(QEvent* event) override
    {
        if (const AppMessageEvent* m = AppMessageEvent::From(event)) {
            messages.push_back({m->Message(), m->WParam(), m->LParam()});
            return true;
        }
        return QObject::event(event);
    }
};

input_event Event(unsigned short type, unsigned short code, int value)
{
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
}

input_event Key(unsigned short code, int value)
{
    return Event(EV_KEY, code, value);
}

std::string Bytes(const std::vector<input_event>& events)
{
    return std::string(reinterpret_cast<const char*>(events.data()), events.size() * sizeof(input_event));
}

class RalvikTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        library = dlopen(QV_HOOK_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        install = reinterpret_cast<bool (*)(std::uint64_t)>(dlsym(library, "_InstallKeyboardHook"));
        remove = reinterpret_cast<bool (*)()>(dlsym(library, "_RemoveKeyboardHook"));
        ASSERT_NE(install, nullptr);
        ASSERT_NE(remove, nullptr);
        windowId = RegisterAppReceiver(&window);
        SetKeyboardHookDevices("");
    }

    void TearDown() override
    {
        if (remove) {
            EXPECT_TRUE(remove());
        }
        if (library)
            dlclose(library);
        SetKeyboardHookDevices("");
        QCoreApplication::removePostedEvents(&window);
    }

    // Processes posted messages until the window holds count of them; thirty seconds at most.
    bool WaitForMessages(std::size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (window.messages.size() < count && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return window.messages.size() >= count;
    }

    // Handles whatever is queued now and for a short while after: what a message that should not
    // come would need to show up.
    void Settle()
    {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        QCoreApplication::processEvents();
    }

    unsigned HookMessage() const { return RegisterAppMessage("HKMQuorvaneKeyboard"); }

    // A FIFO that plays a device: its events come once the plug-in opens it, then it ends. (A
    // regular file is no device: the plug-in refuses it.)
    std::string RecordedDevice(const std::string& name, const std::vector<input_event>& events)
    {
        const std::string path = folder.File(name);
        ::unlink(path.c_str());
        if (::mkfifo(path.c_str(), 0600) != 0)
            return path;
        // Detached: a device the test never opens leaves its writer waiting until the end.
        std::thread([path, bytes = Bytes(events)] {
            // A reader that stops early makes the write fail, not the test program end.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            const ssize_t written = ::write(fd, bytes.data(), bytes.size());
            (void)written;
            ::close(fd);
        }).detach();
        return path;
    }

    qvtest::TempDir folder;
    Window window;
    AppReceiverId windowId = 0;
    void* library = nullptr;
    bool (*install)(std::uint64_t) = nullptr;
    bool (*remove)() = nullptr;
};

// Each row: a key event of the device and what the window receives, or no key for nothing.
struct KeyCase
{
    input_event event;
    std::uintptr_t key; // 0: no message
    std::intptr_t flags;
};

TEST_F(RalvikTest, KeyEventsBecomeVirtualKeysWithTheirPressAndReleaseBits)
{
    const std::vector<KeyCase> cases = {
        {Key(KEY_1, 1), 0x31, Press}, // digits of the main keyboard are their characters
        {Key(KEY_9, 1), 0x39, Press},
        {Key(KEY_0, 1), 0x30, Press}, // the 0 key comes after 9 on Linux
        {Key(KEY_A, 1), 0x41, Press}, // letters are their upper-case characters
        {Key(KEY_Q, 1), 0x51, Press},
        {Key(KEY_Z, 0), 0x5A, Release},
        {Key(KEY_KP0, 1), 0x60, Press}, // keypad digits: 0x60 to 0x69
        {Key(KEY_KP1, 1), 0x61, Press}, // ... which the pad's code compares as 'a'
        {Key(KEY_KP9, 1), 0x69, Press},
        {Key(KEY_KP7, 0), 0x67, Release},
        {Key(KEY_F1, 1), 0x70, Press}, // F-keys from 0x70, in three Linux runs
        {Key(KEY_F10, 1), 0x79, Press},
        {Key(KEY_F11, 1), 0x7A, Press},
        {Key(KEY_F12, 1), 0x7B, Press},
        {Key(KEY_F13, 1), 0x7C, Press},
        {Key(KEY_ENTER, 1), 0x0D, Press}, // a reader's end of card
        {Key(KEY_KPENTER, 1), 0x0D, Press},
        {Key(KEY_LEFTSHIFT, 1), 0x10, Press}, // either shift is VK_SHIFT
        {Key(KEY_RIGHTSHIFT, 0), 0x10, Release},
        {Key(KEY_SPACE, 1), 0x20, Press},
        {Key(KEY_ESC, 1), 0x1B, Press},
        {Key(KEY_MINUS, 1), 0xBD, Press},
        {Key(KEY_KPMINUS, 1), 0x6D, Press},
        {Key(KEY_B, 2), 0x42, Repeat},        // auto-repeat is another key-down
        {Event(EV_SYN, SYN_REPORT, 0), 0, 0}, // no key events: nothing
        {Event(EV_MSC, MSC_SCAN, 0x70004), 0, 0},
        {Key(KEY_RESERVED, 1), 0, 0}, // keys without a virtual key: nothing
        {Key(KEY_MACRO1, 1), 0, 0},
    };
    std::vector<input_event> stream;
    std::vector<Received> expected;
    for (const KeyCase& c : cases) {
        stream.push_back(c.event);
        if (c.key)
            expected.push_back({HookMessage(), c.key, c.flags});
    }
    SetKeyboardHookDevices(RecordedDevice("reader", stream));

    ASSERT_TRUE(install(windowId));
    ASSERT_TRUE(WaitForMessages(expected.size()));
    Settle();
    EXPECT_EQ(window.messages, expected);
}

TEST_F(RalvikTest, TheMessageIsTheOneTheProgramRegisteredByName)
{
    // Registered before the plug-in asks, as the main form does: the plug-in must find that
    // number in the program's registry, not make its own.
    const unsigned before = RegisterAppMessage("HKMQuorvaneKeyboard");
    SetKeyboardHookDevices(RecordedDevice("reader", {Key(KEY_5, 1)}));
    ASSERT_TRUE(install(windowId));
    ASSERT_TRUE(WaitForMessages(1));
    EXPECT_EQ(window.messages[0].message, before);
    EXPECT_GE(before, FirstRegisteredAppMessage);
}

TEST_F(RalvikTest, EventsSplitAcrossReadsOfAPipeArriveWhole)
{
    const std::string path = folder.File("pad");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Held open for reading and writing, the pipe never ends while the test writes into it.
    const int pipe = open(path.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(pipe, 0);
    SetKeyboardHookDevices(path);
    ASSERT_TRUE(install(windowId));

    const std::string bytes = Bytes({Key(KEY_7, 1), Key(KEY_7, 0)});
    const std::size_t cut = sizeof(input_event) / 2;
    ASSERT_EQ(write(pipe, bytes.data(), cut), static_cast<ssize_t>(cut));
    Settle();
    EXPECT_TRUE(window.messages.empty()); // half an event is no key yet
    ASSERT_EQ(write(pipe, bytes.data() + cut, bytes.size() - cut), static_cast<ssize_t>(bytes.size() - cut));
    ASSERT_TRUE(WaitForMessages(2));
    EXPECT_EQ(window.messages,
              (std::vector<Received>{{HookMessage(), 0x37, Press}, {HookMessage(), 0x37, Release}}));

    // Once removed, the device is no longer read: later key strokes reach nobody.
    ASSERT_TRUE(remove());
    ASSERT_EQ(write(pipe, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    Settle();
    EXPECT_EQ(window.messages.size(), 2u);
    close(pipe);
}

TEST_F(RalvikTest, NoMessageIsPostedOnceTheRemoveHasReturned)
{
    // Enough events that the reader is still posting when the hook is removed.
    std::vector<input_event> stream;
    for (int i = 0; i < 20000; ++i)
        stream.push_back(Key(KEY_4, i % 2));
    SetKeyboardHookDevices(RecordedDevice("reader", stream));
    ASSERT_TRUE(install(windowId));
    // Wait until the reader is posting, so that the remove meets it at work.
    ASSERT_TRUE(WaitForMessages(1));
    ASSERT_TRUE(remove());
    // Everything posted so far is in the queue now; drop it, and whatever comes later was posted
    // after the remove returned.
    QCoreApplication::removePostedEvents(&window, AppMessageEvent::EventType());
    window.messages.clear();
    Settle();
    EXPECT_TRUE(window.messages.empty()) << window.messages.size() << " messages after the remove";
}

TEST_F(RalvikTest, ADeviceThatEndedIsOpenedAgainAtTheNextInstall)
{
    // A missing device and one that is gone once read (as an unplugged reader) leave the hook
    // installed; the next install reads the device again.
    SetKeyboardHookDevices(folder.File("unplugged") + ";" +
                           RecordedDevice("reader", {Key(KEY_C, 1), Key(KEY_C, 0)}));
    ASSERT_TRUE(install(windowId));
    ASSERT_TRUE(WaitForMessages(2));
    ASSERT_TRUE(remove());
    RecordedDevice("reader", {Key(KEY_C, 1), Key(KEY_C, 0)});  // plugged in again
    ASSERT_TRUE(install(windowId));
    ASSERT_TRUE(WaitForMessages(4));
    Settle();
    EXPECT_EQ(window.messages.size(), 4u);
    EXPECT_EQ(window.messages[2], (Received{HookMessage(), 0x43, Press}));
}

TEST_F(RalvikTest, WithoutDevicesTheHookInstallsAndReadsNothing)
{
    ASSERT_TRUE(install(windowId));
    Settle();
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(remove());
    EXPECT_TRUE(remove()); // nothing left to remove
}

TEST_F(RalvikTest, KeysForAWindowThatIsGoneAreDropped)
{
    auto gone = std::make_unique<Window>();
    const AppReceiverId goneId = RegisterAppReceiver(gone.get());
    gone.reset();
    SetKeyboardHookDevices(RecordedDevice("reader", {Key(KEY_D, 1)}));
    ASSERT_TRUE(install(goneId));
    ASSERT_TRUE(remove());
    // A hook for the live window still works afterwards.
    RecordedDevice("reader", {Key(KEY_D, 1)});  // the device plays again for the next window
    ASSERT_TRUE(install(windowId));
    ASSERT_TRUE(WaitForMessages(1));
    EXPECT_EQ(window.messages[0].key, 0x44u);
}

} // namespace
