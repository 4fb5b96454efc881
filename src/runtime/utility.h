// TUtility: the per-thread utility and error hub. Every thread that needs one owns its own hub;
// every class of ours that can fail keeps a pointer to one and reports through its error callback.
// The hub owns the named mutexes of the state file and start-up, the log, the state file, the
// regular-expression object, the cipher, the HTTP client, the ping and the ZIP archiver.
//
// The operations come in families, each in its own source file and its own section below:
//   utility.cpp          construction, Initialise, the error callback, the guard helpers
//   utility_http.cpp     HTTP requests and error reports
//   utility_text.cpp     text, number, date, state-file and registry helpers
//   utility_cipher.cpp   Base64, digest and value cipher
//   utility_process.cpp  system, process, network, regular-expression and control helpers
//   utility_files.cpp    file and folder helpers
// Add a family's declarations in its own section only.
#pragma once

#include "platform/date_time.h"
#include "platform/guard.h"
#include "runtime/version.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IniFile;
class IniFileCache;
class TRegex;
class TMutex;
class TLog;
class TValueCipher;
class THttpClient;
class TPing;
class TZipArchiver;
class TRegistry;
class TCorvaForm;
class TEngineLink;
class TInstRegData;
class TInstRegDataList;
class TProcRegData;
class TProcRegDataList;
struct TSearchFor;
struct TReplaceBy;
enum class TRootKey;

// (data, qualified method name, message, offer a report, silent) -> handled.
using TErrorCallback = bool (*)(void* data, const std::string& where, const std::string& message,
                                bool offer, bool silent);

class TUtility
{
public:
    // ---------------------------------------------------------------------------------------
    // The hub itself (utility.cpp)
    // ---------------------------------------------------------------------------------------

    // Builds every member; a failure of the state file is kept (Initialised() false, LastError,
    // one log line) and the hub is still complete.
    TUtility();
    ~TUtility();
    TUtility(const TUtility&) = delete;
    TUtility& operator=(const TUtility&) = delete;

    // Called by the constructor only. True when the state file is ready.
    bool Initialise();
    // The result of the construction's Initialise, for start-up to check.
    bool Initialised() const { return initialised_; }

    // The default error callback: keeps the message in LastError; unless the application is
    // terminating or the report is silent, logs "where: message" and, when reports are offered,
    // asks on the user-interface thread whether to send one.
    static bool DefaultErrorHandler(void* data, const std::string& where, const std::string& message,
                                    bool offer, bool silent);

    // Reports through ErrorCallback with both flags false, as every reporting site does.
    void ReportError(const std::string& where, const std::string& message);

    // Runs a method body in the error guard and reports a failure under `where`.
    template <class Body>
    bool Guard(const char* where, Body&& body) noexcept
    {
        return Guarded(where, [this](const std::string& w, const std::string& m) { ReportError(w, m); },
                       std::forward<Body>(body));
    }

    // The process-wide record lists that every hub built afterwards takes (the lists publish
    // themselves when they are made).
    static void PublishRecordLists(TProcRegDataList* processes, TInstRegDataList* instances);
    // The match handlers of the hub's Regex, which keep its parts in Matches and MatchPositions:
    // ClearMatches empties MatchPositions and, with clearTexts, Matches; Searching replaces both
    // lists with a search's parts; Grepping appends one match's parts and goes on, so a grep
    // collects every match (callers empty the lists first).
    void ClearMatches(bool clearTexts);
    void RegularExpressionSearching(const TRegex& regex, const std::vector<std::string>& texts,
                                    const std::vector<int>& positions);
    void RegularExpressionGrepping(const TRegex& regex, const std::vector<std::string>& texts,
                                   const std::vector<int>& positions, bool& goOn);
    // This process's record and this instance's record: the own entries of the lists; null when
    // the hub has no list.
    TProcRegData* GetProcRegData() const;
    TInstRegData* GetInstRegData() const;

    // The name of a lock of this process's data folder: "MTXQuorvane", the purpose and the folder's
    // identity (device and inode, so that every spelling of the folder names one lock). Copies of
    // other data folders never meet on it.
    static std::string MutexName(const std::string& purpose);
    // The same for the data folder named.
    static std::string MutexNameIn(const std::string& dataFolder, const std::string& purpose);
    // A lock of everything this user runs, whatever the data folder: "MTXQuorvane" and the
    // purpose (the shell's kiosk lock, the status record in shared memory).
    static std::string UserMutexName(const std::string& purpose);

