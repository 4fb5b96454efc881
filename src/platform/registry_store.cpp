/*
 * Keeps a registry-like set of keys and typed values in one text file. The object holds just the
 * path: each read parses the file afresh, and each change goes through Modify, which takes a lock,
 * loads the tree, alters it and saves it whole. The tree is a flat list of full key paths
 * beginning with a root name, so the hierarchy exists only in the "\" separators. Keys and value
 * names are matched without regard to ASCII letter case, and key texts are checked and normalised
 * before they reach the tree.
 */
#include "platform/registry_store.h"

#include "platform/atomic_file.h"
#include "platform/named_lock.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Folds ASCII letters only; other bytes, those of UTF-8 characters included, must be equal. The
// size check has to come first because std::equal reads as many characters from b as a has.
bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
               return fold(x) == fold(y);
           });
}

// A key path is written as its own "[...]" line: a line break or ']' in it would end that line
// early and let the rest pose as further keys and values.
bool CleanKey(const std::string& key)
{
    return key.find_first_of("\r\n]") == std::string::npos;
}

// "a\\b\" and " a/b " are the same key "a\b".
std::string NormalKey(const std::string& key)
{
    std::string out;
    for (char c : key) {
        if (c == '/')
            c = '\\';
        // Skips a separator at the start or directly after another one, so "/a//b" becomes "a\b".
        if (c == '\\' && (out.empty() || out.back() == '\\'))
            continue;
        out += c;
    }
    while (!out.empty() && (out.back() == '\\' || out.back() == ' ' || out.back() == '\t'))
        out.pop_back();
    const std::size_t first = out.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : out.substr(first);
}

// Writes a text so that it stays on one line of the store and Unquote can restore it exactly. A
// raw line break in a value would otherwise end its line in Load.
std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        // As a signed char, a UTF-8 byte would be negative and pass for a control character;
        // unsigned, it is copied unchanged.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 32 || u == 127) {
                // Room for the backslash, the "x", two digits and the terminator: byte 7 becomes
                // "\x07".
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", u);
                out += hex;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// Reads a quoted text starting at line[at] == '"'; at ends after the closing quote.
bool Unquote(const std::string& line, std::size_t& at, std::string& out)
{
    // On failure out may hold part of the text, so a caller has to discard it, as Load does by
    // dropping the whole value.
    if (at >= line.size() || line[at] != '"')
        return false;
    out.clear();
    for (++at; at < line.size(); ++at) {
        char c = line[at];
        if (c == '"') {
            ++at;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++at >= line.size())
            return false;
        switch (line[at]) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
            unsigned value = 0;
            // Both digits must be present and both must be consumed: "\x1F" gives byte 31, while
            // "\x1g" stops after one digit and fails.
            if (at + 2 >= line.size() ||
                std::from_chars(line.data() + at + 1, line.data() + at + 3, value, 16).ptr != line.data() + at + 3)
                return false;
            out += static_cast<char>(value);
            // Moves to the second digit; the loop's own increment then steps past it.
            at += 2;
            break;
        }
        // Restores the escaped backslash and quote; any other escaped character stands for itself.
        default: out += line[at];
        }
    }
    // The line ended before a closing quote.
    return false;
}

