// The real program starting a network camera that accepts the connection and never answers, with
// a time-out of 0 in its file (once "wait for ever"): the start must fail with a message after
// the default time-out, and SIGTERM must end the program while the start waits.
#include "camera_scene.h"
#include "loopback_http_server.h"
#include "running_program.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;
using qvtest::TRunningProgram;

// Generous: the program runs under the sanitizers on a busy machine.
constexpr auto Deadline = 90s;

class StalledCamera : public ::testing::Test
{
protected:
    std::string DataFolder() const { return dir.File("data/"); }

    // The watching settings with "Timeout 1=0" in the camera's entry.
    void Configure()
    {
        std::filesystem::create_directories(DataFolder());
        const std::string file = DataFolder() + "Quorvane.ini";
        const std::string url = camera.Base() + "/image.jpg";
        qvtest::WriteWatchingSettings(file, url, 5, 5);
        std::string text = qvtest::ReadFile(file);
        const std::string line = "Image URL 1=" + url + "\n";
        const std::size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos);
        text.insert(at + line.size(), "Timeout 1=0\n");
        qvtest::WriteFile(file, text);
    }

    qvtest::TempDir dir;
    qvtest::TLoopbackServer camera{[](const qvtest::TSeenRequest&) {
        qvtest::TReply reply;
        reply.DelayMs = 600000;  // ends when the client gives up
        return reply;
    }};
};

TEST_F(StalledCamera, TheStartFailsWithAMessageAfterTheDefaultTimeOut)
{
    Configure();
    TRunningProgram program(DataFolder());
    ASSERT_TRUE(program.Start());
    const std::string failure = "The network camera sent no image within 5000 ms";
    ASSERT_TRUE(qvtest::WaitUntil([&] { return program.LogLines(failure) > 0; }, Deadline))
        << program.Log() << program.Output();
    // Nothing is polled after the failed start: the one request was the start's.
    EXPECT_EQ(camera.Requests().size(), 1u);
    int status = 0;
    EXPECT_FALSE(program.Ended(status)) << "the program ended by itself";
    // The time an idle program takes to end here, to compare with the next case's.
    const auto start = std::chrono::steady_clock::now();
    status = program.Terminate(20s);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("the idle program ended %lld ms after SIGTERM\n", static_cast<long long>(ms.count()));
    ASSERT_NE(status, -1) << "SIGTERM did not end the program";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(StalledCamera, SigtermEndsTheProgramWhileTheStartWaits)
{
    Configure();
    TRunningProgram program(DataFolder());
    ASSERT_TRUE(program.Start());
    // The start's picture has been asked for: the window now waits for it.
    ASSERT_TRUE(camera.WaitForRequests(1, static_cast<int>(std::chrono::milliseconds(Deadline).count())))
        << program.Log() << program.Output();
    const auto start = std::chrono::steady_clock::now();
    const int status = program.Terminate(20s);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("the program ended %lld ms after SIGTERM during the camera's start\n",
                static_cast<long long>(ms.count()));
    ASSERT_NE(status, -1) << "SIGTERM did not end the program\n" << program.Log() << program.Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(program.LogLines("The network camera sent no image"), 0) << program.Log();
}

} // namespace
