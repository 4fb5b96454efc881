// Saves pictures of configuration mode driven by the engine and the window's own handlers: the
// pane opened by Configure on three categories (switched by their headers, with the animation),
// an Ok whose file name is refused, with the box's text drawn on the pane's status line, and then,
// with the real message boxes, an Ok refused for an emptied port (the box grabbed while it shows,
// and the window after it with the field's page shown and the field focused) and a Save As onto
// the program's own event database; then the pane's status line scrolling the context help's
// request, and the real Open dialog on the data folder with its detail columns.
//   qvhelper_config_screens <folder>
// The engine runs in a private data folder made here, so the user's own files are never touched.
#include "engine/corva.h"
#include "platform/folders.h"
#include "runtime/utility.h"
#include "window_pictures.h"
#include "toolkit/check_box.h"
#include "toolkit/dialog_service.h"
#include "toolkit/edit.h"
#include "toolkit/label.h"
#include "toolkit/qt_dialogs.h"
#include "toolkit/timer.h"
#include "ui/controls/status_line.h"

#include "platform/ini_file.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The file dialog answers with a chosen name; every box is the real one.
class TChosenFileDialogs : public TDialogService
{
public:
    explicit TChosenFileDialogs(std::unique_ptr<TDialogService> real) : real_(std::move(real)) {}
    std::string Chosen;

    int MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon, TMsgButtons buttons,
                   bool onTop) override
    {
        return real_->MessageBox(text, caption, icon, buttons, onTop);
    }
    bool InputBox(const std::string& c, const std::string& p, std::string& v) override { return real_->InputBox(c, p, v); }
    bool InputBoxMasked(const std::string& c, const std::string& p, std::string& v) override
    {
        return real_->InputBoxMasked(c, p, v);
    }
    bool OpenFile(TFileDialogRequest& request) override
    {
        request.FileName = Chosen;
        return true;
    }
    bool SaveFile(TFileDialogRequest& request) override
    {
        request.FileName = Chosen;
        return true;
    }
    bool ChooseFolder(const std::string& c, std::string& f) override { return real_->ChooseFolder(c, f); }
    bool OpenUrl(const std::string& u) override { return real_->OpenUrl(u); }
    void SetCursor(TCursor cursor) override { real_->SetCursor(cursor); }
    void RestoreCursor() override { real_->RestoreCursor(); }
    bool Print(const std::string& t, const std::function<void(QPagedPaintDevice&)>& p) override { return real_->Print(t, p); }

private:
    std::unique_ptr<TDialogService> real_;
};

// Grabs the modal box once it shows and closes it with its default button; the box's text is
// printed.
void GrabTheBoxWhenItShows(const QString& folder, const std::string& name, bool& grabbed)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, folder, name, &grabbed] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        timer->stop();
        timer->deleteLater();
        std::printf("box: %s: %s\n", box->windowTitle().toLocal8Bit().constData(),
                    box->text().toLocal8Bit().constData());
        grabbed = qvtest::SaveWindowPicture(box, folder, name);
        box->done(box->standardButtons() & QMessageBox::No ? QMessageBox::No : QMessageBox::Ok);
    });
    timer->start(50);
}

} // namespace

int main(int argc, char** argv)
{
    qvtest::TPictureRun run(argc, argv);
    if (!run.Ok())
        return 2;
    QApplication app(argc, argv);
    const QString& folder = run.Folder;
    const QTemporaryDir& data = run.Data;

    // The refused name's box is answered here and its text kept for the picture.
    Dialogs();  // the real service is made on its first use: made here, so that it can be taken
    auto* real = new TChosenFileDialogs(SetDialogs(nullptr));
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
    qvtest::SizeForConfiguration(form);
    qvtest::SettleWindow();

    form.ConfigButtonClick(form.ConfigButton);
    qvtest::SizeForConfiguration(form);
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

    // The real boxes from here on.
    SetDialogs(std::unique_ptr<TDialogService>(real));
    if (!engine.Configuring)
        form.ConfigButtonClick(form.ConfigButton);
    form.ConfigPanelButtonClick(form.OtherButton);
    form.HTTPProxyServerCheckBox->SetChecked(true);
    form.HTTPProxyPortEdit->SetText("");
    bool grabbed = false;
    GrabTheBoxWhenItShows(folder, "config-ok-refused-port-box", grabbed);
    form.AcceptConfigButtonClick(form.AcceptConfigButton);
    ok = grabbed && engine.Configuring && ok;
    ok = qvtest::SavePicture(form, folder, "config-ok-refused-port-window") && ok;
    std::printf("focus on the port field: %s\n", form.HTTPProxyPortEdit->Focused() ? "yes" : "no");

    form.HTTPProxyPortEdit->SetText("3128");
    real->Chosen = data.path().toStdString() + "/Quorvane.dat";
    grabbed = false;
    GrabTheBoxWhenItShows(folder, "config-save-as-own-file-box", grabbed);
    form.SaveConfigButtonClick(form.SaveConfigButton);
    ok = grabbed && ok;

    // Context help's request on the pane's line, a few steps into its scroll.
    if (!engine.Configuring)
        form.ConfigButtonClick(form.ConfigButton);
    engine.SetContextHelp();
    for (int step = 0; step < 20; ++step)
        engine.TitleScrollTimer->OnTimer(engine.TitleScrollTimer.get());
    ok = qvtest::SavePicture(form, folder, "config-help-request") && ok;
    ok = qvtest::SaveWindowPicture(form.ConfigStatusLabel->Widget(), folder, "config-help-request-line") && ok;
    engine.SetContextHelp();

    // The Open dialog once it lists the data folder's files with its columns settled.
    grabbed = false;
    QTimer look;
    QElapsedTimer since;
    since.start();
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->setViewMode(QFileDialog::Detail);
        auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        if (since.elapsed() < 60000 &&
            (!list || list->model()->rowCount(list->rootIndex()) == 0 ||
             list->header()->length() > list->viewport()->width()))
            return;
        grabbed = qvtest::SaveWindowPicture(dialog, folder, "config-open-dialog");
        dialog->reject();
    });
    look.start(100);
    TFileDialogRequest request;
    request.Title = "Open Configuration File";
    request.InitialDir = data.path().toStdString();
    request.Filter = "Configuration Files (*.ini)|*.ini|All Files (*.*)|*.*";
    TQtDialogs().OpenFile(request);
    look.stop();
    ok = grabbed && ok;
    form.Corva.reset();
    return ok ? 0 : 1;
}
