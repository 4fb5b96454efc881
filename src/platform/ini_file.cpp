#include "platform/ini_file.h"

#include "platform/atomic_file.h"
#include "platform/exception.h"
#include "platform/named_lock.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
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

namespace {

const char ByteOrderMark[] = "\xEF\xBB\xBF";

std::string FoldedName(const std::string& name)
{
    std::string folded = name;
    for (char& c : folded)
        c = FoldCase(c);
    return folded;
}

} // namespace

IniFile::Snapshot::Snapshot(const std::string& content)
{
    bool inSection = false;
    std::size_t pos = 0;
    // Editors on other systems put a byte-order mark before the first section; it is no part of
    // the section's name.
    if (content.compare(0, 3, ByteOrderMark) == 0) {
        byteOrderMark_ = true;
        pos = 3;
    }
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
    Reindex();
}

void IniFile::Snapshot::Reindex()
{
    sections_.clear();
    sectionLines_.clear();
    SectionIndex* current = nullptr; // null while in a later duplicate of a section, or before any
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == Kind::Section) {
            if (current)
                current->last = i;
            auto [it, added] = sections_.try_emplace(FoldedName(line.name));
            current = added ? &it->second : nullptr;
            if (current) {
                current->first = i;
                sectionLines_.push_back(i);
            }
        } else if (line.kind == Kind::Key && current) {
            if (current->keys.try_emplace(FoldedName(line.name), i).second)
                current->keyLines.push_back(i);
        }
    }
    if (current)
        current->last = lines_.size();
}

const IniFile::Snapshot::SectionIndex* IniFile::Snapshot::FindSection(const std::string& section) const
{
    const auto it = sections_.find(FoldedName(Trim(section)));
    return it == sections_.end() ? nullptr : &it->second;
}

std::size_t IniFile::Snapshot::FindKey(const SectionIndex& index, const std::string& key) const
{
    const auto it = index.keys.find(FoldedName(Trim(key)));
    return it == index.keys.end() ? std::string::npos : it->second;
}

std::string IniFile::Snapshot::ReadString(const std::string& section, const std::string& key,
                                          const std::string& defaultValue) const
{
    const SectionIndex* index = FindSection(section);
    if (!index)
        return defaultValue;
    const std::size_t at = FindKey(*index, key);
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
    for (const std::size_t at : sectionLines_)
        sections.push_back(lines_[at].name);
}

void IniFile::Snapshot::ReadSection(const std::string& section, std::vector<std::string>& keys) const
{
    keys.clear();
    if (const SectionIndex* index = FindSection(section))
        for (const std::size_t at : index->keyLines)
            keys.push_back(lines_[at].name);
}

void IniFile::Snapshot::ReadSectionValues(const std::string& section, std::vector<std::string>& lines) const
{
    lines.clear();
    if (const SectionIndex* index = FindSection(section))
        for (const std::size_t at : index->keyLines)
            lines.push_back(lines_[at].name + "=" + lines_[at].value);
}

bool IniFile::Snapshot::SectionExists(const std::string& section) const
{
    const SectionIndex* index = FindSection(section);
    return index && !index->keyLines.empty();
}

