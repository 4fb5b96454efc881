/*
 * Runs one FTP job on a thread: it uploads files into a remote folder, or in DeleteMode deletes
 * the uploads found there. Execute calls SendDeleteFiles, which connects, enters the folder, lists
 * it, prunes by age and total size and then sends the files. The operations beneath wrap the
 * client's blocking calls, and many of them answer true once the thread is being stopped, so
 * callers test Terminated themselves. RemoteFiles links the steps: the listing fills and filters
 * it, sorting puts the oldest archives first, and the pruning works from that order. entered_
 * records the folder levels, so that Reconnect can return to them after a lost connection.
 */
#include "notify/ics_ftp_thread.h"

#include "platform/atomic_file.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "runtime/text_helpers.h"
#include "runtime/threads/thread_reports.h"
#include "runtime/utility.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

namespace {

// Looser than StampShape: two runs of digits, hyphens or "|" in any length, with white space
// allowed at either end. "cam_1-2_3.jpg" matches here though StampAt refuses it.
const boost::regex UploadPattern(R"(^\s*[^\s]+_[0-9|\-]+_[0-9|\-]+\.(jpg|zip)\s*$)", boost::regex::icase);

// The stamp at the end of an upload's name, before its extension: '9' stands for a digit.
constexpr std::string_view StampShape = "_9999-99-99_99-99-99-999";
// The dot and three letters. StampAt compares exactly this many characters, so an extension handed
// to it must have four.
constexpr std::size_t ExtensionSize = 4;

// The white space of the "C" locale, which no upload's prefix holds.
bool IsBlank(char c)
{
    // Tab to carriage return takes in line feed, vertical tab and form feed as well.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

char FoldAscii(char c)
{
    // Bytes outside A to Z stay as they are, whatever the locale.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Where the stamp of "<prefix><stamp><extension>" starts, for one of the extensions (lower case,
// matched in any case) and a prefix of at least one character without white space; npos for any
// other name. Read by position rather than by a pattern: a job reads every name in the folder.
std::size_t StampAt(const std::string& name, std::initializer_list<std::string_view> extensions)
{
    // The shortest name has 1 + 24 + 4 = 29 characters. Anything shorter leaves here, so the
    // subtractions below cannot wrap.
    if (name.size() < 1 + StampShape.size() + ExtensionSize)
        return std::string::npos;
    const std::size_t extensionAt = name.size() - ExtensionSize;
    const auto named = [&](std::string_view extension) {
        for (std::size_t i = 0; i < ExtensionSize; ++i)
            if (FoldAscii(name[extensionAt + i]) != extension[i])
                return false;
        return true;
    };
    if (std::none_of(extensions.begin(), extensions.end(), named))
        return std::string::npos;
    // In "cam_2024-01-31_08-05-09-123.zip", 31 characters long, the extension starts at 27 and the
    // stamp at 27 - 24 = 3, right after "cam".
    const std::size_t stampAt = extensionAt - StampShape.size();
    for (std::size_t i = 0; i < StampShape.size(); ++i) {
        const char c = name[stampAt + i];
        // Tests digits and separators but not ranges: a month of 13 passes here and is left to the
        // date conversion.
        if (StampShape[i] == '9' ? c < '0' || c > '9' : c != StampShape[i])
            return std::string::npos;
    }
    if (std::any_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(stampAt), IsBlank))
        return std::string::npos;
    return stampAt;
}

// ASCII order with case folded, without making folded copies.
bool FoldedLess(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Compared as unsigned, so that bytes above 127 sort after ASCII whether or not char is
        // signed.
        return static_cast<unsigned char>(FoldAscii(x)) < static_cast<unsigned char>(FoldAscii(y));
    });
}