// Holds an exclusive flock on the store's lock file for one change. A thread that may not wait
// (see NamedLockWaits) makes one attempt: another process holding the file (a copy stopped in the
// middle of a change) leaves the change undone rather than standing the window still.
class ChangeLock
{
public:
    explicit ChangeLock(const std::string& path)
    {
        // O_CLOEXEC matters for the lock itself: a program started meanwhile would inherit the
        // descriptor and keep the flock after this object has closed its own. The file is left in
        // place afterwards, since removing it could let two processes lock different files under
        // one name.
        fd_ = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0)
            return;
        const int how = NamedLockWaits::Allowed() ? LOCK_EX : LOCK_EX | LOCK_NB;
        int result = 0;
        // A signal can interrupt the wait, which is then simply resumed.
        while ((result = flock(fd_, how)) != 0 && errno == EINTR) {
        }
        if (result != 0 && errno == EWOULDBLOCK) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~ChangeLock()
    {
        if (fd_ >= 0)
            close(fd_);  // closing drops the flock
    }
    // A copy would close the same descriptor a second time and could drop the lock early.
    ChangeLock(const ChangeLock&) = delete;
    ChangeLock& operator=(const ChangeLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace

// These names are the first component of each stored path, so changing one would cut off the keys
// already saved under it.
const char* RootKeyName(TRootKey root)
{
    switch (root) {
    case TRootKey::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case TRootKey::CurrentUser: return "HKEY_CURRENT_USER";
    case TRootKey::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case TRootKey::Users: return "HKEY_USERS";
    case TRootKey::CurrentConfig: return "HKEY_CURRENT_CONFIG";
    }
    return "HKEY_CURRENT_USER";
}

RegistryStore::RegistryStore(std::string path) : path_(std::move(path)) {}

// CurrentUser with "/Software//Hub/" gives "HKEY_CURRENT_USER\Software\Hub"; an empty key gives
// the root name alone. Nothing is rejected here, so callers run CleanKey first.
std::string RegistryStore::FullPath(TRootKey root, const std::string& key)
{
    const std::string normal = NormalKey(key);
    return normal.empty() ? std::string(RootKeyName(root)) : std::string(RootKeyName(root)) + "\\" + normal;
}

RegistryStore::Tree RegistryStore::Load() const
{
    Tree tree;
    std::string content;
    // The store holds a few settings; a larger file is damage, not settings.
    constexpr std::size_t MaxStoreBytes = 16u << 20;
    if (!ReadWholeFile(path_, content, MaxStoreBytes))
        return tree;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        // The last line may lack its line break.
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        start = end + 1;
        // Quote writes a carriage return inside a value as an escape, so a raw one here belongs to
        // a line ending.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A value line starts with a quote, so a value holding brackets cannot be taken for a key.
        // The size check leaves out "[]", which has no path.
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            tree.push_back(Key{line.substr(1, line.size() - 2), {}});
            continue;
        }
        // A damaged line is skipped rather than losing the whole store.
        std::size_t at = 0;
        Value value;
        // A value belongs to the key line above it, so one that comes before any key is dropped.
        if (tree.empty() || !Unquote(line, at, value.name) || at >= line.size() || line[at] != '=')
            continue;
        ++at;
        // The search starts behind the "=", so a colon in the name does no harm: the line
        // "a:b"=sz:"c" has the tag sz.
        const std::size_t colon = line.find(':', at);
        if (colon == std::string::npos)
            continue;
        const std::string tag = line.substr(at, colon - at);
        at = colon + 1;
        if (tag == "dword") {
            unsigned bits = 0;
            auto [ptr, ec] = std::from_chars(line.data() + at, line.data() + line.size(), bits, 16);
            if (ec != std::errc() || ptr != line.data() + line.size())
                continue;
            value.type = TRegDataType::rdInteger;
            // The 32 bits are kept as signed decimal text, so dword:ffffffff becomes "-1"; Save
            // turns it back into the same digits.
            value.text = std::to_string(static_cast<int>(bits));
        } else if (tag == "sz" || tag == "expand") {
            // Nothing may follow the closing quote, or the line counts as damaged.
            if (!Unquote(line, at, value.text) || at != line.size())
                continue;
            value.type = tag == "sz" ? TRegDataType::rdString : TRegDataType::rdExpandString;
        } else {
            continue;
        }
        tree.back().values.push_back(std::move(value));
    }
    return tree;
}

