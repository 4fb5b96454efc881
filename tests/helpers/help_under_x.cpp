// A new user looks for help in the real main window on a real X display, with the shipped help
// installed in the data folder, driven by xdotool as a user's keyboard and mouse: F1 opens the
// contents, a link leads to the main window's page, an area of its picture shows the hand and its
// title and a click its popup; back, forward and home; then Shift+F1 and a click on the start
// button show that button's popup beside it, whole on the screen, without starting the camera. Prints one line per
// check ("ok ..." or "FAIL ...") and exits 0 when every check held.
//   qvhelper_help_under_x [picture folder]
// Runs on $DISPLAY with the xcb platform; the data folder is $QUORVANE_DATA_DIR. With a folder, it
// saves pictures of the contents, the map page with its popup, and the screen with the control's
// popup beside the main window.
#include "engine/corva.h"
#include "runtime/utility.h"
#include "ui/controls/help_browser.h"
#include "ui/main/corva_form.h"
#include "ui/windows/help_form.h"
#include "window_picture.h"
#include "walk_hub.h"
#include "x_window_tools.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

void Check(bool held, const std::string& what, const std::string& detail = "")
{
    qvtest::WalkCheck(held, what, detail);
}

using qvtest::ClickAt;
using qvtest::ClickOn;
using qvtest::MoveTo;
using qvtest::XdoTool;

// Where the first link to the page is drawn in the browser, on the screen; (-1, -1) when the page
// shown has none.
QPoint LinkTo(THelpBrowser* browser, const QString& page)
{
    QTextDocument* document = browser->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().anchorHref().endsWith(page))
                continue;
            QTextCursor cursor(document);
            cursor.setPosition(fragment.position() + fragment.length() / 2);
            const QRect r = browser->cursorRect(cursor);
            return browser->viewport()->mapToGlobal(r.center());
        }
    return {-1, -1};
}

