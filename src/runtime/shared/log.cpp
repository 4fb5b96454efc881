#include "runtime/shared/log.h"

#include "platform/atomic_file.h"
#include "platform/exception.h"
#include "platform/file_modes.h"
#include "platform/folders.h"
#include "platform/named_lock.h"
#include "runtime/shared/mutex.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Reports raised while a log operation runs on this thread would come back here through the
// error callback; they are dropped from the log (the callback still records them), so an
// unwritable log cannot feed itself without end.
thread_local int logBusy = 0;

struct BusyScope
{
    BusyScope() { ++logBusy; }
    ~BusyScope() { --logBusy; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

std::mutex configurationLock;
std::string configurationName = "Quorvane";  // the default configuration file's base name

bool FileExists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Creates the file empty (owner-only) when it is missing, with the folders above it.
bool CreateIfMissing(const std::string& path)
{
    if (FileExists(path))
        return true;
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// A record is one line: every CR LF, CR or LF inside it becomes one blank.
std::string OneLine(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

} // namespace

TLog::TLog(TUtility* hub, const std::string& fileName)
    : mutex_(std::make_unique<TMutex>(hub, TUtility::MutexName("Log"))), hub_(hub)
{
    GuardedBy(hub_, "TLog::TLog", [&] {
        if (!Open(fileName))
            throw Exception("Unable to Open/Create a Log File");
    });
}

TLog::~TLog() = default;

void TLog::SetConfigurationFile(const std::string& iniFileName)
{
    std::string name = iniFileName.substr(iniFileName.find_last_of('/') + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    std::lock_guard lock(configurationLock);
    configurationName = name;
}

std::string TLog::ConfigurationName()
{
    std::lock_guard lock(configurationLock);
    return configurationName;
}

void TLog::AcquireOrThrow()
{
    if (!mutex_->Acquire(TMutex::LockWait()))
        throw Exception("Unable to Acquire Log Mutex - " + SysErrorMessage(static_cast<int>(mutex_->LastError)));
}

void TLog::CreateEmpty()
{
    if (fileName_.empty())
        throw Exception("Log File Name not specified.");
    if (!hub_)
        throw Exception("Unable to clear Log File");
    if (unlink(fileName_.c_str()) != 0 && errno != ENOENT)
        throw Exception("Unable to clear Log File");
    if (!CreateIfMissing(fileName_))
        throw Exception("Unable to clear Log File");
    SetFileHiddenReadOnly(fileName_);
}

bool TLog::Open(const std::string& fileName)
{
    BusyScope busy;
    return GuardedBy(hub_, "TLog::Open", [&] {
        AcquireOrThrow();
        TMutexRelease release(*mutex_);
        fileName_ = !fileName.empty() ? fileName : (hub_ ? hub_->DataFolder : DataFolder()) + "Quorvane.log";
        if (!CreateIfMissing(fileName_))
            throw Exception("Unable to access Log File.");
        if (!SetFileHiddenReadOnly(fileName_))
            throw Exception("Unable to access Log File.");
    });
}

bool TLog::Clear()
{
    BusyScope busy;
    return GuardedBy(hub_, "TLog::Clear", [&] {
        AcquireOrThrow();
        TMutexRelease release(*mutex_);
        CreateEmpty();
    });
}

std::string TLog::BuildLine(const std::string& text, TDateTime time) const
{
    TFormatSettings settings;
    std::string timeFormat = settings.LongTimeFormat;
    std::string version;
    std::string who;
    if (hub_) {
        settings.DateSeparator = hub_->DateSeparator;
        settings.TimeSeparator = hub_->TimeSeparator;
        timeFormat = hub_->TimeFormat;
        version = hub_->FileVersion.Text();
    }
    who = std::to_string(hub_ ? hub_->InstanceId : 0) + ": " + (LineName.empty() ? ConfigurationName() : LineName);
    const TDateTime when = time.Val == 0.0 ? Now() : time;
    return "[" + FormatDateTime("yyyy-mm-dd", when, settings) + " " + FormatDateTime(timeFormat, when, settings) +
           "] [" + version + "]  " + who + " - " + OneLine(TrimText(text)) + "\r\n";
}

void TLog::AppendLine(const std::string& text, TDateTime time, bool& written)
{
    AcquireOrThrow();
    TMutexRelease release(*mutex_);
    if (fileName_.empty())
        throw Exception("Log File Name not specified.");
    if (text.empty())
        throw Exception("Log File Record not specified.");
    if (!FileExists(fileName_)) {
        try {
            CreateEmpty();
        } catch (...) {
            throw Exception("Log File does not exist.");
        }
    }
    if (!SetFileNormal(fileName_))
        throw Exception("Unable to access Log File.");

    // The file goes back to read-only on every path from here.
    bool opened = false;
    {
        const std::string line = BuildLine(text, time);
        struct stat st {};
        const int fd = OpenRegularFile(fileName_, O_WRONLY | O_APPEND | O_NOFOLLOW, st);
        if (fd >= 0) {
            opened = true;
            written = WriteAll(fd, line);
            if (close(fd) != 0)
                written = false;
        }
    }
    const bool restored = SetFileHiddenReadOnly(fileName_);
    if (!opened)
        throw Exception("Unable to open Log File.");
    if (!restored)
        throw Exception("Unable to access Log File.");
}

bool TLog::WriteRecord(const std::string& text, TDateTime time)
{
    if (logBusy > 0)
        return false;
    BusyScope busy;
    bool written = false;
    status_.clear();
    const bool done = GuardedBy(hub_, "TLog::WriteRecord", [&] {
        try {
            AppendLine(text, time, written);
        } catch (const std::exception& e) {
            status_ = e.what();
            throw;
        }
    });
    if (done && !written && status_.empty())
        status_ = "Unable to write Log File.";
    return done && written;
}

bool TLog::WriteErrorRecord(const std::string& text)
{
    if (logBusy > 0)
        return false;
    BusyScope busy;
    bool written = false;
    status_.clear();
    const bool done = Guarded("TLog::WriteRecord", [this](const std::string&, const std::string& message) {
        status_ = message;
    }, [&] { AppendLine(text, 0.0, written); });
    if (done && !written && status_.empty())
        status_ = "Unable to write Log File.";
    return done && written;
}

bool TLog::DeleteOldEntries()
{
    BusyScope busy;
    return GuardedBy(hub_, "TLog::DeleteOldEntries", [&] {
        AcquireOrThrow();
        TMutexRelease release(*mutex_);
        if (MaxLines <= 0)
            return;

        std::string content;
        if (!ReadWholeFile(fileName_, content))
            throw Exception("Unable to access Log File.");
        std::vector<std::string> lines = SplitLines(content);
        if (lines.size() <= static_cast<std::size_t>(MaxLines)) {
            // Nothing to cut: the text stays as it is.
            if (!SetFileHiddenReadOnly(fileName_))
                throw Exception("Unable to access Log File.");
            return;
        }
        lines.erase(lines.begin(), lines.end() - MaxLines);

        if (!SetFileNormal(fileName_))
            throw Exception("Unable to access Log File.");
        // The trimmed log replaces the old one whole, so a failure part way loses no records.
        std::string text;
        text.reserve(content.size());
        for (const std::string& line : lines)
            text += line + "\r\n";
        const bool saved = WriteFileAtomic(fileName_, text) == TWriteResult::Written;
        const bool restored = SetFileHiddenReadOnly(fileName_);
        if (!saved || !restored)
            throw Exception("Unable to access Log File.");
    });
}
