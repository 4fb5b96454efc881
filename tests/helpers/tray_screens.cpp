// Saves pictures of the notification area under a window manager with a tray: the program's tray
// icon, its menu opened, the window hidden to the tray by "Hide Window", and the Status page's row
// of module buttons with some LEDs lit by their switches.
//   qvhelper_tray_screens <folder>
// The engine runs in a private data folder made here, so the user's own files are never touched.
#include "engine/corva.h"
#include "runtime/utility.h"
#include "toolkit/menu.h"
#include "toolkit/tray_icon.h"
#include "window_picture.h"
#include "window_pictures.h"

#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <string>

namespace {

// The whole screen, with the window manager's tray.
bool SaveScreen(const QString& folder, const std::string& name)
{
    qvtest::SettleWindow();
    QThread::msleep(300);  // the tray host draws the docked icon on its own time
    qvtest::SettleWindow();
    const QString path = folder + "/" + QString::fromStdString(name) + ".png";
    if (!QGuiApplication::primaryScreen()->grabWindow(0).save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
        return false;
    }
    std::printf("%s\n", path.toLocal8Bit().constData());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const QString folder = qvtest::PictureFolder(argc, argv);
    if (folder.isEmpty())
        return 2;
    QApplication app(argc, argv);

    QTemporaryDir data;
    if (!data.isValid())
        return 1;
    qvtest::PreparePictureRun(data);

    TUtility hub;
    TCorvaForm form;
    if (!qvtest::BuildPictureEngine(hub, form))
        return 1;
    TCorvaForm::TCorva& engine = *form.Corva;
    std::printf("tray available: %s\n", TTrayIcon::Available() ? "yes" : "no");
    form.Show();
    form.Widget()->resize(820, 560);
    form.Widget()->move(40, 40);
    bool ok = SaveScreen(folder, "tray-icon");

    // The tray's menu as a right click on the icon opens it.
    QMenu* menu = form.TrayPopupMenu->Menu();
    const QRect area = QGuiApplication::primaryScreen()->geometry();
    menu->popup(QPoint(area.right() - 260, area.bottom() - 40 - menu->sizeHint().height()));
    ok = SaveScreen(folder, "tray-menu") && ok;
    menu->hide();

    form.ShowWindowCommand->Click();
    std::printf("after Hide Window the window is %s\n", form.Widget()->isVisible() ? "shown" : "hidden");
    ok = SaveScreen(folder, "tray-hidden") && ok;
    form.ShowWindowCommand->Click();

    // The Status page's module buttons: their LEDs follow the switches on the pages.
    form.ConfigButtonClick(form.ConfigButton);
    engine.WriteConfigurationToPanel();
    form.EnableInputsCheckBox->SetChecked(true);
    form.RecordImagesCheckBox->SetChecked(true);
    form.SaveImagesCheckBox->SetChecked(true);
    form.InternetCheckPingCheckBox->SetChecked(true);
    form.StatusLedClick(form.HTTPProxyStatusLabel);
    ok = qvtest::SavePicture(form, folder, "status-module-buttons") && ok;
    form.Corva.reset();
    return ok ? 0 : 1;
}