// The counterpart of Load: whatever is written here must be read back there as the same tree.
// Lines that Load skipped are not in the tree and so disappear with the next save.
bool RegistryStore::Save(const Tree& tree) const
{
    std::string text;
    for (const Key& key : tree) {
        text += "[" + key.path + "]\n";
        for (const Value& value : key.values) {
            text += Quote(value.name) + "=";
            if (value.type == TRegDataType::rdInteger) {
                char hex[9];
                // The text of an integer value must be a decimal int, as Load and WriteInteger
                // make it, because std::stoi throws on anything else. "-1" is written as ffffffff.
                std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(std::stoi(value.text)));
                text += std::string("dword:") + hex;
            } else {
                text += (value.type == TRegDataType::rdExpandString ? "expand:" : "sz:") + Quote(value.text);
            }
            text += "\n";
        }
        // The blank line is for readers of the file; Load passes over it because it has no opening
        // quote.
        text += "\n";
    }
    return WriteFileAtomic(path_, text, 0600) == TWriteResult::Written;
}

template <class Change>
bool RegistryStore::Modify(Change&& change)
{
    // The lock has to be taken before Load and held through Save. Otherwise two processes could
    // start from the same tree, and the later save would undo the earlier change.
    ChangeLock lock(path_);
    if (!lock.Held())
        return false;
    Tree tree = Load();
    // The change tells whether it altered the tree. If it did not, the file is left alone and the
    // call still succeeds, so deleting an absent value returns true.
    if (!change(tree))
        return true;
    return Save(tree);
}

// The result points into the tree and is valid until keys are added or removed. If a path occurs
// twice, the first one counts.
RegistryStore::Key* RegistryStore::FindKey(Tree& tree, const std::string& path)
{
    for (Key& key : tree)
        if (SameName(key.path, path))
            return &key;
    return nullptr;
}

const RegistryStore::Key* RegistryStore::FindKey(const Tree& tree, const std::string& path)
{
    // The cast just shares the search above, which does not alter the tree.
    return FindKey(const_cast<Tree&>(tree), path);
}

// The result points into the tree, so a caller that uses the value must keep the tree in a
// variable. A temporary from Load is enough where the pointer is merely compared with null.
const RegistryStore::Value* RegistryStore::FindValue(const Tree& tree, const std::string& path,
                                                     const std::string& name)
{
    const Key* key = FindKey(tree, path);
    if (!key)
        return nullptr;
    for (const Value& value : key->values)
        if (SameName(value.name, name))
            return &value;
    return nullptr;
}

bool RegistryStore::KeyExists(TRootKey root, const std::string& key) const
{
    if (!CleanKey(key))
        return false;
    if (NormalKey(key).empty())
        return true;  // the root keys always exist
    return FindKey(Load(), FullPath(root, key)) != nullptr;
}

bool RegistryStore::CreateKey(TRootKey root, const std::string& key)
{
    if (!CleanKey(key))
        return false;
    if (NormalKey(key).empty())
        return true;
    const std::string path = FullPath(root, key);
    return Modify([&](Tree& tree) {
        if (FindKey(tree, path))
            return false;
        // Just the full path is added, without entries for the keys above it: creating "a\b" does
        // not make KeyExists true for "a".
        tree.push_back(Key{path, {}});
        return true;
    });
}

bool RegistryStore::DeleteKey(TRootKey root, const std::string& key)
{
    if (!CleanKey(key))
        return false;
    // A root key cannot be deleted, and with it everything below.
    if (NormalKey(key).empty())
        return false;
    const std::string path = FullPath(root, key);
    return Modify([&](Tree& tree) {
        // Matches the key itself and all keys under it. The separator check after the prefix keeps
        // siblings out: deleting "a" takes "a\b" but leaves "ab".
        const auto below = [&](const Key& k) {
            return SameName(k.path, path) ||
                   (k.path.size() > path.size() && k.path[path.size()] == '\\' &&
                    SameName(k.path.substr(0, path.size()), path));
        };
        const auto gone = std::remove_if(tree.begin(), tree.end(), below);
        if (gone == tree.end())
            return false;
        tree.erase(gone, tree.end());
        return true;
    });
}

bool RegistryStore::ValueExists(TRootKey root, const std::string& key, const std::string& name) const
{
    if (!CleanKey(key))
        return false;
    return FindValue(Load(), FullPath(root, key), name) != nullptr;
}