// A path ending in "/" gives an empty name, which FTPUpload refuses.
std::string FileNamePart(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Runs an operation's body; an exception is reported under the operation and answers fallback.
template <class Body, class Report>
auto Protected(const std::string& method, Report&& report, bool fallback, Body&& body) -> bool
{
    // The fallback is returned after an exception; a false from the body passes through without a
    // report, so a body that wants one has to make it itself.
    try {
        return body();
    } catch (const Exception& e) {
        report(method, e.Message());
    } catch (const std::exception& e) {
        report(method, e.what());
    } catch (...) {
        report(method, "Unknown Exception");
    }
    return fallback;
}

} // namespace

// The client starts with default settings and thus without a host; the job's server has to be in
// FtpClient->Settings before Execute connects.
TICSFTPThread::TICSFTPThread(bool createSuspended, AppReceiverId windowHandle)
    : TActionThread(createSuspended, windowHandle)
    , FtpClient(std::make_unique<TFtpClient>(TFtpSettings{}))
{
    Kind = tkFTP;
    // Polled while a command runs, so stopping the thread also breaks off a transfer under way.
    FtpClient->CancelRequested = [this] { return Terminated(); };
}

TICSFTPThread::~TICSFTPThread()
{
    // Has to happen here, not in the base class's destructor: by then FtpClient, which Execute may
    // still be using, would be gone.
    StopThread();
}

void TICSFTPThread::Report(const std::string& method, const std::string& message)
{
    // Dated as the other senders' lines are, by the thread's date format ("US Date Format").
    Utility->ReportError("TICSFTPThread::" + method, TimeStamp() + " - TICSFTPThread::" + method + " - " + message);
}

// Takes what the two pruning steps throw. SendDeleteFiles does not look at their results, so such
// an error does not fail the job.
void TICSFTPThread::Note(const std::string& method, const std::string& message)
{
    TUtility::DefaultErrorHandler(Utility.get(), "TICSFTPThread::" + method,
                                  TimeStamp() + " - TICSFTPThread::" + method + " - " + message, false, false);
}

// Behind a proxy the messages name the proxy, the machine that is contacted directly. The report
// sent after a finished job takes Settings.Host instead.
std::string TICSFTPThread::Host() const
{
    const TFtpSettings& s = FtpClient->Settings;
    return s.UseProxy ? s.ProxyHost : s.Host;
}

void TICSFTPThread::Execute()
{
    try {
        if (Initialise() && !Terminated()) {
            SendAppMessage(WM_PROCESSMESSAGES, StatusText);
            PrepareFiles();
            const bool done = SendDeleteFiles();
            // A stop is neither success nor failure, so neither the completion message nor the
            // error goes out.
            if (!Terminated()) {
                if (done) {
                    SendAppMessage(WM_SENDFILES, 0, TFilesSentReport{FtpClient->Settings.Host, DeleteMode, UploadKind});
                    // The form's completion handler stops the thread.
                    while (Sleep(50)) {
                    }
                } else {
                    Report("Execute", DeleteMode ? "Unable to Delete Files" : "Unable to Send Files");
                }
            }
        }
    } catch (const Exception& e) {
        Report("Execute", e.Message());
    } catch (const std::exception& e) {
        Report("Execute", e.what());
    } catch (...) {
        Report("Execute", "Unknown Exception");
    }
    // Reached after an exception too, since the handlers above catch everything; the thread's end
    // is therefore announced in either case.
    Finalise();
    PostThreadDone();
}

void TICSFTPThread::Finalise()
{
    try {
        TActionThread::Finalise();
        // After a normal job FTPDisconnect has already done this. The connection is still open
        // here when an exception left the job early. The outer handler lets the caller go on to
        // PostThreadDone even if closing fails.
        if (FtpClient->Connected())
            FtpClient->Quit(static_cast<int>(ConnectTimeout));
    } catch (...) {
    }
}

// ---- The job ----