bool IniFile::Snapshot::ValueExists(const std::string& section, const std::string& key) const
{
    const SectionIndex* index = FindSection(section);
    return index && FindKey(*index, key) != std::string::npos;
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

    if (!FindSection(sectionName)) {
        Line header;
        header.text = "[" + sectionName + "]";
        header.kind = Kind::Section;
        header.name = sectionName;
        lines_.push_back(std::move(header));
        Reindex();
    }
    const SectionIndex& index = *FindSection(sectionName);
    const std::size_t first = index.first;
    const std::size_t last = index.last;
    Line line;
    line.kind = Kind::Key;
    line.value = Trim(value);
    const std::size_t at = FindKey(index, keyName);
    if (at != std::string::npos) {
        line.name = lines_[at].name; // keep the spelling the file already uses
        line.text = line.name + "=" + value;
        lines_[at] = std::move(line);
        return; // names and positions are unchanged, so the index still holds
    }
    line.name = keyName;
    line.text = keyName + "=" + value;
    // After the section's last non-blank line, so blank lines between sections stay between them.
    std::size_t insert = last;
    while (insert > first + 1 && Trim(lines_[insert - 1].text).empty())
        --insert;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert), std::move(line));
    Reindex();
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
    // Every section of the name goes, in one pass, or a later duplicate would surface.
    const std::string wanted = FoldedName(Trim(section));
    if (!sections_.count(wanted))
        return;
    std::vector<Line> kept;
    kept.reserve(lines_.size());
    bool erasing = false;
    for (Line& line : lines_) {
        if (line.kind == Kind::Section)
            erasing = FoldedName(line.name) == wanted;
        if (!erasing)
            kept.push_back(std::move(line));
    }
    lines_ = std::move(kept);
    Reindex();
}

void IniFile::Snapshot::DeleteKey(const std::string& section, const std::string& key)
{
    const SectionIndex* index = FindSection(section);
    if (!index || FindKey(*index, key) == std::string::npos)
        return;
    // Every duplicate in the section goes, or the next one would surface as the key's value.
    const std::string wanted = FoldedName(Trim(key));
    const std::size_t first = index->first;
    const std::size_t last = index->last;
    std::vector<Line> kept;
    kept.reserve(lines_.size());
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (i <= first || i >= last || lines_[i].kind != Kind::Key || FoldedName(lines_[i].name) != wanted)
            kept.push_back(std::move(lines_[i]));
    lines_ = std::move(kept);
    Reindex();
}

std::string IniFile::Snapshot::Text() const
{
    std::string text;
    if (byteOrderMark_)
        text = ByteOrderMark;
    for (const Line& line : lines_) {
        text += line.text;
        text += "\r\n";
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// IniFile

namespace {

// A file of at most IniFile::MaxFileSize bytes; a larger one throws before it is read (and after,
// should it have grown in between). False when an existing file cannot be read.
bool ReadCapped(const std::string& path, std::string& content)
{
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && static_cast<std::size_t>(st.st_size) > IniFile::MaxFileSize)
        throw Exception("INI File too large: " + path);
    if (!ReadFileIfPresent(path, content, IniFile::MaxFileSize))
        return false;
    if (content.size() > IniFile::MaxFileSize)
        throw Exception("INI File too large: " + path);
    return true;
}

// Holds the named lock of a shared file for one edit; nothing for a file without one.
class EditLock
{
public:
    EditLock(const std::string& name, const std::string& path)
    {
        if (name.empty())
            return;
        int error = 0;
        lock_ = NamedLock::Open(name, error);
        if (!lock_)
            throw Exception("Unable to lock INI File " + path + " - " + SysErrorMessage(error));
        const NamedLock::WaitResult wait = lock_->Wait(IniFile::LockWaitMs, error);
        // A holder that died left the file whole (its rename happened or not), so an abandoned
        // lock is ours.
        if (wait != NamedLock::WaitResult::Acquired && wait != NamedLock::WaitResult::Abandoned)
            throw Exception("Unable to lock INI File " + path + " - " + SysErrorMessage(error));
    }
    ~EditLock()
    {
        if (lock_)
            lock_->Release();
    }
    EditLock(const EditLock&) = delete;
    EditLock& operator=(const EditLock&) = delete;

private:
    std::unique_ptr<NamedLock> lock_;
};

} // namespace

IniFile::IniFile(std::string path, std::string lockName)
    : path_(std::move(path)), lockName_(std::move(lockName))
{
}

IniFile::Snapshot IniFile::Read() const
{
    std::string content;
    if (!ReadCapped(path_, content))
        content.clear();
    return Snapshot(content);
}

void IniFile::Edit(const std::function<void(Snapshot&)>& change)
{
    const EditLock lock(lockName_, path_);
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
    if (!ReadCapped(path_, before))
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
