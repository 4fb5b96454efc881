// Second process for the configuration-file tests: builds an engine on the data folder of the
// environment, reads the configuration file, sets "Window Title" to a new text, adds or removes
// "FTP List Timeout" and writes the file, killing itself with SIGKILL when the write reaches the
// named step.
// Usage: qvhelper_config_writer <hook library> <configuration file> <new title> <step>
#include "engine/corva.h"
#include "runtime/utility.h"

#include <QApplication>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const std::string step = argv[4];
    TCorvaForm::TCorva::SetHookLibraryFileForTesting(argv[1]);
    auto hub = std::make_unique<TUtility>();
    auto form = std::make_unique<TCorvaForm>();
    form->Utility = hub.get();
    hub->MainForm = form.get();
    form->Corva = std::make_unique<TCorvaForm::TCorva>(form.get());
    TCorvaForm::TCorva* engine = form->Corva.get();
    if (engine->Failed())
        return 3;
    engine->IniFile = argv[2];
    if (!engine->ReadFromIniFile())
        return 4;
    engine->WindowTitle = argv[3];
    // A key that comes or goes, so that the write also makes a backup.
    engine->FtpListTimeout = engine->FtpListTimeout == 180000 ? 1234 : 180000;
    TCorvaForm::TCorva::SetConfigurationStepHookForTesting([step](const std::string& reached) {
        if (reached == step)
            raise(SIGKILL);
    });
    return engine->WriteToIniFile() ? 0 : 5;
}
