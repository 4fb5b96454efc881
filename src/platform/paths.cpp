#include "platform/paths.h"

#include "platform/regex.h"

#include <cstring>

namespace {

const char* const kLastComponent = "([^/|\\\\]+)(\\.*[^\\s|\\\\|/]+)(\\s\\-|\\s/|\\s*)$";
const char* const kLastComponentNoColon = "([^/|\\\\|:]+)(\\.*[^\\s|\\\\|/]+)(\\s\\-|\\s/|\\s*)$";

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n\f\v";
    const std::size_t begin = text.find_first_not_of(blanks);
    if (begin == std::string::npos)
        return std::string();
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// The program part and the arguments of a trimmed command line.
void SplitCommandLine(const std::string& text, std::string& program, std::string& arguments)
{
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] == ' ' && (text[i + 1] == '-' || text[i + 1] == '/') && text[i + 2] != ' ') {
            program = Trim(text.substr(0, i));
            arguments = Trim(text.substr(i + 1));
            return;
        }
    }
    program = text;
    arguments.clear();
}

bool IsPatternBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsSeparator(char c)
{
    return c == '/' || c == '|' || c == '\\';
}

// The name kLastComponent finds in a trimmed program part, read off directly: the player asks for
// it several times for every image it shows. The pattern's first two groups take the last
// component when it has two characters or more; its tail may also be a blank and a "/" after the
// name ("a.jpg /"), which is then left out.
std::string LastComponentName(const std::string& program)
{
    std::size_t end = program.size();
    if (end >= 2 && program[end - 1] == '/' && IsPatternBlank(program[end - 2]))
        end -= 2;
    if (end == 0 || IsSeparator(program[end - 1]) || IsPatternBlank(program[end - 1]))
        return std::string();
    const std::size_t separator = program.find_last_of("/|\\", end - 1);
    const std::size_t begin = separator == std::string::npos ? 0 : separator + 1;
    return end - begin < 2 ? std::string() : program.substr(begin, end - begin);
}

// Searches the last-component pattern in the program part of the text; false when the text holds
// no valid path. One compiled expression per thread and pattern.
bool MatchLastComponent(const std::string& text, bool excludeColon, TRegex*& match, std::string* arguments = nullptr)
{
    const std::string trimmed = Trim(text);
    if (trimmed.empty() || !IsFileNameText(trimmed, "/\\|:"))
        return false;
    std::string program, args;
    SplitCommandLine(trimmed, program, args);
    thread_local TRegex withColon;
    thread_local TRegex noColon;
    match = excludeColon ? &noColon : &withColon;
    match->Expression = excludeColon ? kLastComponentNoColon : kLastComponent;
    match->Subject = program;
    if (!match->Search())
        return false;
    if (arguments)
        *arguments = args;
    return true;
}

} // namespace

std::string Utf8Prefix(const std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

std::string Utf8CharacterPrefix(const std::string& text, std::size_t maxCharacters)
{
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            continue;  // inside the character counted at its lead byte
        if (characters == maxCharacters)
            return text.substr(0, at);
        ++characters;
    }
    return text;
}

std::string WithoutControlCharacters(const std::string& text)
{
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x20 || c == 0x7F)
            continue;
        // C1 controls are U+0080 to U+009F: 0xC2 0x80 to 0xC2 0x9F.
        if (c == 0xC2 && at + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[at + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++at;
                continue;
            }
        }
        // U+2028 and U+2029: 0xE2 0x80 0xA8 and 0xA9.
        if (c == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80) {
            const auto last = static_cast<unsigned char>(text[at + 2]);
            if (last == 0xA8 || last == 0xA9) {
                at += 2;
                continue;
            }
        }
        kept += text[at];
    }
    return kept;
}

std::size_t Utf8SequenceAt(const std::string& text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return length;
}

bool IsFileNameText(const std::string& text, const char* alsoAllowed)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = Utf8SequenceAt(text, i);
            if (length == 0)
                return false;
            i += length;
            continue;
        }
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           (c != '\0' && std::strchr(" $%'`-@{}~!#()&_^+,.=[]", c) != nullptr) ||
                           (c != '\0' && std::strchr(alsoAllowed, c) != nullptr);
        if (!plain)
            return false;
        ++i;
    }
    return true;
}

std::string ExtractFilePathEx(const std::string& text, bool excludeColon)
{
    TRegex* m = nullptr;
    // Parts: whole, three groups, before, after.
    return MatchLastComponent(text, excludeColon, m) ? m->Matches[4] : std::string();
}

std::string ExtractFileNameEx(const std::string& text, bool excludeColon)
{
    if (!excludeColon) {
        const std::string trimmed = Trim(text);
        if (trimmed.empty() || !IsFileNameText(trimmed, "/\\|:"))
            return std::string();
        std::string program, arguments;
        SplitCommandLine(trimmed, program, arguments);
        return LastComponentName(program);
    }
    TRegex* m = nullptr;
    return MatchLastComponent(text, excludeColon, m) ? m->Matches[1] + m->Matches[2] : std::string();
}

std::string ExtractFileParams(const std::string& text, bool excludeColon)
{
    TRegex* m = nullptr;
    std::string arguments;
    return MatchLastComponent(text, excludeColon, m, &arguments) ? arguments : std::string();
}

std::string ExtractFileExtension(const std::string& text)
{
    // What follows the name's last dot, when something does.
    const std::string name = ExtractFileNameEx(text);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string ExtractFileBaseName(const std::string& text)
{
    const std::string name = ExtractFileNameEx(text);
    const std::size_t last = name.find_last_of(".\\:");
    if (last != std::string::npos && name[last] == '.')
        return name.substr(0, last);
    return name;
}