    bool OfferErrorReports = false;
    char DateSeparator = '/';
    char TimeSeparator = ':';
    int InstanceId = 0;
    int ProcessCount = 0;
    std::string DateFormat = "dd/mm/yyyy";
    std::string TimeFormat = "hh:nn:ss AMPM";
    std::string LastError;
    std::string DataFolder;  // ends in "/"
    TCorvaForm* MainForm = nullptr;  // set in the main thread's hub only; not owned
    // What the modules reach of the engine; set by the engine on the main thread's hub; not owned.
    TEngineLink* Engine = nullptr;
    TErrorCallback ErrorCallback = &TUtility::DefaultErrorHandler;
    void* ErrorData = this;
    std::unique_ptr<TRegistry> Registry;
    std::unique_ptr<IniFile> StateIni;  // DataFolder + "QuorvaneData.ini"
    std::unique_ptr<TMutex> StartStopMutex;
    std::unique_ptr<TMutex> StateMutex;
    std::unique_ptr<TMutex> RegMutex;
    std::unique_ptr<TMutex> KioskMutex;
    std::unique_ptr<IniFileCache> StateCache;  // StateIni as last parsed, for the frequent reads
    std::vector<int> MatchPositions;
    std::vector<std::string> Matches;
    std::unique_ptr<TLog> Log;
    std::unique_ptr<TRegex> Regex;
    std::unique_ptr<TZipArchiver> Zip;
    std::unique_ptr<TValueCipher> Cipher;
    std::unique_ptr<TPing> Ping;
    std::unique_ptr<THttpClient> HttpClient;
    TVersion FileVersion;
    TVersion HelpVersion;  // of the installed help pages, read from Help/version.txt beside the program
    static std::string InstalledHelpVersion();
    TProcRegDataList* ProcRegData = nullptr;  // process-wide; not owned
    TInstRegDataList* InstRegData = nullptr;  // process-wide; not owned

    // ---------------------------------------------------------------------------------------
    // HTTP requests and error reports (utility_http.cpp)
    // ---------------------------------------------------------------------------------------

    // The help-desk server ("host" or "host:port") that error reports go to over HTTPS; empty
    // means reports are off.
    std::string HelpDeskHost;
    // The sender address a ticket carries.
    std::string ErrorReportSender = "error-report@quorvane.invalid";

    // GET of the trimmed URL plus the query built from name=value lines (null: none). True unless
    // the request failed (an answer of 400 or above counts as failed); a URL the check refuses
    // sends nothing and fails with the client's reason "Invalid URL". The body stays in HttpClient's receive buffer. noTimeout
    // waits without limit; a negative timeout keeps the client's own; otherwise timeout and
    // waitInterval (ms) hold for this request only.
    bool HttpGetToStream(const std::string& url, const std::vector<std::string>* parameters, bool noTimeout,
                         int timeout, int waitInterval);
    // The same GET; the body up to its first zero byte, "" when the status is not 200 (unless
    // returnErrorText) or anything failed (with returnErrorText "Invalid URL" for a URL the check
    // refused, else "Unknown Error").
    std::string HttpGet(const std::string& url, const std::vector<std::string>* parameters,
                        bool returnErrorText, bool noTimeout, int timeout);
    // Sends the error as a help-desk ticket; true when the server answered 200. Credentials in
    // URLs of the texts are hidden. Without HelpDeskHost nothing is sent and the user is told.
    bool SendErrorReport(const std::string& where, const std::string& message);
    // 0 none (true), 1 the machine's network state, 2 ping of the target, 3 GET of the target
    // URL gives a non-empty page; any other type or a failure gives false.
    bool IsConnected(int testType, const std::string& target);

    // ---------------------------------------------------------------------------------------
    // Text, number, date, state-file and registry helpers (utility_text.cpp)
    // ---------------------------------------------------------------------------------------

