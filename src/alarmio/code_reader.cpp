#include "alarmio/code_reader.h"

#include "runtime/settings_file.h"
#include "runtime/utility.h"

TCodeReader::TConfiguration::TConfiguration(TCodeReader* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
{
    Initialise();
}

TCodeReader::TConfiguration::~TConfiguration()
{
}

void TCodeReader::TConfiguration::Initialise()
{
    CodeEnabled.clear();
    Codes.clear();
    Enable = false;
    Authenticated = false;
}

bool TCodeReader::TConfiguration::ReadConfigurationFromPanel()
{
    return true;
}

bool TCodeReader::TConfiguration::WriteConfigurationToPanel()
{
    return true;
}

bool TCodeReader::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    const std::string where = std::string(Owner->ClassName) + "::TConfiguration::ReadFromIniFile";
    return GuardedBy(Utility, where.c_str(), [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        Initialise();
        Enable = file->ReadBool(Owner->Section, "Enabled", Enable);
    });
}

bool TCodeReader::TConfiguration::WriteToIniFile(IniFile* ini)
{
    const std::string where = std::string(Owner->ClassName) + "::TConfiguration::WriteToIniFile";
    return GuardedBy(Utility, where.c_str(), [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        file->WriteBool(Owner->Section, "Enabled", Enable);
    });
}

TCodeReader::TCodeReader(TUtility* utility, const char* className, const char* section)
    : TCorvaModule(utility)
    , ClassName(className)
    , Section(section)
    , Configuration(std::make_unique<TConfiguration>(this, utility))
{
}

TCodeReader::~TCodeReader() = default;

bool TCodeReader::ParseHotKeys(unsigned short&, TShiftState)
{
    return false;
}
