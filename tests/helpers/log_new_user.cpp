// A new user's first look at the security log, with pictures: the real program watches a network
// camera on 127.0.0.1 with the alert images archived and the recorder on while an object crosses
// the room twice; then the main window and its engine, on the same data folder, list the alerts
// and the recording in the log, show its filter panel and the preview over a row, open the player
// from a row, and search the recording for motion until the search stops on the object.
//   qvhelper_log_new_user <folder>
// Prints one line per check ("ok ..." or "FAIL ...") and ends with the count of failures.
#include "camera_scene.h"
#include "event_reads.h"
#include "recorded_alerts.h"
#include "window_picture.h"
#include "x_window_tools.h"

#include "engine/corva.h"
#include "store/alert.h"
#include "store/event_log.h"
#include "store/player_thread.h"
#include "toolkit/check_box.h"
#include "toolkit/glyph_button.h"
#include "toolkit/list_view.h"
#include "toolkit/message_pump.h"
#include "ui/windows/image_preview_form.h"
#include "video/camera.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using qvtest::WalkCheck;

std::string Status(TCorvaForm& form)
{
    return form.StatusLabel->Caption();
}

// The first listed alert (type 1) whose images are there to play; -1 when there is none.
int PlayableAlertRow(TListView& list)
{
    for (int row = 0; row < list.Count(); ++row) {
        const auto* alert = static_cast<const TAlert*>(list.Item(row)->Data);
        if (alert && alert->Type == 1 && list.Item(row)->SubItemImage(0) == PlaybackPicture)
            return row;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    qvtest::TWalkFolder folder("qvlog-user-XXXXXX");
    if (!folder.Ok())
        return 1;
    const std::string& data = folder.Data;
    QApplication app(argc, argv);
    const QString out = qvtest::PictureFolder(argc, argv);
    if (!qvtest::RecordTwoAlerts(data, "qv-log-user", "Frame Interval=0.2\n"))
        return 1;
    setenv("QUORVANE_DATA_DIR", data.c_str(), 1);
    setenv("QUORVANE_RUNTIME_DIR", (folder.Top + "/runtime").c_str(), 1);
    {
        // Built as the program builds its window, so that the panes change as they do there.
        TCorvaForm form(std::make_unique<TUtility>(), nullptr);
        TImagePreviewForm preview;
        form.ImagePreviewForm = &preview;
        form.Show();
        qvtest::SettleWindow();

        // The log with what the program recorded.
        form.AlertHistoryButtonClick(form.AlertHistoryButton);
        qvtest::WaitForEventReads(*form.Corva);
        qvtest::SettleWindow();
        TListView& list = *form.CameraAlertList;
        int alerts = 0, recordings = 0;
        for (int row = 0; row < list.Count(); ++row) {
            const auto* event = static_cast<const TAlert*>(list.Item(row)->Data);
            alerts += event && event->Type == 1;
            recordings += event && event->Type == 2;
        }
        WalkCheck(alerts >= 2, "the log lists both alerts", std::to_string(alerts) + " alerts");
        WalkCheck(recordings >= 1, "the log lists the recording", std::to_string(recordings) + " recordings");
        WalkCheck(qvtest::SaveWindowPicture(form.Widget(), out, "log-user-list"), "picture of the log");

        form.ShowHideEventsFilterTitleBarClick(form.ShowHideEventsFilterTitleBar);
        qvtest::SettleWindow();
        WalkCheck(qvtest::SaveWindowPicture(form.Widget(), out, "log-user-filter"), "picture of the filter panel");
        form.ShowHideEventsFilterTitleBarClick(form.ShowHideEventsFilterTitleBar);
        qvtest::SettleWindow();

        // The preview of the trigger image beside the mouse over an alert's row.
        const int row = PlayableAlertRow(list);
        WalkCheck(row >= 0, "an alert's images are there to play");
        if (row >= 0) {
            form.ShowPreviewWindowCheckBox->SetChecked(true);
            form.ShowPreviewWindowCheckBoxClick(form.ShowPreviewWindowCheckBox);
            list.MakeVisible(row);
            form.CameraAlertListMouseMove(&list, 0, 200, list.ItemTop(row) + 4);
            qvtest::SettleWindow();
            WalkCheck(qvtest::SaveScreenPicture(out, "log-user-preview"), "picture of the preview");
            form.CameraAlertListMouseLeave(&list);
            qvtest::SettleWindow();

            // A click on the row's date opens the player on the alert.
            form.CameraAlertListMouseUp(&list, TMouseButton::mbLeft, 0, 200, list.ItemTop(row) + 4);
            qvtest::WaitForEventReads(*form.Corva);
            qvtest::SettleWindow();
            WalkCheck(form.Corva->PlayerMode, "the row opens the player");
            WalkCheck(Status(form).rfind("[1]  ", 0) == 0, "the player holds the alert's first image", Status(form));
            WalkCheck(qvtest::SaveWindowPicture(form.Widget(), out, "log-user-player"), "picture of the player");
        }

        // The motion search over the recording stops where the object crossed (an alert's images
        // are the motion already and are not searched).
        form.RecorderFolderButtonClick(form.RecorderFolderButton);
        qvtest::WaitForEventReads(*form.Corva);
        qvtest::SettleWindow();
        WalkCheck(form.EnableMotionSearchCheckBox->Enabled(), "the search can be switched on");
        form.EnableMotionSearchCheckBox->SetChecked(true);
        form.EnableMotionSearchCheckBoxClick(form.EnableMotionSearchCheckBox);
        form.Corva->Camera->Configuration->NumberOfMotions = 3;
        form.Corva->Camera->Configuration->NumberOfSeconds = 5;
        form.PlayerPlayButtonClick(form.PlayerPlayButton);
        qvtest::WaitForEventReads(*form.Corva);
        qvtest::SettleUntil([&] {
            TScopedHold hold(*form.Corva->PlayerThread);
            return form.Corva->PlayerThread->Paused || !form.Corva->PlayerThread->Playing;
        });
        qvtest::SettleWindow();
        WalkCheck(form.Corva->MotionFound, "the search stopped on motion", Status(form));
        WalkCheck(qvtest::SaveWindowPicture(form.Widget(), out, "log-user-search"), "picture of the stopped search");
        // Forward to the image that completed the count: the object in the room.
        for (int i = 0; i < 3; ++i)
            form.PlayerForwardButtonClick(form.PlayerForwardButton);
        qvtest::WaitForEventReads(*form.Corva);
        qvtest::SettleWindow();
        WalkCheck(qvtest::SaveWindowPicture(form.Widget(), out, "log-user-search-object"), "picture of the object found");

        form.ImagePreviewForm = nullptr;
        FreeSecurityLogRecords(list);
        form.Corva.reset();
    }
    std::printf("%d failures\n", qvtest::WalkFailures());
    return qvtest::WalkFailures() == 0 ? 0 : 1;
}
