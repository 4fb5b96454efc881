// The general settings of section "General", the kiosk keys of the state file, and the read and
// write of the whole configuration file with every module's sections.
#include "engine/corva.h"

#include "alarmio/input_ports.h"
#include "alarmio/key_pad.h"
#include "alarmio/output_ports.h"
#include "alarmio/scheduler.h"
#include "alarmio/scheduler_thread.h"
#include "alarmio/swipe_card.h"
#include "engine/corva_configuration_steps.h"
#include "notify/email.h"
#include "notify/ftp.h"
#include "notify/run.h"
#include "notify/sms.h"
#include "notify/update_thread.h"
#include "platform/atomic_file.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "platform/named_lock.h"
#include "platform/paths.h"
#include "platform/registry_store.h"
#include "remote/corva_web_server.h"
#include "remote/remote.h"
#include "runtime/settings_range.h"
#include "runtime/net/http_client.h"
#include "runtime/shared/log.h"
#include "runtime/shared/mutex.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "ui/settings/page_fields.h"
#include "store/images.h"
#include "store/recorder.h"
#include "video/camera.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>
#include <limits>
#include <variant>

namespace {

using TCorva = TCorvaForm::TCorva;

constexpr const char* General = "General";
constexpr const char* DefaultTitle = "Quorvane Security System";
// The longest text setting of [General] that is read, in characters (the pages' fields take no
// more): titles, addresses and names are far shorter.
constexpr std::size_t MaxTextSetting = TCorvaForm::TCorva::MaxTextSetting;
// Text that stands in an empty field. WriteToIniFile and ApplyHttpProxy compare settings with such
// placeholders, so that a hint is not stored or sent as if the user had typed it.
constexpr const char* TitlePlaceholder = "Window Title...";
constexpr const char* PasswordPlaceholder = "Password...";
constexpr const char* UsernamePlaceholder = "Username...";
constexpr const char* AutoRestartShellKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\";
constexpr const char* DateTimeForm = ConfigurationDateTimeForm;

// Text and Protected both live in a std::string member. They differ in the file, where a Protected
// value passes through EncryptString on writing and DecryptString on reading.
enum class TKind { Bool, Int, Text, Protected, DateTime, Real };
enum TRowRule : unsigned {
    KeepCurrent = 1,      // not reset by a read: a missing key keeps the value in force
    // Looked at only for Int rows in WriteRow.
    ElideDefault = 2,     // written only when it differs from the default
    // Looked at only for Int rows in ReadRow.
    ZeroIsDefault = 4,    // 0 read becomes the default
};

using TMember = std::variant<bool TCorva::*, int TCorva::*, std::string TCorva::*, TDateTime TCorva::*, double TCorva::*>;

// One row drives ResetRow, ReadRow and WriteRow, so a new setting needs only its line in the
// table. Kind must agree with the type held in Member: the three functions choose the type from
// Kind, and std::get throws std::bad_variant_access when the two differ.
struct TGeneralRow
{
    const char* Key;
    TKind Kind;
    TMember Member;  // null for the hub's "Enable Error Messages"
    // A double holds every int exactly, so the casts back to int lose nothing, even for 10000000.
    double Number;  // default of a bool, int, date or real
    // Assigned to a std::string, so it must not be null; rows of other kinds pass "".
    const char* Text;  // default of a text
    unsigned Rules;
    // The range of an integer; a value read outside it is the default (and logged).
    int Min = std::numeric_limits<int>::min();
    // With both limits left out, a row accepts every int.
    int Max = std::numeric_limits<int>::max();
};

// Section "General" in the order it is written; the reader reads the same keys.
const std::vector<TGeneralRow>& GeneralRows()
{
    // Built once, at the first call. The values follow the order of the struct's fields, so a row
    // with a range must also give its Rules, as "HTTP Proxy Port" does with 0 before 1 and 65535.
    static const std::vector<TGeneralRow> rows = {
        {"First Run", TKind::Bool, &TCorva::FirstRun, 0, "", 0},
        {"Heap Adjusted", TKind::Bool, &TCorva::HeapAdjusted, 0, "", 0},
        {"Last Update Check", TKind::DateTime, &TCorva::LastUpdateCheck, 0, "", 0},
        {"Window Title", TKind::Text, &TCorva::WindowTitle, 0, DefaultTitle, 0},
        {"Configuration Password", TKind::Protected, &TCorva::ConfigurationPassword, 0, "", 0},
        {"Help Authoring", TKind::Bool, &TCorva::HelpAuthoring, 0, "", 0},
        {"Stripped", TKind::Bool, &TCorva::Stripped, 0, "", KeepCurrent},
        {"Enable Error Messages", TKind::Bool, static_cast<bool TCorva::*>(nullptr), 0, "", 0},
        {"US Date Format", TKind::Bool, &TCorva::USDateFormat, 1, "", 0},
        {"Check For Updates", TKind::Bool, &TCorva::CheckForUpdates, 0, "", 0},
        {"Update Server", TKind::Text, &TCorva::UpdateServer, 0, "", 0},
        {"Lock On Trigger", TKind::Bool, &TCorva::LockOnTrigger, 0, "", 0},
        {"Minimize To Tray", TKind::Bool, &TCorva::MinimizeToTray, 0, "", 0},
        {"Minimize At Startup", TKind::Bool, &TCorva::MinimizeAtStartup, 0, "", 0},
        {"Tile On Startup", TKind::Bool, &TCorva::TileOnStartup, 0, "", 0},
        {"Max Player Images", TKind::Int, &TCorva::MaxPlayerImages, 10000000, "", ElideDefault},
        {"Max Image Delta", TKind::Int, &TCorva::MaxImageDelta, 10, "", ElideDefault},
        {"Email Connect Timeout", TKind::Int, &TCorva::EmailConnectTimeout, 60000, "", ElideDefault | ZeroIsDefault},
        {"Email Send Timeout", TKind::Int, &TCorva::EmailSendTimeout, 600000, "", ElideDefault | ZeroIsDefault},
        {"FTP Connect Timeout", TKind::Int, &TCorva::FtpConnectTimeout, 60000, "", ElideDefault | ZeroIsDefault},
        {"FTP Delete Timeout", TKind::Int, &TCorva::FtpDeleteTimeout, 60000, "", ElideDefault | ZeroIsDefault},
        {"FTP Pwd Timeout", TKind::Int, &TCorva::FtpPwdTimeout, 60000, "", ElideDefault | ZeroIsDefault},
        {"FTP Chdir Timeout", TKind::Int, &TCorva::FtpChdirTimeout, 60000, "", ElideDefault | ZeroIsDefault},
        {"FTP List Timeout", TKind::Int, &TCorva::FtpListTimeout, 180000, "", ElideDefault | ZeroIsDefault},
        {"FTP Size Timeout", TKind::Int, &TCorva::FtpSizeTimeout, 60000, "", ElideDefault | ZeroIsDefault},
        {"FTP Send Timeout", TKind::Int, &TCorva::FtpSendTimeout, 180000, "", ElideDefault | ZeroIsDefault},
        {"FTP Receive Timeout", TKind::Int, &TCorva::FtpReceiveTimeout, 180000, "", ElideDefault | ZeroIsDefault},
        {"Notify On Start", TKind::Bool, &TCorva::NotifyOnStart, 0, "", 0},
        {"Notify On Stop", TKind::Bool, &TCorva::NotifyOnStop, 0, "", 0},
        {"Notify By SMS", TKind::Bool, &TCorva::NotifyBySMS, 0, "", 0},
        {"Notify By Email", TKind::Bool, &TCorva::NotifyByEmail, 0, "", 0},
        {"Notify On Connect", TKind::Bool, &TCorva::NotifyOnConnect, 0, "", 0},
        {"Connection Check Type", TKind::Int, &TCorva::ConnectionCheckType, 0, "", 0, 0, 3},
        {"Connection Check Period", TKind::Int, &TCorva::ConnectionCheckPeriod, 3, "", 0, 1, TCorva::MaxConnectionCheckPeriod},
        {"Max Connection Fails", TKind::Int, &TCorva::ConnectionCheckFails, 3, "", 0, 0, TCorva::MaxConnectionFails},
        {"Internet Check Address", TKind::Text, &TCorva::InternetCheckAddress, 0, "Server Address...", 0},
        {"Run At Startup", TKind::Bool, &TCorva::RunAtStartup, 0, "", 0},
        {"Start At Startup", TKind::Bool, &TCorva::StartAtStartup, 0, "", 0},
        {"Lock On Startup", TKind::Bool, &TCorva::LockOnStartup, 0, "", 0},
        {"Windows Username", TKind::Protected, &TCorva::WindowsUsername, 0, "", 0},
        {"Windows Password", TKind::Protected, &TCorva::WindowsPassword, 0, "", 0},
        {"Preserve Status After Reboot", TKind::Bool, &TCorva::PreserveStatusAfterReboot, 0, "", 0},
        {"Reboot Enabled", TKind::Bool, &TCorva::RebootEnabled, 0, "", 0},
        {"Reboot Time", TKind::DateTime, &TCorva::RebootTime, 0, "", 0},
        {"Last Reboot Time", TKind::DateTime, &TCorva::LastRebootTime, 0, "", 0},
        {"Reboot Days Of Week", TKind::Int, &TCorva::RebootDaysOfWeek, 0, "", 0, 0, 127},
        {"Use HTTP Proxy Server", TKind::Bool, &TCorva::UseHttpProxy, 0, "", 0},
        {"HTTP Proxy Basic Auth", TKind::Bool, &TCorva::HttpProxyBasicAuth, 1, "", 0},
        {"HTTP Proxy Port", TKind::Int, &TCorva::HttpProxyPort, 8080, "", 0, 1, 65535},
        {"HTTP Proxy Server", TKind::Text, &TCorva::HttpProxyServer, 0, "HTTP Proxy Server...", 0},
        {"HTTP Proxy Username", TKind::Protected, &TCorva::HttpProxyUsername, 0, "", 0},
        {"HTTP Proxy Password", TKind::Protected, &TCorva::HttpProxyPassword, 0, "", 0},
        {"Use FTP Proxy Server", TKind::Bool, &TCorva::UseFtpProxy, 0, "", 0},
        {"FTP Proxy Port", TKind::Int, &TCorva::FtpProxyPort, 8080, "", 0, 1, 65535},
        {"FTP Proxy Server", TKind::Text, &TCorva::FtpProxyServer, 0, "FTP Proxy Server...", 0},
        {"FTP Proxy Username", TKind::Protected, &TCorva::FtpProxyUsername, 0, "", 0},
        {"FTP Proxy Password", TKind::Protected, &TCorva::FtpProxyPassword, 0, "", 0},
        {"Max CPU Usage", TKind::Real, &TCorva::MaxCpuUsage, 50.0, "", KeepCurrent},
        {"Max Alerts", TKind::Int, &TCorva::MaxAlerts, 0, "", 0},
        {"Max Alerts Period", TKind::Int, &TCorva::MaxAlertsPeriod, 1, "", 0},
        {"Help Desk Server", TKind::Text, &TCorva::HelpDeskServer, 0, "", 0},
    };
    return rows;
}

// Gives a reference to the engine's own field, so the same call serves for reading and assigning.
// T must be the type held in the row's Member. The hub row has a null member pointer, which must
// not be applied to an object, so callers test IsHubRow first.
template <class T>
T& Field(TCorva& engine, const TGeneralRow& row)
{
    return engine.*std::get<T TCorva::*>(row.Member);
}

// Only a bool row can be the hub row; for the other types get_if gives null and the answer is
// false.
bool IsHubRow(const TGeneralRow& row)
{
    const auto* member = std::get_if<bool TCorva::*>(&row.Member);
    return member && *member == nullptr;
}

} // namespace