TRegDataType RegistryStore::GetDataType(TRootKey root, const std::string& key, const std::string& name) const
{
    if (!CleanKey(key))
        return TRegDataType::rdUnknown;
    const Tree tree = Load();
    const Value* value = FindValue(tree, FullPath(root, key), name);
    // rdUnknown means that there is no such value, as Load gives each value it keeps one of the
    // other types.
    return value ? value->type : TRegDataType::rdUnknown;
}

bool RegistryStore::ReadString(TRootKey root, const std::string& key, const std::string& name,
                               std::string& out) const
{
    if (!CleanKey(key))
        return false;
    const Tree tree = Load();
    const Value* value = FindValue(tree, FullPath(root, key), name);
    // An integer is not converted to text. An expandable string is returned as stored, and out
    // stays untouched on failure.
    if (!value || value->type == TRegDataType::rdInteger)
        return false;
    out = value->text;
    return true;
}

bool RegistryStore::ReadInteger(TRootKey root, const std::string& key, const std::string& name, int& out) const
{
    if (!CleanKey(key))
        return false;
    const Tree tree = Load();
    const Value* value = FindValue(tree, FullPath(root, key), name);
    // Strings are refused even if they look like numbers; this check also ensures that std::stoi
    // below gets text it can convert.
    if (!value || value->type != TRegDataType::rdInteger)
        return false;
    out = std::stoi(value->text);
    return true;
}

// Creates the key if needed, so writing a value requires no CreateKey beforehand.
void RegistryStore::Put(Tree& tree, const std::string& path, const std::string& name, TRegDataType type,
                        const std::string& text)
{
    Key* key = FindKey(tree, path);
    if (!key) {
        tree.push_back(Key{path, {}});
        // Taken after push_back, which may move the keys in memory.
        key = &tree.back();
    }
    for (Value& value : key->values) {
        // An existing value keeps its place and the spelling of its name but takes the new type,
        // so a string can become an integer.
        if (SameName(value.name, name)) {
            value.type = type;
            value.text = text;
            return;
        }
    }
    key->values.push_back(Value{name, type, text});
}

bool RegistryStore::WriteString(TRootKey root, const std::string& key, const std::string& name,
                                const std::string& value, bool expandable)
{
    if (!CleanKey(key))
        return false;
    const std::string path = FullPath(root, key);
    const TRegDataType type = expandable ? TRegDataType::rdExpandString : TRegDataType::rdString;
    // Reports a change even when the stored value was already equal, so each write saves the file.
    return Modify([&](Tree& tree) {
        Put(tree, path, name, type, value);
        return true;
    });
}

bool RegistryStore::WriteInteger(TRootKey root, const std::string& key, const std::string& name, int value)
{
    if (!CleanKey(key))
        return false;
    const std::string path = FullPath(root, key);
    return Modify([&](Tree& tree) {
        // Stored as decimal text, the form that ReadInteger and Save convert back.
        Put(tree, path, name, TRegDataType::rdInteger, std::to_string(value));
        return true;
    });
}

bool RegistryStore::DeleteValue(TRootKey root, const std::string& key, const std::string& name)
{
    if (!CleanKey(key))
        return false;
    const std::string path = FullPath(root, key);
    return Modify([&](Tree& tree) {
        Key* found = FindKey(tree, path);
        if (!found)
            return false;
        auto& values = found->values;
        // Removes all values of that name, since a file edited by hand may hold several and
        // FindValue would then find the next one. The key stays, even without values.
        const auto gone = std::remove_if(values.begin(), values.end(),
                                         [&](const Value& v) { return SameName(v.name, name); });
        if (gone == values.end())
            return false;
        values.erase(gone, values.end());
        return true;
    });
}

std::vector<std::string> RegistryStore::ValueNames(TRootKey root, const std::string& key) const
{
    if (!CleanKey(key))
        return {};
    std::vector<std::string> names;
    // Kept in a variable because found points into it. The names come in stored order, and a
    // missing key gives an empty list.
    const Tree tree = Load();
    if (const Key* found = FindKey(tree, FullPath(root, key)))
        for (const Value& value : found->values)
            names.push_back(value.name);
    return names;
}
