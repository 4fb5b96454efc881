/*
 * Cleans configured file-name prefixes and recognises the names built from them. Both name tests
 * compare the prefix literally, then hand the fixed-width stamps to one digit-pattern matcher, so
 * each position follows from the prefix's length and nothing is searched for. The movie test tries
 * the single-stamp form through the general test before its own two-stamp form.
 */
#include "platform/file_prefix.h"

#include <cctype>
#include <cstring>
#include <strings.h>

std::string SafeFilePrefix(const std::string& prefix)
{
    std::string kept;
    kept.reserve(prefix.size());
    for (const char c : prefix) {
        // As a signed char, a byte of a UTF-8 letter would be negative, fall below 0x20 and be
        // dropped.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || std::strchr("/\\*?[]{}", c) != nullptr)
            continue;
        kept += c;
    }
    // Removing one ".." can join two dots into another ("..." less ".." is "."; ". ./" is "..").
    for (std::size_t at = kept.find(".."); at != std::string::npos; at = kept.find(".."))
        kept.erase(at, 2);
    // Also true for an empty text, so "..", "/" and "  " all end here.
    if (kept.find_first_not_of(' ') == std::string::npos)
        return "Quorvane";
    return kept;
}

namespace {

// Whether name holds the pattern at position at: '9' stands for a digit, anything else for itself.
bool MatchesAt(const std::string& name, std::size_t at, const char* pattern)
{
    const std::size_t length = std::strlen(pattern);
    // Keeps every name[at + i] below inside the name.
    if (name.size() < at + length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = name[at + i];
        if (pattern[i] == '9' ? !std::isdigit(static_cast<unsigned char>(c)) : c != pattern[i])
            return false;
    }
    return true;
}

constexpr const char Stamp[] = "_9999-99-99_99-99-99-999";
constexpr std::size_t StampLength = sizeof(Stamp) - 1;
constexpr const char TimePart[] = "_99-99-99-999";
constexpr std::size_t TimePartLength = sizeof(TimePart) - 1;

} // namespace

bool IsStampedMovieName(const std::string& name, const std::string& prefix)
{
    if (IsStampedFileName(name, prefix, {"avi"}))
        return true;
    // For the prefix "cam" the dot is at 3 + 24 + 13 = 40, so the name has 44 characters.
    const std::size_t dot = prefix.size() + StampLength + TimePartLength;
    return name.size() == dot + 4 && name.compare(0, prefix.size(), prefix) == 0 &&
           MatchesAt(name, prefix.size(), Stamp) && MatchesAt(name, prefix.size() + StampLength, TimePart) &&
           name[dot] == '.' && strcasecmp(name.c_str() + dot + 1, "avi") == 0;
}

bool IsStampedFileName(const std::string& name, const std::string& prefix,
                       std::initializer_list<const char*> extensions)
{
    // The 2 is the dot and at least one character of extension.
    if (name.size() < prefix.size() + StampLength + 2 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    if (!MatchesAt(name, prefix.size(), Stamp))
        return false;
    const std::size_t dot = prefix.size() + StampLength;
    if (name[dot] != '.')
        return false;
    // Runs to the name's end, so ".avi.tmp" is compared as "avi.tmp" and does not match "avi".
    const char* extension = name.c_str() + dot + 1;
    for (const char* wanted : extensions)
        if (strcasecmp(extension, wanted) == 0)
            return true;
    return false;
}
