// The hub of a copy that a user's walk through the real window runs on, made as the program makes
// it: the instance slot taken first, then the event database (and the help, when asked) installed
// in the data folder. Each step is reported as a check of the walk.
#pragma once

#include "engine/corva.h"
#include "engine/instance_slots.h"
#include "engine/shipped_files.h"
#include "platform/folders.h"
#include "runtime/utility.h"
#include "store/event_database.h"
#include "toolkit/dialog_service.h"
#include "ui/main/corva_form.h"
#include "x_window_tools.h"

#include <QWindow>

#include <memory>
#include <string>

namespace qvtest {

inline std::unique_ptr<TUtility> WalkHub(bool withHelp)
{
    auto hub = std::make_unique<TUtility>();
    bool firstInstance = false;
    std::string refusal;
    WalkCheck(InitialiseInstances(*hub, firstInstance, refusal), "the copy has its slot", refusal);
    std::string error;
    WalkCheck(InstallEventDatabase(hub->DataFolder, ProgramFolder(), error), "the event database is installed", error);
    if (withHelp)
        WalkCheck(InstallHelpFiles(hub->DataFolder, ProgramFolder(), error), "the help is installed", error);
    return hub;
}

// The main window of a walk on a real X display: its hub made as above, its configuration file
// written as a first start writes it, shown at the top left and active. Boxes are scripted: one
// the walk does not expect is answered Cancel.
class TWalkWindow
{
public:
    explicit TWalkWindow(bool withHelp)
        : dialogs_(std::make_unique<TScriptedDialogs>()), form(WalkHub(withHelp), nullptr), engine(*form.Corva)
    {
        engine.IniFile = DataFolder() + "Quorvane.ini";
        WalkCheck(engine.WriteToIniFile(), "the configuration file is written");
        engine.WriteConfigurationToPanel();
        form.Show();
        form.Widget()->move(0, 0);
        WalkCheck(SettleUntil([&] { return form.Widget()->windowHandle()->isExposed(); }), "the window shows");
        Activate();
    }
    // The main window takes the keyboard, as a user's click on its title would give it.
    void Activate()
    {
        XdoTool({"windowactivate", "--sync", QString::number(form.Widget()->winId())});
        SettleX();
    }

private:
    TScopedDialogs dialogs_;

public:
    TCorvaForm form;
    TCorvaForm::TCorva& engine;
};

// A click in the middle of the control.
inline bool ClickOn(TControl* control)
{
    return ClickOnWidget(control->Widget());
}

}  // namespace qvtest
