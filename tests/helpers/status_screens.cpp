// Saves pictures of the main window's status display driven by the engine: a scrolling status line,
// every indicator on and then off, the programs switched off by F4, and the controls locked during
// a trigger's countdown.
//   qvhelper_status_screens <folder>
// The engine runs in a private data folder made here, so the user's own files are never touched.
#include "alarmio/input_ports.h"
#include "alarmio/key_pad.h"
#include "alarmio/output_ports.h"
#include "alarmio/scheduler.h"
#include "alarmio/swipe_card.h"
#include "engine/corva.h"
#include "notify/email.h"
#include "notify/ftp.h"
#include "notify/run.h"
#include "notify/sms.h"
#include "platform/folders.h"
#include "remote/remote.h"
#include "runtime/utility.h"
#include "window_pictures.h"
#include "store/images.h"
#include "store/recorder.h"
#include "toolkit/timer.h"
#include "video/camera.h"
#include "window_picture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Puts the whole status display into one state. The six action indicators and the nine status
// lights are reached in different ways, so a new indicator has to join the right group.
void Indicators(TCorvaForm::TCorva& e, TCorvaForm& f, bool on)
{
    e.Images->Configuration->SaveImages = on;
    e.FTP->Configuration->UploadImages = on;
    e.Run->Configuration->RunPrograms = on;
    e.Email->Configuration->NotifyByEmail = on;
    e.SMS->Configuration->NotifyBySMS = on;
    e.OutputPorts->Configuration->EnableOutputs = on;
    // The second argument is false for both states, so the call itself does not carry the on or
    // off. That lies in the switches written above, which therefore have to be set first.
    for (TControl* action : std::initializer_list<TControl*>{f.ArchiveActionIndicator, f.UploadActionIndicator,
                                                               f.ProgramsActionIndicator, f.EmailActionIndicator,
                                                               f.MobileActionIndicator, f.OutputActionIndicator})
        e.SetActionIndicator(action, false);
    // These lights are given the state directly, as the third argument; no configuration is
    // changed for them.
    for (TControl* light : std::initializer_list<TControl*>{
             f.SchedulerStatusLabelButton, f.RecorderStatusLabelButton, f.RemoteStatusLabelButton,
             f.WebServerStatusLabelButton, f.CameraStatusLabelButton, f.InputsStatusLabelButton,
             f.SwipeCardStatusLabelButton, f.KeyPadStatusLabelButton, f.MicrophoneStatusLabelButton})
        e.SetStatusIndicator(light, true, on, false);
}

}  // namespace

int main(int argc, char** argv)
{
    // Read before QApplication exists, so a missing folder ends the program with 2 without needing
    // a display.
    const QString folder = qvtest::PictureFolder(argc, argv);
    if (folder.isEmpty())
        return 2;
    QApplication app(argc, argv);

    // Deletes its folder when destroyed. It is declared before the hub and the form, so the folder
    // outlives both.
    QTemporaryDir data;
    if (!data.isValid())
        return 1;
    qvtest::PreparePictureRun(data);

    TUtility hub;
    TCorvaForm form;
    if (!qvtest::BuildPictureEngine(hub, form))
        return 1;
    TCorvaForm::TCorva& engine = *form.Corva;
    form.Show();
    form.Widget()->resize(820, 560);
    qvtest::SettleWindow();

    engine.SetStatusMessage(true,
                            "Unable to connect to the network camera at 192.168.1.20 - the camera did not answer "
                            "within 15 seconds, the next attempt follows in one minute",
                            0);
    // Runs the timer's handler 18 times in a row instead of waiting for the timer, so the text has
    // moved on without real time having to pass.
    for (int step = 0; step < 18; ++step)
        engine.TitleScrollTimer->OnTimer(engine.TitleScrollTimer.get());
    bool ok = qvtest::SavePicture(form, folder, "status-scrolling");

    Indicators(engine, form, true);
    engine.SetStatusMessage(true, "Every indicator on", 0);
    // The picture is taken before ok is looked at, so one failure does not suppress the later
    // pictures.
    ok = qvtest::SavePicture(form, folder, "indicators-on") && ok;
    Indicators(engine, form, false);
    engine.SetStatusMessage(true, "Every indicator off", 0);
    ok = qvtest::SavePicture(form, folder, "indicators-off") && ok;

    // F4 pressed in the window as the desktop delivers it: the programs switch goes off.
    engine.IniFile = (data.path() + "/Quorvane.ini").toStdString();
    // Indicators(engine, form, false) has just switched the programs off. Reading this file
    // switches them on again, which gives F4 something to switch off.
    qvtest::WriteFileBytes(data.path() + "/Quorvane.ini", "[Run]\r\nRun Programs=1\r\n");
    engine.ReadFromIniFile();
    QKeyEvent f4(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
    // The key goes to a button inside the window and not to the window itself. sendEvent returns
    // after the event is handled, so the picture below already shows the result.
    QCoreApplication::sendEvent(form.ExitButton->Widget(), &f4);
    ok = qvtest::SavePicture(form, folder, "run-programs-f4") && ok;

    // No alert is raised here: the message with its count of 10 and the lock are both set by hand.
    engine.SetStatusMessage(true, "Alert - Press ESC to cancel [10]", 0, false, false, clRed);
    engine.LockControls(form.ExitButton, true);
    ok = qvtest::SavePicture(form, folder, "locked-countdown") && ok;
    // Only the lock is undone; the alert message is not replaced before the next picture.
    engine.UnlockControls();
    ok = qvtest::SavePicture(form, folder, "unlocked") && ok;
    // The engine is destroyed first, while the form, the hub and the data folder still exist.
    form.Corva.reset();
    return ok ? 0 : 1;
}
