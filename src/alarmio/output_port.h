// TOutputPort: one of the I/O board's eight output lines as the settings keep it: whether it is
// used, whether it drives the external klaxon, and its name.
#pragma once

#include <string>

class IniFile;
class TUtility;

#include "alarmio/output_ports.h"

class TOutputPort
{
public:
    TOutputPort(TUtility* utility, TOutputPorts::TConfiguration* owner, int index);

    bool Enabled = false;  // "Enabled n"
    bool UseForKlaxon = false;  // "Use For Ruzado n": this line is the klaxon line
    int Index = 0;  // 0..7; the files and the page number it index + 1
    std::string Name;  // "Name n"; an unnamed line takes no ticks on the page
    TUtility* Utility;  // not owned
    TOutputPorts::TConfiguration* Owner;  // not owned

    bool Initialise();
    // Checks the index against the page's grid; the grid draws its cells from the line itself.
    bool WriteConfigurationToPanel();
    // Null: the engine's configuration file. A line is read only when both its "Enabled" and its
    // "Name" keys are in the section; otherwise it stays fresh.
    bool ReadFromIniFile(IniFile* ini);
    bool WriteToIniFile(IniFile* ini);
};
