// A swipe-card reader set up as a new user sets it up: named in "Keyboard Devices" of [General],
// read by the keyboard-hook plug-in beside the real program. A FIFO plays the reader: the test
// holds it open before the program starts and types a card's digest into it as the reader's key
// presses and releases.
#include "camera_scene.h"
#include "running_program.h"
#include "runtime/value_cipher.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qvtest::TCameraScene;
using qvtest::TRunningProgram;

// Generous: the program runs under the sanitizers on a busy machine.
constexpr auto Deadline = 90s;
constexpr const char* Passphrase = "front door card";

// The reader's key for a hexadecimal digit of a digest.
unsigned short ReaderKey(char digit)
{
    static const unsigned short digits[] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
    static const unsigned short letters[] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F};
    return digit <= '9' ? digits[digit - '0'] : letters[digit - 'A'];
}

// What a reader sends for one swipe: each digit pressed and released, with the sync reports a
// keyboard sends between them.
std::string Swipe(const std::string& digest)
{
    std::vector<input_event> events;
    const auto add = [&](unsigned short type, unsigned short code, int value) {
        input_event event{};
        event.type = type;
        event.code = code;
        event.value = value;
        events.push_back(event);
    };
    for (const char digit : digest)
        for (const int value : {1, 0}) {
            add(EV_KEY, ReaderKey(digit), value);
            add(EV_SYN, SYN_REPORT, 0);
        }
    return std::string(reinterpret_cast<const char*>(events.data()), events.size() * sizeof(input_event));
}

class CardReader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(DataFolder());
        ASSERT_EQ(::mkfifo(Reader().c_str(), 0600), 0);
        // Read and write: the write end is open before the plug-in opens its read end, and the
        // reader never sees an end of file while the test holds it.
        fifo_ = ::open(Reader().c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fifo_, 0);
    }
    void TearDown() override
    {
        if (fifo_ >= 0)
            ::close(fifo_);
    }

    std::string DataFolder() const { return dir_.File("data/"); }
    std::string Reader() const { return dir_.File("card-reader"); }

    // The watching settings, stopped at the start, with one ticked card whose code is sealed
    // under the data folder's key as the swipe-card page stores it.
    void Configure()
    {
        const std::string file = DataFolder() + "Quorvane.ini";
        qvtest::WriteWatchingSettings(file, scene_.Url(), 5, 5);
        std::string text = qvtest::ReadFile(file);
        const std::string general = "[General]\n";
        const std::string stopped = "Start At Startup=0\n";
        text.replace(text.find(general + "Start At Startup=1\n"), general.size() + stopped.size(),
                     general + stopped + "First Run=0\nKeyboard Devices=" + Reader() + "\n");
        const TValueCipher cipher(LoadProgramKey(DataFolder()));
        text += "[SwipeCard]\nEnabled=1\nEnable Start/Stop All=1\nCode 1=" + cipher.Encrypt(Passphrase) +
                "\nCode 1 Enabled=1\n";
        qvtest::WriteFile(file, text);
    }

    void Type(const std::string& bytes)
    {
        ASSERT_EQ(::write(fifo_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    qvtest::TempDir dir_;
    TCameraScene scene_;
    int fifo_ = -1;
};

TEST_F(CardReader, ASwipedCardStartsTheSystemAndTheNextSwipeStopsIt)
{
    Configure();
    TRunningProgram program(DataFolder());
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(qvtest::WaitUntil([&] { return program.LogLines("successfully Initialised") > 0; }, Deadline))
        << program.Log() << program.Output();
    EXPECT_EQ(program.LogLines("is not an input device"), 0) << program.Log();
    EXPECT_EQ(program.LogLines("Quorvane Started"), 0) << "stopped until the card comes";

    const std::string swipe = Swipe(Sha1Hex(Passphrase));
    ASSERT_NO_FATAL_FAILURE(Type(swipe));
    ASSERT_TRUE(qvtest::WaitUntil([&] { return program.LogLines("Quorvane Started") > 0; }, Deadline))
        << program.Log();
    EXPECT_EQ(program.LogLines("Swipe Card Authenticated: [Code = 1]"), 1);
    // The system watches: the camera is polled.
    const long served = scene_.Served();
    ASSERT_TRUE(qvtest::WaitUntil([&] { return scene_.Served() > served + 3; }, Deadline));

    ASSERT_NO_FATAL_FAILURE(Type(swipe));
    ASSERT_TRUE(qvtest::WaitUntil([&] { return program.LogLines("Quorvane Stopped") > 0; }, Deadline))
        << program.Log();
    EXPECT_EQ(program.LogLines("Swipe Card Authenticated: [Code = 1]"), 2);
    // The log names the card by its number only.
    EXPECT_EQ(program.Log().find(Sha1Hex(Passphrase)), std::string::npos);

    const int status = program.Terminate(Deadline);
    ASSERT_TRUE(WIFEXITED(status)) << status << program.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << program.Output();
}

} // namespace
