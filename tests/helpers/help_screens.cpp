// Saves pictures of the help viewer as a user sees it: the contents, the main window's map page
// with an area's popup open, and each named page with the popup of the named control open (a page
// named without a control is shown from its top).
//   qvhelper_help_screens <folder> <help folder> [<page>:<control> | <page>: ...]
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

// Drives one help viewer through a fixed sequence in a single process: load, scroll, open a popup,
// save. The same browser serves each step, so a page replaces the one before it, and the window is
// settled before each picture. A failed picture does not stop the run; it is remembered in ok and
// becomes exit code 1, while unusable arguments end with 2.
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
        // Area coordinates are relative to the viewport, so those read before scrolling no longer
        // match the picture; they are read again here.
        const std::vector<THelpMapArea> scrolled = viewer.WebBrowser->Areas();
        viewer.WebBrowser->ShowPopup(scrolled.front().Popup, scrolled.front().Coords.center());
    }
    qvtest::SettleWindow();
    // The save stands before "&& ok" so that this picture is still taken after an earlier one
    // failed.
    ok = qvtest::SaveWindowPicture(viewer.Widget(), folder, "help-map-page-popup") && ok;

    for (int i = 3; i < argc; ++i) {
        // "MainWindow:" splits into "MainWindow" and an empty control, while a name without a
        // colon gives one part and ends the run, leaving the pictures already saved.
        const QStringList named = QString::fromUtf8(argv[i]).split(':');
        if (named.size() != 2)
            return 2;
        viewer.WebBrowser->Navigate("file://" + help + named[0].toStdString() + ".html");
        if (named[1].isEmpty()) {
            qvtest::SettleWindow();
            ok = qvtest::SaveWindowPicture(viewer.Widget(), folder, "help-page-" + named[0].toStdString()) && ok;
            continue;
        }
        viewer.WebBrowser->verticalScrollBar()->setValue(viewer.WebBrowser->verticalScrollBar()->maximum());
        qvtest::SettleWindow();
        const std::string popup = named[1].toStdString() + ".html";
        bool shown = false;
        // With several areas for one popup, the last match decides shown.
        for (const THelpMapArea& area : viewer.WebBrowser->Areas())
            if (area.Popup == popup)
                shown = viewer.WebBrowser->ShowPopup(popup, area.Coords.center());
        if (!shown)
            std::fprintf(stderr, "%s: no area shows %s\n", qPrintable(named[0]), popup.c_str());
        qvtest::SettleWindow();
        // Without a popup no picture is written, and the run counts as failed.
        ok = shown && qvtest::SaveWindowPicture(viewer.Widget(), folder, "help-" + named[1].toStdString()) && ok;
    }

    return ok ? 0 : 1;
}
