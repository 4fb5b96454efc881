/*
 * Keeps the list of external programs with an on/off flag for each, loads and stores it as section
 * "Run", and lets F4 switch the whole action. A read rebuilds both lists together, entry by entry;
 * a write replaces the section and then takes the saved copy that RestorePrograms later puts back.
 * The indicator is redrawn after a read and after the hot key.
 */
#include "notify/run.h"

#include "runtime/engine_link.h"
#include "runtime/settings_file.h"
#include "runtime/utility.h"
#include "toolkit/virtual_keys.h"

#include <algorithm>

namespace {

constexpr const char* Section = "Run";

std::string ProgramKey(int number)
{
    return "Run" + std::to_string(number) + " Program";
}

std::string EnabledKey(int number)
{
    return "Run" + std::to_string(number) + " Enabled";
}

}  // namespace

TRun::TConfiguration::TConfiguration(TRun* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
{
    Initialise();
}

TRun::TConfiguration::~TConfiguration()
{
}

// The saved copies are left alone, so RestorePrograms still gives back what SavePrograms last
// took.
void TRun::TConfiguration::Initialise()
{
    RunIndex = 0;
    ProgramEnabled.clear();
    CommandLines.clear();
    RunPrograms = false;
}

void TRun::TConfiguration::RefreshIndicator()
{
    if (Utility && Utility->Engine)
        Utility->Engine->SetActionIndicator(TActionIndicator::Programs, false);
}

void TRun::TConfiguration::SavePrograms()
{
    SavedRunIndex = RunIndex;
    SavedProgramEnabled = ProgramEnabled;
    SavedCommandLines = CommandLines;
}

void TRun::TConfiguration::RestorePrograms()
{
    RunIndex = SavedRunIndex;
    ProgramEnabled = SavedProgramEnabled;
    CommandLines = SavedCommandLines;
}

bool TRun::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TRun::TConfiguration::ReadFromIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        Initialise();
        const IniFile::Snapshot s = file->Read();
        RunPrograms = s.ReadBool(Section, "Run Programs", RunPrograms);
        // A negative stored index becomes 0, so -3 selects the first entry.
        RunIndex = std::max(0, s.ReadInteger(Section, "Run Index", RunIndex));
        ReadNumberedItems(*file, Section, ProgramKey, [&](int number, const std::string& commandLine) {
            CommandLines.push_back(commandLine);
            // Pushed in the same callback as the command line, which keeps the two lists equal in
            // length; a program without an "Enabled" key counts as disabled.
            ProgramEnabled.push_back(s.ReadBool(Section, EnabledKey(number), false));
        });
        RefreshIndicator();
    });
}

bool TRun::TConfiguration::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TRun::TConfiguration::WriteToIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        file->Edit([&](IniFile::Snapshot& s) {
            s.EraseSection(Section);
            s.WriteBool(Section, "Run Programs", RunPrograms);
            s.WriteInteger(Section, "Run Index", RunIndex);
            for (std::size_t i = 0; i < CommandLines.size(); ++i) {
                // Entry 0 is stored as "Run1 Program" and "Run1 Enabled".
                const int number = static_cast<int>(i) + 1;
                s.WriteString(Section, ProgramKey(number), CommandLines[i]);
                // The size test comes first so that a command line without a matching flag is
                // written as disabled instead of reading past the end.
                s.WriteBool(Section, EnabledKey(number), i < ProgramEnabled.size() && ProgramEnabled[i]);
            }
        });
        // Taken after the edit, so an exception from it leaves the earlier saved list in place.
        SavePrograms();
    });
}

TRun::TRun(TUtility* utility)
    : TCorvaModule(utility)
    , Configuration(std::make_unique<TConfiguration>(this, utility))
{
}

TRun::~TRun() = default;

bool TRun::ParseHotKeys(unsigned short& key, TShiftState)
{
    // F4 switches "Run Programs"; the engine then writes the section.
    if (key != vk::F1 + 3)
        return false;
    Configuration->RunPrograms = !Configuration->RunPrograms;
    // The setting is already switched here, so the page shows the new value; with no engine the
    // switch still counts and the key is still reported as handled.
    if (TEngineLink* engine = Utility ? Utility->Engine : nullptr) {
        engine->WriteModuleToPanel(TModulePanel::Run);
        engine->SetActionIndicator(TActionIndicator::Programs, false);
        engine->SetStatusMessage(true, std::string("Run Programs ") + (Configuration->RunPrograms ? "ON" : "OFF"), 5);
    }
    return true;
}
