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

// Dates and times in the configuration file: one form whatever the regional settings, to the
// millisecond, so that they read back the same.
constexpr const char* ConfigurationDateTimeForm = "yyyy-mm-dd hh:nn:ss.zzz";
// A real in the file's and the pages' form ("." as the separator); false for anything else.
bool ParseConfigurationReal(const std::string& text, double& value);

// The program's own files of the data folder, by name in any letter case: the event database,
// the state file, the registry, the key, the logs, the fetched remote-control page and the
// configuration writer's temporaries. A configuration is never read from or written onto them.
bool IsProgramFileName(const std::string& name);
// Whether the file reads as a configuration: a text of at most 4 MB whose lines are each blank,
// a comment, a [section] or a key=value. An empty file does; a database, a picture or a program
// does not.
bool ReadsAsConfiguration(const std::string& path);

// The INI object a settings operation works on: the one it was given or, for none, the engine's
// configuration file, open for this operation only. Raises "Pointer to Quorvane main form is
// NULL" without a module or with neither a main form nor an engine on the hub, and the file errors
// of OpenConfigurationFile.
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
