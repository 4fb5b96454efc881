#include "platform/file_prefix.h"

#include <cctype>
#include <cstring>
#include <strings.h>

std::string SafeFilePrefix(const std::string& prefix)
{
    std::string kept;
    kept.reserve(prefix.size());
    for (const char c : prefix) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || std::strchr("/\\*?[]{}", c) != nullptr)
            continue;
        kept += c;
    }
    // Removing one ".." can join two dots into another ("..." less ".." is "."; ". ./" is "..").
    for (std::size_t at = kept.find(".."); at != std::string::npos; at = kept.find(".."))
        kept.erase(at, 2);
    if (kept.find_first_not_of(' ') == std::string::npos)
        return "Quorvane";
    return kept;
}

bool IsStampedFileName(const std::string& name, const std::string& prefix,
                       std::initializer_list<const char*> extensions)
{
    // "_yyyy-mm-dd_hh-nn-ss-zzz": '9' stands for a digit, anything else for itself.
    static constexpr const char Stamp[] = "_9999-99-99_99-99-99-999";
    constexpr std::size_t StampLength = sizeof(Stamp) - 1;
    if (name.size() < prefix.size() + StampLength + 2 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = 0; i < StampLength; ++i) {
        const char c = name[prefix.size() + i];
        if (Stamp[i] == '9' ? !std::isdigit(static_cast<unsigned char>(c)) : c != Stamp[i])
            return false;
    }
    const std::size_t dot = prefix.size() + StampLength;
    if (name[dot] != '.')
        return false;
    const char* extension = name.c_str() + dot + 1;
    for (const char* wanted : extensions)
        if (strcasecmp(extension, wanted) == 0)
            return true;
    return false;
}
