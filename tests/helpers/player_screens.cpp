// Saves pictures of the player pane as a user sees it: playing a recording of camera-like frames,
// and the "No Images" state of a folder without sequences.
//   qvhelper_player_screens <folder>
// The main window and its engine run in a private data folder; the recording is written by the
// store's own writer, the list built by the Recorder button, the folder by a scripted picker.
#include "engine/corva.h"
#include "platform/folders.h"
#include "runtime/shared/mutex.h"
#include "runtime/utility.h"
#include "store/event_database.h"
#include "store/player_thread.h"
#include "toolkit/message_pump.h"
#include "video/image_files.h"
#include "player_empty_folder.h"
#include "event_reads.h"
#include "window_picture.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;

// A street-like frame that changes a little from image to image.
TImage Frame(int n)
{
    TImage frame(640, 480);
    std::mt19937 random(static_cast<unsigned>(n));
    for (int y = 0; y < 480; ++y) {
        std::uint8_t* row = frame.MutableRow(y);
        for (int x = 0; x < 640; ++x) {
            const bool car = y > 300 && y < 380 && x > 40 + n * 12 && x < 200 + n * 12;
            const int sky = y < 200 ? 200 - y / 4 : 90 + (x + y) % 30;
            row[3 * x] = static_cast<std::uint8_t>(car ? 40 : sky + random() % 8);
            row[3 * x + 1] = static_cast<std::uint8_t>(car ? 40 : sky - 20 + random() % 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(car ? 190 : sky - 60 + random() % 8);
        }
    }
    return frame;
}

} // namespace

int main(int argc, char** argv)
{
    std::string data = (fs::temp_directory_path() / "qvplayer-XXXXXX").string();
    if (!mkdtemp(data.data()))
        return 1;
    data += "/";
    setenv("QUORVANE_DATA_DIR", data.c_str(), 1);
    setenv("QUORVANE_RUNTIME_DIR", data.c_str(), 1);
    fs::create_directories(data + "WWW/images");
    std::string error;
    if (!InstallEventDatabase(data, ProgramFolder(), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    QApplication app(argc, argv);
    const QString out = qvtest::PictureFolder(argc, argv);
    int result = 0;
    {
        TUtility hub;
        TCorvaForm form;
        form.Utility = &hub;
        hub.MainForm = &form;
        form.Corva = std::make_unique<TCorvaForm::TCorva>(&form);
        TCorvaForm::TCorva& e = *form.Corva;
        const std::string recordings = data + "Recorder/";
        fs::create_directories(recordings);
        TCorvaDateTime start(EncodeDate(2026, 12, 14).Val + EncodeTime(17, 45, 0, 0).Val);
        int id = -1;
        e.EventDatabase->StartImageSequence(2, start, recordings, "Driveway", "jpg", &id);
        for (int i = 0; i < 40; ++i) {
            const TCorvaDateTime t(start.GetDateTime() + i * 500 / 86400000.0);
            e.EventDatabase->AddImage(2, t, id);
            WriteJpegFile(recordings + "Driveway" + t.ToFileStamp() + ".jpg", Frame(i));
        }
        form.Show();
        e.ResizeWindow(-1, -1);
        qvtest::SettleWindow();
        if (!qvtest::SaveWindowPicture(form.Widget(), out, "player-camera-before"))
            result = 1;
        form.PlayButtonClick(form.PlayButton);
        {
            // Another holder of the event database's lock (as a copy stopped in a debugger is):
            // the list is read once it is free, and the pane says so meanwhile.
            TMutex held(nullptr, TUtility::MutexName("Data"));
            held.Acquire(TMutex::LockWait());
            form.RecorderFolderButtonClick(form.RecorderFolderButton);
            qvtest::SettleWindow();
            if (!qvtest::SaveWindowPicture(form.Widget(), out, "player-reading"))
                result = 1;
        }
        qvtest::WaitForEventReads(*form.Corva);
        qvtest::SettleWindow();
        if (!qvtest::SaveWindowPicture(form.Widget(), out, "player-read"))
            result = 1;
        form.PlayerPlayButtonClick(form.PlayerPlayButton);
        // Some images into the playback.
        for (int i = 0; i < 60; ++i)
            PumpMessages(50);
        qvtest::SettleWindow();
        if (!qvtest::SaveWindowPicture(form.Widget(), out, "player-playing"))
            result = 1;
        form.PlayerStopButtonClick(form.PlayerStopButton);

        qvtest::ChooseEmptyPlayerFolder(form, data + "Empty");
        qvtest::SettleWindow();
        if (!qvtest::SaveWindowPicture(form.Widget(), out, "player-no-images"))
            result = 1;

        // Closed by the pane's own Close, which leaves through the Player button as the program
        // connects it: the camera's window size and status line come back.
        form.Steps.LeavePlayer = [&form](TObject* sender) { form.PlayButtonClick(sender); };
        form.ExitButtonClick(form.ClosePlaybackButton);
        qvtest::SettleWindow();
        if (!qvtest::SaveWindowPicture(form.Widget(), out, "player-closed"))
            result = 1;
        form.Corva.reset();
    }
    fs::remove_all(data);
    return result;
}