    // Number and text helpers: the rules of the free functions of the same names in
    // runtime/text_helpers.h. StrReplace, GetDigits, IncludeTrailingBackSlosh and IsValidFileName
    // report an unexpected failure under their qualified names; the others never raise.
    int StrToIntSafe(const std::string& text);
    std::string IntToStrPadded(int number, int width, bool pad, char padChar);
    template <class A, class B, class C, class D>
    std::string IntToStrPadded(A, B, C, D) = delete;  // arguments in another order
    double StrToFloatSafe(const std::string& text);
    std::string FloatToStrFixed(double value, int decimals);
    double RoundTo(double value, int decimals);
    bool IsInteger(const std::string& text);
    std::string RemoveSpaces(const std::string& text);
    int FindText(const std::string& part, const std::string& text);
    std::string StrReplace(const TSearchFor& search, const TReplaceBy& replacement, const std::string& text,
                           bool caseSensitive);
    std::string GetDigits(const std::string& text, bool dropLeadingZeros);
    // The text without its trailing "/" characters.
    std::string IncludeTrailingBackSlosh(const std::string& text);
    bool SplitString(const std::string& text, const std::string& delimiter, std::vector<std::string>& list);
    int StrPos(const std::string& text, const std::string& part, bool caseSensitive);
    bool IsValidFileName(const std::string& path, bool mustExist);

    // Date and time helpers. A separator of '\0' or an empty format takes the hub's own
    // (DateSeparator, DateFormat, TimeSeparator, TimeFormat); where a time format follows a date
    // format, an empty one means a blank and the hub's TimeFormat. Nothing process-wide changes.
    // |t2 - t1| in seconds, whole days included, rounded to the millisecond.
    double SecondsBetween(TDateTime t1, TDateTime t2);
    std::string DateToStrEx(TDateTime value, char dateSeparator, const std::string& dateFormat);
    std::string TimeToStrEx(TDateTime value, char timeSeparator, const std::string& timeFormat);
    // 0 for a blank or unreadable text.
    double StrToDateEx(const std::string& text, char dateSeparator, const std::string& dateFormat);
    double StrToTimeEx(const std::string& text, char timeSeparator, const std::string& timeFormat);
    double StrToDateTimeEx(const std::string& text, char dateSeparator, const std::string& dateFormat,
                           char timeSeparator, const std::string& timeFormat);
    std::string FormatDateTimeEx(TDateTime value, char dateSeparator, const std::string& dateFormat,
                                 char timeSeparator, const std::string& timeFormat);
    // "_yyyy-mm-dd_hh-nn-ss-zzz"; a moment of exactly 0 means now.
    std::string FileTimeStamp(TDateTime value);
    // The moment of such a stamp, read by fixed positions; 0 when its date or time is unreadable.
    double FileStampToDateTime(const std::string& text);

    // Registry helpers (utility_registry.cpp), through Registry: a key is a path below the root
    // key. False for a blank key; a missing key is created only with the create flag.
    // True when the value exists as a string or expandable string and was read; a missing value
    // is written empty when the create flag is set (the result stays false).
    bool ReadRegString(const std::string& key, const std::string& name, std::string& value, bool create,
                       TRootKey root);
    // True when written; a missing value only with the create flag, never over another type.
    bool WriteRegInteger(const std::string& key, const std::string& name, int value, bool create, TRootKey root);
    bool WriteRegString(const std::string& key, const std::string& name, const std::string& value, bool create,
                        TRootKey root, bool expandable);

    // State-file helpers (utility_state.cpp): StateIni under StateMutex (TMutex::LockWait()),
    // the file made writable around the access. They report nothing; false covers a blank section
    // or key, a lock time-out and a file that cannot be changed. A read leaves the value as it
    // was unless the key existed (true); readMissing lets a read of a missing key go through to
    // the file (still false). A write of a missing key needs the create flag. A delete of a
    // missing key is true.
    bool DeleteStateValue(const std::string& section, const std::string& key);
    bool ReadStateBool(const std::string& section, const std::string& key, bool& value, bool readMissing);
    bool ReadStateInteger(const std::string& section, const std::string& key, int& value, bool readMissing);
    bool ReadStateString(const std::string& section, const std::string& key, std::string& value, bool readMissing);
    bool WriteStateBool(const std::string& section, const std::string& key, bool value, bool create);
    bool WriteStateInteger(const std::string& section, const std::string& key, int value, bool create);
    bool WriteStateString(const std::string& section, const std::string& key, const std::string& value,
                          bool create);

    // ---------------------------------------------------------------------------------------
    // Base64, digest and value cipher (utility_cipher.cpp)
    // ---------------------------------------------------------------------------------------