bool TICSFTPThread::SendDeleteFiles()
{
    bool answer = true;
    // Carries the closing bracket; the messages that use it supply the opening one.
    const std::string where = Host() + "/" + RemoteFolder + "]";
    // Once the thread is being stopped, a failed step is most likely the stop's own doing, so
    // nothing is reported and answer stays true. Execute tests Terminated before it trusts that
    // answer.
    auto fail = [&](const std::string& text) {
        if (!Terminated()) {
            Report("SendDeleteFiles", text);
            answer = false;
        }
    };
    // A step runs if the one before it worked. The empty branches catch a stop, during which the
    // operations answer true without having done their work, and lead to the disconnect below.
    if (!FTPConnect()) {
        fail("Failed to connect to FTP server [" + Host() + "]");
    } else if (Terminated()) {
    } else if (!FTPChangeDirPath(RemoteFolder, true)) {
        fail("Failed to change FTP directory [" + where);
    } else if (Terminated()) {
    } else if (!FTPListDir(true)) {
        fail("Failed to list FTP directory [" + where);
    } else if (Terminated()) {
    } else if (DeleteMode) {
        // Deleting needs no sorted list and uploads nothing, so this path skips the rest,
        // including the removal of TempFolder.
        answer = RemoveAllFiles();
        FTPDisconnect();
        return answer;
    } else if (!SortFileList()) {
        fail("Failed to sort Remote File List [" + where);
    } else if (!Terminated()) {
        // Pruning comes before the upload, so the total counts what the folder held at the
        // listing, not the files about to be sent. Its result is not tested: a folder that cannot
        // be pruned still gets the new files.
        RemoveOldFiles();
        RemoveExtraFiles();
        if (!FTPTypeSet(true)) {
            fail("Failed to change Transfer Type");
        } else {
            // A failed file marks the job as failed, but the loop goes on, so that the remaining
            // files still reach the server.
            for (const std::string& path : UploadFiles) {
                if (Terminated())
                    break;
                if (!FTPUpload(path))
                    fail("Failed to upload file: [" + FileNamePart(path) + "] to FTP directory [" + where +
                         (UploadFailure.empty() ? std::string() : " - " + UploadFailure));
            }
            // The rest went; an upload without all of the alert's files is no success.
            if (!MissingFiles.empty())
                fail("Not uploaded, could not be written: " + MissingFileNames());
        }
    }
    FTPDisconnect();
    // Done last, since the uploads read their files from disk until then. A folder that cannot be
    // deleted makes the job count as failed even though the files went.
    if (!UploadFiles.empty() && !TempFolder.empty() && !Utility->DeleteFolder(TempFolder, false)) {
        Report("SendDeleteFiles", "Failed to delete temporary folder: " + TempFolder);
        answer = false;
    }
    return answer;
}

// Decides which listed files a job may delete, because FilterFileList drops the names this
// refuses. "notes.txt" is refused, so such a file is neither counted nor removed.
bool TICSFTPThread::IsUploadName(const std::string& name)
{
    // A listed name is deleted as it stands: one with a "/" would name a file of another folder
    // ("../", "sub/", "/"), and no upload of ours holds one.
    if (name.find('/') != std::string::npos)
        return false;
    // The program's own names pass without the pattern, which every one of them matches.
    return StampAt(name, {".zip", ".jpg"}) != std::string::npos || boost::regex_search(name, UploadPattern);
}

// The stamp comes back with its leading underscore: "cam_2024-01-31_08-05-09-123.ZIP" gives
// "_2024-01-31_08-05-09-123". A .jpg name gives an empty text, so pictures do not take part in the
// ordering by date.
std::string TICSFTPThread::ArchiveStamp(const std::string& name)
{
    const std::size_t at = StampAt(name, {".zip"});
    return at == std::string::npos ? std::string() : name.substr(at, StampShape.size());
}

