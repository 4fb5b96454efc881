#include "runtime/utility.h"
#include "runtime/version_record.h"

#include "build_version.h"

#include "platform/application_state.h"
#include "platform/exception.h"
#include "platform/file_modes.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/ini_file_cache.h"
#include "platform/named_lock.h"
#include "platform/regex.h"
#include "runtime/net/http_client.h"
#include "runtime/shared/inst_reg_data.h"
#include "runtime/shared/live_copies.h"
#include "runtime/shared/proc_reg_data.h"
#include "runtime/shared/log.h"
#include "runtime/shared/mutex.h"
#include "runtime/net/ping.h"
#include "runtime/shared/registry.h"
#include "runtime/text_helpers.h"
#include "runtime/value_cipher.h"
#include "runtime/zip_archiver.h"
#include "toolkit/dialog_service.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// There is no version resource on Linux; the build's project version stands in for it.
constexpr const char* ProgramFileVersion = QV_BUILD_VERSION;

std::atomic<TProcRegDataList*> publishedProcesses{nullptr};
std::atomic<TInstRegDataList*> publishedInstances{nullptr};

} // namespace

TUtility::TUtility() : FileVersion(this), HelpVersion(this)
{
    initialised_ = Initialise();
}

TUtility::~TUtility()
{
    // Whoever installed another callback (the engine, an action thread) may already be gone;
    // what the members report while they go is only recorded.
    ErrorCallback = &TUtility::DefaultErrorHandler;
    ErrorData = this;

    Cipher.reset();
    Ping.reset();
    HttpClient.reset();
    Regex.reset();
    Zip.reset();
    StartStopMutex.reset();
    StateMutex.reset();
    RegMutex.reset();
    KioskMutex.reset();
    Log.reset();
    MatchPositions.clear();
    Matches.clear();
    Registry.reset();
    StateIni.reset();
}

void TUtility::ClearMatches(bool clearTexts)
{
    MatchPositions.clear();
    if (clearTexts)
        Matches.clear();
}

void TUtility::RegularExpressionSearching(const TRegex&, const std::vector<std::string>& texts,
                                          const std::vector<int>& positions)
{
    ClearMatches(true);
    Matches = texts;
    MatchPositions = positions;
}

void TUtility::RegularExpressionGrepping(const TRegex&, const std::vector<std::string>& texts,
                                         const std::vector<int>& positions, bool& goOn)
{
    Matches.insert(Matches.end(), texts.begin(), texts.end());
    MatchPositions.insert(MatchPositions.end(), positions.begin(), positions.end());
    goOn = true;
}

TProcRegData* TUtility::GetProcRegData() const
{
    return ProcRegData ? ProcRegData->OwnRecord : nullptr;
}

TInstRegData* TUtility::GetInstRegData() const
{
    return InstRegData ? InstRegData->OwnRecord : nullptr;
}

std::string TUtility::MutexName(const std::string& purpose)
{
    return MutexNameIn(::DataFolder(), purpose);
}

