// Saves pictures of the security log as a user finds it: the list of stored alerts and recordings,
// its filter panel, and the preview of the row under the mouse (a picture of the whole screen).
//   qvhelper_security_log_screens <folder>
// The engine runs in a private data folder made here, with a real event database and images.
#include "engine/corva.h"
#include "platform/folders.h"
#include "runtime/corva_date_time.h"
#include "runtime/shared/mutex.h"
#include "runtime/utility.h"
#include "store/event_database.h"
#include "store/event_log.h"
#include "notify/email.h"
#include "store/images.h"
#include "toolkit/check_box.h"
#include "toolkit/label.h"
#include "toolkit/panel.h"
#include "toolkit/list_view.h"
#include "ui/windows/image_preview_form.h"
#include "video/camera.h"
#include "video/corva_image_list.h"
#include "window_pictures.h"
#include "event_reads.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <cstdio>

namespace {

// Builds a time in December 2026. The seconds are added as a fraction of a day, since a date value
// counts days: When(14, 9, 0, 5) is 09:00 plus 5 / 86400, that is 09:00:05 on the 14th.
TDateTime When(int day, int hour, int minute, double second)
{
    return EncodeDate(2026, 12, day).Val + EncodeTime(hour, minute, 0, 0).Val + second / 86400.0;
}

// A frame of the scene: a grey room with a red object moving across it.
void WriteFrame(const std::string& file, int step)
{
    // The step moves the object 30 pixels to the right, so step 0 starts at x = 20 and step 7, the
    // last of an eight-image sequence, at x = 230. From step 9 on the 40 pixel wide object would
    // run over the right edge.
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(QColor(0x70, 0x78, 0x80));
    QPainter p(&picture);
    p.fillRect(0, 170, 320, 70, QColor(0x50, 0x48, 0x40));
    p.setBrush(QColor(0xD0, 0x30, 0x30));
    p.drawEllipse(QRect(20 + step * 30, 120, 40, 60));
    // The painter has to finish with the image before the image is saved.
    p.end();
    picture.save(QString::fromStdString(file), "JPG");
}

// Stores one sequence both ways: a database row per image and a JPEG whose name carries the same
// time stamp, one second apart. Row and file are built from the same prefix, time and folder, so
// they must change together. The folder has to end in a slash, because the file name is simply
// appended. Returns the sequence id, which stays -1 unless the database sets it.
int Store(TCorvaForm::TCorva& e, const std::string& folder, int type, const std::string& prefix, TDateTime start,
          int images)
{
    int id = -1;
    e.EventDatabase->StartImageSequence(type, TCorvaDateTime(start), folder, prefix, "jpg", &id);
    for (int i = 0; i < images; ++i) {
        const TDateTime at = start.Val + i / 86400.0;
        e.EventDatabase->AddImage(type, TCorvaDateTime(at), id);
        WriteFrame(folder + prefix + TCorvaDateTime(at).ToFileStamp() + ".jpg", i);
    }
    // Type 1 sequences are closed here, type 2 ones are left without an end. With 6 images the two
    // times are start + 2 s and start + 5 s, the latter being the last image; fewer than 3 images
    // would put the second time before the first.
    if (type == 1)
        e.EventDatabase->EndImageSequence(TCorvaDateTime(start.Val + 2 / 86400.0),
                                          TCorvaDateTime(start.Val + (images - 1) / 86400.0), id, images);
    return id;
}

// Raises an alert for a stored set. The buffer is emptied first so that it holds just this alert's
// five frames, stamped one second apart from the set's start. The switches are written into the
// engine's own configuration before AddAlert, and stay as the last call left them.
void Alert(TCorvaForm::TCorva& e, int set, TDateTime start, bool saved, bool mailed)
{
    e.ImageBuffer->Clear();
    for (int i = 0; i < 5; ++i)
        e.ImageBuffer->Add(TImage(4, 3), "cam" + TCorvaDateTime(start.Val + i / 86400.0).ToFileStamp());
    // Two frames at one a second match the start + 2 s that Store passes when it ends an alert's
    // sequence.
    e.Camera->Configuration->ImagesBefore = 2;
    e.Images->Configuration->SaveImages = saved;
    e.Email->Configuration->NotifyByEmail = mailed;
    e.EventLog->AddAlert(set);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    qvtest::TPictureRun run(argc, argv);
    if (!run.Ok())
        return 2;
    const QString data = run.Data.path();
    // QFile::copy does not overwrite, so a file already there would make it fail.
    QFile::remove(data + "/Quorvane.dat");
    if (!QFile::copy(QString::fromStdString(ProgramFolder() + "Quorvane.dat"), data + "/Quorvane.dat")) {
        std::fprintf(stderr, "no event database beside the program\n");
        return 1;
    }
    // The copy takes over the permissions of its source; a read-only original would leave a
    // database that cannot be written.
    QFile::setPermissions(data + "/Quorvane.dat", QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    TUtility hub;
    TCorvaForm form;
    if (!qvtest::BuildPictureEngine(hub, form))
        return 1;
    TCorvaForm::TCorva& e = *form.Corva;
    TImagePreviewForm preview;
    form.ImagePreviewForm = &preview;
    // The same size as the pictures WriteFrame draws.
    preview.FitFrames(320, 240);

    const std::string folder = (data + "/Images/").toStdString();
    QDir().mkpath(QString::fromStdString(folder));
    // Four alerts at 09:00:05, 10:12:05, 11:24:05 and 12:36:05. Even ones come from "Back Yard"
    // without mail, odd ones from "Front Door" with mail, so the list shows both kinds.
    for (int i = 0; i < 4; ++i) {
        const TDateTime start = When(14, 9 + i, 12 * i, 5);
        const int set = Store(e, folder, 1, i % 2 ? "Front Door" : "Back Yard", start, 6);
        Alert(e, set, start, true, i % 2 == 1);
    }
    // A recording from the evening before, 22:40:00 to 22:40:07, with no alert attached.
    Store(e, folder, 2, "Back Yard", When(13, 22, 40, 0), 8);

    form.Show();
    form.Widget()->resize(900, 620);
    qvtest::SettleWindow();
    form.AlertHistoryButtonClick(form.AlertHistoryButton);
    qvtest::WaitForEventReads(*form.Corva);
    qvtest::SettleWindow();
    bool ok = qvtest::SavePicture(form, run.Folder, "security-log");
    {
        // Refresh while another holder keeps the event database's lock (as a copy stopped in a
        // debugger does): the log is read once the lock is free, and says so meanwhile.
        TMutex held(nullptr, TUtility::MutexName("Data"));
        held.Acquire(TMutex::LockWait());
        form.RefreshCameraAlertsButtonClick(nullptr);
        qvtest::SettleWindow();
        // SavePicture stands before ok, so the picture is still taken after an earlier failure.
        ok = qvtest::SavePicture(form, run.Folder, "security-log-reading") && ok;
    }
    // Waits outside the block above, because the read cannot finish while the lock is held there.
    qvtest::WaitForEventReads(*form.Corva);
    qvtest::SettleWindow();
    ok = qvtest::SavePicture(form, run.Folder, "security-log-read") && ok;

    form.ShowPreviewWindowCheckBox->SetChecked(true);
    TListView& list = *form.CameraAlertList;
    // Calls the handler directly with a point 4 pixels below the top of the row with index 1.
    form.CameraAlertListMouseMove(&list, 0, 150, list.ItemTop(1) + 4);
    qvtest::SettleWindow();
    // The preview is a window of its own, so a picture of the main form would not contain it.
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    ok = screen.save(run.Folder + "/security-log-preview.png") && ok;
    std::printf("%s\n", (run.Folder + "/security-log-preview.png").toLocal8Bit().constData());
    form.CameraAlertListMouseLeave(&list);

    // Opened as the user does: a click on "Show Filter Options".
    QWidget* label = form.ShowHideEventFilterOptionsLabel->Widget();
    const QPointF at = QPointF(label->rect().center());
    const QPointF global = QPointF(label->mapToGlobal(label->rect().center()));
    // The events bypass the window system, so positions and buttons are filled in by hand. The
    // buttons argument is the state after the event: left held on the press, none on the release.
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(label, &press);
    QApplication::sendEvent(label, &release);
    qvtest::SettleWindow();
    // A picture of a closed panel would save just as well, so the panel is checked separately.
    if (!form.EventFilterOptionsPanel->Visible()) {
        std::fprintf(stderr, "the click left the filter panel closed\n");
        ok = false;
    }
    ok = qvtest::SavePicture(form, run.Folder, "security-log-filter") && ok;
    // The preview is declared after the form and destroyed before it, so the form must not keep
    // the pointer.
    form.ImagePreviewForm = nullptr;
    FreeSecurityLogRecords(list);
    // Ends the engine while the form and hub still exist; the reference e is invalid from here on.
    form.Corva.reset();
    return ok ? 0 : 1;
}
