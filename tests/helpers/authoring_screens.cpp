// Saves pictures of the help-authoring window as an author sees it: the popup tab for the Start
// button with a title and text typed, the page tab with the shipped main-window page loaded and a
// link added, and the page's links marked on the picture.
//   qvhelper_authoring_screens <folder> <data folder holding Help/>
#include "runtime/utility.h"
#include "toolkit/button.h"
#include "toolkit/combo_box.h"
#include "toolkit/edit.h"
#include "toolkit/memo.h"
#include "toolkit/page_control.h"
#include "ui/main/corva_form.h"
#include "ui/windows/help_form.h"
#include "ui/windows/screen_shot_form.h"
#include "window_picture.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QString folder = qvtest::PictureFolder(argc, argv);
    if (folder.isEmpty() || argc < 3)
        return 2;
    TUtility hub;
    hub.DataFolder = std::string(argv[2]) + "/";
    TCorvaForm form;
    form.Utility = &hub;
    form.Widget()->move(0, 0);
    form.Show();
    qvtest::SettleWindow();
    THelpForm viewer(&form);
    TScreenShotForm* author = viewer.AuthoringWindow();
    author->HelpControl = form.StartStopButton;
    author->PopupFileName = hub.DataFolder + "Help/Popups/StartStopButton.html";
    author->SetCaption("StartStopButton:  Creating Context Help File");
    author->Show();
    qvtest::SettleWindow();
    author->PopupTitleEdit->SetText("Start / Stop");
    author->PopupTextMemo->SetText("Starts the camera when it is stopped\r\nand stops it when it runs.");
    author->SaveButtonClick(nullptr);
    qvtest::SettleWindow();
    bool ok = qvtest::SaveWindowPicture(author->Widget(), folder, "authoring-popup-tab");

    author->ScreenshotPageControl->SetActivePage(author->PageSheet);
    author->PageTitleEdit->SetText("Enter Title Here...");
    author->MapFileComboBox->SetText("MainWindow.html");
    author->LoadPageButtonClick(author->LoadPageButton);
    author->AddAreaButtonClick(nullptr);
    qvtest::SettleWindow();
    ok = qvtest::SaveWindowPicture(author->Widget(), folder, "authoring-page-tab") && ok;

    if (author->ShowLinksButton->Caption() == "Mark Links")
        author->ShowLinksButtonClick(nullptr);
    qvtest::SettleWindow();
    ok = qvtest::SaveWindowPicture(author->Widget(), folder, "authoring-marked-links") && ok;
    return ok ? 0 : 1;
}
