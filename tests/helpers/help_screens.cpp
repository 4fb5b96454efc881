// Saves pictures of the help viewer as a user sees it: the contents, and the main window's map page
// with an area's popup open.
//   qvhelper_help_screens <folder> <help folder>
#include "runtime/utility.h"
#include "ui/controls/help_browser.h"
#include "ui/main/corva_form.h"
#include "ui/windows/help_form.h"
#include "window_picture.h"

#include <QApplication>
#include <QFrame>
#include <QScrollBar>
#include <QPixmap>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QString folder = qvtest::PictureFolder(argc, argv);
    if (folder.isEmpty() || argc < 3)
        return 2;
    TUtility hub;
    const std::string help = std::string(argv[2]) + "/";
    hub.DataFolder = help + "../";
    TCorvaForm form;
    form.Utility = &hub;
    THelpForm viewer(&form);
    viewer.WebBrowser->SetRoot(help);
    viewer.GetHelpFile(nullptr);
    viewer.Show();
    qvtest::SettleWindow();
    bool ok = qvtest::SaveWindowPicture(viewer.Widget(), folder, "help-contents");

    viewer.WebBrowser->Navigate("file://" + help + "MainWindow.html");
    qvtest::SettleWindow();
    const std::vector<THelpMapArea> areas = viewer.WebBrowser->Areas();
    if (!areas.empty()) {
        viewer.WebBrowser->verticalScrollBar()->setValue(viewer.WebBrowser->verticalScrollBar()->maximum());
        qvtest::SettleWindow();
        const std::vector<THelpMapArea> scrolled = viewer.WebBrowser->Areas();
        viewer.WebBrowser->ShowPopup(scrolled.front().Popup, scrolled.front().Coords.center());
    }
    qvtest::SettleWindow();
    ok = qvtest::SaveWindowPicture(viewer.Widget(), folder, "help-map-page-popup") && ok;

    return ok ? 0 : 1;
}
