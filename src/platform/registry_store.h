// The settings the program would keep in the Windows registry, kept in one small file instead.
// Keys are paths below a root key ("HKEY_CURRENT_USER\Software\Quorvane"); names of keys and
// values compare without regard to case; values are strings, expandable strings or 32-bit
// integers.
//
// Every call reads the file as it is now; every change rewrites it atomically (temporary file,
// fsync, rename) with mode 0600, under a lock file beside it, so running copies never lose each
// other's changes. The file looks like this:
//
//   [HKEY_CURRENT_USER\Software\Quorvane]
//   "Instances"=dword:00000003
//   "Folder"=sz:"/home/józef/Pictures"
//   "Path"=expand:"$HOME/bin"
//
// Strings keep their bytes; "\" and "\"" and control characters are escaped as \\, \", \n, \r,
// \t and \xHH.
#pragma once

#include <string>
#include <vector>

enum class TRootKey { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };

// "HKEY_CURRENT_USER" and so on.
const char* RootKeyName(TRootKey root);

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger };

class RegistryStore
{
public:
    explicit RegistryStore(std::string path);

    const std::string& FileName() const { return path_; }

    bool KeyExists(TRootKey root, const std::string& key) const;
    // True when the key exists afterwards.
    bool CreateKey(TRootKey root, const std::string& key);
    // True when the key and everything below it are gone afterwards.
    bool DeleteKey(TRootKey root, const std::string& key);

    bool ValueExists(TRootKey root, const std::string& key, const std::string& name) const;
    // rdUnknown when the value (or its key) does not exist.
    TRegDataType GetDataType(TRootKey root, const std::string& key, const std::string& name) const;

    // False (out untouched) unless the value exists with a string type (plain or expandable).
    bool ReadString(TRootKey root, const std::string& key, const std::string& name, std::string& out) const;
    // False (out untouched) unless the value exists as an integer.
    bool ReadInteger(TRootKey root, const std::string& key, const std::string& name, int& out) const;

    // Write the value, creating the key, replacing a value of any type. False when the file
    // cannot be written.
    bool WriteString(TRootKey root, const std::string& key, const std::string& name, const std::string& value,
                     bool expandable = false);
    bool WriteInteger(TRootKey root, const std::string& key, const std::string& name, int value);
    // True when the value is gone afterwards.
    bool DeleteValue(TRootKey root, const std::string& key, const std::string& name);

    // The value names of a key, in file order.
    std::vector<std::string> ValueNames(TRootKey root, const std::string& key) const;

private:
    struct Value
    {
        std::string name;
        TRegDataType type = TRegDataType::rdUnknown;
        std::string text;  // the string, or the integer's decimal text
    };
    struct Key
    {
        std::string path;  // root name, "\" and the key path
        std::vector<Value> values;
    };
    using Tree = std::vector<Key>;

    Tree Load() const;
    bool Save(const Tree& tree) const;
    // Loads under the lock, lets change edit the tree and saves it when change returns true.
    template <class Change>
    bool Modify(Change&& change);

    static std::string FullPath(TRootKey root, const std::string& key);
    static Key* FindKey(Tree& tree, const std::string& path);
    static const Key* FindKey(const Tree& tree, const std::string& path);
    static void Put(Tree& tree, const std::string& path, const std::string& name, TRegDataType type,
                    const std::string& text);
    static const Value* FindValue(const Tree& tree, const std::string& path, const std::string& name);

    std::string path_;
};
