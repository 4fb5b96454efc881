// TInputPort: one of the I/O board's four input lines as the settings keep it: whether it raises
// alerts, whether it is the start/stop or the panic push button, and its name.
#pragma once

#include "alarmio/input_ports.h"

#include <string>

class IniFile;
class TUtility;

class TInputPort
{
public:
    TInputPort(TUtility* utility, TInputPorts::TConfiguration* owner, int index);

    bool Enabled = false;  // "Enabled n": the line raises alerts as an input switch
    bool UseForStartStop = false;  // "Use For StartStop n"
    bool UseForPanic = false;  // "Use For Panic n"
    int Index = 0;  // 0..3; the files and the page number it index + 1
    std::string Name;  // "Name n"; an unnamed line takes no ticks on the page
    TUtility* Utility;  // not owned
    TInputPorts::TConfiguration* Owner;  // not owned

    bool Initialise();
    // Checks the index against the page's grid; the grid draws its cells from the line itself.
    bool WriteConfigurationToPanel();
    // Null: the engine's configuration file. A line is read only when both its "Enabled" and its
    // "Name" keys are in the section; otherwise it stays fresh.
    bool ReadFromIniFile(IniFile* ini);
    bool WriteToIniFile(IniFile* ini);
};
