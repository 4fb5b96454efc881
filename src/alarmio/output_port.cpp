/*
 * Moves one output line's switch, klaxon mark and name between memory and its numbered keys in
 * section "Outputs".
 */
#include "alarmio/output_port.h"

#include "runtime/settings_file.h"
#include "runtime/utility.h"

TOutputPort::TOutputPort(TUtility* utility, TOutputPorts::TConfiguration* owner, int index)
    : Index(index)
    , Utility(utility)
    , Owner(owner)
{
}

bool TOutputPort::Initialise()
{
    // Index stays, as it ties the line to its keys.
    return GuardedBy(Utility, "TOutputPort::Initialise", [&] {
        Enabled = false;
        UseForKlaxon = false;
        Name.clear();
    });
}

bool TOutputPort::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TOutputPort::ReadFromIniFile", [&] {
        TSettingsFile file(Owner ? Owner->Owner : nullptr, Utility, ini, false);
        // Index 0 gives " 1", so the first line's keys are "Enabled 1" and "Name 1".
        const std::string number = " " + std::to_string(Index + 1);
        // Tested before the first assignment: a line lacking either key keeps all three fields as
        // they were. The klaxon key may be missing alone.
        if (!file->ValueExists("Outputs", "Enabled" + number) || !file->ValueExists("Outputs", "Name" + number))
            return;
        Enabled = file->ReadBool("Outputs", "Enabled" + number, Enabled);
        UseForKlaxon = file->ReadBool("Outputs", "Use For Ruzado" + number, UseForKlaxon);
        Name = file->ReadString("Outputs", "Name" + number, Name);
    });
}

bool TOutputPort::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TOutputPort::WriteToIniFile", [&] {
        TSettingsFile file(Owner ? Owner->Owner : nullptr, Utility, ini, true);
        const std::string number = " " + std::to_string(Index + 1);
        // All three are written even for an unused line, so a later read finds the two keys it
        // requires.
        file->WriteBool("Outputs", "Enabled" + number, Enabled);
        file->WriteBool("Outputs", "Use For Ruzado" + number, UseForKlaxon);
        file->WriteString("Outputs", "Name" + number, Name);
    });
}