// The first area with a popup, scrolled into the view; its middle on the screen.
bool ShowAreaWithPopup(THelpBrowser* browser, THelpMapArea& found, QPoint& middle)
{
    for (const THelpMapArea& area : browser->Areas()) {
        if (area.Popup.empty())
            continue;
        QScrollBar* bar = browser->verticalScrollBar();
        bar->setValue(bar->value() + area.Coords.center().y() - browser->viewport()->height() / 2);
        qvtest::SettleX(200);
        for (const THelpMapArea& shown : browser->Areas())
            if (shown.Popup == area.Popup && browser->viewport()->rect().contains(shown.Coords.center())) {
                found = shown;
                middle = browser->viewport()->mapToGlobal(shown.Coords.center());
                return true;
            }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString pictures = argc > 1 ? qvtest::PictureFolder(argc, argv) : QString();
    qvtest::TWalkWindow walk(true);
    TCorvaForm& form = walk.form;
    TCorvaForm::TCorva& engine = walk.engine;

    // F1 on the main window.
    qvtest::PressKeys("F1");
    THelpForm* viewer = form.HelpWindow();
    THelpBrowser* browser = viewer->WebBrowser;
    Check(qvtest::SettleUntil([&] { return viewer->Widget()->isVisible() && browser->LocationName() == "index.html"; }),
          "F1 opens the contents", browser->LocationName());
    Check(qvtest::SettleUntil([&] { return qvtest::Placed(viewer->Widget()); }), "the viewer is placed");
    qvtest::SettleX();
    if (!pictures.isEmpty())
        qvtest::SaveWindowPicture(viewer->Widget(), pictures, "help-user-contents");

    // A link of the contents leads to the main window's page.
    const QPoint link = LinkTo(browser, "MainWindow.html");
    Check(link.x() >= 0, "the contents link to the main window's page");
    ClickAt(link);
    Check(qvtest::SettleUntil([&] { return browser->LocationName() == "MainWindow.html"; }),
          "the link leads to the main window's page", browser->LocationName());
    qvtest::SettleX();

    // Over an area: the hand and the area's title; a click: its popup.
    THelpMapArea area;
    QPoint middle;
    Check(ShowAreaWithPopup(browser, area, middle), "the page's picture has an area with a popup");
    MoveTo(middle + QPoint(1, 0));
    MoveTo(middle);
    Check(qvtest::SettleUntil([&] { return browser->viewport()->cursor().shape() == Qt::PointingHandCursor; }),
          "the pointer over the area is a hand");
    Check(qvtest::SettleUntil([&] { return QToolTip::isVisible() && QToolTip::text().toStdString() == area.Title; }),
          "the area's title shows", area.Title + " / " + QToolTip::text().toStdString());
    XdoTool({"click", "1"});
    Check(qvtest::SettleUntil([&] {
              return browser->Popup() && browser->Popup()->isVisible() &&
                     browser->PopupView()->LocationName() == area.Popup;
          }),
          "a click on the area shows its popup", area.Popup);
    qvtest::SettleX(1500);  // the popup takes its page's size
    if (!pictures.isEmpty())
        qvtest::SaveWindowPicture(viewer->Widget(), pictures, "help-user-map-popup");

    // Back, forward, home.
    ClickOn(viewer->BrowserBackButton);
    Check(qvtest::SettleUntil([&] { return browser->LocationName() == "index.html"; }), "back returns to the contents",
          browser->LocationName());
    ClickOn(viewer->BrowserForwardButton);
    Check(qvtest::SettleUntil([&] { return browser->LocationName() == "MainWindow.html"; }),
          "forward goes to the main window's page again", browser->LocationName());
    ClickOn(viewer->BrowserHomeButton);
    Check(qvtest::SettleUntil([&] { return browser->LocationName() == "index.html"; }), "home shows the contents",
          browser->LocationName());
    ClickOn(viewer->SysCloseButton);
    Check(qvtest::SettleUntil([&] { return !viewer->Widget()->isVisible(); }), "the viewer closes");

    // Shift+F1, then a click on the start button: its popup beside it, and the camera stays off.
    walk.Activate();
    qvtest::PressKeys("shift+F1");
    Check(qvtest::SettleUntil([&] { return engine.ContextHelp; }), "Shift+F1 starts context help");
    ClickOn(form.StartStopButton);
    Check(qvtest::SettleUntil([&] {
              return viewer->Widget()->isVisible() && browser->LocationName() == "StartStopButton.html";
          }),
          "a click on the start button shows its popup", browser->LocationName());
    Check(!engine.Running, "the click does not start the camera");
    qvtest::SettleX(1500);
    const QRect button(form.StartStopButton->Widget()->mapToGlobal(QPoint(0, 0)), form.StartStopButton->Widget()->size());
    const QRect popup = viewer->Widget()->frameGeometry();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    Check(screen.contains(popup), "the popup lies whole on the screen",
          std::to_string(popup.left()) + "," + std::to_string(popup.top()));
    const int gap = std::max({popup.left() - button.right(), button.left() - popup.right(), popup.top() - button.bottom(),
                              button.top() - popup.bottom()});
    Check(gap < 100, "the popup is beside the button", std::to_string(gap) + " pixels away");
    // The viewer was 1024 wide before it became the popup: the popup takes its page's own width.
    int pageWidth = 0;
    int pageHeight = 0;
    browser->ContentSize(pageWidth, pageHeight);
    Check(popup.width() <= pageWidth + 40, "the popup is as wide as its page",
          std::to_string(popup.width()) + " for a page of " + std::to_string(pageWidth));
    if (!pictures.isEmpty())
        qvtest::SaveScreenPicture(pictures, "help-user-context-popup");

    // Esc in the popup leaves context help; then a control on a configuration page, inside the
    // page's scroll box, answers with its own popup.
    qvtest::PressKeys("Escape");
    Check(qvtest::SettleUntil([&] { return !engine.ContextHelp; }), "Esc in the popup leaves context help");
    viewer->Hide();
    walk.Activate();
    ClickOn(form.ConfigButton);
    Check(qvtest::SettleUntil([&] { return form.ConfigPanel->Visible(); }), "Configure opens the settings pane");
    ClickOn(form.ActionsButton);
    qvtest::SettleUntil([&] { return form.ConfigImagesButton->Widget()->isVisible(); });
    ClickOn(form.ConfigImagesButton);
    Check(qvtest::SettleUntil([&] { return form.MaxImageAgeEdit->Widget()->isVisible(); }),
          "Save Images shows its page");
    qvtest::SettleX(500);
    qvtest::PressKeys("shift+F1");
    Check(qvtest::SettleUntil([&] { return engine.ContextHelp; }), "Shift+F1 starts context help on the page");
    ClickOn(form.MaxImageAgeEdit);
    Check(qvtest::SettleUntil([&] {
              return viewer->Widget()->isVisible() && browser->LocationName() == "MaxImageAgeEdit.html";
          }),
          "a click on a page's field shows its popup", browser->LocationName());
    qvtest::SettleX(1500);
    if (!pictures.isEmpty())
        qvtest::SaveScreenPicture(pictures, "help-user-config-popup");
    return qvtest::WalkFailures() == 0 ? 0 : 1;
}