bool TICSFTPThread::SortFileList()
{
    return Protected("SortFileList", [this](auto&& m, auto&& t) { Report(m, t); }, false, [&] {
        struct TEntry
        {
            double Stamp;  // 0: not an archive with an exact stamp
            std::size_t Index;  // in RemoteFiles
        };
        std::vector<TEntry> entries;
        entries.reserve(RemoteFiles.size());
        for (std::size_t i = 0; i < RemoteFiles.size(); ++i) {
            const std::string stamp = ArchiveStamp(RemoteFiles[i]);
            // A stamp of no real date reads as 0 too, so such a file is sorted among the names
            // without a stamp.
            entries.push_back({stamp.empty() ? 0 : Utility->FileStampToDateTime(stamp), i});
        }
        // Archives come first, the oldest in front, and the rest follow by name; equal stamps are
        // also settled by name. RemoveExtraFiles deletes from the front and so depends on this
        // order. Names that differ in case alone keep the order of the listing.
        std::stable_sort(entries.begin(), entries.end(), [this](const TEntry& a, const TEntry& b) {
            const bool aArchive = a.Stamp > 0, bArchive = b.Stamp > 0;
            if (aArchive != bArchive)
                return aArchive;
            if (aArchive && a.Stamp != b.Stamp)
                return a.Stamp < b.Stamp;
            return FoldedLess(RemoteFiles[a.Index], RemoteFiles[b.Index]);
        });
        std::vector<std::string> sorted;
        sorted.reserve(entries.size());
        // The names can be moved out now that sorting is over; the comparison above still read
        // them through their index.
        for (const TEntry& e : entries)
            sorted.push_back(std::move(RemoteFiles[e.Index]));
        RemoteFiles = std::move(sorted);
        return true;
    });
}

bool TICSFTPThread::RemoveOldFiles()
{
    // An age of zero or less switches this pruning off.
    if (MaxImageAge <= 0)
        return true;
    return Protected("RemoveOldFiles", [this](auto&& m, auto&& t) { Note(m, t); }, false, [&] {
        // Now counts days, and the cast cuts off the time of day. With Now at 45000.75 and an age
        // of 30 the limit is 44970, a midnight, so it does not shift in the course of a day.
        const double limit = static_cast<double>(static_cast<long long>(Now())) - MaxImageAge;
        // A stamp is fixed-width with its largest unit first, so one whose text sorts after the
        // limit's is younger and stays without being read as a date; so does a stamp of no real
        // date, which reads as 0. Only the others are read: most of a folder is young.
        const std::string limitStamp = Utility->FileTimeStamp(TDateTime(limit));
        // Makes sure the limit's text has the very shape of a stamp before texts are compared.
        // StampAt finds it at 1, right behind the "x", if it does; otherwise the archives' stamps
        // are read as dates.
        const bool byText = StampAt("x" + limitStamp + ".zip", {".zip"}) == 1;
        for (auto it = RemoteFiles.begin(); it != RemoteFiles.end();) {
            const std::size_t at = StampAt(*it, {".zip"});
            const std::string_view stamp = at == std::string::npos ? std::string_view()
                                                                   : std::string_view(*it).substr(at, StampShape.size());
            // With a limit of "_2024-03-01_00-00-00-000", a stamp beginning "_2024-03-02" sorts
            // after it and stays unread, while one beginning "_2024-02-28" is converted and its
            // file deleted.
            const bool stays = stamp.empty() || (byText && stamp > limitStamp);
            const double time = stays ? 0 : Utility->FileStampToDateTime(std::string(stamp));
            // A file the server will not delete keeps its place in RemoteFiles, so
            // RemoveExtraFiles still counts its size.
            if (time > 0 && time <= limit && FTPDelete(*it))
                it = RemoteFiles.erase(it);
            else
                ++it;
        }
        return true;
    });
}

