// What the modules' settings reach of the main form and the engine through their hub, in one
// place, so that a module needs to know neither class.
#pragma once

#include "platform/app_message.h"
#include "platform/ini_file.h"

#include <memory>
#include <string>

class TUtility;

// The main form's window handle for messages of worker threads; 0 when the hub has no main form.
AppReceiverId MainWindowHandle(const TUtility* hub);
// The engine's configuration file (full path); empty while there is no engine.
std::string EngineIniFile(const TUtility* hub);

// The INI object a settings operation works on: the one it was given or, for none, the engine's
// configuration file, open for this operation only. Raises "Pointer to Quorvane main form is
// NULL" without a module or a main form, and the file errors of OpenConfigurationFile.
class TSettingsFile
{
public:
    TSettingsFile(const void* owner, const TUtility* hub, IniFile* given, bool forWriting);
    IniFile* operator->() const { return ini_; }
    IniFile& operator*() const { return *ini_; }

private:
    std::unique_ptr<IniFile> owned_;
    IniFile* ini_ = nullptr;
};
