// The guarded accessors of the state file that every running copy shares. Each holds the "State"
// lock for the whole access, the mode changes included, and reports nothing: callers only need
// to know whether the value was read or written.
#include "runtime/utility.h"

#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "runtime/shared/mutex.h"
#include "runtime/text_helpers.h"

namespace {

// Runs one access of section/key. proceed(exists) says whether the access goes to the file;
// act(ini, section, key, exists) does it. Returns false for a blank name, a lock time-out, an access that
// does not proceed or a failure; otherwise what act returns.
template <class Proceed, class Act>
bool StateAccess(TUtility& hub, const std::string& sectionText, const std::string& keyText, Proceed&& proceed,
                        Act&& act)
{
    const std::string section = TrimText(sectionText);
    const std::string key = TrimText(keyText);
    if (section.empty() || key.empty() || !hub.StateIni || !hub.StateMutex)
        return false;
    // A lock time-out is one of the failures these helpers keep quiet about, so the lock has no
    // error sink while it waits.
    TUtility* sink = hub.StateMutex->Hub;
    hub.StateMutex->Hub = nullptr;
    const bool acquired = hub.StateMutex->Acquire(TMutex::LockWait());
    hub.StateMutex->Hub = sink;
    if (!acquired)
        return false;
    bool result = false;
    try {
        IniFile& ini = *hub.StateIni;
        const bool exists = ini.ValueExists(section, key);
        int go = proceed(exists);  // 0 stop (false), 1 go, 2 nothing to do (true)
        if (go == 2) {
            result = true;
        } else if (go == 1 && SetFileNormal(ini.FileName())) {
            bool acted = false;
            try {
                acted = act(ini, section, key, exists);
            } catch (...) {
                acted = false;
            }
            result = SetFileHiddenReadOnly(ini.FileName()) && acted;
        }
    } catch (...) {
        result = false;
    }
    hub.StateMutex->Release(true);
    return result;
}

int ReadGo(bool exists, bool readMissing)
{
    return (exists || readMissing) ? 1 : 0;
}

int WriteGo(bool exists, bool create)
{
    return (exists || create) ? 1 : 0;
}

} // namespace

bool TUtility::DeleteStateValue(const std::string& section, const std::string& key)
{
    return StateAccess(
        *this, section, key, [](bool exists) { return exists ? 1 : 2; },
        [](IniFile& ini, const std::string& s, const std::string& k, bool) {
            ini.DeleteKey(s, k);
            return !ini.ValueExists(s, k);
        });
}

bool TUtility::ReadStateBool(const std::string& section, const std::string& key, bool& value, bool readMissing)
{
    return StateAccess(
        *this, section, key, [&](bool exists) { return ReadGo(exists, readMissing); },
        [&](IniFile& ini, const std::string& s, const std::string& k, bool exists) {
            value = ini.ReadBool(s, k, value);
            return exists;
        });
}

bool TUtility::ReadStateInteger(const std::string& section, const std::string& key, int& value, bool readMissing)
{
    return StateAccess(
        *this, section, key, [&](bool exists) { return ReadGo(exists, readMissing); },
        [&](IniFile& ini, const std::string& s, const std::string& k, bool exists) {
            value = ini.ReadInteger(s, k, value);
            return exists;
        });
}

bool TUtility::ReadStateString(const std::string& section, const std::string& key, std::string& value,
                               bool readMissing)
{
    return StateAccess(
        *this, section, key, [&](bool exists) { return ReadGo(exists, readMissing); },
        [&](IniFile& ini, const std::string& s, const std::string& k, bool exists) {
            value = ini.ReadString(s, k, value);
            return exists;
        });
}

bool TUtility::WriteStateBool(const std::string& section, const std::string& key, bool value, bool create)
{
    return StateAccess(
        *this, section, key, [&](bool exists) { return WriteGo(exists, create); },
        [&](IniFile& ini, const std::string& s, const std::string& k, bool) {
            ini.WriteBool(s, k, value);
            return true;
        });
}

bool TUtility::WriteStateInteger(const std::string& section, const std::string& key, int value, bool create)
{
    return StateAccess(
        *this, section, key, [&](bool exists) { return WriteGo(exists, create); },
        [&](IniFile& ini, const std::string& s, const std::string& k, bool) {
            ini.WriteInteger(s, k, value);
            return true;
        });
}

bool TUtility::WriteStateString(const std::string& section, const std::string& key, const std::string& value,
                                bool create)
{
    return StateAccess(
        *this, section, key, [&](bool exists) { return WriteGo(exists, create); },
        [&](IniFile& ini, const std::string& s, const std::string& k, bool) {
            ini.WriteString(s, k, value);
            return true;
        });
}