namespace {

// Uses the same form that ReadRow parses, so a written date can be read back; a change of the form
// touches both directions.
std::string DateTimeText(TDateTime value)
{
    return FormatDateTime(DateTimeForm, value);
}

// Must run before ReadRow, which passes the field's present value as the fallback for a missing
// key. The hub row is skipped here because its value lies in Utility; ReadFromIniFile resets it
// separately.
void ResetRow(TCorva& engine, const TGeneralRow& row)
{
    if ((row.Rules & KeepCurrent) || IsHubRow(row))
        return;
    switch (row.Kind) {
    case TKind::Bool: Field<bool>(engine, row) = row.Number != 0; break;
    case TKind::Int: Field<int>(engine, row) = static_cast<int>(row.Number); break;
    case TKind::Text:
    case TKind::Protected: Field<std::string>(engine, row) = row.Text; break;
    case TKind::DateTime: Field<TDateTime>(engine, row) = row.Number; break;
    case TKind::Real: Field<double>(engine, row) = row.Number; break;
    }
}

// Takes one setting from the snapshot. For Bool, Int and Text rows a missing key yields what the
// field held before: the default after ResetRow, or the value in force for a KeepCurrent row.
void ReadRow(TCorva& engine, const TGeneralRow& row, const IniFile::Snapshot& ini)
{
    if (IsHubRow(row)) {
        engine.Utility->OfferErrorReports = ini.ReadBool(General, row.Key, engine.Utility->OfferErrorReports);
        return;
    }
    switch (row.Kind) {
    case TKind::Bool: Field<bool>(engine, row) = ini.ReadBool(General, row.Key, Field<bool>(engine, row)); break;
    case TKind::Int: {
        int& value = Field<int>(engine, row);
        value = ini.ReadInteger(General, row.Key, value);
        // The zero rule comes first because the rows that carry it have no range, so the range
        // check would let 0 pass. An "Email Connect Timeout" of 0 becomes 60000 here, while an
        // "HTTP Proxy Port" of 70000 goes on to the range check and becomes 8080.
        if ((row.Rules & ZeroIsDefault) && value == 0)
            value = static_cast<int>(row.Number);
        // A port of 0 or a period of years would be used as it stands: the default serves.
        value = InRangeOrDefault(value, engine.Utility, row.Key, static_cast<int>(row.Number), row.Min, row.Max);
        break;
    }
    // Control characters go before the cut, so the limit counts only characters that stay.
    case TKind::Text:
        // These texts stand in titles and before every log line: a damaged or hostile file must
        // not make each line megabytes long, nor break it with a control character.
        Field<std::string>(engine, row) = Utf8CharacterPrefix(
            WithoutControlCharacters(ini.ReadString(General, row.Key, Field<std::string>(engine, row))), MaxTextSetting);
        break;
    case TKind::Protected:
        // Read with the empty default: a missing key leaves the field empty, not its placeholder.
        Field<std::string>(engine, row) = engine.Utility->DecryptString(ini.ReadString(General, row.Key, ""));
        break;
    case TKind::DateTime: {
        // Parsed into a local first: a missing or malformed date leaves the field at the 0 that
        // ResetRow gave it.
        TDateTime value = 0;
        if (TryParseDateTime(ini.ReadString(General, row.Key, ""), DateTimeForm, value))
            Field<TDateTime>(engine, row) = value;
        break;
    }
    case TKind::Real: ParseConfigurationReal(ini.ReadString(General, row.Key, ""), Field<double>(engine, row)); break;
    }
}

// The counterpart of ReadRow, with the same keys and kinds. It changes only the snapshot it is
// given; the caller's Edit carries the result to the file.
void WriteRow(TCorva& engine, const TGeneralRow& row, IniFile::Snapshot& ini)
{
    if (IsHubRow(row)) {
        ini.WriteBool(General, row.Key, engine.Utility->OfferErrorReports);
        return;
    }
    switch (row.Kind) {
    case TKind::Bool: ini.WriteBool(General, row.Key, Field<bool>(engine, row)); break;
    case TKind::Int: {
        const int value = Field<int>(engine, row);
        // Leaving out a default loses nothing, because ResetRow puts the same number back before
        // the next read. A "Max Image Delta" of 10 is not written, one of 12 is.
        if (!(row.Rules & ElideDefault) || value != static_cast<int>(row.Number))
            ini.WriteInteger(General, row.Key, value);
        break;
    }
    case TKind::Text: ini.WriteString(General, row.Key, Field<std::string>(engine, row)); break;
    case TKind::Protected: ini.WriteString(General, row.Key, engine.Utility->EncryptString(Field<std::string>(engine, row))); break;
    case TKind::DateTime: ini.WriteString(General, row.Key, DateTimeText(Field<TDateTime>(engine, row))); break;
    case TKind::Real:
        // Rounds to one decimal, halves upwards: 47.26 gives 472.6, plus 0.5 is 473.1, floor makes
        // 473, and the text is "47.3".
        ini.WriteString(General, row.Key, FloatToStrFixed(std::floor(Field<double>(engine, row) * 10 + 0.5) * 0.1, 1));
        break;
    }
}

// A rename or removal is recorded in the folder, not in the file, so the folder itself must be
// synced for the change to outlast a power loss. This is best effort: a folder that cannot be
// opened is passed over, and the save does not fail for it.
void FsyncFolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // The slash is kept so that a file in the root works: "/a.ini" gives "/" and not an empty
    // name. "/etc/a.ini" gives "/etc/", and a bare "a.ini" gives ".".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    // O_CLOEXEC keeps the descriptor out of programs started by another thread in the meantime.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

// WriteToIniFile compares the title with this text, to keep a title that carries a version number
// out of the file.
std::string TCorvaForm::TCorva::VersionedDefaultTitle() const
{
    return std::string(DefaultTitle) + " v" + Utility->FileVersion.Text();
}

// Sets every proxy field of the client, also when the proxy is off, so a client that used a proxy
// before does not keep its old host or credentials.
void TCorvaForm::TCorva::ApplyHttpProxy(THttpClient& client) const
{
    client.ProxyAuth = HttpProxyBasicAuth ? TProxyAuth::Basic : TProxyAuth::Ntlm;
    client.ProxyPassword = UseHttpProxy && HttpProxyPassword != PasswordPlaceholder ? HttpProxyPassword : "";
    // With the proxy off the port is the same 8080 that the table has as default; the empty host
    // below is what marks that no proxy is used.
    client.ProxyPort = UseHttpProxy ? std::to_string(HttpProxyPort) : "8080";
    // The field's placeholder, the default of the file, names no host.
    client.Proxy = UseHttpProxy ? PlaceholderValue(HttpProxyServer, "HTTP Proxy Server...") : "";
    client.ProxyUsername = UseHttpProxy && HttpProxyUsername != UsernamePlaceholder ? HttpProxyUsername : "";
    // Has to come after the user name is settled, since it overrides the scheme chosen at the top.
    // Without a name, whether the proxy is off, the field is empty or it still shows its
    // placeholder, no authentication is asked for.
    if (client.ProxyUsername.empty())
        client.ProxyAuth = TProxyAuth::None;
}

// Hands the settings in force to the update thread; without a thread there is nothing to do.
// ReadFromIniFile calls it after the rows are read, because it copies their values.
void TCorvaForm::TCorva::ApplyUpdateSettings()
{
    if (!UpdateThread)
        return;
    TUpdateThread& thread = *UpdateThread;
    // Lives to the end of the method, so all the assignments below, the proxy's included, are made
    // under one hold.
    TUpdateHold hold(thread);
    thread.PeriodicCheck = CheckForUpdates;
    thread.TickCount = 0;
    thread.UpdateServer = UpdateServer;
    thread.ProgramData = Utility->FileVersion.Text();
    thread.HelpData = Utility->HelpVersion.Text();
    // The thread has a Utility and client of its own, so the proxy settings are applied here as
    // well as to the engine's client.
    if (thread.Utility && thread.Utility->HttpClient)
        ApplyHttpProxy(*thread.Utility->HttpClient);
}

// Runs the body only if the "State" lock can be had, and otherwise returns false with nothing
// done. True means that the body ran, not that its work succeeded; FlushKioskKeys therefore keeps
// its result in KioskKeysPending.
bool TCorvaForm::TCorva::UnderStateLockNow(const std::function<void()>& body)
{
    NamedLockWaits tryOnly(false);
    TMutex lock(Utility, TUtility::MutexName("State"));
    if (!lock.Acquire(TMutex::LockWait()))
        return false;
    // Declared after the lock, so it is destroyed first: the lock is released while the mutex
    // object still exists, also when the body throws.
    TMutexRelease release(lock);
    body();
    return true;
}

// Marks the keys as pending before the first attempt, so a failure leaves them marked and a later
// FlushKioskKeys tries again. The user sees a message only when the state keys could not be stored
// at once.
void TCorvaForm::TCorva::StoreKioskKeys()
{
    KioskKeysPending = true;
    StoreKioskShell();
    if (!FlushKioskKeys())
        ShowStateFileWaits();
}

// The case of both waits is tested first, as otherwise the message would name only one of them.
// With nothing pending, the status stays as it is.
void TCorvaForm::TCorva::ShowStateFileWaits()
{
    if (KioskKeysPending && IniFileNamePending)
        SetStatusMessage(true,
                         "Kiosk settings and the configuration file's name are stored once another copy releases "
                         "the state file",
                         10);
    else if (KioskKeysPending)
        SetStatusMessage(true, "Kiosk settings are stored once another copy releases the state file", 10);
    else if (IniFileNamePending)
        SetStatusMessage(true, "The configuration file's name is stored once another copy releases the state file", 10);
}

// Writes the inverse of the setting: KioskOnStartup true stores 0, so Windows does not restart the
// shell by itself, and false stores 1. A failed write leaves KioskShellPending set, and the next
// FlushKioskKeys repeats it.
void TCorvaForm::TCorva::StoreKioskShell()
{
    NamedLockWaits tryOnly(false);
    KioskShellPending = !Utility->WriteRegInteger(AutoRestartShellKey, "AutoRestartShell", KioskOnStartup ? 0 : 1,
                                                  true, TRootKey::LocalMachine);
}

// Retries whatever is still pending, and does no more than that when nothing is. The answer covers
// only the two state file keys; a shell value that is still waiting does not make it false.
bool TCorvaForm::TCorva::FlushKioskKeys()
{
    if (KioskShellPending)
        StoreKioskShell();
    if (!KioskKeysPending)
        return true;
    UnderStateLockNow([&] {
        // If the first write fails the second is skipped, and both are repeated next time. If the
        // lock is not obtained this does not run at all, and the flag stays true.
        KioskKeysPending = !(Utility->WriteStateBool("Application", "Kiosk Mode", KioskMode, true) &&
                             Utility->WriteStateBool("Application", "Kiosk On Startup", KioskOnStartup, true));
    });
    return !KioskKeysPending;
}

void ApplyTitle(TCorva& engine);  // corva_pages.cpp

// Resets everything to defaults, reads the engine's rows, then the values derived from them, then
// the modules. The order matters, since each stage uses what the one before it left. Returns true
// only if the engine's part and all the module readers succeeded; after a false the settings may
// be a mixture of defaults and values read.
bool TCorvaForm::TCorva::ReadFromIniFile()
{
    constexpr const char* where = "TCorvaForm::TCorva::ReadFromIniFile";
    // Each link is tested, as the thread may not exist yet. The pointer is kept so that the same
    // thread that is suspended here is resumed below.
    TQVThread* scheduler = Scheduler && Scheduler->Configuration ? Scheduler->Configuration->SchedulerThread.get() : nullptr;
    if (scheduler)
        scheduler->Suspend();
    // Outside the lambda, because the lambda counts into it and the final return needs it.
    int failures = 0;
    const bool engineRead = GuardedReport(where, [&] {
        // Done before the file is touched: if the file is refused or cannot be created, the
        // engine's rows already hold their defaults.
        for (const TGeneralRow& row : GeneralRows())
            ResetRow(*this, row);
        // ResetRow skips the hub row, so its default is set here, before ReadRow uses it as the
        // fallback.
        Utility->OfferErrorReports = false;
        // These placeholders last only if the read stops before the rows; after that, ReadRow
        // replaces all six with what the file gives.
        WindowsUsername = HttpProxyUsername = FtpProxyUsername = UsernamePlaceholder;
        WindowsPassword = HttpProxyPassword = FtpProxyPassword = PasswordPlaceholder;
        DesktopHeapSize = 0;
        Scheduler->Configuration->Initialise();
        Camera->Configuration->Initialise();
        SMS->Configuration->Initialise();
        Email->Configuration->Initialise();
        Images->Configuration->Initialise();
        Recorder->Configuration->Initialise();
        FTP->Configuration->Initialise();
        Run->Configuration->Initialise();

        // A FIFO would hold start-up for ever and a device such as /dev/zero would fill the memory:
        // only a regular file is read, and anything else leaves the defaults.
        std::error_code missing;
        // A missing file passes this test and is left to CreateFileEx below. The overload with an
        // error code keeps a path that cannot be examined from throwing here.
        if (!IniFile.empty() && std::filesystem::exists(IniFile, missing) && !IsRegularFile(IniFile))
            throw Exception("Configuration File is not a regular file: " + IniFile);
        // Has to come before CreateFileEx. WriteToIniFile moves the file to its old name before
        // the new one takes its place, so a stop in between leaves nothing under the name itself.
        RecoverInterruptedWrite();
        if (!Utility->CreateFileEx(IniFile, false))
            throw Exception("Cannot create Configuration File");
        ::IniFile ini(IniFile);
        // One snapshot serves all rows, so the general settings come from a single state of the
        // file.
        const IniFile::Snapshot snapshot = ini.Read();
        for (const TGeneralRow& row : GeneralRows())
            ReadRow(*this, row, snapshot);

        ApplyTitle(*this);
        // The kiosk keys are the state file's, not the configuration's: kept keys, or a lock that
        // another process holds, leave the values in use (the coordination tick reads them later).
        if (FlushKioskKeys()) {
            // A true answer above means no unsaved kiosk values are left in memory, so reading the
            // state file cannot undo a change that is still waiting to be stored.
            UnderStateLockNow([&] {
                // Cleared inside the body, so that without the lock the values in use stay.
                KioskMode = KioskOnStartup = false;
                Utility->ReadStateBool("Application", "Kiosk Mode", KioskMode, false);
                Utility->ReadStateBool("Application", "Kiosk On Startup", KioskOnStartup, false);
            });
        }
        // Follows the read above because the registry value is derived from KioskOnStartup.
        StoreKioskShell();
        if (Utility->HttpClient)
            ApplyHttpProxy(*Utility->HttpClient);
        Utility->HelpDeskHost = HelpDeskServer;
        if (MaxCpuUsage < 0)
            MaxCpuUsage = 10.0;
        else if (MaxCpuUsage > 90)
            MaxCpuUsage = 90.0;
        // The rows of these two settings have no range, so the limits are set here, and they cut
        // instead of going back to the default: a "Max Alerts" of 150 becomes 99, not 0. A period
        // of 0 becomes 1.
        if (MaxAlerts > 99)
            MaxAlerts = 99;
        if (MaxAlertsPeriod == 0)
            MaxAlertsPeriod = 1;
        else if (MaxAlertsPeriod > 99)
            MaxAlertsPeriod = 99;

        ApplyUpdateSettings();

        ConfigurationStep("read:modules");
        // Every reader runs, whatever an earlier one answered.
        const bool results[] = {
            Scheduler->Configuration->ReadFromIniFile(&ini),  Camera->Configuration->ReadFromIniFile(&ini),
            SMS->Configuration->ReadFromIniFile(&ini),        Email->Configuration->ReadFromIniFile(&ini),
            Images->Configuration->ReadFromIniFile(&ini),     Recorder->Configuration->ReadFromIniFile(&ini),
            FTP->Configuration->ReadFromIniFile(&ini),        Run->Configuration->ReadFromIniFile(&ini),
            InputPorts->Configuration->ReadFromIniFile(&ini), OutputPorts->Configuration->ReadFromIniFile(&ini),
            SwipeCard->Configuration->ReadFromIniFile(&ini),  KeyPad->Configuration->ReadFromIniFile(&ini),
            Remote->Configuration->ReadFromIniFile(&ini),     WebServer->ReadFromIniFile(&ini),
        };
        for (const bool ok : results)
            failures += ok ? 0 : 1;
        TakeListSnapshots();

        // True when the camera is enabled but none of the six actions is, so that a trigger would
        // have no effect. With only UploadImages on it is false. It needs the modules' new values
        // and so stands after their readers.
        NoActionEnabled = Camera->Configuration->Enabled && !Images->Configuration->SaveImages &&
                          !FTP->Configuration->UploadImages && !Run->Configuration->RunPrograms &&
                          !Email->Configuration->NotifyByEmail && !SMS->Configuration->NotifyBySMS &&
                          !OutputPorts->Configuration->EnableOutputs;
        // The argument is true only if no module reader failed.
        HookKeyboardWhenInUse(failures == 0);
    });
    // Outside the guarded part, to match the Suspend at the top also when the engine's part
    // reports a failure.
    if (scheduler)
        scheduler->Resume();
    return engineRead && failures == 0;
}

// Works with three names: the current file is moved to the old name, the new one is built under
// the fresh name and then renamed into place, and the old one is removed last. Until then a
// failure brings the old file back, so a complete configuration exists under one of the names.
// Returns false after a failure, otherwise the answer of BackupIniFile.
bool TCorvaForm::TCorva::WriteToIniFile()
{
    constexpr const char* where = "TCorvaForm::TCorva::WriteToIniFile";
    const std::string old = OldIniFileName(IniFile);
    const std::string fresh = NewIniFileName(IniFile);
    bool complete = false;
    std::string failure;
    // Keeps only the first message, so that errors which follow from it do not hide the cause.
    const auto fail = [&](const std::string& message) {
        if (failure.empty())
            failure = message;
    };
    try {
        // The reader devices have no page and no field: the fresh file keeps what the user wrote.
        const std::string keyboardDevices = ::IniFile(IniFile).ReadString(General, KeyboardDevicesKey, "");
        // At a first save there is no file, and the whole move to the old name is skipped.
        if (IsRegularFile(IniFile)) {
            if (!SetFileNormal(IniFile))
                throw Exception("Unable to access Configuration File.");
            if (IsRegularFile(old)) {
                if (!SetFileNormal(old))
                    throw Exception("Unable to access Configuration File.");
                if (std::remove(old.c_str()) != 0)
                    throw Exception("Unable to delete old Configuration File");
            }
            if (std::rename(IniFile.c_str(), old.c_str()) != 0)
                throw Exception("Unable to rename Configuration File");
            // From here until the fresh file is renamed, the last complete configuration exists
            // only under the old name. That is the state RecoverInterruptedWrite may meet at the
            // next read.
            ConfigurationStep("write:renamed");
        }
        if (IsRegularFile(IniFile) && std::remove(IniFile.c_str()) != 0)
            throw Exception("Unable to delete old Configuration File");
        // The new file is built beside the name and takes its place whole: the name never holds
        // half a configuration.
        std::remove(fresh.c_str());
        if (!Utility->CreateFileEx(fresh, true))
            throw Exception("Cannot create Configuration File");
        ::IniFile ini(fresh);

        // A placeholder or the program's own title is not the user's text. The title with the
        // version, if stored, would go on showing that version after an update. The field in
        // memory is cleared too, not just the written value.
        if (WindowTitle == TitlePlaceholder || WindowTitle == VersionedDefaultTitle())
            WindowTitle.clear();
        // Without this the hint itself would be encrypted and stored as the password.
        if (ConfigurationPassword == PasswordPlaceholder)
            ConfigurationPassword.clear();
        // All rows go into one Edit, so the section is changed as a whole and not key by key.
        ini.Edit([&](IniFile::Snapshot& snapshot) {
            for (const TGeneralRow& row : GeneralRows())
                WriteRow(*this, row, snapshot);
            // This key has no row in the table, so WriteRow does not carry it over; the text was
            // read before the old file was moved away.
            if (!keyboardDevices.empty())
                snapshot.WriteString(General, KeyboardDevicesKey, keyboardDevices);
        });
        ConfigurationStep("write:general");

        // A module that fails reports itself; the write goes on.
        Scheduler->Configuration->WriteToIniFile(&ini);
        Camera->Configuration->WriteToIniFile(&ini);
        SMS->Configuration->WriteToIniFile(&ini);
        Email->Configuration->WriteToIniFile(&ini);
        Images->Configuration->WriteToIniFile(&ini);
        Recorder->Configuration->WriteToIniFile(&ini);
        FTP->Configuration->WriteToIniFile(&ini);
        Run->Configuration->WriteToIniFile(&ini);
        InputPorts->Configuration->WriteToIniFile(&ini);
        SwipeCard->Configuration->WriteToIniFile(&ini);
        KeyPad->Configuration->WriteToIniFile(&ini);
        OutputPorts->Configuration->WriteToIniFile(&ini);
        Remote->Configuration->WriteToIniFile(&ini);
        WebServer->WriteToIniFile(&ini);
        ConfigurationStep("write:modules");

        // Each INI write was synced; the rename is made durable before the old file goes.
        if (std::rename(fresh.c_str(), IniFile.c_str()) != 0)
            throw Exception("Cannot create Configuration File");
        FsyncFolderOf(IniFile);
        ConfigurationStep("write:replaced");
        // Needed beside the failure text: an exception with an empty message would leave that text
        // empty, and the save would pass for a success.
        complete = true;
    } catch (const Exception& e) {
        fail(e.Message());
    } catch (const std::exception& e) {
        fail(e.what());
    } catch (...) {
        fail("Unknown Exception");
    }

    // Runs after success and failure alike. If the marks cannot be set, the save counts as failed
    // even though the new file is complete, and the old one is put back below.
    if (IsRegularFile(IniFile) && !SetFileHiddenReadOnly(IniFile))
        fail("Unable to access Configuration File.");
    if (failure.empty() && complete) {
        // The old file is given up only now that the new one is in place and marked. At a first
        // save there is none, and the test goes straight to the success branch.
        if (IsRegularFile(old) && (!SetFileNormal(old) || std::remove(old.c_str()) != 0))
            fail("Unable to delete old Configuration File");
        else {
            // Makes the removal durable, so that the old file does not reappear after a power
            // loss.
            FsyncFolderOf(IniFile);
            // What lives outside the file follows it only once it is written: a failed save
            // leaves the kiosk lock and the start with the session as they were.
            StoreKioskKeys();
            // Every saved change of "Run At Startup" takes effect at once.
            SetAutoStart();
            // The new configuration is already in force here, so a failed backup makes the answer
            // false but rolls nothing back.
            return BackupIniFile(false);
        }
    }
    ReportError(where, failure);
    // The unfinished file goes first: the old one cannot come back while a file holds its name.
    std::remove(fresh.c_str());
    // Without an old file there is nothing to bring back, and whatever stands under the name is
    // left alone.
    if (IsRegularFile(old)) {
        // Lifts the hidden and read-only marks that may have been set above, before the file is
        // removed.
        SetFileNormal(IniFile);
        std::remove(IniFile.c_str());
        if (std::rename(old.c_str(), IniFile.c_str()) == 0)
            SetFileHiddenReadOnly(IniFile);
    }
    // Also when the old file was restored: the new settings were not saved, though they remain in
    // memory.
    return false;
}
