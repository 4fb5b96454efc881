/*
 * Builds argument lists from three sources: raw arguments turned into "switch=value" entries, the
 * kernel's record of this process, and a text split by quoting rules. The functions keep no state,
 * and malformed input is skipped or taken as far as it goes instead of being reported.
 */
#include "runtime/system/command_line.h"

#include "runtime/text_helpers.h"

#include <fstream>
#include <iterator>

std::vector<std::string> ParseCommandLineArguments(const std::vector<std::string>& arguments)
{
    std::vector<std::string> switches;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string argument = TrimText(arguments[i]);
        if (argument.size() < 2 || argument[0] != '-')
            continue;
        std::string value;
        if (argument.size() == 2) {
            // Advancing i here keeps the loop from reading the value again as a switch.
            if (i + 1 < arguments.size())
                value = TrimText(arguments[++i]);
        } else {
            value = argument.substr(2);
        }
        for (char& c : value) {
            if (c == '\\')
                c = '/';
        }
        // The arguments "-x" and "a\b" give "-x=a/b", and so does the single argument "-xa\b".
        switches.push_back(argument.substr(0, 2) + "=" + value);
    }
    return switches;
}

std::vector<std::string> OwnCommandLineArguments()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < raw.size()) {
        std::size_t end = raw.find('\0', start);
        // A last argument without its closing NUL is still taken whole.
        if (end == std::string::npos)
            end = raw.size();
        arguments.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    if (!arguments.empty())
        arguments.erase(arguments.begin());
    return arguments;
}

std::vector<std::string> SplitArguments(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word, so that "" counts as a word although it adds no characters.
    bool inWord = false;
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) {
                // Closing a quote does not end the word: a"b c"d gives ab cd.
                quote = 0;
            } else if (quote == '"' && c == '\\' && i + 1 < text.size() &&
                       (text[i + 1] == '"' || text[i + 1] == '\\')) {
                word += text[++i];
            } else {
                word += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    // An unclosed quote runs to the end of the text, and what it gathered is still a word.
    if (inWord)
        words.push_back(word);
    return words;
}
