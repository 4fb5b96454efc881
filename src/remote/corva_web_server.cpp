#include "remote/corva_web_server.h"

#include "runtime/settings_file.h"
#include "runtime/utility.h"

TCorvaWebServer::TCorvaWebServer(TUtility* utility)
    : Utility(utility)
{
}

TCorvaWebServer::~TCorvaWebServer() = default;

bool TCorvaWebServer::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TCorvaWebServer::ReadFromIniFile", [&] { TSettingsFile file(this, Utility, ini, false); });
}

bool TCorvaWebServer::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TCorvaWebServer::WriteToIniFile", [&] { TSettingsFile file(this, Utility, ini, true); });
}

bool TCorvaWebServer::ReadConfigurationFromPanel()
{
    return true;
}

bool TCorvaWebServer::WriteConfigurationToPanel()
{
    return true;
}
