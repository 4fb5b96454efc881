// Saves pictures of the swipe-card and key-pad pages with codes read from a configuration file:
// masked rows, the selected passphrase's card code, and the key pad's list.
//   qvhelper_code_page_screens <folder>
// The engine runs in a private data folder made here, so the user's own files are never touched.
#include "engine/corva.h"
#include "platform/ini_file.h"
#include "runtime/utility.h"
#include "toolkit/dialog_service.h"
#include "toolkit/list_view.h"
#include "window_pictures.h"

#include <QApplication>
#include <QTemporaryDir>

#include <string>

int main(int argc, char** argv)
{
    qvtest::TPictureRun run(argc, argv);
    if (!run.Ok())
        return 2;
    QApplication app(argc, argv);
    auto* dialogs = new TScriptedDialogs;
    TScopedDialogs scoped{std::unique_ptr<TDialogService>(dialogs)};

    TUtility hub;
    TCorvaForm form;
    if (!qvtest::BuildPictureEngine(hub, form))
        return 1;
    TCorvaForm::TCorva& engine = *form.Corva;
    engine.IniFile = run.Data.path().toStdString() + "/Quorvane.ini";
    {
        IniFile ini(engine.IniFile);
        ini.Edit([&](IniFile::Snapshot& s) {
            s.WriteString("SwipeCard", "Enabled", "1");
            s.WriteString("KeyPad", "Enabled", "1");
            const char* cards[] = {"front door card", "abc", "cleaner's card"};
            const char* pads[] = {"314159", "AB12CD"};
            for (int i = 0; i < 3; ++i) {
                const std::string key = "Code " + std::to_string(i + 1);
                s.WriteString("SwipeCard", key, hub.EncryptString(cards[i]));
                s.WriteString("SwipeCard", key + " Enabled", i == 2 ? "0" : "1");
                if (i < 2) {
                    s.WriteString("KeyPad", key, hub.EncryptString(pads[i]));
                    s.WriteString("KeyPad", key + " Enabled", "1");
                }
            }
        });
    }
    engine.ReadFromIniFile();
    form.Show();
    qvtest::SizeForConfiguration(form);
    qvtest::SettleWindow();

    form.ConfigButtonClick(form.ConfigButton);
    qvtest::SizeForConfiguration(form);
    form.ConfigPanelButtonClick(form.SensorButton);
    form.ShowHideConfigGroupBoxButtonClick(form.ConfigSwipeCardButton);
    // The passphrase "abc": its card code is a known SHA-1 vector.
    form.SwipeCardCodeList->SetItemIndex(1);
    bool ok = qvtest::SavePicture(form, run.Folder, "swipe-cards");
    form.ShowHideConfigGroupBoxButtonClick(form.ConfigKeyPadButton);
    form.KeyPadCodeList->SetItemIndex(0);
    ok = qvtest::SavePicture(form, run.Folder, "key-pad") && ok;
    ok = ok && dialogs->UnexpectedCalls().empty();
    form.Corva.reset();
    return ok ? 0 : 1;
}
