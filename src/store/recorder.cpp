#include "store/recorder.h"

#include "engine/settings_file.h"
#include "runtime/utility.h"
#include "toolkit/virtual_keys.h"

TRecorder::TConfiguration::TConfiguration(TRecorder* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
{
    Initialise();
}

TRecorder::TConfiguration::~TConfiguration()
{
}

void TRecorder::TConfiguration::Initialise()
{
    RecordImages = false;
    NewSequence = false;
    LowDiskSpace = false;
}

bool TRecorder::TConfiguration::ReadConfigurationFromPanel()
{
    return true;
}

bool TRecorder::TConfiguration::WriteConfigurationToPanel()
{
    return true;
}

bool TRecorder::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TRecorder::TConfiguration::ReadFromIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        Initialise();
        RecordImages = file->ReadBool("Recorder", "Record Images", RecordImages);
    });
}

bool TRecorder::TConfiguration::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TRecorder::TConfiguration::WriteToIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        file->WriteBool("Recorder", "Record Images", RecordImages);
    });
}

TRecorder::TRecorder(TUtility* utility)
    : TCorvaModule(utility)
    , Configuration(std::make_unique<TConfiguration>(this, utility))
{
}

TRecorder::~TRecorder() = default;

bool TRecorder::ParseHotKeys(unsigned short& key, TShiftState)
{
    // F9 switches "Record Images"; the engine then writes the section.
    if (key != vk::F1 + 8)
        return false;
    Configuration->NewSequence = !Configuration->RecordImages;
    Configuration->RecordImages = !Configuration->RecordImages;
    return true;
}

void TRecorder::RecordImage(const TImage&, TDateTime)
{
}
