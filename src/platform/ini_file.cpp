#include "platform/ini_file.h"

#include "platform/atomic_file.h"
#include "platform/exception.h"
#include "platform/named_lock.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>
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
    Index();
}

IniFile::Snapshot::Snapshot(const Snapshot& other) : Snapshot(other.Text())
{
}

IniFile::Snapshot& IniFile::Snapshot::operator=(const Snapshot& other)
{
    if (&other != this)
        *this = Snapshot(other.Text());
    return *this;
}

namespace {

bool IsBlankLine(const std::string& text)
{
    for (const char c : text)
        if (!IsBlank(c))
            return false;
    return true;
}

} // namespace

void IniFile::Snapshot::Index()
{
    sections_.clear();
    SectionIndex* current = nullptr; // null while in a later duplicate of a section, or before any
    for (LineAt at = lines_.begin(); at != lines_.end(); ++at) {
        if (at->kind == Kind::Section) {
            auto [it, added] = sections_.try_emplace(FoldedName(at->name));
            it->second.headers.push_back(at);
            current = added ? &it->second : nullptr;
            if (current)
                current->header = current->lastFilled = at;
            continue;
        }
        if (!current)
            continue;
        if (!IsBlankLine(at->text))
            current->lastFilled = at;
        if (at->kind == Kind::Key)
            current->keys[FoldedName(at->name)].push_back(at);
    }
}

IniFile::Snapshot::SectionIndex* IniFile::Snapshot::FindSection(const std::string& section)
{
    const auto it = sections_.find(FoldedName(Trim(section)));
    return it == sections_.end() ? nullptr : &it->second;
}

const IniFile::Snapshot::SectionIndex* IniFile::Snapshot::FindSection(const std::string& section) const
{
    return const_cast<Snapshot*>(this)->FindSection(section);
}

const IniFile::Snapshot::Line* IniFile::Snapshot::FindKey(const SectionIndex& index, const std::string& key) const
{
    const auto it = index.keys.find(FoldedName(Trim(key)));
    return it == index.keys.end() ? nullptr : &*it->second.front();
}

void IniFile::Snapshot::EraseLine(SectionIndex& index, LineAt line)
{
    if (line == index.lastFilled) {
        // Back over the blank lines before it, so blank lines that part this section from the
        // next stay between them when a key is added again.
        LineAt before = std::prev(line);
        while (before != index.header && IsBlankLine(before->text))
            --before;
        index.lastFilled = before;
    }
    lines_.erase(line);
}

std::string IniFile::Snapshot::ReadString(const std::string& section, const std::string& key,
                                          const std::string& defaultValue) const
{
    const SectionIndex* index = FindSection(section);
    const Line* line = index ? FindKey(*index, key) : nullptr;
    return line ? line->value : defaultValue;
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
    for (auto at = lines_.begin(); at != lines_.end(); ++at)
        if (at->kind == Kind::Section && &*FindSection(at->name)->header == &*at)
            sections.push_back(at->name);
}

void IniFile::Snapshot::ReadSection(const std::string& section, std::vector<std::string>& keys) const
{
    keys.clear();
    std::vector<std::string> lines;
    ReadSectionValues(section, lines);
    for (std::string& line : lines)
        keys.push_back(line.substr(0, line.find('=')));
}

void IniFile::Snapshot::ReadSectionValues(const std::string& section, std::vector<std::string>& lines) const
{
    lines.clear();
    const SectionIndex* index = FindSection(section);
    if (!index)
        return;
    // The section's lines in file order; of duplicate keys, the first one read.
    for (auto at = std::next(index->header); at != lines_.end() && at->kind != Kind::Section; ++at)
        if (at->kind == Kind::Key && &*index->keys.at(FoldedName(at->name)).front() == &*at)
            lines.push_back(at->name + "=" + at->value);
}

bool IniFile::Snapshot::SectionExists(const std::string& section) const
{
    const SectionIndex* index = FindSection(section);
    return index && !index->keys.empty();
}

bool IniFile::Snapshot::ValueExists(const std::string& section, const std::string& key) const
{
    const SectionIndex* index = FindSection(section);
    return index && FindKey(*index, key);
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

    SectionIndex* index = FindSection(sectionName);
    if (!index) {
        Line header;
        header.text = "[" + sectionName + "]";
        header.kind = Kind::Section;
        header.name = sectionName;
        const LineAt at = lines_.insert(lines_.end(), std::move(header));
        index = &sections_[FoldedName(sectionName)];
        index->header = index->lastFilled = at;
        index->headers.push_back(at);
    }
    Line line;
    line.kind = Kind::Key;
    line.value = Trim(value);
    std::vector<LineAt>& named = index->keys[FoldedName(keyName)];
    if (!named.empty()) {
        line.name = named.front()->name; // keep the spelling the file already uses
        line.text = line.name + "=" + value;
        *named.front() = std::move(line);
        return;
    }
    line.name = keyName;
    line.text = keyName + "=" + value;
    // After the section's last non-blank line, so blank lines between sections stay between them.
    index->lastFilled = lines_.insert(std::next(index->lastFilled), std::move(line));
    named.push_back(index->lastFilled);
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
    // Every section of the name goes, or a later duplicate would surface.
    const auto found = sections_.find(FoldedName(Trim(section)));
    if (found == sections_.end())
        return;
    for (const LineAt header : found->second.headers) {
        LineAt end = std::next(header);
        while (end != lines_.end() && end->kind != Kind::Section)
            ++end;
        lines_.erase(header, end);
    }
    sections_.erase(found);
}

void IniFile::Snapshot::DeleteKey(const std::string& section, const std::string& key)
{
    SectionIndex* index = FindSection(section);
    if (!index)
        return;
    const auto found = index->keys.find(FoldedName(Trim(key)));
    if (found == index->keys.end())
        return;
    // Every duplicate in the section goes, or the next one would surface as the key's value.
    for (const LineAt line : found->second)
        EraseLine(*index, line);
    index->keys.erase(found);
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
