#include "runtime/text_helpers.h"

#include <charconv>

std::string TrimText(const std::string& text)
{
    std::size_t first = 0, last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32)
        --last;
    return text.substr(first, last - first);
}

int StrToIntSafe(const std::string& text)
{
    if (TrimText(text).empty())
        return 0;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    const char* begin = text.data() + i;
    const char* end = text.data() + text.size();
    if (end - begin > 1 && *begin == '+' && begin[1] >= '0' && begin[1] <= '9')
        ++begin;
    int value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end)
        return 0;
    return value;
}

std::string IntToStrPadded(int number, int width, bool pad, char padChar)
{
    std::string text = std::to_string(number);
    if (width != 0 && pad && padChar != '\0' && static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), padChar);
    return text;
}

bool SplitString(const std::string& text, const std::string& delimiter, std::vector<std::string>& pieces)
{
    pieces.clear();
    if (text.empty() || delimiter.empty())
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(delimiter, start);
        if (at == std::string::npos)
            break;
        pieces.push_back(text.substr(start, at - start));
        start = at + delimiter.size();
    }
    pieces.push_back(text.substr(start));
    return true;
}
