// A new author writes help with the real main window on a real X display, "Help Authoring" on and
// the shipped help installed, driven by xdotool as a user's keyboard and mouse:
// Shift+F1 and a click on the start button open the authoring window with the button selected; a
// title and text typed are saved and previewed as a popup; on the "Help Page" tab the shipped
// main-window page is loaded with its links listed, a link added, the links marked and the page
// viewed. Prints one line per check ("ok ..." or "FAIL ...") and exits 0 when every check held.
//   qvhelper_authoring_under_x [picture folder]
// Runs on $DISPLAY with the xcb platform; the data folder is $QUORVANE_DATA_DIR. With a folder, it
// saves pictures of both tabs, the preview, the marked links and the page viewed.
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "toolkit/button.h"
#include "toolkit/combo_box.h"
#include "toolkit/edit.h"
#include "toolkit/memo.h"
#include "toolkit/page_control.h"
#include "ui/controls/help_browser.h"
#include "ui/windows/help_form.h"
#include "ui/windows/screen_shot_form.h"
#include "walk_hub.h"
#include "window_picture.h"
#include "x_window_tools.h"

#include <QApplication>
#include <QTabBar>

#include <algorithm>
#include <string>

namespace {

using qvtest::ClickOn;
using qvtest::PressKeys;
using qvtest::SettleUntil;
using qvtest::WalkCheck;

// Replaces the text of the box with focus as a user does: all selected, then typed.
void TypeOver(TControl* box, const std::string& text)
{
    ClickOn(box);
    PressKeys("ctrl+a");
    qvtest::XdoTool({"type", "--delay", "10", QString::fromStdString(text)});
}

bool FileHolds(const std::string& path, const std::string& part)
{
    std::string text;
    return ReadWholeFile(path, text) && text.find(part) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString pictures = argc > 1 ? qvtest::PictureFolder(argc, argv) : QString();
    qvtest::TWalkWindow walk(true);
    TCorvaForm& form = walk.form;
    TCorvaForm::TCorva& engine = walk.engine;
    // The author's switch, as the README says: "Help Authoring=1" in [General], read at a start.
    std::string settings;
    ReadWholeFile(engine.IniFile, settings);
    const std::size_t at = settings.find("Help Authoring=0");
    if (at != std::string::npos)
        settings.replace(at, 16, "Help Authoring=1");
    WalkCheck(WriteFileAtomic(engine.IniFile, settings) == TWriteResult::Written && engine.ReadFromIniFile() &&
                  engine.HelpAuthoring,
              "Help Authoring is on");
    walk.Activate();
    THelpForm* viewer = form.HelpWindow();
    TScreenShotForm* author = viewer->AuthoringWindow();
    const std::string help = DataFolder() + "Help/";

    // Shift+F1 and a click on the start button.
    // The keys go to the window itself. With the focus on a title-bar button, Shift+F1 reaches
    // the window twice, turning context help on and off again.
    form.Widget()->setFocus();
    qvtest::SettleX();
    PressKeys("shift+F1");
    WalkCheck(SettleUntil([&] { return engine.ContextHelp; }), "Shift+F1 starts context help");
    ClickOn(form.StartStopButton);
    WalkCheck(SettleUntil([&] { return author->Widget()->isVisible() && author->HelpControl == form.StartStopButton; }),
              "a click on the start button opens the authoring window for it");
    WalkCheck(!engine.Running, "the click does not start the camera");
    WalkCheck(!viewer->Widget()->isVisible(), "no popup shows instead");
    qvtest::SettleX();
    // The shipped popup has the button's picture, shown whole and selected; without one the
    // screenshot shows the window with the button's rectangle selected.
    TScreenShotForm::TSelection rect{0, 0, author->Picture().width(), author->Picture().height()};
    if (!author->ImageLoaded)
        author->ControlRect(form.StartStopButton, rect);
    const TScreenShotForm::TSelection& chosen = author->Selection;
    WalkCheck(author->SelectionDrawn && chosen.Left == rect.Left && chosen.Top == rect.Top && chosen.Right == rect.Right &&
                  chosen.Bottom == rect.Bottom,
              "the button is selected on the picture",
              std::to_string(chosen.Left) + "," + std::to_string(chosen.Top) + "," + std::to_string(chosen.Right) + "," +
                  std::to_string(chosen.Bottom) + (author->ImageLoaded ? " of its popup's picture" : " of the screenshot"));
    WalkCheck(author->Caption() == "StartStopButton:  Creating Context Help File", "the caption names the button",
              author->Caption());

    // A title and text typed, then saved.
    TypeOver(author->PopupTitleEdit, "Start or stop");
    TypeOver(author->PopupTextMemo, "Starts the camera when it is stopped.");
    PressKeys("Return");
    qvtest::XdoTool({"type", "--delay", "10", "Stops it when it runs."});
    WalkCheck(SettleUntil([&] { return author->PopupTitleEdit->Text() == "Start or stop"; }), "the title is typed",
              author->PopupTitleEdit->Text());
    ClickOn(author->SavePopupButton);
    const std::string popup = help + "Popups/StartStopButton.html";
    WalkCheck(SettleUntil([&] {
                  return FileHolds(popup, "<title>Start or stop</title>") &&
                         FileHolds(popup, "Starts the camera when it is stopped.<br>\r\nStops it when it runs.");
              }),
              "Save writes the popup with the title and both lines");
    WalkCheck(IsRegularFile(help + "Popups/images/StartStopButton.jpg"), "Save writes the button's picture");
    if (!pictures.isEmpty())
        qvtest::SaveWindowPicture(author->Widget(), pictures, "authoring-popup-tab");

    // The preview, a popup over the authoring window.
    ClickOn(author->PreviewButton);
    WalkCheck(SettleUntil([&] {
                  return viewer->Widget()->isVisible() && viewer->WebBrowser->LocationName() == "Preview.html";
              }),
              "Preview shows the popup", viewer->WebBrowser->LocationName());
    qvtest::SettleX(1500);  // the popup takes its page's size
    const QRect over = author->Widget()->frameGeometry();
    const QRect preview = viewer->Widget()->frameGeometry();
    WalkCheck(preview.width() < over.width() && over.contains(preview.center()), "the preview lies over the authoring window",
              qvtest::Text(preview.topLeft()) + " over " + qvtest::Text(over.topLeft()));
    WalkCheck(viewer->WebBrowser->Text().find("Stops it when it runs.") != std::string::npos, "the preview shows the typed text");
    if (!pictures.isEmpty())
        qvtest::SaveScreenPicture(pictures, "authoring-preview");
    ClickOn(viewer->SysCloseButton);
    WalkCheck(SettleUntil([&] { return !viewer->Widget()->isVisible(); }), "the preview closes");

    // The Help Page tab: the shipped main-window page.
    QTabBar* tabs = author->ScreenshotPageControl->Widget()->findChild<QTabBar*>();
    if (tabs)
        qvtest::ClickAt(tabs->mapToGlobal(tabs->tabRect(1).center()));
    WalkCheck(SettleUntil([&] { return author->ScreenshotPageControl->ActivePage() == author->PageSheet; }),
              "a click on the tab shows the Help Page tab");
    TypeOver(author->MapFileComboBox, "MainWindow.html");
    ClickOn(author->LoadPageButton);
    WalkCheck(SettleUntil([&] { return author->Caption() == "MainWindow:  Loaded Help Page"; }), "Load Page loads the page",
              author->Caption());
    const int listed = author->AreaComboBox->ItemCount();
    WalkCheck(listed >= 5, "the page's links are listed", std::to_string(listed) + " links");
    ClickOn(author->AddAreaButton);
    WalkCheck(SettleUntil([&] {
                  return author->PageHtml.find("title=\"Start or stop\" onClick=\"return showPopup(event, "
                                               "'StartStopButton.html')\"/>") != std::string::npos;
              }),
              "Add Link puts the button's area with its title in the map");
    const auto items = author->AreaComboBox->Items();
    WalkCheck(std::find(items.begin(), items.end(), "StartStopButton") != items.end(), "the link list holds the button");
    if (!pictures.isEmpty())
        qvtest::SaveWindowPicture(author->Widget(), pictures, "authoring-page-tab");

    const QImage unmarked = author->Picture();
    ClickOn(author->ShowLinksButton);
    WalkCheck(SettleUntil([&] { return author->ShowLinksButton->Caption() == "Unmark Links"; }),
              "Mark Links marks the links", author->ShowLinksButton->Caption());
    WalkCheck(author->Picture().size() == unmarked.size() && author->Picture() != unmarked, "the marks are on the picture");
    if (!pictures.isEmpty())
        qvtest::SaveWindowPicture(author->Widget(), pictures, "authoring-marked-links");

    ClickOn(author->PreviewMapButton);
    WalkCheck(SettleUntil([&] {
                  return viewer->Widget()->isVisible() && viewer->WebBrowser->LocationName() == "MainWindow.html";
              }),
              "View Page shows the page", viewer->WebBrowser->LocationName());
    qvtest::SettleX(1000);
    WalkCheck(!viewer->WebBrowser->Areas().empty(), "the page viewed has its clickable picture");
    if (!pictures.isEmpty())
        qvtest::SaveWindowPicture(viewer->Widget(), pictures, "authoring-view-page");
    return qvtest::WalkFailures() == 0 ? 0 : 1;
}
