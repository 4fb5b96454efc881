// Saves a picture of the e-mail page in configuration mode, filled from settings with two
// receivers, encryption and authentication on, drawn by the window's own handlers.
//   qvhelper_email_screens <folder>
// The engine runs in a private data folder made here, so the user's own files are never touched.
#include "engine/corva.h"
#include "notify/email.h"
#include "runtime/utility.h"
#include "toolkit/dialog_service.h"
#include "window_pictures.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    qvtest::TPictureRun run(argc, argv);
    if (!run.Ok())
        return 2;
    QApplication app(argc, argv);
    const QString& folder = run.Folder;
    const QTemporaryDir& data = run.Data;
    auto* dialogs = new TScriptedDialogs;
    TScopedDialogs scoped{std::unique_ptr<TDialogService>(dialogs)};

    TUtility hub;
    TCorvaForm form;
    if (!qvtest::BuildPictureEngine(hub, form))
        return 1;
    TCorvaForm::TCorva& engine = *form.Corva;
    engine.IniFile = data.path().toStdString() + "/Quorvane.ini";
    std::ofstream(engine.IniFile) << "[Email]\nNotify By Email=1\nEmail Server=smtp.example.org\nEmail Port=465\n"
                                     "Require SSL=1\nRequire Authentication=1\nEmail Username=watcher\n"
                                     "Email CA File=/etc/quorvane/mail-ca.pem\nEmail Receiver Index=0\n"
                                     "Email Receiver Enabled 1=1\nUse For Security 1=1\nEmail Receiver Name 1=Ann\n"
                                     "Email Receiver 1=ann@example.org\nEmail Sender 1=hall@example.org\n"
                                     "Email Sender Name 1=Hall camera\nEmail Subject 1=Motion in the hall\n"
                                     "Email Message 1=Motion at $Time\\r\\nSee the picture attached.\n"
                                     "Email Receiver Enabled 2=0\nUse For General 2=1\nEmail Receiver Name 2=Bob\n"
                                     "Email Receiver 2=bob@example.org\n";
    engine.ReadFromIniFile();
    form.Show();
    qvtest::SizeForConfiguration(form);
    qvtest::SettleWindow();

    form.ConfigButtonClick(form.ConfigButton);
    qvtest::SizeForConfiguration(form);
    form.ConfigPanelButtonClick(form.ActionsButton);
    form.ShowHideConfigGroupBoxButtonClick(form.ConfigEmailButton);
    qvtest::SettleWindow();
    bool ok = qvtest::SavePicture(form, folder, "config-email");

    // A server typed and not yet applied, then "+" pressed for a new receiver: the typed server
    // stays, the receiver's own fields show the new one.
    form.EmailServerEdit->SetText("smtp.typed.example");
    form.EmailReceiverNameEdit->SetText("Cy");
    QWidget* plus = form.AddEmailReceiverButton->Widget();
    const QPointF centre = QRectF(plus->rect()).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, centre, plus->mapToGlobal(centre), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(plus, &click);
    }
    qvtest::SettleWindow();
    ok = qvtest::SavePicture(form, folder, "config-email-added") && ok;
    ok = ok && dialogs->UnexpectedCalls().empty();
    form.Corva.reset();
    return ok ? 0 : 1;
}