std::string TUtility::MutexNameIn(const std::string& dataFolder, const std::string& purpose)
{
    char identity[64];
    struct stat st {};
    if (stat(dataFolder.c_str(), &st) == 0) {
        std::snprintf(identity, sizeof identity, "%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino));
    } else {
        // A folder that cannot be looked at is named by its text (FNV-1a).
        std::uint64_t hash = 14695981039346656037ull;
        for (const unsigned char c : dataFolder)
            hash = (hash ^ c) * 1099511628211ull;
        std::snprintf(identity, sizeof identity, "%016llx", static_cast<unsigned long long>(hash));
    }
    return UserMutexName(purpose) + "@" + identity;
}

std::string TUtility::UserMutexName(const std::string& purpose)
{
    return "MTXQuorvane" + purpose;
}

void TUtility::PublishRecordLists(TProcRegDataList* processes, TInstRegDataList* instances)
{
    publishedProcesses = processes;
    publishedInstances = instances;
}

void TUtility::ReportError(const std::string& where, const std::string& message)
{
    if (ErrorCallback)
        ErrorCallback(ErrorData, where, message, false, false);
}

bool TUtility::Initialise()
{
    InstanceId = 0;
    ProcessCount = 0;
    OfferErrorReports = false;
    DateFormat = "dd/mm/yyyy";
    TimeFormat = "hh:nn:ss AMPM";
    DateSeparator = '/';
    TimeSeparator = ':';
    LastError.clear();

    ProcRegData = publishedProcesses.load();
    InstRegData = publishedInstances.load();

    // Every member is built before anything that can fail, so a hub whose state file failed is
    // still whole; the failure is kept in LastError and the log.
    Registry = std::make_unique<TRegistry>();
    DataFolder = ::DataFolder();
    StartStopMutex = std::make_unique<TMutex>(this, MutexName("StartStop"));
    StateMutex = std::make_unique<TMutex>(this, MutexName("State"));
    RegMutex = std::make_unique<TMutex>(this, MutexName("Reg"));
    KioskMutex = std::make_unique<TMutex>(this, UserMutexName("Kiosk"));
    Regex = std::make_unique<TRegex>();
    Regex->OnSearching = [this](const TRegex& regex, const std::vector<std::string>& texts,
                                const std::vector<int>& positions) {
        RegularExpressionSearching(regex, texts, positions);
    };
    Regex->OnGrepping = [this](const TRegex& regex, const std::vector<std::string>& texts,
                               const std::vector<int>& positions, bool& goOn) {
        RegularExpressionGrepping(regex, texts, positions, goOn);
    };
    MatchPositions.clear();
    Matches.clear();
    Log = std::make_unique<TLog>(this, "");
    Log->MaxLines = 10000;
    Cipher = std::make_unique<TValueCipher>();
    Zip = std::make_unique<TZipArchiver>();
    Ping = std::make_unique<TPing>();
    Ping->Timeout = 15000;
    HttpClient = std::make_unique<THttpClient>();
    HttpClient->Timeout = 15000;
    HttpClient->ProxyPort = "8080";
    // Under the "State" lock that the state-file accessors hold already (the lock is re-entrant).
    StateIni = std::make_unique<IniFile>(DataFolder + "QuorvaneData.ini", MutexName("State"));
    FileVersion.Parse(ProgramFileVersion);
    HelpVersion.SetHub(this);
    HelpVersion.Parse(InstalledHelpVersion());

    Guard("TUtility::Initialise", [&] { LoadCipherKey(); });
    ProcessCount = CountCopies();
    return PrepareStateFile();
}

std::string TUtility::InstalledHelpVersion()
{
    // Empty when there is none, which makes the update check say it cannot tell.
    return ReadVersionRecord(ProgramFolder() + "Help/version.txt");
}

bool TUtility::PrepareStateFile()
{
    return Guard("TUtility::Initialise", [&] {
        const std::string& path = StateIni->FileName();
        // Copies that start together must not both create the file or race on its mode. A file
        // that is there already needs only its mode, which every write under the lock sets again:
        // the lock is then tried once, since every notice's thread makes its hub on the window's
        // thread, and a copy stopped while it held the lock froze that window 32 seconds an alert.
        struct stat existing {};
        const bool made = lstat(path.c_str(), &existing) == 0;
        NamedLockWaits waits(NamedLockWaits::Allowed() && !made);
        if (!StateMutex->Acquire(TMutex::LockWait())) {
            if (made && StateMutex->LastError == ETIME)
                return;
            throw Exception("Unable to Acquire State Mutex - " +
                            SysErrorMessage(static_cast<int>(StateMutex->LastError)));
        }
        TMutexRelease release(*StateMutex);

        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) {
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0)
                throw Exception("Unable to create Data File");
            close(fd);
            if (!SetFileNormal(path))
                throw Exception("Unable to access Data File.");
            StateIni->Edit([](IniFile::Snapshot& ini) {
                ini.WriteBool("Application", "FirstInstance", true);
                ini.WriteBool("Application", "Kiosk Mode", false);
                ini.WriteBool("Application", "Kiosk On Startup", false);
                ini.WriteInteger("Application", "StartupInstance", 0);
            });
        }
        SetFileHiddenReadOnly(path);
    });
}

bool TUtility::DefaultErrorHandler(void* data, const std::string& where, const std::string& message,
                                   bool offer, bool silent)
{
    auto* hub = static_cast<TUtility*>(data);
    if (!hub)
        return false;
    try {
        hub->LastError = message;
        if (ApplicationTerminated() || silent)
            return true;
        // Messages can quote camera and gateway URLs; their passwords never reach the log or a box.
        const std::string shown = HideUrlCredentials(message);
        // The log's own failure stays in its status: this error is the one to report.
        if (hub->Log)
            hub->Log->WriteErrorRecord(where + ": " + shown);
        if (!hub->OfferErrorReports && !offer)
            return true;
        // Boxes belong to the user-interface thread; the hubs of worker threads only log.
        if (!IsGuiThread())
            return true;
        const int answer = Dialogs().MessageBox(shown + "\r\n\r\nSend Error Information to Support Center?",
                                                where, TMsgIcon::Error, TMsgButtons::YesNo);
        if (answer == idYes)
            return hub->SendErrorReport(where, message);
        return true;
    } catch (...) {
        return false;
    }
}

std::string GetDigitsOf(const std::string& text, bool dropLeadingZeros)
{
    try {
        const std::string trimmed = TrimText(text);
        std::string digits;
        for (char c : trimmed) {
            if (c < '0' || c > '9')
                continue;
            if (dropLeadingZeros && c == '0' && digits.empty())
                continue;
            digits += c;
        }
        return digits;
    } catch (...) {
        return std::string();
    }
}

int CompareSerialPortNames(const std::vector<std::string>& list, int index1, int index2)
{
    const auto count = static_cast<int>(list.size());
    if (index1 < 0 || index2 < 0 || index1 >= count || index2 >= count)
        return 0;
    const std::string a = GetDigitsOf(list[static_cast<std::size_t>(index1)], true);
    const std::string b = GetDigitsOf(list[static_cast<std::size_t>(index2)], true);
    if (a.empty() || b.empty())
        return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
    // Without leading zeros the longer digit string is the larger number, at any length.
    if (a.size() != b.size())
        return a.size() > b.size() ? 1 : -1;
    const int order = a.compare(b);
    return order > 0 ? 1 : (order < 0 ? -1 : 0);
}