    // Protected values: the trimmed text enciphered with AES-128 (ECB) under the program key and
    // written as Base64; "" for an empty text and after a reported failure.
    std::string EncryptString(const std::string& text);
    // The deciphered bytes up to the first zero byte; "" for the empty value and after a failure.
    std::string DecryptString(const std::string& value);
    // SHA-1 of the text's bytes as 40 upper-case hexadecimal digits; "" after a failure.
    std::string HashString(const std::string& text);
    std::string Base64Encode(const std::uint8_t* data, std::size_t count);
    bool Base64EncodeBuffer(const std::uint8_t* data, std::size_t count, std::string& text, std::size_t& written);
    // Decodes by the stored-value rules (blanks and line breaks skipped, an incomplete unpadded
    // last group dropped); size is the length of the buffer the caller must allow: the text's.
    bool Base64DecodeBuffer(const char* text, std::size_t length, std::vector<std::uint8_t>& bytes,
                            std::size_t& decoded, std::size_t& size);

    // ---------------------------------------------------------------------------------------
    // System, process, network, regular-expression and control helpers (utility_process.cpp)
    // ---------------------------------------------------------------------------------------

    // Processes of any program by name. The running copies of this program are not found this
    // way: they are the live process records (live_copies.h).
    // Processes match by the whole base name of their executable, letters in either case, the
    // searched name taken without its folder (a searched "quorvane.exe" also finds "quorvane").
    // A substring match would count unrelated programs as copies of this one.
    // Number of running processes of the program name; a name that is not a valid file name (the
    // empty one included) stands for this program. 0 on failure.
    int CountProcesses(const std::string& programName);
    // True when one runs; processId is its id, else 0.
    bool FindProcess(const std::string& programName, int& processId);
    // Empties the list, then adds the id of every matching process; an empty name lists every
    // process. False when the process table cannot be read.
    bool ListProcesses(const std::string& programName, std::vector<int>& processIds);
    // DirectX has no meaning here: a fixed version (4.09.00.0904) that passes the start-up check.
    bool DirectXVersion(int& major, int& minor, int& release, int& build);
    // Starts the program without a shell: the arguments text is split into words as
    // SplitArguments of command_line.h does, nothing is interpreted. reuseRunning returns the
    // id of the process this process started for the same program and arguments instead, while
    // it runs (started_programs.h); another program of the same name never counts. An empty
    // working folder is the program's
    // folder. With redirect, stdout and stderr go to outputFileName, created anew (0600), and its
    // descriptor is left in outputFile for the caller to close (-1 otherwise). The child is
    // reaped when it ends. The id of the process, 0 when nothing was started (a program or output
    // file that cannot be made is reported under "TUtility::SpawnProcess"). show is accepted
    // for callers; every program starts as it would from a terminal.
    int SpawnProcess(const std::string& path, int& outputFile, const std::string& workingFolder,
                     const std::string& arguments, bool reuseRunning, const std::string& outputFileName,
                     bool redirect, bool show);
    // Asks the power back end (logind by default, see system_control.h) to power off or reboot
    // this machine; machineName must be empty. true when the request was sent. terminate ends the
    // application afterwards.
    bool ShutdownWindows(const std::string& machineName, const std::string& message, bool force, bool reboot,
                         bool terminate, int timeoutSeconds);
    // The kiosk lock, through the shell back end (system_control.h) under KioskMutex. Without a
    // configured shell program the shell never runs and SetShellRunning succeeds at once.
    bool IsShellRunning();
    bool SetShellRunning(bool run);
    // The program's own arguments as switch=value entries (ParseCommandLineArguments of
    // command_line.h).
    bool ParseCommandLine(std::vector<std::string>& switches);
    // Adds the COM numbers (decimal texts) of the serial ports present now, from the map of
    // serial_port_map.h, optionally only those that open, and sorts the list by number. False
    // when no port is mapped.
    bool ListSerialPorts(std::vector<std::string>& ports, bool check);
    // True when the device mapped to COM <port> opens now, tried under the port's lock
    // "MTXPelmarCom<port>".
    bool IsValidSerialPort(const std::string& port);
    // True for root and for members of the administrators' groups (sudo, wheel, admin).
    bool IsAdministrator();
    // The trimmed URL with "https://" (secure) or "http://" in front, in place of a scheme it had;
    // an empty URL stays empty. Always true.
    bool NormaliseUrl(std::string& url, bool secure);
    // True when the URL is an http or https URL (the scheme is added when missing) with a host of
    // letters, digits, "_", "-", "." or "|", optional credentials, and only printable ASCII; the
    // URL then takes the completed form. False leaves it as it was.
    bool IsValidUrl(std::string& url);

