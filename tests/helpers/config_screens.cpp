// Saves pictures of configuration mode driven by the engine and the window's own handlers: the
// pane opened by Configure on three categories (switched by their headers, with the animation),
// and an Ok whose file name is refused, with the box's text drawn on the pane's status line.
//   qvhelper_config_screens <folder>
// The engine runs in a private data folder made here, so the user's own files are never touched.
#include "engine/corva.h"
#include "platform/folders.h"
#include "runtime/utility.h"
#include "window_pictures.h"
#include "toolkit/dialog_service.h"
#include "toolkit/label.h"

#include "platform/ini_file.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    qvtest::TPictureRun run(argc, argv);
    if (!run.Ok())
        return 2;
    QApplication app(argc, argv);
    const QString& folder = run.Folder;
    const QTemporaryDir& data = run.Data;

    // The refused name's box is answered here and its text kept for the picture.
    auto* dialogs = new TScriptedDialogs;
    dialogs->ExpectMessageBox(idOk, "Invalid Configuration File name.");
    TScopedDialogs scoped{std::unique_ptr<TDialogService>(dialogs)};

    TUtility hub;
    TCorvaForm form;
    if (!qvtest::BuildPictureEngine(hub, form))
        return 1;
    TCorvaForm::TCorva& engine = *form.Corva;
    engine.IniFile = data.path().toStdString() + "/Quorvane.ini";
    {
        // One SMS gateway with an enciphered parameter and two receivers for the SMS page's picture.
        IniFile ini(engine.IniFile);
        ini.Edit([&](IniFile::Snapshot& s) {
            s.WriteString("SMS", "Gateway Index", "0");
            s.WriteString("SMS", "SMS1 Enabled", "1");
            s.WriteString("SMS", "SMS1 Name", "Mobile");
            s.WriteString("SMS", "SMS1 URL", "https://sms.example.org/send");
            s.WriteString("SMS", "SMS1 Parameter Index", "0");
            s.WriteString("SMS", "SMS1 Parameter Enabled 1", "1");
            s.WriteString("SMS", "SMS1 Parameter Encrypted 1", "1");
            s.WriteString("SMS", "SMS1 Parameter Name 1", "password");
            s.WriteString("SMS", "SMS1 Parameter Value 1", hub.EncryptString("secret"));
            s.WriteString("SMS", "SMS1 Parameter Enabled 2", "1");
            s.WriteString("SMS", "SMS1 Parameter Name 2", "to");
            s.WriteString("SMS", "SMS1 Parameter Value 2", "$to");
            s.WriteString("SMS", "SMS1 Receiver Index", "0");
            // Two named input lines, one the start/stop button, for the inputs page's picture.
            s.WriteString("Inputs", "Enabled 1", "1");
            s.WriteString("Inputs", "Name 1", "Front door");
            s.WriteString("Inputs", "Enabled 3", "0");
            s.WriteString("Inputs", "Use For StartStop 3", "1");
            s.WriteString("Inputs", "Name 3", "Arm button");
            s.WriteString("Inputs", "Panic Message", "Help at $Time");
            for (int r = 1; r <= 2; ++r) {
                s.WriteString("SMS", "SMS1 Receiver Enabled " + std::to_string(r), r == 1 ? "1" : "0");
                s.WriteString("SMS", "SMS1 Receiver Name " + std::to_string(r), r == 1 ? "Ann" : "Bo");
                s.WriteString("SMS", "SMS1 Receiver " + std::to_string(r), r == 1 ? "412555" : "");
                s.WriteString("SMS", "SMS1 Country Code " + std::to_string(r), "61");
            }
        });
    }
    engine.ReadFromIniFile();
    engine.WriteToIniFile();
    form.Show();
    form.Widget()->resize(2 * 6 + 640 + 124 + 1, 2 * 6 + 30 + 1 + 480 + 36);
    qvtest::SettleWindow();

    form.ConfigButtonClick(form.ConfigButton);
    form.Widget()->resize(2 * 6 + 640 + 124 + 1, 2 * 6 + 30 + 1 + 480 + 36);
    bool ok = qvtest::SavePicture(form, folder, "config-status");
    form.ConfigPanelButtonClick(form.SensorButton);
    ok = qvtest::SavePicture(form, folder, "config-sensors") && ok;
    form.ConfigPanelButtonClick(form.ActionsButton);
    ok = qvtest::SavePicture(form, folder, "config-notifications") && ok;
    form.ShowHideConfigGroupBoxButtonClick(form.ConfigSMSButton);
    ok = qvtest::SavePicture(form, folder, "config-sms") && ok;
    form.ConfigPanelButtonClick(form.SensorButton);
    form.ShowHideConfigGroupBoxButtonClick(form.ConfigInputsButton);
    ok = qvtest::SavePicture(form, folder, "config-inputs") && ok;

    form.ConfigPanelButtonClick(form.StatusButton);
    form.ConfigFileNameEdit->SetText(data.path().toStdString() + "/bad|name.ini");
    form.AcceptConfigButtonClick(form.AcceptConfigButton);
    const std::vector<TDialogCall> calls = dialogs->Calls();
    const std::string box = calls.empty() ? "no box" : calls.back().Caption + ": " + calls.back().Text;
    form.StatusPanel->SetCaption(box);
    form.ConfigStatusLabel->SetCaption(box);
    ok = qvtest::SavePicture(form, folder, "config-ok-refused-name") && ok;
    std::printf("box: %s\nfile now: %s\n", box.c_str(), engine.IniFile.c_str());
    ok = ok && dialogs->UnexpectedCalls().empty();
    form.Corva.reset();
    return ok ? 0 : 1;
}
