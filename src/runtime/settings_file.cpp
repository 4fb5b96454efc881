/*
 * Reaches the main window and the configuration file through the hub, and decides which files and
 * numbers pass as configuration. TSettingsFile puts one INI object behind its operators: the one
 * handed in, or one it opens on the path from EngineIniFile and owns itself. The remaining
 * functions keep no state and answer false for input they refuse.
 */
#include "runtime/settings_file.h"

#include "platform/exception.h"
#include "runtime/corva_module.h"
#include "runtime/engine_link.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"

#include <cctype>
#include <filesystem>
#include <fstream>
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
    // A given object is only borrowed: owned_ stays empty, so the caller must keep it alive while
    // this one is in use.
    if (given) {
        ini_ = given;
        return;
    }
    owned_ = OpenConfigurationFile(EngineIniFile(hub), forWriting);
    ini_ = owned_.get();
}

bool IsProgramFileName(const std::string& name)
{
    std::string lower = name;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* own : {"quorvane.log", "quorvanedata.ini", "quorvane.dat", "quorvaneregistry.reg", "quorvane.key",
                            "remotecontrol.ini", "alert.log"})
        if (lower == own)
            return true;
    return lower.rfind("_old_", 0) == 0 || lower.rfind("._new_", 0) == 0;
}

bool ReadsAsConfiguration(const std::string& path)
{
    constexpr std::uintmax_t MaxSize = 4u << 20;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > MaxSize)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    for (bool first = true; std::getline(in, line); first = false) {
        // A byte order mark left in place would hide a leading "[" or ";" from the tests below.
        if (first && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        if (line.find('\0') != std::string::npos)
            return false;
        const std::string text = TrimText(line);
        if (text.empty() || text[0] == ';' || text[0] == '#')
            continue;
        const bool section = text.front() == '[' && text.back() == ']';
        if (!section && text.find('=') == std::string::npos)
            return false;
    }
    // getline also stops on a read error, so only a loop that reached the end of the file counts.
    return in.eof();
}

bool ParseConfigurationReal(const std::string& text, double& value)
{
    const std::string trimmed = TrimText(text);
    double parsed = 0.0;
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), parsed);
    // from_chars stops at the first character it cannot use: "1.5x" yields 1.5 but is refused
    // because end falls short, and "inf" parses but fails isfinite. value is untouched on failure.
    if (error != std::errc() || end != trimmed.data() + trimmed.size() || trimmed.empty() || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}
