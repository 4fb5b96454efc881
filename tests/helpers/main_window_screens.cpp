// Saves pictures of the main window as a user sees it: the camera display, the configuration pane
// on each of its pages in turn, and the thumbnail tile; and of the screen with hints of the window
// shown (the mouse rests on a control and Qt's own hover timing asks for the hint).
//   qvhelper_main_window_screens <folder>
// The modes are switched here the way the engine switches them, through the published controls.
#include "toolkit/custom_hint.h"
#include "ui/controls/custom_canvas_frame.h"
#include "ui/main/artwork.h"
#include "ui/main/corva_form.h"
#include "window_picture.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

#include <string>

namespace {

bool Save(TCorvaForm& form, const QString& folder, const std::string& name)
{
    return qvtest::SaveWindowPicture(form.Widget(), folder, name);
}

// Rests the mouse on the control until its hint has shown for a while, and saves the screen as
// <folder>/hint-<control>.png.
bool SaveHint(TControl* control, const QString& folder)
{
    QCursor::setPos(0, 0);
    qvtest::SettleWindow();
    QWidget* widget = control->Widget();
    QCursor::setPos(widget->mapToGlobal(QPoint(widget->width() / 2, widget->height() / 2)));
    QElapsedTimer waited;
    waited.start();
    bool shown = false;
    while (!shown && waited.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        shown = InstalledHintWindow() && InstalledHintWindow()->isVisible() && waited.elapsed() > 1500;
    }
    if (!shown) {
        std::fprintf(stderr, "no hint showed for %s\n", control->Name().c_str());
        return false;
    }
    const QString path = folder + "/hint-" + QString::fromStdString(control->Name()) + ".png";
    if (!QGuiApplication::primaryScreen()->grabWindow(0).save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("saved %s\n", qPrintable(path));
    return true;
}

// Configuration mode: the pane replaces the display and the control column; the status strips
// give their room to a 640 x 480 page area.
void ShowConfiguration(TCorvaForm& form, TGroupBox* page)
{
    form.GridPanel->SetVisible(false);
    form.ControlPanel->SetVisible(false);
    form.ControlPanelBorder->SetVisible(false);
    form.StatusLabel->SetVisible(false);
    form.StatusLabelBorder->SetVisible(false);
    form.StatusBarPanel->SetVisible(false);
    form.StatusBarPanelBorder->SetVisible(false);
    form.ConfigPanel->SetVisible(true);
    for (TGroupBox* other : form.ConfigPages())
        other->SetVisible(other == page);
    qvtest::SizeForConfiguration(form);
}

void ShowThumbnail(TCorvaForm& form)
{
    form.ConfigPanel->SetVisible(false);
    form.GridPanel->SetVisible(true);
    for (TControl* control : std::initializer_list<TControl*>{
             form.ControlPanel, form.ControlPanelBorder, form.StatusLabel, form.StatusLabelBorder,
             form.StatusBarPanel, form.StatusBarPanelBorder, form.TitleLabel, form.SysUpdateButton,
             form.SysPinButton, form.SysStripButton})
        control->SetVisible(false);
    for (TControl* control : std::initializer_list<TControl*>{
             form.SysStartStopButton, form.SysBringAllToFrontButton, form.SysZoomOutButton,
             form.SysZoomInButton, form.SysZoomRestoreButton})
        control->SetVisible(true);
    form.PlaceSysButtons(true);
    if (auto* title = dynamic_cast<TAlignLayout*>(form.TitlePanelOuter->Widget()->parentWidget()->layout()))
        title->SetSize(form.TitlePanelOuter->Widget(), 20);
    form.FormPanel->SetFrameWidth(4);
    form.FormPanel->SetHandleLength(16);
    form.Widget()->resize(2 * 4 + 320, 2 * 4 + 20 + 1 + 240);
}

}  // namespace

int main(int argc, char** argv)
{
    const QString folder = qvtest::PictureFolder(argc, argv);
    if (folder.isEmpty())
        return 2;
    QApplication app(argc, argv);
    TCorvaForm form;
    InstallHintWindow(PaintHelpIcon(), 3500);  // as the program's constructor does
    form.Show();
    bool ok = Save(form, folder, "normal");
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        ok = SaveHint(form.MonitorModeButton, folder) && ok;
        ok = SaveHint(form.SysTileButton, folder) && ok;
    }
    // The pan/tilt/zoom panel where its button puts it, and a status text longer than its line.
    form.PTZControlPanel->SetVisible(true);
    form.PTZControlPanel->Widget()->raise();
    form.PTZControlPanel->SetBounds(form.GridPanel->Width() - form.PTZControlPanel->Width(),
                                    form.GridPanel->Height() - form.PTZControlPanel->Height(),
                                    form.PTZControlPanel->Width(), form.PTZControlPanel->Height());
    const std::string status = form.StatusLabel->Caption();
    form.StatusLabel->SetCaption("Last Alert at: [Wed, 31 Jan 2024 - 8:05:09 AM]  Network Camera \"Front Door\" "
                                 "did not answer within 5000 ms");
    ok = Save(form, folder, "ptz-panel") && ok;
    form.PTZControlPanel->SetVisible(false);
    form.StatusLabel->SetCaption(status);
    int number = 1;
    for (TGroupBox* page : form.ConfigPages()) {
        ShowConfiguration(form, page);
        const std::string prefix = (number < 10 ? "0" : "") + std::to_string(number) + "-";
        ++number;
        ok = Save(form, folder, "config-" + prefix + page->Name()) && ok;
        // The SMS page is taller than the pane: its lower part, with the parameter fields, too.
        if (page == form.ConfigSMSGroupBox) {
            form.ConfigPageScrollBox->SetVertScrollPosition(page->Height());
            ok = Save(form, folder, "config-" + prefix + page->Name() + "-lower") && ok;
            form.ConfigPageScrollBox->SetVertScrollPosition(0);
        }
        if (page == form.ConfigEmailGroupBox && QGuiApplication::platformName() == QLatin1String("xcb"))
            ok = SaveHint(form.AddEmailReceiverButton, folder) && ok;
    }
    ShowThumbnail(form);
    ok = Save(form, folder, "thumbnail") && ok;
    return ok ? 0 : 1;
}
