// The guarded accessors of the state file that every running copy shares. Each holds the "State"
// lock for the whole access, the mode changes included, and reports nothing: callers only need
// to know whether the value was read or written.
#include "runtime/utility.h"

#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "platform/ini_file_cache.h"
#include "runtime/shared/mutex.h"
#include "runtime/text_helpers.h"

namespace {

// The trimmed names of an access; false for a blank one or a hub without its state file.
bool StateNames(const TUtility& hub, const std::string& sectionText, const std::string& keyText, std::string& section,
                std::string& key)
{
    section = TrimText(sectionText);
    key = TrimText(keyText);
    return !section.empty() && !key.empty() && hub.StateIni && hub.StateMutex;
}

// Runs body() under the "State" lock; false when the lock cannot be had, body throws or returns
// false.
template <class Body>
bool UnderStateLock(TUtility& hub, Body&& body)
{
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
        result = body();
    } catch (...) {
        result = false;
    }
    hub.StateMutex->Release(true);
    return result;
}

// Runs one access of section/key. proceed(exists) says whether the access goes to the file;
// act(ini, section, key, exists) does it. Returns false for a blank name, a lock time-out, an access that
// does not proceed or a failure; otherwise what act returns.
template <class Proceed, class Act>
bool StateAccess(TUtility& hub, const std::string& sectionText, const std::string& keyText, Proceed&& proceed,
                        Act&& act)
{
    std::string section, key;
    if (!StateNames(hub, sectionText, keyText, section, key))
        return false;
    return UnderStateLock(hub, [&] {
        IniFile& ini = *hub.StateIni;
        const bool exists = ini.ValueExists(section, key);
        int go = proceed(exists);  // 0 stop (false), 1 go, 2 nothing to do (true)
        if (go == 2)
            return true;
        if (go != 1 || !SetFileNormal(ini.FileName()))
            return false;
        bool acted = false;
        try {
            acted = act(ini, section, key, exists);
        } catch (...) {
            acted = false;
        }
        return SetFileHiddenReadOnly(ini.FileName()) && acted;
    });
}

// A read of section/key: read(snapshot, section, key) takes the value when the key exists (or
// readMissing). Reads go to the parsed file kept between calls: the coordination timer asks
// several times a second. A read needs no write permission, so the file stays hidden and
// read-only (0400) through it rather than being made writable and back: each mode change stamps
// a new change time, and every copy's cache would take the file as changed and read it again.
// A file whose mode cannot be set still gives false before anything is read.
template <class Read>
bool StateRead(TUtility& hub, const std::string& sectionText, const std::string& keyText, bool readMissing,
               Read&& read)
{
    std::string section, key;
    if (!StateNames(hub, sectionText, keyText, section, key))
        return false;
    return UnderStateLock(hub, [&] {
        if (!hub.StateCache || hub.StateCache->FileName() != hub.StateIni->FileName())
            hub.StateCache = std::make_unique<IniFileCache>(hub.StateIni->FileName());
        const std::shared_ptr<const IniFile::Snapshot> file = hub.StateCache->Current();
        const bool exists = file->ValueExists(section, key);
        if (!exists && !readMissing)
            return false;
        if (!SetFileHiddenReadOnly(hub.StateIni->FileName()))
            return false;
        try {
            read(*file, section, key);
            return exists;
        } catch (...) {
            return false;
        }
    });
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
    return StateRead(*this, section, key, readMissing,
                     [&](const IniFile::Snapshot& file, const std::string& s, const std::string& k) {
                         value = file.ReadBool(s, k, value);
                     });
}

bool TUtility::ReadStateInteger(const std::string& section, const std::string& key, int& value, bool readMissing)
{
    return StateRead(*this, section, key, readMissing,
                     [&](const IniFile::Snapshot& file, const std::string& s, const std::string& k) {
                         value = file.ReadInteger(s, k, value);
                     });
}

bool TUtility::ReadStateString(const std::string& section, const std::string& key, std::string& value,
                               bool readMissing)
{
    return StateRead(*this, section, key, readMissing,
                     [&](const IniFile::Snapshot& file, const std::string& s, const std::string& k) {
                         value = file.ReadString(s, k, value);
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
