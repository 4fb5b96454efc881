// Saves a help page again and again through the authoring window's Save Page, offscreen, so that a
// test can kill it at any moment. It first saves the two pages it then alternates between and
// copies each to <copies>/A.html and <copies>/B.html, prints "saving", and saves until killed.
//   qvhelper_page_saver <data folder holding Help/> <copies> [open]
// With "open" it only opens the window, as an author's next start does, and ends.
#include "runtime/utility.h"
#include "toolkit/button.h"
#include "toolkit/combo_box.h"
#include "toolkit/memo.h"
#include "toolkit/edit.h"
#include "ui/main/corva_form.h"
#include "ui/windows/help_form.h"
#include "ui/windows/screen_shot_form.h"

#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 3)
        return 2;
    TUtility hub;
    hub.DataFolder = std::string(argv[1]) + "/";
    const std::string copies = std::string(argv[2]) + "/";
    TCorvaForm form;
    form.Utility = &hub;
    THelpForm viewer(&form);
    TScreenShotForm* author = viewer.AuthoringWindow();
    author->Show();
    QApplication::processEvents();
    if (argc > 3 && std::string(argv[3]) == "open")
        return 0;

    author->PageTitleEdit->SetText("Camera Page");
    author->MapFileComboBox->SetText("CameraPage.html");
    author->LoadPageButtonClick(author->LoadPageButton);
    // Pages of some size, so that a kill often lands inside a write.
    std::string texts[2];
    for (int line = 0; line < 2000; ++line) {
        texts[0] += "Page A, line " + std::to_string(line) + "\r\n";
        texts[1] += "The other page, B, line " + std::to_string(line) + "\r\n";
    }
    const std::string page = hub.DataFolder + "Help/CameraPage.html";
    for (long i = 0;; ++i) {
        author->PageTextMemo->SetText(texts[i % 2]);
        author->MapFileComboBox->SetText("CameraPage.html");
        author->SaveMapFileButtonClick(nullptr);
        if (i < 2) {
            std::filesystem::copy_file(page, copies + (i == 0 ? "A.html" : "B.html"),
                                       std::filesystem::copy_options::overwrite_existing);
            if (i == 1) {
                std::printf("saving\n");
                std::fflush(stdout);
            }
        }
    }
}
