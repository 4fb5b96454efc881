#include "platform/ini_file.h"

#include "platform/atomic_file.h"
#include "platform/exception.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ' && c != '\0';
}

std::string Trim(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

char FoldCase(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Names compare without regard to ASCII case; other bytes compare exactly.
bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    return true;
}

bool HasLineBreak(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// Decimal with an optional sign, or "0x" hexadecimal (up to 32 bits, wrapping as a signed
// value); false for anything else.
bool ParseInteger(const std::string& text, int& out)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        if (text.size() > 10)
            return false;
        unsigned long value = 0;
        for (std::size_t i = 2; i < text.size(); ++i) {
            char c = text[i];
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return false;
            value = value * 16 + static_cast<unsigned long>(digit);
        }
        out = static_cast<int>(static_cast<unsigned int>(value));
        return true;
    }
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return false;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            return false;
    }
    value = negative ? -value : value;
    if (value > INT_MAX || value < INT_MIN)
        return false;
    out = static_cast<int>(value);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Snapshot

IniFile::Snapshot::Snapshot(const std::string& content)
{
    bool inSection = false;
    std::size_t pos = 0;
    while (pos < content.size()) {
        // CR LF, LF and a lone CR all end a line.
        std::size_t end = content.find_first_of("\r\n", pos);
        std::size_t next;
        if (end == std::string::npos) {
            end = content.size();
            next = end;
        } else {
            next = end + 1;
            if (content[end] == '\r' && next < content.size() && content[next] == '\n')
                ++next;
        }
        Line line;
        line.text = content.substr(pos, end - pos);
        pos = next;

        const std::string trimmed = Trim(line.text);
        if (!trimmed.empty() && trimmed.front() == '[') {
            std::size_t close = trimmed.find(']');
            line.kind = Kind::Section;
            line.name = Trim(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            inSection = true;
        } else if (inSection && !trimmed.empty() && trimmed.front() != ';') {
            std::size_t eq = line.text.find('=');
            if (eq != std::string::npos) {
                line.name = Trim(line.text.substr(0, eq));
                line.value = Trim(line.text.substr(eq + 1));
                if (!line.name.empty())
                    line.kind = Kind::Key;
            }
        }
        lines_.push_back(std::move(line));
    }
}

void IniFile::Snapshot::FindSection(const std::string& section, std::size_t& first, std::size_t& last) const
{
    first = std::string::npos;
    last = std::string::npos;
    const std::string wanted = Trim(section);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind != Kind::Section)
            continue;
        if (first != std::string::npos) {
            last = i;
            return;
        }
        if (SameName(lines_[i].name, wanted))
            first = i;
    }
    if (first != std::string::npos)
        last = lines_.size();
}

std::size_t IniFile::Snapshot::FindKey(std::size_t first, std::size_t last, const std::string& key) const
{
    const std::string wanted = Trim(key);
    for (std::size_t i = first; i < last; ++i)
        if (lines_[i].kind == Kind::Key && SameName(lines_[i].name, wanted))
            return i;
    return std::string::npos;
}

std::string IniFile::Snapshot::ReadString(const std::string& section, const std::string& key,
                                          const std::string& defaultValue) const
{
    std::size_t first, last;
    FindSection(section, first, last);
    if (first == std::string::npos)
        return defaultValue;
    std::size_t at = FindKey(first + 1, last, key);
    return at == std::string::npos ? defaultValue : lines_[at].value;
}

int IniFile::Snapshot::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const
{
    int value = defaultValue;
    return ParseInteger(ReadString(section, key, std::string()), value) ? value : defaultValue;
}

bool IniFile::Snapshot::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::Snapshot::ReadSections(std::vector<std::string>& sections) const
{
    sections.clear();
    for (const Line& line : lines_) {
        if (line.kind != Kind::Section)
            continue;
        bool seen = false;
        for (const std::string& name : sections)
            seen = seen || SameName(name, line.name);
        if (!seen)
            sections.push_back(line.name);
    }
}

void IniFile::Snapshot::ReadSection(const std::string& section, std::vector<std::string>& keys) const
{
    keys.clear();
    std::size_t first, last;
    FindSection(section, first, last);
    if (first == std::string::npos)
        return;
    for (std::size_t i = first + 1; i < last; ++i)
        if (lines_[i].kind == Kind::Key && FindKey(first + 1, i, lines_[i].name) == std::string::npos)
            keys.push_back(lines_[i].name);
}

void IniFile::Snapshot::ReadSectionValues(const std::string& section, std::vector<std::string>& lines) const
{
    ReadSection(section, lines);
    for (std::string& key : lines) {
        const std::string value = ReadString(section, key, std::string());
        key.append(1, '=').append(value);
    }
}

bool IniFile::Snapshot::SectionExists(const std::string& section) const
{
    std::vector<std::string> keys;
    ReadSection(section, keys);
    return !keys.empty();
}

bool IniFile::Snapshot::ValueExists(const std::string& section, const std::string& key) const
{
    std::size_t first, last;
    FindSection(section, first, last);
    return first != std::string::npos && FindKey(first + 1, last, key) != std::string::npos;
}