bool TICSFTPThread::RemoveExtraFiles()
{
    // A limit of zero or less switches this pruning off.
    if (MaxTotalMB <= 0)
        return true;
    return Protected("RemoveExtraFiles", [this](auto&& m, auto&& t) { Note(m, t); }, false, [&] {
        // 64-bit: a total past 2 GB must not turn negative and stop the pruning. An unreadable
        // size counts as 0.
        std::vector<std::int64_t> sizes;
        std::int64_t total = 0;
        // Nothing below lists again, so the listing's sizes stay as they are.
        const auto& listed = FtpClient->ListedSizes();
        for (const std::string& name : RemoteFiles) {
            std::int64_t size = 0;
            // An MLSD listing usually brings the sizes along. After an NLST listing the map is
            // empty, and each file costs a SIZE command.
            if (const auto known = listed.find(name); known != listed.end())
                size = known->second;
            else if (!FTPSize(name, size))
                size = 0;
            // sizes runs parallel to RemoteFiles, so an entry must be added even for a size that
            // could not be read.
            sizes.push_back(size);
            total += size;
        }
        // Megabytes of a million bytes: 500 gives 500000000. The cast comes before the
        // multiplication, which would overflow 32 bits from 2148 on.
        const std::int64_t limit = static_cast<std::int64_t>(MaxTotalMB) * 1000000;
        // With files of 300, 150 and 100 MB and a limit of 500, the total of 550 is too much;
        // deleting the first leaves 250 and the loop ends.
        while (total > limit && !RemoteFiles.empty()) {
            // Without the exception a file that cannot be deleted would stay in front and be tried
            // again without end. Younger files are not deleted in its place.
            if (!FTPDelete(RemoteFiles.front()))
                throw Exception("Unable to delete file");
            RemoteFiles.erase(RemoteFiles.begin());
            total -= sizes.front();
            sizes.erase(sizes.begin());
        }
        return true;
    });
}

bool TICSFTPThread::RemoveAllFiles()
{
    return Protected("RemoveAllFiles", [this](auto&& m, auto&& t) { Report(m, t); }, false, [&] {
        for (auto it = RemoteFiles.begin(); it != RemoteFiles.end();) {
            // A refused file stays in the list and the loop moves on to the next. During a stop
            // FTPDelete answers true without asking the server, so the loop soon runs out.
            if (FTPDelete(*it))
                it = RemoteFiles.erase(it);
            else
                ++it;
        }
        return true;
    });
}

// ---- Operations ----

bool TICSFTPThread::FTPConnect()
{
    // Also true when the thread is being stopped, so true alone does not prove a connection.
    if (FtpClient->Connected() || Terminated())
        return true;
    return Protected("FTPConnect", [this](auto&& m, auto&& t) { Report(m, t); }, false, [&] {
        Error = !AtSafePoint([&] { return FtpClient->Connect(static_cast<int>(ConnectTimeout)); });
        // A command broken off by a stop counts as done, which keeps callers from reporting it as
        // a failure. Other operations below end the same way.
        return Terminated() || !Error;
    });
}

bool TICSFTPThread::FTPDisconnect()
{
    if (!FtpClient->Connected())
        return true;
    FtpClient->Quit(static_cast<int>(ConnectTimeout));
    // Quit has emptied the client's folder, and this record has to go with it, or a later
    // Reconnect would enter the old path again.
    entered_.clear();
    return true;
}

bool TICSFTPThread::Reconnect()
{
    if (FtpClient->Connected())
        return true;
    // The whole path the job was in, not only its last level.
    const std::vector<std::string> levels = entered_;
    // Emptied because FTPChangeDir adds the levels again as it enters them; with "a" and "b" still
    // in it the record would end as a, b, a, b. The loop below runs over the copy for the same
    // reason.
    entered_.clear();
    if (!FTPConnect())
        return false;
    // Levels are not created here: a folder that has gone since the job entered it makes the
    // operation fail.
    for (const std::string& level : levels)
        if (!FTPChangeDir(level, false))
            return false;
    return true;
}

