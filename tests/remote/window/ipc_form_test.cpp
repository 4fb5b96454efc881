// The main window's side of the status exchange: the web server of this very copy asks its own
// window (which answers while the request handles messages), and the window publishes its files,
// reports its state and applies commands.
#include "engine/engine_fixture.h"

#include "notify/ftp.h"
#include "notify/sms.h"
#include "platform/date_time.h"
#include "remote/corva_web_server.h"
#include "remote/ipc_thread.h"
#include "video/camera.h"
#include "video/corva_image_list.h"
#include "video/image_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class IpcFormTest : public enginetest::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Build();
        engine->IPCThread->Resume();
        server = std::make_unique<TCorvaWebServer>(hub.get());
        server->TargetPid = getpid();
    }
    void TearDown() override
    {
        server.reset();
        EngineTest::TearDown();
    }
    std::string LiveImage() const { return folders.data.File("WWW/images/camera/" + std::to_string(getpid()) + ".jpg"); }

    std::unique_ptr<TCorvaWebServer> server;
};

TEST_F(IpcFormTest, AStoppedCopyWithoutImagesAnswersWithThePlaceholderAndItsLog)
{
    engine->WindowTitle = "Hall <1>";
    engine->TriggerImageCaption = "Image Unavailable";
    engine->Running = false;
    qvtest::WriteFile(folders.data.File("Quorvane.log"), "log line\n");

    ASSERT_TRUE(server->GetCorvaData());
    EXPECT_EQ(server->Title, "Hall <1>");
    EXPECT_EQ(server->Status, -1);
    EXPECT_EQ(server->LiveImageTime, "Image Unavailable");
    EXPECT_EQ(server->LastMotionTime, "Image Unavailable");
    EXPECT_EQ(server->InstanceNumber, hub->InstanceId);
    EXPECT_FALSE(server->Switches[1]);
    EXPECT_EQ(qvtest::ReadFile(LiveImage()), enginetest::PlaceholderBytes);
    EXPECT_EQ(qvtest::ReadFile(folders.data.File("WWW/log/Quorvane.log")), "log line\n");
}

// The last-motion picture is a cache for the web page: a trigger notes the newest frame, and the
// status request of a web server writes it when it changed since it was last written.
TEST_F(IpcFormTest, TheLastMotionPictureIsWrittenWhenAWebServerAsksAndOnlyWhenItChanged)
{
    TCorvaForm::TCorva& e = *engine;
    server->AnswerFreshMs = 0;  // every request asks the copy again
    e.Armed = e.Running = e.DetectorAccepted = true;
    const auto frame = [](std::uint8_t level) {
        return TImage(16, 8, TPixelFormat::Bgr24, std::vector<std::uint8_t>(16 * 8 * 3, level));
    };
    const auto trigger = [&] {
        e.Ready = true;
        e.ProcessAlert(2, -1, -1);
        return server->GetCorvaData();
    };
    const std::string picture = folders.data.File("WWW/images/camera/" + std::to_string(getpid()) + "T.jpg");
    const auto fileId = [&] {
        struct stat info {};
        return ::stat(picture.c_str(), &info) == 0 ? info.st_ino : ino_t(0);
    };

    // Nothing to show yet: the placeholder stays.
    ASSERT_TRUE(trigger());
    EXPECT_EQ(qvtest::ReadFile(picture), enginetest::PlaceholderBytes);
    EXPECT_EQ(server->LastMotionTime, "Image Unavailable");

    const TDateTime taken = EncodeDate(2026, 3, 4) + EncodeTime(5, 6, 7, 8);
    e.ImageBuffer->Add(frame(10), hub->FileTimeStamp(taken - 1 / 86400.0));
    e.ImageBuffer->Add(frame(200), hub->FileTimeStamp(taken));
    ASSERT_TRUE(trigger());
    TImage written = ReadJpegFile(picture);
    ASSERT_EQ(written.Width(), 16);
    EXPECT_NEAR(written.Row(4)[0], 200, 4);  // the newest frame
    EXPECT_EQ(server->LastMotionTime, e.TriggerImageCaption);
    EXPECT_NE(server->LastMotionTime, "Image Unavailable");
    // Only final names are left in the shared folder: the live image and the last-motion picture.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folders.data.File("WWW/images/camera")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{std::to_string(getpid()) + ".jpg", std::to_string(getpid()) + "T.jpg"}));

    // The same newest frame at the next trigger: the file is not written again.
    const ino_t first = fileId();
    ASSERT_TRUE(trigger());
    EXPECT_EQ(fileId(), first);

    // A newer frame replaces it.
    e.ImageBuffer->Add(frame(60), hub->FileTimeStamp(taken + 1 / 86400.0));
    ASSERT_TRUE(trigger());
    EXPECT_NE(fileId(), first);
    written = ReadJpegFile(picture);
    ASSERT_EQ(written.Width(), 16);
    EXPECT_NEAR(written.Row(4)[0], 60, 4);
}

TEST_F(IpcFormTest, ARunningCopyReportsItsStatusPanelsColour)
{
    const struct
    {
        TColor colour;
        std::int32_t status;
    } rows[] = {{0x019CFF, 1}, {0x0000FF, 2}, {0x00FF00, 0}};
    server->AnswerFreshMs = 0;  // each row asks the copy again rather than reusing its last answer
    engine->Running = true;
    for (const auto& row : rows) {
        form->StatusPanel->SetColor(row.colour);
        ASSERT_TRUE(server->GetCorvaData());
        EXPECT_EQ(server->Status, row.status) << std::hex << row.colour;
        EXPECT_TRUE(server->Switches[1]);
    }
}

TEST_F(IpcFormTest, ACommandSwitchesTheModulesButNotACameraThatIsNotThere)
{
    engine->Camera->Configuration->DeviceName = "None";
    engine->Camera->Configuration->NetworkMode = false;
    ASSERT_TRUE(server->GetCorvaData());
    corva_data::TSwitches wanted = server->Switches;
    wanted[0] = true;   // no camera to enable
    wanted[1] = true;   // nor to start
    wanted[4] = !engine->FTP->Configuration->UploadImages;
    wanted[5] = !engine->SMS->Configuration->NotifyBySMS;
    wanted[corva_data::MakePermanentIndex] = false;
    const bool upload = wanted[4];
    const bool sms = wanted[5];
    server->Switches = wanted;

    ASSERT_TRUE(server->SendCorvaData());
    EXPECT_FALSE(server->Switches[0]) << "the answer shows the camera as it stays";
    EXPECT_FALSE(server->Switches[1]);
    EXPECT_FALSE(engine->Camera->Configuration->Enabled);
    EXPECT_FALSE(engine->Running);
    EXPECT_EQ(engine->FTP->Configuration->UploadImages, upload);
    EXPECT_EQ(engine->SMS->Configuration->NotifyBySMS, sms);
    EXPECT_FALSE(std::filesystem::exists(folders.data.File("Quorvane.ini")))
        << "not made permanent: the configuration file is not written";
}

} // namespace
