#include "runtime/settings_file.h"

#include "platform/exception.h"
#include "runtime/corva_module.h"
#include "runtime/engine_link.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"

#include <charconv>
#include <cmath>

AppReceiverId MainWindowHandle(const TUtility* hub)
{
    if (!hub || !hub->Engine)
        return 0;
    return hub->Engine->MainWindowHandle();
}

std::string EngineIniFile(const TUtility* hub)
{
    if (!hub || !hub->Engine)
        return std::string();
    return hub->Engine->ConfigurationFile();
}

TSettingsFile::TSettingsFile(const void* owner, const TUtility* hub, IniFile* given, bool forWriting)
{
    // The modules' settings work with the engine's link as well as under the main form.
    if (!owner || !hub || (!hub->MainForm && !hub->Engine))
        throw Exception("Pointer to Quorvane main form is NULL");
    if (given) {
        ini_ = given;
        return;
    }
    owned_ = OpenConfigurationFile(EngineIniFile(hub), forWriting);
    ini_ = owned_.get();
}

bool ParseConfigurationReal(const std::string& text, double& value)
{
    const std::string trimmed = TrimText(text);
    double parsed = 0.0;
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), parsed);
    if (error != std::errc() || end != trimmed.data() + trimmed.size() || trimmed.empty() || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}
