// The hub's registry helpers, over the settings store in the data folder.
#include "runtime/utility.h"

#include "runtime/shared/registry.h"
#include "runtime/text_helpers.h"

#include <algorithm>

namespace {

// Opens key below root for one helper: false for a blank key, or a missing key without the
// create flag, or one that cannot be created.
bool OpenKey(TRegistry& registry, const std::string& keyText, bool create, TRootKey root, std::string& key)
{
    key = TrimText(keyText);
    if (key.empty())
        return false;
    if (registry.RootKey != root)
        registry.RootKey = root;
    if (registry.Store.KeyExists(root, key))
        return true;
    return create && registry.Store.CreateKey(root, key);
}

bool IsStringType(TRegDataType type)
{
    return type == TRegDataType::rdString || type == TRegDataType::rdExpandString;
}

// The Windows automatic log-on keeps its password in the clear; this program never stores it.
bool IsLogOnPassword(const std::string& name)
{
    const std::string password = "defaultpassword";
    const std::string trimmed = TrimText(name);
    return trimmed.size() == password.size() &&
           std::equal(trimmed.begin(), trimmed.end(), password.begin(),
                      [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

// Opens the key as OpenKey does and hands use the key and the current type of the value name;
// false when there is no store, the key does not open, or anything fails on the way.
template <class Use>
bool WithValue(TRegistry* registry, const std::string& keyText, const std::string& name, bool create,
               TRootKey root, Use&& use)
{
    try {
        std::string key;
        if (!registry || !OpenKey(*registry, keyText, create, root, key))
            return false;
        return use(key, registry->Store.GetDataType(root, key, name));
    } catch (...) {
        return false;
    }
}

} // namespace

bool TUtility::ReadRegString(const std::string& keyText, const std::string& name, std::string& value, bool create,
                             TRootKey root)
{
    return WithValue(Registry.get(), keyText, name, create, root, [&](const std::string& key, TRegDataType type) {
        if (type == TRegDataType::rdUnknown) {
            if (create)
                Registry->Store.WriteString(root, key, name, "");
            return false;
        }
        return IsStringType(type) && Registry->Store.ReadString(root, key, name, value);
    });
}

bool TUtility::WriteRegInteger(const std::string& keyText, const std::string& name, int value, bool create,
                               TRootKey root)
{
    return WithValue(Registry.get(), keyText, name, create, root, [&](const std::string& key, TRegDataType type) {
        if ((type == TRegDataType::rdUnknown && !create) ||
            (type != TRegDataType::rdUnknown && type != TRegDataType::rdInteger))
            return false;
        return Registry->Store.WriteInteger(root, key, name, value);
    });
}

bool TUtility::WriteRegString(const std::string& keyText, const std::string& name, const std::string& value,
                              bool create, TRootKey root, bool expandable)
{
    if (IsLogOnPassword(name))
        return false;
    return WithValue(Registry.get(), keyText, name, create, root, [&](const std::string& key, TRegDataType type) {
        if ((type == TRegDataType::rdUnknown && !create) || (type != TRegDataType::rdUnknown && !IsStringType(type)))
            return false;
        return Registry->Store.WriteString(root, key, name, value, expandable);
    });
}
