/*
 * Keeps one input line's settings in the "Inputs" section under keys that end in the line's
 * number. The configuration that owns the lines calls the read and the write for each of them,
 * normally handing over the file it already has open.
 */
#include "alarmio/input_port.h"

#include "runtime/settings_file.h"
#include "runtime/utility.h"

TInputPort::TInputPort(TUtility* utility, TInputPorts::TConfiguration* owner, int index)
    : Index(index)
    , Utility(utility)
    , Owner(owner)
{
}

bool TInputPort::Initialise()
{
    // Index is left alone: it picks the line's keys in the file and its bit on the board.
    return GuardedBy(Utility, "TInputPort::Initialise", [&] {
        Enabled = UseForStartStop = UseForPanic = false;
        Name.clear();
    });
}

bool TInputPort::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TInputPort::ReadFromIniFile", [&] {
        TSettingsFile file(Owner ? Owner->Owner : nullptr, Utility, ini, false);
        // The files count from 1, so Index 0 reads "Enabled 1" and Index 3 reads "Enabled 4".
        const std::string number = " " + std::to_string(Index + 1);
        if (!file->ValueExists("Inputs", "Enabled" + number) || !file->ValueExists("Inputs", "Name" + number))
            return;
        Enabled = file->ReadBool("Inputs", "Enabled" + number, Enabled);
        UseForStartStop = file->ReadBool("Inputs", "Use For StartStop" + number, UseForStartStop);
        UseForPanic = file->ReadBool("Inputs", "Use For Panic" + number, UseForPanic);
        Name = file->ReadString("Inputs", "Name" + number, Name);
    });
}

bool TInputPort::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TInputPort::WriteToIniFile", [&] {
        TSettingsFile file(Owner ? Owner->Owner : nullptr, Utility, ini, true);
        const std::string number = " " + std::to_string(Index + 1);
        file->WriteBool("Inputs", "Enabled" + number, Enabled);
        file->WriteBool("Inputs", "Use For StartStop" + number, UseForStartStop);
        file->WriteBool("Inputs", "Use For Panic" + number, UseForPanic);
        file->WriteString("Inputs", "Name" + number, Name);
    });
}