bool TICSFTPThread::FTPTypeSet(bool image)
{
    if (Terminated())
        return true;
    return Protected("FTPTypeSet", [this](auto&& m, auto&& t) { Report(m, t); }, false, [&] {
        if (!Reconnect())
            return false;
        Error = !AtSafePoint([&] { return FtpClient->TypeSet(image, static_cast<int>(TypeTimeout)); });
        return Terminated() || !Error;
    });
}

// Brings a path to one form with "\" between levels: "/alerts/cam1/" becomes "\alerts\cam1", and
// "alerts/cam1" becomes "alerts\cam1". Leading dots go too, so ".." gives an empty text and ".old"
// gives "old".
std::string TICSFTPThread::ExtractDir(const std::string& path)
{
    std::string text = TrimText(path);
    if (text.empty())
        return "";
    const bool rooted = text.front() == '\\' || text.front() == '/';
    std::size_t start = text.find_first_not_of("\\/");
    text = start == std::string::npos ? std::string() : text.substr(start);
    while (!text.empty() && (text.back() == '\\' || text.back() == '/'))
        text.pop_back();
    start = text.find_first_not_of('.');
    text = start == std::string::npos ? std::string() : text.substr(start);
    std::replace(text.begin(), text.end(), '/', '\\');
    return rooted ? "\\" + text : text;
}

bool TICSFTPThread::FTPChangeDirPath(const std::string& path, bool create)
{
    // No folder was asked for, so the job stays in the login folder.
    if (path.empty())
        return true;
    std::vector<std::string> levels;
    SplitString(ExtractDir(path), "\\", levels);
    // Enters "alerts\cam1" as "alerts" and then "cam1", and gives up at the first level that
    // fails. Empty levels are passed over by FTPChangeDir.
    for (const std::string& level : levels)
        if (!FTPChangeDir(level, create))
            return false;
    return true;
}

bool TICSFTPThread::FTPChangeDir(const std::string& folder, bool create)
{
    // A level is entered without its leading dots, so ".." never climbs above the login folder.
    std::string level = ExtractDir(folder);
    // A level made of backslashes alone ends up empty, since find_first_not_of then gives npos and
    // erase takes the whole text.
    level.erase(0, level.find_first_not_of('\\'));
    if (level.empty())
        return true;
    if (Terminated())
        return true;
    return Protected("FTPChangeDir", [this](auto&& m, auto&& t) { Report(m, t); }, false, [&] {
        // Not Reconnect, which itself calls this method for the levels it restores.
        if (!FTPConnect())
            return false;
        const int timeout = static_cast<int>(ChdirTimeout);
        Error = false;
        if (AtSafePoint([&] { return FtpClient->Cwd(level, timeout); })) {
            CurrentFolder = folder;
            // Records the cleaned level rather than folder as it was given, since this is what
            // Reconnect will enter again.
            entered_.push_back(level);
            return true;
        }
        if (Terminated())
            return true;
        // A lost connection also makes Cwd fail and says nothing about the folder, so creating it
        // is tried only while connected.
        if (create && FtpClient->Connected() &&
            AtSafePoint([&] { return FtpClient->Mkd(level, timeout); })) {
            if (AtSafePoint([&] { return FtpClient->Cwd(level, timeout); })) {
                CurrentFolder = folder;
                entered_.push_back(level);
                return true;
            }
        }
        Error = true;
        if (!Terminated())
            Report("FTPChangeDir", FtpClient->ErrorMessage());
        return Terminated();
    });
}

bool TICSFTPThread::FTPListDir(bool load)
{
    if (Terminated())
        return true;
    return Protected("FTPListDir", [this](auto&& m, auto&& t) { Report(m, t); }, false, [&] {
        if (!Reconnect())
            return false;
        // Emptied before the command, so that a failed listing leaves no names of an older one for
        // the pruning to delete.
        RemoteFiles.clear();
        std::vector<std::string> names;
        Error = !AtSafePoint([&] { return FtpClient->List(names, static_cast<int>(ListTimeout)); });
        if (Error)
            return Terminated();
        // Without load the listing is just a test that the folder can be read, and RemoteFiles
        // stays empty.
        if (load) {
            RemoteFiles = std::move(names);
            FilterFileList();
        }
        return true;
    });
}

