// Saves pictures of the help-desk ticket form (its placeholders, and a refused address with the
// box's text drawn on its status strip) and of the general page with its system commands.
//   qvhelper_help_desk_screens <folder>
// The engine runs in a private data folder made here, so the user's own files are never touched.
#include "engine/corva.h"
#include "runtime/utility.h"
#include "toolkit/dialog_service.h"
#include "toolkit/edit.h"
#include "toolkit/glyph_button.h"
#include "toolkit/memo.h"
#include "ui/controls/custom_title_bar.h"
#include "ui/windows/help_desk_form.h"
#include "window_pictures.h"

#include <QApplication>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    qvtest::TPictureRun run(argc, argv);
    if (!run.Ok())
        return 2;
    QApplication app(argc, argv);
    const QString& folder = run.Folder;

    auto* dialogs = new TScriptedDialogs;
    dialogs->ExpectMessageBox(idOk, "Valid Email Address is required!");
    TScopedDialogs scoped{std::unique_ptr<TDialogService>(dialogs)};

    TUtility hub;
    TCorvaForm form;
    if (!qvtest::BuildPictureEngine(hub, form))
        return 1;
    TCorvaForm::TCorva& engine = *form.Corva;
    engine.IniFile = run.Data.path().toStdString() + "/Quorvane.ini";
    engine.ReadFromIniFile();
    engine.WriteToIniFile();
    hub.HelpDeskHost = "help.example.org";
    form.Show();
    qvtest::SizeForConfiguration(form);
    qvtest::SettleWindow();

    form.ConfigButtonClick(form.ConfigButton);
    form.ConfigPanelButtonClick(form.OtherButton);
    form.ShowHideConfigGroupBoxButtonClick(form.ConfigOtherButton);
    // Tall enough for the whole page, down to its Shutdown button.
    qvtest::SizeForConfiguration(form, 720);
    bool ok = qvtest::SavePicture(form, folder, "general-page-system-commands");

    THelpDeskForm helpDesk(&hub);
    helpDesk.Show();
    qvtest::SettleWindow();
    ok = qvtest::SavePicture(helpDesk, folder, "help-desk-placeholders") && ok;

    helpDesk.NameEdit->SetText("Ann Lee");
    helpDesk.EmailEdit->SetText("ann lee@example.org");
    helpDesk.SubjectEdit->SetText("The camera stops at night");
    helpDesk.MessageMemo->SetText("Since Monday the camera stops at about 2 am.\r\nThe log says nothing.");
    helpDesk.SendButtonClick(helpDesk.SendButton);
    const std::vector<TDialogCall> calls = dialogs->Calls();
    const std::string box = calls.empty() ? "no box" : calls.back().Caption + ": " + calls.back().Text;
    helpDesk.ConfigStatusLabel->SetCaption(box);
    ok = qvtest::SavePicture(helpDesk, folder, "help-desk-refused-address") && ok;
    std::printf("box: %s\n", box.c_str());
    ok = ok && dialogs->UnexpectedCalls().empty();
    form.Corva.reset();
    return ok ? 0 : 1;
}
