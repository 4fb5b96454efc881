// Saves a picture of the upload page filled from settings, drawn on the real main window in
// configuration mode.
//   qvhelper_upload_page_screens <folder>
#include "engine/corva.h"
#include "notify/ftp.h"
#include "runtime/utility.h"
#include "window_pictures.h"
#include "toolkit/dialog_service.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>

// Settings reach the page by way of the engine: it reads its ini file, takes the FTP values in
// memory, writes them back, and the panel is then filled from that same configuration. The exit
// code is 0 for a saved picture, 1 when the engine or the picture failed, and 2 when the run could
// not be set up.
int main(int argc, char** argv)
{
    qvtest::TPictureRun run(argc, argv);
    if (!run.Ok())
        return 2;
    QApplication app(argc, argv);
    const QString& folder = run.Folder;
    const QTemporaryDir& data = run.Data;
    auto* dialogs = new TScriptedDialogs;
    // Takes ownership of the raw pointer above; declared before the hub and the form, it also
    // outlives both.
    TScopedDialogs scoped{std::unique_ptr<TDialogService>(dialogs)};

    TUtility hub;
    TCorvaForm form;
    if (!qvtest::BuildPictureEngine(hub, form))
        return 1;
    TCorvaForm::TCorva& engine = *form.Corva;
    engine.IniFile = data.path().toStdString() + "/Quorvane.ini";
    engine.ReadFromIniFile();
    TFTP::TConfiguration& c = *engine.FTP->Configuration;
    c.UploadImages = true;
    c.FTPServer = "ftp.example.org";
    c.FTPUsername = "camera";
    c.FTPPassword = "secret";
    c.FTPFolder = "/cam1/alerts";
    engine.WriteToIniFile();
    form.Show();
    qvtest::SizeForConfiguration(form);
    qvtest::SettleWindow();
    form.ConfigButtonClick(form.ConfigButton);
    qvtest::SizeForConfiguration(form);
    form.ConfigPanelButtonClick(form.ActionsButton);
    c.WriteConfigurationToPanel();
    // The upload page over the others of its category.
    form.ConfigUploadGroupBox->SetVisible(true);
    form.ConfigUploadGroupBox->Widget()->raise();
    qvtest::SettleWindow();
    const bool ok = qvtest::SavePicture(form, folder, "upload-page");
    // Ends the engine while form and hub still exist; the references engine and c dangle from here
    // on.
    form.Corva.reset();
    return ok ? 0 : 1;
}