    // ---------------------------------------------------------------------------------------
    // File and folder helpers (utility_files.cpp)
    // ---------------------------------------------------------------------------------------

    // The path operations of platform/paths.h.
    std::string ExtractFilePathEx(const std::string& text, bool excludeColon);
    std::string ExtractFileNameEx(const std::string& text, bool excludeColon);
    std::string ExtractFileParams(const std::string& text, bool excludeColon);
    std::string ExtractFileExtension(const std::string& text);
    std::string ExtractFileBaseName(const std::string& text);

    // The rest run in the guard and report under "TUtility::<name>", then give false ("" for
    // ReadFileToStr). Symbolic links met inside a folder are never followed: they are removed
    // or left like files.
    // False (size 0) when the file is missing or cannot be opened.
    bool FileSize(const std::string& fileName, std::int64_t& size);
    // An existing file is left alone, or with recreate replaced by an empty one; missing folders
    // are created (0700). A name without a folder fails.
    bool CreateFileEx(const std::string& fileName, bool recreate);
    // removeFolder: the whole tree goes (true for a missing folder). Otherwise the folder is
    // emptied of files and sub-folders (false for a missing folder).
    bool DeleteFolder(const std::string& folder, bool removeFolder);
    // Deletes the entries of folder whose names match mask (* and ?, letters in either case,
    // "*.*" everything): with recurse the same in matching sub-folders, else with removeSubFolders
    // their trees; files last written at or before ageLimit (0: none), then all files when
    // keepCount is 0, or all but the keepCount greatest names when it is above 0 (below 0: no
    // count limit). Does nothing (true) unless a sub-folder removal without recursion, an age
    // limit or a keep count asks for work.
    bool DeleteFiles(const std::string& folder, const std::string& mask, bool recurse, bool removeSubFolders,
                     TDateTime ageLimit, int keepCount);
    // The file's bytes up to its first zero byte.
    std::string ReadFileToStr(const std::string& fileName);
    // Writes the text as the whole file through a temporary file and a rename, so a failed write
    // keeps the old file; missing folders are created.
    bool WriteStrToFile(const std::string& fileName, const std::string& text);
    // True when both files exist and hold the same section names and, per section, the same key
    // names, in the same order (letters exact); values are not compared.
    bool CompareIniFiles(const std::string& first, const std::string& second);
    // zip: adds the listed files to the archive (with replace a new one, which takes the old
    // one's place only once it is written and reads back sound), with their folders or by base
    // name; deleteAfter deletes the files once the archive is written. Unzip: extracts
    // every entry into the archive's folder (with their folders and creating them, or by base
    // name; replace overwrites) through TZipArchiver, and returns the extracted file names in
    // files; deleteAfter deletes the archive once every entry is out. A failure is reported with
    // its reason (the entry's name for a refused or damaged entry). recurseFolders is accepted
    // for callers and changes nothing: the list holds file names.
    bool ZipUnZip(const std::string& archive, std::vector<std::string>& files, bool zip, bool deleteAfter,
                  bool storeFolderNames, bool recurseFolders, bool extractIntoFolders, bool replace);

private:
    // IsValidUrl's check itself, without the kept verdict.
    static bool CheckUrl(std::string& url);
    bool PrepareStateFile();
    // Sets the cipher's key from the key file; a key file that cannot be read disables the
    // cipher (and raises why) until a later call finds it mended.
    void LoadCipherKey();

    bool initialised_ = false;
};

// Runs a method body in the error guard of a class that may hold no hub: with a hub the failure
// goes to its error callback, without one it is dropped.
template <class Body>
bool GuardedBy(TUtility* hub, const char* where, Body&& body) noexcept
{
    if (hub)
        return hub->Guard(where, std::forward<Body>(body));
    return Guarded(where, TReportFn(), std::forward<Body>(body));
}

// The digits of the trimmed text, in order; with dropLeadingZeros, zeros before the first other
// digit are dropped too. Never raises ("" on any failure).
std::string GetDigitsOf(const std::string& text, bool dropLeadingZeros);

// Sort order of serial-port names: entries without digits first, then by the number in the name
// (so COM2 comes before COM10). -1, 0 or 1.
int CompareSerialPortNames(const std::vector<std::string>& list, int index1, int index2);