void TICSFTPThread::FilterFileList()
{
    std::erase_if(RemoteFiles, [](const std::string& name) { return !IsUploadName(name); });
}

// Lists the whole folder and looks for the exact name, case included. False can also mean that the
// listing failed. RemoteFiles is not touched, but the client's ListedSizes are replaced, so
// RemoveExtraFiles must not come through here while it uses them.
bool TICSFTPThread::FTPFileExists(const std::string& name)
{
    if (name.empty())
        return false;
    return Protected("FTPFileExists", [this](auto&& m, auto&& t) { Report(m, t); }, false, [&] {
        if (!Reconnect())
            return false;
        std::vector<std::string> names;
        if (!AtSafePoint([&] { return FtpClient->List(names, static_cast<int>(ListTimeout)); }))
            return false;
        return std::find(names.begin(), names.end(), name) != names.end();
    });
}

bool TICSFTPThread::FTPSize(const std::string& name, std::int64_t& size)
{
    size = 0;
    // A stop answers true with a size of 0.
    if (Terminated())
        return true;
    return Protected("FTPSize", [this](auto&& m, auto&& t) { Report(m, t); }, false, [&] {
        if (!Reconnect())
            return false;
        Error = !AtSafePoint([&] { return FtpClient->Size(name, size, static_cast<int>(SizeTimeout)); });
        return Terminated() || !Error;
    });
}

bool TICSFTPThread::FTPUpload(const std::string& path)
{
    const std::string name = FileNamePart(path);
    // Unlike most operations here this one answers false on a stop, so a file that was not sent
    // does not pass for uploaded.
    if (Terminated() || path.empty() || name.empty())
        return false;
    return Protected("FTPUpload", [this](auto&& m, auto&& t) { Report(m, t); }, false, [&] {
        // Tested again after Reconnect, which can take long and may answer true because of a stop.
        if (Terminated() || !Reconnect() || Terminated())
            return false;
        Error = false;
        if (!IsRegularFile(path))
            return false;
        // The data goes up under a temporary name and gets its real one after the transfer is
        // complete, so a broken upload does not leave half a file under the final name.
        const std::string part = name + PartSuffix;
        const int timeout = static_cast<int>(SendTimeout);
        UploadFailure.clear();
        if (AtSafePoint([&] { return FtpClient->Put(path, part, timeout); }) &&
            AtSafePoint([&] { return FtpClient->Rename(part, name, timeout); }))
            return true;
        Error = true;
        // The server's own reply, taken before the clean-up's commands replace it.
        UploadFailure = FtpClient->ErrorMessage();
        // A stop leaves the partial file: the thread is ending and asks the server nothing more.
        if (Terminated() || FtpClient->Cancelled())
            return false;
        // Removes what a failed transfer or rename left behind. The result is not looked at, since
        // the upload has failed either way.
        if (FTPFileExists(part))
            FTPDelete(part);
        return false;
    });
}

bool TICSFTPThread::FTPDelete(const std::string& name)
{
    if (name.empty())
        return false;
    if (Terminated())
        return true;
    return Protected("FTPDelete", [this](auto&& m, auto&& t) { Report(m, t); }, false, [&] {
        if (!Reconnect())
            return false;
        // A refusal is not reported here but answered with false, and the caller decides:
        // RemoveExtraFiles gives up, while RemoveOldFiles goes on to the next file.
        Error = !AtSafePoint([&] { return FtpClient->Dele(name, static_cast<int>(DeleteTimeout)); });
        return Terminated() || !Error;
    });
}
