// A new user's first use of the player, with pictures: the real program watches a network camera
// on 127.0.0.1 with the alert images archived and the recorder on while an object crosses the
// room twice; then the main window and its engine, on the same data folder, list the alerts and
// the recording, play the recording and step through an alert.
//   qvhelper_player_new_user <folder>
// Prints one line per check ("ok ..." or "FAIL ...") and ends with the count of failures.
#include "camera_scene.h"
#include "event_reads.h"
#include "recorded_alerts.h"
#include "player_empty_folder.h"
#include "running_program.h"
#include "window_picture.h"
#include "x_window_tools.h"

#include "engine/corva.h"
#include "store/player_thread.h"
#include "toolkit/track_bar.h"
#include "toolkit/glyph_button.h"
#include "toolkit/message_pump.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qvtest::WalkCheck;

int ListedEntries(TCorvaForm& form)
{
    TScopedHold hold(*form.Corva->PlayerThread);
    return static_cast<int>(form.Corva->PlayerThread->PlayList.size());
}

std::string Status(TCorvaForm& form)
{
    return form.StatusLabel->Caption();
}

} // namespace

int main(int argc, char** argv)
{
    qvtest::TWalkFolder folder("qvplayer-user-XXXXXX");
    if (!folder.Ok())
        return 1;
    const std::string& data = folder.Data;
    QApplication app(argc, argv);
    const QString out = qvtest::PictureFolder(argc, argv);
    if (!qvtest::RecordTwoAlerts(data, "qv-player-user"))
        return 1;
    setenv("QUORVANE_DATA_DIR", data.c_str(), 1);
    setenv("QUORVANE_RUNTIME_DIR", (folder.Top + "/runtime").c_str(), 1);
    {
        TUtility hub;
        TCorvaForm form;
        form.Utility = &hub;
        hub.MainForm = &form;
        form.Corva = std::make_unique<TCorvaForm::TCorva>(&form);
        form.Show();
        qvtest::SettleWindow();
        form.PlayButtonClick(form.PlayButton);

        form.ImageFolderButtonClick(form.ImageFolderButton);
        qvtest::WaitForEventReads(*form.Corva);
        const int alertSets = ListedEntries(form);
        WalkCheck(alertSets >= 2, "the alert list holds both alerts", std::to_string(alertSets) + " listed");
        // Through the alert: four steps forward, one back.
        for (int i = 0; i < 4; ++i)
            form.PlayerForwardButtonClick(form.PlayerForwardButton);
        form.PlayerBackButtonClick(form.PlayerBackButton);
        qvtest::WaitForEventReads(*form.Corva);
        {
            TScopedHold hold(*form.Corva->PlayerThread);
            WalkCheck(form.Corva->PlayerThread->Position == 3, "stepping moves through the alert",
                      "position " + std::to_string(form.Corva->PlayerThread->Position));
        }
        WalkCheck(Status(form).rfind("[4]  ", 0) == 0, "the status names the image shown", Status(form));
        qvtest::SettleWindow();
        WalkCheck(qvtest::SaveWindowPicture(form.Widget(), out, "player-user-alert-step"), "picture of a stepped alert");

        form.RecorderFolderButtonClick(form.RecorderFolderButton);
        qvtest::WaitForEventReads(*form.Corva);
        const int recordings = ListedEntries(form);
        WalkCheck(recordings >= 1, "the recorder list holds the recording", std::to_string(recordings) + " listed");
        form.PlayerPlayButtonClick(form.PlayerPlayButton);
        qvtest::SettleUntil([&] {
            TScopedHold hold(*form.Corva->PlayerThread);
            return form.Corva->PlayerThread->Position >= 20;
        });
        qvtest::SettleWindow();
        WalkCheck(form.PlayerStopButton->Visible(), "the recording plays");
        WalkCheck(qvtest::SaveWindowPicture(form.Widget(), out, "player-user-playing"), "picture of the recording playing");
        form.PlayerStopButtonClick(form.PlayerStopButton);

        qvtest::ChooseEmptyPlayerFolder(form, data + "Empty");
        qvtest::SettleWindow();
        WalkCheck(ListedEntries(form) == 0 && form.PlayerTrackBar->Hint() == "No Images",
                  "an empty folder shows \"No Images\"", form.PlayerTrackBar->Hint());
        WalkCheck(qvtest::SaveWindowPicture(form.Widget(), out, "player-user-no-images"), "picture of \"No Images\"");
        form.Corva.reset();
    }
    std::printf("%d failures\n", qvtest::WalkFailures());
    return qvtest::WalkFailures() == 0 ? 0 : 1;
}