void IniFile::Snapshot::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    // A line break in any part would plant keys or sections in a file other copies trust.
    const std::string sectionName = Trim(section);
    const std::string keyName = Trim(key);
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
        throw Exception("Unable to write a line break into an INI File");
    if (sectionName.empty() || keyName.empty() || sectionName.find(']') != std::string::npos ||
        keyName.find('=') != std::string::npos || keyName.front() == '[' || keyName.front() == ';')
        throw Exception("Invalid INI File section or key name");

    std::size_t first, last;
    FindSection(sectionName, first, last);
    if (first == std::string::npos) {
        Line header;
        header.text = "[" + sectionName + "]";
        header.kind = Kind::Section;
        header.name = sectionName;
        lines_.push_back(std::move(header));
        first = lines_.size() - 1;
        last = lines_.size();
    }
    Line line;
    line.kind = Kind::Key;
    line.value = Trim(value);
    std::size_t at = FindKey(first + 1, last, keyName);
    if (at != std::string::npos) {
        line.name = lines_[at].name; // keep the spelling the file already uses
        line.text = line.name + "=" + value;
        lines_[at] = std::move(line);
        return;
    }
    line.name = keyName;
    line.text = keyName + "=" + value;
    // After the section's last non-blank line, so blank lines between sections stay between them.
    std::size_t insert = last;
    while (insert > first + 1 && Trim(lines_[insert - 1].text).empty())
        --insert;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert), std::move(line));
}

void IniFile::Snapshot::WriteInteger(const std::string& section, const std::string& key, int value)
{
    WriteString(section, key, std::to_string(value));
}

void IniFile::Snapshot::WriteBool(const std::string& section, const std::string& key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

void IniFile::Snapshot::EraseSection(const std::string& section)
{
    for (;;) {
        std::size_t first, last;
        FindSection(section, first, last);
        if (first == std::string::npos)
            return;
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(first),
                     lines_.begin() + static_cast<std::ptrdiff_t>(last));
    }
}

void IniFile::Snapshot::DeleteKey(const std::string& section, const std::string& key)
{
    std::size_t first, last;
    FindSection(section, first, last);
    if (first == std::string::npos)
        return;
    // Every duplicate goes, or the next one would surface as the key's value.
    for (std::size_t at; (at = FindKey(first + 1, last, key)) != std::string::npos; --last)
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(at));
}

std::string IniFile::Snapshot::Text() const
{
    std::string text;
    for (const Line& line : lines_) {
        text += line.text;
        text += "\r\n";
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// IniFile

IniFile::IniFile(std::string path)
    : path_(std::move(path))
{
}

IniFile::Snapshot IniFile::Read() const
{
    std::string content;
    if (!ReadFileIfPresent(path_, content))
        content.clear();
    return Snapshot(content);
}

void IniFile::Edit(const std::function<void(Snapshot&)>& change)
{
    mode_t mode = 0600;
    struct stat st {};
    if (stat(path_.c_str(), &st) == 0) {
        // Root passes every permission check of the kernel, so the owner's write bit is checked
        // here: a read-only file must refuse writes for everybody.
        if ((st.st_mode & S_IWUSR) == 0 || (geteuid() != 0 && access(path_.c_str(), W_OK) != 0))
            throw Exception("Unable to write read-only INI File " + path_);
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        throw Exception("Unable to write INI File " + path_);
    }
    // Rewriting a file we could not read would lose its content.
    std::string before;
    if (!ReadFileIfPresent(path_, before))
        throw Exception("Unable to read INI File " + path_);
    Snapshot snapshot(before);
    // Compared in the written form, so a change that changes nothing leaves even an LF-only file
    // untouched.
    const std::string unchanged = snapshot.Text();
    change(snapshot);
    const std::string after = snapshot.Text();
    // Replaced in one step, so readers see the old or the new text, never a mixture.
    if ((after != unchanged || before.empty()) && WriteFileAtomic(path_, after, mode) != TWriteResult::Written)
        throw Exception("Unable to write INI File " + path_);
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const
{
    return Read().ReadString(section, key, defaultValue);
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const
{
    return Read().ReadInteger(section, key, defaultValue);
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const
{
    return Read().ReadBool(section, key, defaultValue);
}

void IniFile::ReadSections(std::vector<std::string>& sections) const
{
    Read().ReadSections(sections);
}

void IniFile::ReadSection(const std::string& section, std::vector<std::string>& keys) const
{
    Read().ReadSection(section, keys);
}

void IniFile::ReadSectionValues(const std::string& section, std::vector<std::string>& lines) const
{
    Read().ReadSectionValues(section, lines);
}

bool IniFile::SectionExists(const std::string& section) const
{
    return Read().SectionExists(section);
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const
{
    return Read().ValueExists(section, key);
}

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    Edit([&](Snapshot& s) { s.WriteString(section, key, value); });
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value)
{
    Edit([&](Snapshot& s) { s.WriteInteger(section, key, value); });
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value)
{
    Edit([&](Snapshot& s) { s.WriteBool(section, key, value); });
}

void IniFile::EraseSection(const std::string& section)
{
    Edit([&](Snapshot& s) { s.EraseSection(section); });
}

void IniFile::DeleteKey(const std::string& section, const std::string& key)
{
    Edit([&](Snapshot& s) { s.DeleteKey(section, key); });
}
