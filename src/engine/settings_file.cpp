/*
 * Gives settings code the main form's handle, the engine's INI path and an INI object to work on.
 */
#include "engine/settings_file.h"

#include "engine/corva.h"
#include "runtime/corva_module.h"
#include "runtime/utility.h"

AppReceiverId MainWindowHandle(const TUtility* hub)
{
    if (!hub || !hub->MainForm)
        return 0;
    return hub->MainForm->Handle();
}

std::string EngineIniFile(const TUtility* hub)
{
    if (!hub || !hub->MainForm || !hub->MainForm->Corva)
        return std::string();
    return hub->MainForm->Corva->IniFile;
}

TSettingsFile::TSettingsFile(const void* owner, const TUtility* hub, IniFile* given, bool forWriting)
{
    CheckMainForm(owner, hub);
    if (given) {
        // owned_ stays empty here: the given object still belongs to the caller and must outlive
        // this one.
        ini_ = given;
        return;
    }
    owned_ = OpenConfigurationFile(EngineIniFile(hub), forWriting);
    ini_ = owned_.get();
}
