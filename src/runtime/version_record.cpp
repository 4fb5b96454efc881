/*
 * Reads a file's first line, strips trailing blanks and carriage returns, and gives "" for
 * unreadable, empty or over-long input.
 */
#include "runtime/version_record.h"

#include <fstream>

std::string ReadVersionRecord(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line) || line.size() > 64)
        return "";
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}
